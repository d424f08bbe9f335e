// Keys under a Wayland compositor (scripts/headless-desktop with PELMIX_SESSION=sway, kwin or mutter): the keys
// this session's route sends reach a focused native window (wev prints what it gets) and an X window through
// Xwayland (xev), the very first key of a new keyboard included; and the whole program's key actions are no longer
// refused there.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "pelmix/Deployment.h"
#include "platform/desktop/Accessibility.h"
#include "platform/desktop/KdeKeysEntry.h"
#include "platform/files/Files.h"
#include "platform/keys/KeySynthesizer.h"
#include "platform/session/Session.h"
#include "platform/session/SessionServices.h"
#include "wayland/NewNoteZone.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

std::string sessionName() {
    const char* session = std::getenv("PELMIX_SESSION");
    return session ? session : "";
}

// KWin started with its permission checks (PELMIX_KWIN_CHECKS=1): its fake input only for executables an
// installed desktop entry names.
bool kwinChecks() {
    const char* checks = std::getenv("PELMIX_KWIN_CHECKS");
    return sessionName() == "kwin" && checks && std::string(checks) == "1";
}

std::filesystem::path thisExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

const char* kTestEntryID = "org.pelmix.KeysTest";
const char* kBuiltProgramEntryID = "org.pelmix.BuiltProgram";

// Ends the processes whose standard output is `file`: a notes application the program started writes there, and
// its window would stay for the next cases.
void endWritersOf(const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "fd" / "1", unreadable) == file && !unreadable)
            ::kill(static_cast<pid_t>(std::atoi(name.c_str())), SIGTERM);
    }
}

bool hasX() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

class KeysWayland : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = sessionName();
        if (name != "sway" && name != "kwin")
            GTEST_SKIP() << "keys reach native windows under sway and KWin (PELMIX_SESSION=sway|kwin)";
        session_ = probeSession();
        // The test desktop's entry for this executable, as an installed Pelmix has its own.
        if (kwinChecks())
            entryForThisExecutable();
    }

    void entryForThisExecutable() {
        ASSERT_EQ(installKdeKeysEntry(kTestEntryID, thisExecutable()), std::nullopt);
        installed_.push_back(userDataHome() / "applications" / (std::string(kTestEntryID) + ".desktop"));
        ASSERT_EQ(installKdeKeysEntry(kBuiltProgramEntryID, test::kProgram), std::nullopt);
        installed_.push_back(userDataHome() / "applications" / (std::string(kBuiltProgramEntryID) + ".desktop"));
        auto trust = chooseTrust(session_);
        ASSERT_TRUE(poll([&] { return trust->trusted(); }, 30)) << "KWin never read the entry";
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        // The notes windows the program opened would take the next case's keys: each goes by its process id.
        if (hasX())
            for (const std::string& pid : lines(run("for w in $(xdotool search --class PelmixNotes 2>/dev/null); do "
                                                    "xdotool getwindowpid $w; done")))
                if (std::atoi(pid.c_str()) > 0)
                    ::kill(static_cast<pid_t>(std::atoi(pid.c_str())), SIGTERM);
        for (pid_t pid : helpers_)
            ::kill(pid, SIGTERM);
        endWritersOf(dir_.path() / "notes.txt");
        for (const fs::path& file : installed_)
            fs::remove(file);
    }

    // Starts `command` with its standard output in a file of the case's own; stopped at the case's end.
    fs::path spawn(const std::string& command, const std::string& name) {
        const fs::path out = dir_.path() / (name + ".txt");
        const std::string line = "(exec stdbuf -oL " + command + " > '" + out.string() + "' 2>&1) & echo $!";
        const pid_t pid = static_cast<pid_t>(std::atoi(run(line).c_str()));
        if (pid > 0)
            helpers_.push_back(pid);
        return out;
    }

    static bool contains(const fs::path& file, const std::string& text) {
        return test::readText(file).find(text) != std::string::npos;
    }

    // wev, once its window is the active one (a seat without a keyboard sends no keyboard focus yet).
    fs::path focusedWev() {
        const fs::path out = spawn("wev", "wev");
        EXPECT_TRUE(poll([&] { return contains(out, " activated"); }, 30)) << test::readText(out);
        return out;
    }

    fs::path newNote(const std::string& command, const fs::path& binary = {});
    bool startWithANewNoteZone(const fs::path& binary);

    Session session_;
    test::TempDir dir_;
    Program program_;
    std::vector<pid_t> helpers_;
    std::vector<fs::path> installed_;
};

