// A New Note tap makes a note in the real gnote under each compositor, through gnote's own switch: no key, so no
// consent to ask under GNOME, and no window the program must see in front (under mutter it sees X windows only).
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"
#include "platform/process/ChildProcess.h"
#include "wayland/NewNoteZone.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

fs::path dataHome() {
    const char* home = std::getenv("XDG_DATA_HOME");
    return home ? fs::path(home) : fs::path("/nonexistent");
}

// Whether gnote keeps a note titled `title` in the desktop's data folder.
bool hasNote(const std::string& title) {
    std::error_code error;
    for (fs::directory_iterator it(dataHome() / "gnote", error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".note" &&
            test::readText(it->path()).find("<title>" + title + "</title>") != std::string::npos)
            return true;
    return false;
}

// A window of sway's tree: the app_id of a native window or the class of an X window, the title, the id and
// whether it has the keyboard.
struct SwayView {
    std::string app;
    std::string name;
    long long id = 0;
    bool focused = false;
};

std::vector<SwayView> swayViews() {
    const Json tree = Json::parse(run("swaymsg -t get_tree"), nullptr, false);
    std::vector<SwayView> views;
    std::function<void(const Json&)> walk = [&](const Json& node) {
        if (!node.is_object())
            return;
        auto text = [](const Json& object, const char* key) {
            return object.is_object() && object.contains(key) && object[key].is_string()
                       ? object[key].get<std::string>()
                       : std::string();
        };
        std::string app = text(node, "app_id");
        if (app.empty() && node.contains("window_properties"))
            app = text(node["window_properties"], "class");
        if (!app.empty())
            views.push_back({app, text(node, "name"), node.value("id", 0LL), node.value("focused", false)});
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children) && node[children].is_array())
                for (const Json& child : node[children])
                    walk(child);
    };
    walk(tree);
    return views;
}

// sway's windows of `app` whose title is not `except`.
int swayWindows(const std::string& app, const std::string& except) {
    int count = 0;
    for (const SwayView& view : swayViews())
        count += view.app == app && view.name != except;
    return count;
}

// The window with sway's keyboard focus; an empty one when none has it.
SwayView swayFocused() {
    for (const SwayView& view : swayViews())
        if (view.focused)
            return view;
    return {};
}

// An X window in front with sway's keyboard focus, as the user's work would be; ended with the returned process.
std::unique_ptr<ChildProcess> swayWindowInFront() {
    auto started = ChildProcess::start(test::kProbeWindow, {"--class", "PelmixOther", "--title", "Other"});
    if (!std::holds_alternative<std::unique_ptr<ChildProcess>>(started)) {
        ADD_FAILURE() << std::get<std::string>(started);
        return nullptr;
    }
    EXPECT_TRUE(poll([] {
        for (const SwayView& view : swayViews())
            if (view.app == "PelmixOther") {
                if (view.focused)
                    return true;
                run("swaymsg '[con_id=" + std::to_string(view.id) + "] focus' >/dev/null 2>&1");
            }
        return false;
    })) << "the other window never took the keyboard";
    return std::move(std::get<std::unique_ptr<ChildProcess>>(started));
}

class NotesWayland : public ::testing::Test {
protected:
    void SetUp() override {
        const char* session = std::getenv("PELMIX_SESSION");
        if (!session || !*session)
            GTEST_SKIP() << "under a Wayland compositor (PELMIX_SESSION=sway|kwin|mutter)";
        session_ = session;
    }

    bool startWithANewNoteZone() { return e2e::startWithANewNoteZone(program_); }

    void TearDown() override {
        program_.stop(SIGKILL);
        for (const fs::path& file : installed_)
            fs::remove(file);
        if (xpad_) {
            run("xpad --quit");
            EXPECT_TRUE(poll([] { return swayWindows("xpad", "") == 0; }, 10)) << "xpad outlived its case";
        }
        // gnote is not our child: the one that owns its name on this desktop's bus goes by its process id (the
        // reply reads "(uint32 1234,)"), and the next case starts once it is gone, its window with it.
        auto gnotePid = [] {
            const std::string reply = run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                                          "/org/freedesktop/DBus --method "
                                          "org.freedesktop.DBus.GetConnectionUnixProcessID org.gnome.Gnote 2>/dev/null");
            const auto at = reply.find("uint32 ");
            return at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + 7);
        };
        if (const int pid = gnotePid(); pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            EXPECT_TRUE(poll([&] { return gnotePid() != pid; }, 10)) << "gnote outlived its case";
        }
    }

    Program program_;
    std::string session_;
    std::vector<fs::path> installed_;
    bool xpad_ = false;
};

TEST_F(NotesWayland, NewNoteTapsMakeNotesInGnoteWithoutAnyKey) {
    if (run("command -v gnote").empty())
        GTEST_SKIP() << "gnote is not installed";
    ASSERT_TRUE(startWithANewNoteZone());
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return hasNote("New Note 1"); }, 30)) << program_.logText();
    // gnote runs behind another window (sway's tree tells who has the keyboard): the next note comes forward in
    // gnote's window, with the keyboard.
    std::unique_ptr<ChildProcess> other;
    if (session_ == "sway") {
        ASSERT_TRUE(poll([] { return swayWindows("gnote", "") == 1; }, 30));
        other = swayWindowInFront();
    }
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return hasNote("New Note 2"); }, 30)) << program_.logText();
    if (session_ == "sway") {
        EXPECT_TRUE(poll([] { return swayFocused().app == "gnote"; }, 10)) << swayFocused().app;
    }
    EXPECT_EQ(program_.countLog("Pelmix needs Accessibility permission to do this."), 0);
    EXPECT_EQ(program_.countLog("Key "), 0) << "no key was sent, so no consent was asked";
}

// xpad on sway, with no XEmbed tray for its icon: its own switch makes a pad at each tap all the same.
TEST_F(NotesWayland, NewNoteTapsMakePadsInXpadOnSway) {
    if (session_ != "sway")
        GTEST_SKIP() << "reads sway's tree (PELMIX_SESSION=sway)";
    if (run("command -v xpad").empty())
        GTEST_SKIP() << "xpad is not installed";
    // Gnote comes first in the notes applications: an entry of the user's own that fails its TryExec takes it away.
    const fs::path hidden = dataHome() / "applications/org.gnome.Gnote.desktop";
    fs::create_directories(hidden.parent_path());
    test::writeText(hidden, "[Desktop Entry]\nType=Application\nName=Gnote\nTryExec=/nonexistent/gnote\nExec=gnote\n");
    installed_.push_back(hidden);
    xpad_ = true;
    ASSERT_TRUE(startWithANewNoteZone());
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return swayWindows("xpad", "Help") == 1; }, 30)) << swayWindows("xpad", "Help");
    // xpad runs behind another window: the new pad comes forward with the keyboard.
    const auto other = swayWindowInFront();
    std::set<long long> before;
    for (const SwayView& view : swayViews())
        before.insert(view.id);
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return swayWindows("xpad", "Help") == 2; }, 30)) << swayWindows("xpad", "Help");
    EXPECT_TRUE(poll(
        [&] {
            const SwayView focused = swayFocused();
            return focused.app == "xpad" && before.count(focused.id) == 0;
        },
        10))
        << swayFocused().app << " " << swayFocused().name;
}

} // namespace
} // namespace pelmix::e2e
