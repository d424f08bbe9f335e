// A New Note tap makes a note in the real gnote under each compositor, through gnote's own switch: no key, so no
// consent to ask under GNOME, and no window the program must see in front (under mutter it sees X windows only).
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "wayland/NewNoteZone.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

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

// sway's windows of `appID` whose title is not `except`, from its tree.
int swayWindows(const std::string& appID, const std::string& except) {
    const Json tree = Json::parse(run("swaymsg -t get_tree"), nullptr, false);
    int count = 0;
    std::function<void(const Json&)> walk = [&](const Json& node) {
        if (!node.is_object())
            return;
        if (node.value("app_id", Json()).is_string() && node["app_id"] == appID &&
            node.value("name", Json()).is_string() && node["name"] != except)
            ++count;
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children) && node[children].is_array())
                for (const Json& child : node[children])
                    walk(child);
    };
    walk(tree);
    return count;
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
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return hasNote("New Note 2"); }, 30)) << program_.logText();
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
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return swayWindows("xpad", "Help") == 2; }, 30)) << swayWindows("xpad", "Help");
}

} // namespace
} // namespace pelmix::e2e