TEST_F(KeysWayland, TheFirstKeysOfTheSessionsRouteReachAFocusedNativeWindowWithTheirModifiers) {
    const fs::path wev = focusedWev();
    auto keys = chooseKeys(session_);
    // The keyboard is new: this first key is the one Xwayland once dropped, so it is the one checked.
    ASSERT_TRUE(keys->tap("n", kModControl));
    EXPECT_TRUE(poll([&] { return contains(wev, "sym: n "); }, 10)) << test::readText(wev);
    EXPECT_TRUE(contains(wev, "Control")) << test::readText(wev);
    ASSERT_TRUE(keys->tap("XF86AudioPlay", 0));
    EXPECT_TRUE(poll([&] { return contains(wev, "sym: XF86AudioPlay"); }, 10)) << test::readText(wev);
    ASSERT_TRUE(keys->tap("Right", kModControl | kModShift));
    EXPECT_TRUE(poll([&] { return contains(wev, "sym: Right"); }, 10)) << test::readText(wev);
    EXPECT_TRUE(contains(wev, "Shift")) << test::readText(wev);
    // A name that is no keysym sends nothing and says so.
    EXPECT_FALSE(keys->tap("NoSuchKeysym", 0));
}

TEST_F(KeysWayland, TheSessionsRouteIsTrustedWhileItsKeysGetThrough) {
    auto trust = chooseTrust(session_);
    EXPECT_TRUE(trust->trusted());
    EXPECT_EQ(trust->need(), "");
}

TEST_F(KeysWayland, AKeyReachesAnXWindowThroughXwayland) {
    if (!hasX())
        GTEST_SKIP() << "needs Xwayland";
    const fs::path xev = spawn("xev -event keyboard -name pelmix-xev", "xev");
    // xev prints every event it is given; the keyboard's focus comes with the state of the keys (KeymapNotify).
    ASSERT_TRUE(poll([&] { return contains(xev, "KeymapNotify"); }, 30)) << test::readText(xev);
    auto keys = chooseKeys(session_);
    ASSERT_TRUE(keys->tap("n", kModControl));
    EXPECT_TRUE(poll([&] { return contains(xev, "keysym 0x6e, n)"); }, 10)) << test::readText(xev);
    EXPECT_TRUE(contains(xev, "state 0x4,")) << "Control is not held: " << test::readText(xev);
}

// A zone's New Note opens the first notes application of the deployment list (a desktop entry of the case's own,
// running `command` with the file the keys land in as {}) and types Control+N into it; nothing refuses it for a
// missing permission. The file that gets the keys.
fs::path KeysWayland::newNote(const std::string& command, const fs::path& binary) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    EXPECT_TRUE(dataHome);
    const fs::path entry = fs::path(dataHome ? dataHome : "/nonexistent") / "applications/org.gnome.Notes.desktop";
    fs::create_directories(entry.parent_path());
    const fs::path keys = dir_.path() / "notes.txt";
    std::string exec = command;
    exec.replace(exec.find("{}"), 2, keys.string());
    test::writeText(entry, "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + exec + "\n");
    installed_.push_back(entry);
    EXPECT_TRUE(startWithANewNoteZone(binary));
    EXPECT_TRUE(program_.waitForStatus([](const Json& s) { return s.value("accessibility", false); }, 30))
        << "the key route is not trusted";
    EXPECT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(program_.waitForLog("Zone z0 (", 10));
    EXPECT_EQ(program_.countLog("Pelmix needs Accessibility permission to do this."), 0);
    return keys;
}

