// Programs on the session bus that send what they should not: every signal and answer the whole program reads in
// this desktop, each with arguments of another type than the one it must carry. The program survives each, reads
// none of them, and logs each kind it dropped once, however often it comes.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace pelmix::e2e {
namespace {

namespace fs = std::filesystem;

// A shell word of our own text.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Sends a signal from a connection of its own: `arguments` are gdbus's, each one GVariant text.
bool emitSignal(const std::string& path, const std::string& signal, const std::vector<std::string>& arguments) {
    std::string command = "gdbus emit --session --object-path " + path + " --signal " + signal;
    for (const auto& argument : arguments)
        command += " " + quoted(argument);
    return trimmed(run(command + " && echo sent")) == "sent";
}

// A peer that owns `name` and answers as told (tests/probe/BusPeer.cpp).
class Peer {
public:
    Peer(std::string name, const std::vector<std::string>& replies) : name_(std::move(name)) {
        std::vector<std::string> arguments{"--name", name_};
        for (const auto& reply : replies)
            arguments.insert(arguments.end(), {"--reply", reply});
        auto started = ChildProcess::start(test::kBusPeer, arguments);
        if (auto* child = std::get_if<std::unique_ptr<ChildProcess>>(&started))
            child_ = std::move(*child);
    }

    // Whether it runs and owns its name.
    bool ready() const {
        return child_ && poll([&] { return busNameOwned(name_); });
    }
    // The members called so far, as gdbus prints them.
    std::string calls() const {
        return run("gdbus call --session --dest " + name_ +
                   " --object-path /org/pelmix/BusPeer --method "
                   "org.pelmix.BusPeer.Calls");
    }
    bool called(const std::string& member) const {
        return poll([&] { return calls().find("'" + member + "'") != std::string::npos; });
    }
    // Sends a signal from the peer's own connection (the sender a reader knows it by).
    bool emit(const std::string& path, const std::string& interface, const std::string& member,
              const std::string& arguments) const {
        return ask("Emit", {path, interface, member, arguments});
    }

private:
    bool ask(const std::string& method, const std::vector<std::string>& arguments) const {
        std::string command = "gdbus call --session --dest " + name_ +
                              " --object-path /org/pelmix/BusPeer --method org.pelmix.BusPeer." + method;
        // Each a GVariant text in double quotes (our texts hold none).
        for (const auto& argument : arguments)
            command += " " + quoted("\"" + argument + "\"");
        return run(command + " && echo answered").find("answered") != std::string::npos;
    }

    std::string name_;
    std::unique_ptr<ChildProcess> child_;
};

const std::string kMprisPath = "/org/mpris/MediaPlayer2";
const std::string kPropertiesChanged = "org.freedesktop.DBus.Properties.PropertiesChanged";
const std::string kHookSignal = PELMIX_HOOK_SIGNAL;

class HostileBusE2E : public ::testing::Test {
protected:
    // KNotes is the notes application: gnote, before it in the list, is taken away by an entry of the user's own
    // that fails its TryExec.
    void startProgram() {
        fs::create_directories(home / "data/applications");
        test::writeText(home / "data/applications/org.gnome.Gnote.desktop",
                        "[Desktop Entry]\nType=Application\nName=Gnote\nTryExec=/nonexistent/gnote\nExec=gnote\n");
        test::writeText(home / "data/applications/org.kde.knotes.desktop",
                        "[Desktop Entry]\nType=Application\nName=KNotes\nExec=true\n");
        Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        AppConfig config;
        config.actions = {{"z0", {ActionKind::playPause}}, {"z1", {ActionKind::newNote}}};
        Store(program.dataDir()).save(config);
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                                   .scene = restingScene(120),
                                   .environment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                   {"XDG_DATA_HOME", (home / "data").string()}}}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60));
        ASSERT_TRUE(program.waitForHooks());
    }

    Program program;
    fs::path home = program.dataDir().parent_path() / "home";
};

TEST_F(HostileBusE2E, TheProgramSurvivesEveryMessageOfTheWrongTypeAndLogsEachKindOnce) {
    startProgram();
    // Players whose answers to Get are of the wrong type, and a notes application whose answer to newNote is.
    Peer textStatus("org.mpris.MediaPlayer2.hostileText", {"Get=('Playing',)"});
    Peer numberStatus("org.mpris.MediaPlayer2.hostileNumber", {"Get=(<int32 1>,)"});
    Peer notes("org.kde.knotes", {"newNote=(int32 5,)"});
    ASSERT_TRUE(notes.ready());
    ASSERT_TRUE(textStatus.called("Get")) << program.logText();
    ASSERT_TRUE(numberStatus.called("Get")) << program.logText();

    // Messages of one kind share their line.
    struct Case {
        const char* name;
        std::function<bool()> send;
        std::string logged; // what the line about its kind says
    };
    const std::vector<Case> cases{
        {"changed properties as texts, from any program",
         [] {
             return emitSignal(kMprisPath, kPropertiesChanged,
                               {"'org.mpris.MediaPlayer2.Player'", "{'PlaybackStatus': 'Playing'}", "@as []"});
         },
         "wrong type: PropertiesChanged from :"},
        {"changed properties without the dictionary",
         [] { return emitSignal(kMprisPath, kPropertiesChanged, {"'org.mpris.MediaPlayer2.Player'"}); },
         "wrong type: PropertiesChanged from :"},
        {"a playback status that is a number, from a player",
         [&] {
             return numberStatus.emit(kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                      "('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <int32 3>}, @as [])");
         },
         "wrong type: PlaybackStatus in PropertiesChanged from :"},
        {"a playback status that is a list, from a player",
         [&] {
             return textStatus.emit(kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                    "('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <['Playing']>}, @as [])");
         },
         "wrong type: PlaybackStatus in PropertiesChanged from :"},
        {"the answer to Get a text, not a variant", [] { return true; },
         "wrong type: the answer to Get PlaybackStatus from :"},
        {"the answer to Get a variant of a number", [] { return true; },
         "wrong type: PlaybackStatus in the answer to Get from :"},
        {"a test command that is one text", [] { return Program::sendHookPayload("'tap'"); },
         "wrong type: the test command from :"},
        {"a test command that is a list of texts", [] { return Program::sendHookPayload("@as ['tap', 'z1']"); },
         "wrong type: the test command from :"},
        {"a test command with more arguments",
         [] {
             return emitSignal("/org/pelmix/test", kHookSignal, {"{'cmd': 'tap', 'label': 'z1'}", "7"});
         },
         "wrong type: the test command from :"},
        {"the answer to newNote a number", [] { return Program::sendHook("tap", "z1"); },
         "New note not made in org.kde.knotes: the answer to newNote from :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the second of a kind is dropped without a word.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(c.send());
        ASSERT_TRUE(program.waitForHooks(20)) << "the program ended or stopped answering\n" << program.logText();
        EXPECT_TRUE(program.waitForLog(c.logged, 20)) << program.logText();
    }
    // A tap's failure is that tap's own; the rest once each.
    for (const Case& c : cases) {
        if (c.logged.rfind("New note", 0) == 0)
            continue;
        EXPECT_EQ(program.countLog(c.logged), 1) << c.name << "\n" << program.logText();
    }
    // What is of the right type is still read: a player that says it plays gets Play / Pause.
    ASSERT_TRUE(numberStatus.emit(kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  "('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Playing'>}, @as [])"));
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(numberStatus.called("PlayPause")) << numberStatus.calls() << program.logText();
    EXPECT_EQ(program.countLog("runtime error"), 0) << program.logText();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.logText();
}

} // namespace
} // namespace pelmix::e2e