bool KeysWayland::startWithANewNoteZone(const fs::path& binary) {
    return e2e::startWithANewNoteZone(program_, binary);
}

TEST_F(KeysWayland, ANewNoteTypesControlNIntoTheNotesApplicationsXWindow) {
    if (!hasX())
        GTEST_SKIP() << "needs Xwayland";
    if (sessionName() == "mutter")
        GTEST_SKIP() << "GNOME's keys go through the portal, which asks the user first (PortalWayland's cases)";
    // The probe window writes each key it gets as "<keysym> <modifiers>" (4: Control).
    const fs::path keys =
        newNote(std::string(test::kProbeWindow) +
                " --class PelmixNotes --instance org.gnome.Notes --title Notes --keys {} --lifetime 60");
    EXPECT_TRUE(poll([&] { return contains(keys, "n 4"); }, 20)) << test::readText(keys) << program_.logText();
}

TEST_F(KeysWayland, RunFromItsInstallFolderTheProgramInstallsTheEntryKWinNeedsForItsKeys) {
    if (!kwinChecks() || !hasX())
        GTEST_SKIP() << "for KWin with its permission checks and Xwayland (PELMIX_KWIN_CHECKS=1)";
    const fs::path bin = dir_.path() / "Pelmix.app/bin";
    fs::create_directories(bin);
    fs::copy_file(test::kProgram, bin / "pelmix");
    const fs::path entry = userDataHome() / "applications" / (std::string(deployment::kBundleID) + ".desktop");
    installed_.push_back(entry);
    const fs::path keys =
        newNote(std::string(test::kProbeWindow) +
                    " --class PelmixNotes --instance org.gnome.Notes --title Notes --keys {} --lifetime 60",
                bin / "pelmix");
    EXPECT_TRUE(poll([&] { return contains(keys, "n 4"); }, 20)) << test::readText(keys) << program_.logText();
    EXPECT_EQ(test::readText(entry), kdeKeysEntry(bin / "pelmix"));
}

TEST_F(KeysWayland, RunFromElsewhereWithoutAnEntryKeysAreRefusedAndTheRequestSaysWhichEntryToInstall) {
    if (!kwinChecks())
        GTEST_SKIP() << "for KWin with its permission checks (PELMIX_SESSION=kwin PELMIX_KWIN_CHECKS=1)";
    // A path no entry has ever named.
    const fs::path binary = dir_.path() / "elsewhere/pelmix";
    fs::create_directories(binary.parent_path());
    fs::copy_file(test::kProgram, binary);
    // A notes application that takes Control+N (gnote, when installed, makes its note without a key).
    const fs::path notes = userDataHome() / "applications/org.gnome.Notes.desktop";
    fs::create_directories(notes.parent_path());
    test::writeText(notes, "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\n");
    installed_.push_back(notes);
    ASSERT_TRUE(startWithANewNoteZone(binary));
    EXPECT_EQ(program_.status().value_or(Json::object()).value("accessibility", true), false);
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(program_.waitForLog("Pelmix needs Accessibility permission to do this.", 10)) << program_.logText();
    EXPECT_TRUE(program_.waitForLog("Accessibility requested: Install a desktop entry in " +
                                        (userDataHome() / "applications").string() + " whose Exec is " +
                                        binary.string() + " with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input",
                                    5))
        << program_.logText();
    EXPECT_FALSE(fs::exists(userDataHome() / "applications" / (std::string(deployment::kBundleID) + ".desktop")));
}

// New Note waits until the notes application is frontmost: here a native window, found through the compositor.
TEST_F(KeysWayland, ANewNoteTypesControlNIntoTheNotesApplicationsNativeWindow) {
    const fs::path keys = newNote("sh -c \"exec stdbuf -oL wev > '{}'\"");
    EXPECT_TRUE(poll([&] { return contains(keys, "sym: n "); }, 20)) << test::readText(keys) << program_.logText();
    EXPECT_TRUE(contains(keys, "Control")) << test::readText(keys);
}

} // namespace
} // namespace pelmix::e2e
