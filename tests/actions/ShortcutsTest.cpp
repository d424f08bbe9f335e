/*
 * Runs real shell scripts from a temporary folder through Shortcuts and judges them by what they
 * leave behind: the files they write and the lines in the captured log. A script runs in another
 * process, so the tests that wait for its effects poll with a deadline, while refusals are read
 * from the log as soon as run() returns. Scripts that have to stay alive loop until a release file
 * appears. The fixture's destructor writes that file, so they end after the test whether it passed
 * or not.
 */
#include "actions/Shortcuts.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

// Polls for another process's doing, with a deadline.
template <class Condition> bool eventually(Condition condition, double seconds = 10) {
    // The steady clock keeps the deadline right even if the system time is changed while a test
    // waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The condition may have come true during the last sleep, so it is asked once more after the
    // deadline. With 0 seconds it is asked exactly once.
    return condition();
}

// Members are initialised in the order they are declared: folder and release are built from dir,
// so they have to stay below it, and the constructor's body can rely on all of them.
class ShortcutsTest : public ::testing::Test {
protected:
    ShortcutsTest() { fs::create_directories(folder); }
    // Shortcuts outlive their owner: the ones a test leaves waiting end once the test is over.
    ~ShortcutsTest() override { test::writeText(release, ""); }

    // With executable set to false the file keeps the same content but has no execute bit, which
    // is how a test gets a plain file among the Shortcuts.
    void script(const std::string& name, const std::string& body, bool executable = true) {
        test::writeText(folder / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(folder / name,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    // Waits for the text, for messages that come only after the script has ended. What run() logs
    // before it returns is checked with capture->contains() directly.
    bool logged(const std::string& text) {
        return eventually([&] { return capture->contains(text); });
    }

    test::ScopedLogCapture capture;
    test::TempDir dir;
    fs::path folder = dir / "Shortcuts";
    fs::path release = dir / "release";
    // A script line that waits until the test lets it go, or the test program has ended.
    std::string waitForRelease() const {
        // kill -0 sends no signal and only asks whether the process exists. The script therefore
        // also stops looping, within about 0.1 s, when the test program dies before it could write
        // the release file.
        return "while [ ! -e '" + release.string() + "' ] && kill -0 " + std::to_string(::getpid()) +
               " 2>/dev/null; do sleep 0.1; done";
    }
};

TEST_F(ShortcutsTest, NamesThatCouldReachAnotherProgramAreRefused) {
    // The last name ends in the UTF-8 bytes of U+2028, the Unicode line separator: line breaks
    // other than \n and \r are refused too.
    const std::vector<std::string> refused{"../x", "-x", "a/b", ".", "..", "", "two\nlines", "cr\r", "ls\xE2\x80\xA8"};
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Shortcuts::refusal(name));
    }
    // A dash is refused only at the start, and spaces at the end, quotes and a leading dot are all
    // part of a valid name.
    const std::vector<std::string> allowed{"Morning", "Backup Photos ", "it's \"quoted\"", "x-y", ".hidden"};
    for (const auto& name : allowed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Shortcuts::refusal(name), std::nullopt);
    }
}

// Of the seven entries made here four must be missing from the list: notes.txt has no execute bit,
// "-rf" and "Timer\nEnded" have names that would be refused, and Folder is a directory, which an
// execute bit alone would not tell apart from a program.
TEST_F(ShortcutsTest, ListsTheExecutablesOfTheFolderByName) {
    script("Morning", "true");
    script("Backup Photos ", "true");
    script("notes.txt", "true", false);
    script("-rf", "true");
    script("Timer\nEnded", "true");
    fs::create_directories(folder / "Folder");
    // A link counts as what it points to. It is made last and expected first, so the list is in
    // order of name and not of creation.
    fs::create_symlink(folder / "Morning", folder / "Alias");
    Shortcuts shortcuts(folder.string());
    EXPECT_EQ(shortcuts.list(), (std::vector<std::string>{"Alias", "Backup Photos ", "Morning"}));
    EXPECT_TRUE(Shortcuts((dir / "missing").string()).list().empty());
}

TEST_F(ShortcutsTest, AShortcutRunsAndItsSuccessIsNotLogged) {
    const fs::path mark = dir / "ran";
    script("Write", "echo done > '" + mark.string() + "'");
    Shortcuts shortcuts(folder.string());
    shortcuts.run("Write");
    // The shell creates the file before echo writes to it, so its existence alone would let the
    // test read an empty file.
    ASSERT_TRUE(eventually([&] { return fs::exists(mark) && test::readText(mark) == "done\n"; }));
    EXPECT_TRUE(capture->messages("action").empty());
}

TEST_F(ShortcutsTest, AFailedShortcutLogsItsStatusAndErrorText) {
    // The exit status appears in the parentheses of the message and the text from standard error
    // after the colon.
    script("Backup", "echo 'disk full' >&2; exit 3");
    Shortcuts shortcuts(folder.string());
    shortcuts.run("Backup");
    EXPECT_TRUE(logged("Shortcut Backup failed (3): disk full"));
    // echo ends its text with a line break, which must not reach the log.
    EXPECT_FALSE(capture->contains("disk full\n"));
}

TEST_F(ShortcutsTest, AFloodOfErrorOutputIsReadAndCut) {
    // Three million characters are far more than a pipe buffers. If standard error goes to a pipe
    // that nobody empties, the script blocks in its write and never gets to exit 1, so the message
    // below would not come.
    script("Flood", "head -c 3000000 /dev/zero | tr '\\000' x >&2; exit 1");
    Shortcuts shortcuts(folder.string());
    shortcuts.run("Flood");
    ASSERT_TRUE(logged("Shortcut Flood failed (1): xxx"));
    // The error text is cut at 16384 characters. The 40 leave room for the words around it:
    // "Shortcut Flood failed (1): " takes 27.
    for (const auto& message : capture->messages("action"))
        EXPECT_LE(message.size(), 16384u + 40u);
}

TEST_F(ShortcutsTest, WhatCannotRunIsLoggedAndNothingStarts) {
    // The script x lies beside the Shortcuts folder, so "../x" names a program that exists and
    // could run. It and notes.txt touch the same mark, and one check at the end shows that neither
    // ran.
    const fs::path mark = dir / "outside-ran";
    test::writeText(dir / "x", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(dir / "x", fs::perms::owner_all);
    script("notes.txt", "touch '" + mark.string() + "'", false);
    struct Case {
        std::string name;
        std::string logged;
    };
    // The name of 5000 letters is longer than a file system takes for one file name. Its case
    // checks only the start of the message, not the reason the system gives.
    const std::vector<Case> cases{
        {"../x", "Could not run shortcut ../x: a Shortcut name cannot hold \"/\""},
        {"-x", "Could not run shortcut -x: a Shortcut name cannot start with \"-\""},
        {"notes.txt", "Could not run shortcut notes.txt: not an executable file"},
        {"Missing", "Could not run shortcut Missing: No such file or directory"},
        {std::string(5000, 'a'), "Could not run shortcut aaaa"},
    };
    Shortcuts shortcuts(folder.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Without this a message from an earlier case could satisfy the check of a later one.
        capture->clear();
        shortcuts.run(c.name);
        EXPECT_TRUE(capture->contains(c.logged));
    }
    // A folder that does not exist gives the same message as a script missing from a folder that
    // does.
    Shortcuts((dir / "missing").string()).run("Morning");
    EXPECT_TRUE(capture->contains("Could not run shortcut Morning: No such file or directory"));
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(ShortcutsTest, ARefusedNameWithALineBreakIsLoggedOnOneLine) {
    Shortcuts(folder.string()).run("Back\nup");
    // The line break is written as a backslash and an n, so the name cannot split the message or
    // pass for a second log entry.
    ASSERT_EQ(capture->messages("action").size(), 1u);
    EXPECT_EQ(capture->messages("action")[0],
              "Could not run shortcut Back\\nup: a Shortcut name cannot hold a line break");
}

// Taps on Shortcuts that keep running: each name runs once at a time, and at most four run at once.
TEST_F(ShortcutsTest, ShortcutsThatKeepRunningAreNotStartedAgainNorWithoutBound) {
    struct Case {
        std::vector<std::string> taps;
        std::map<std::string, int> started; // runs each name's script began
        int stillRunning;                   // taps logged as still running
        std::vector<std::string> refused;   // names that could not run for the bound
    };
    // The last case fixes the order of the two checks: with four running, a second tap on A is
    // reported as still running and not as over the bound, and only E, which is new, meets the
    // bound.
    const std::vector<Case> cases{
        {{"A", "A", "A"}, {{"A", 1}}, 2, {}},
        {{"A", "B", "A", "B"}, {{"A", 1}, {"B", 1}}, 2, {}},
        {{"A", "B", "C", "D"}, {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}, 0, {}},
        {{"A", "B", "C", "D", "E", "F"}, {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}, 0, {"E", "F"}},
        {{"A", "B", "C", "D", "A", "E"}, {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}, 1, {"E"}},
    };
    // Each run appends its process id as one line and then waits, so the number of lines in a
    // .runs file is the number of times that script was started.
    for (const std::string name : {"A", "B", "C", "D", "E", "F"})
        script(name, "echo $$ >> '" + (dir / name).string() + ".runs'; " + waitForRelease());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps.size());
        for (const std::string name : {"A", "B", "C", "D", "E", "F"})
            fs::remove(dir / (name + ".runs"));
        capture->clear();
        {
            // The scripts of earlier cases are still waiting at this point, up to 11 of them
            // before the last case, since release is written only when the fixture goes. The bound
            // and the running names belong to one Shortcuts object, so each case needs a new one
            // to start from nothing.
            Shortcuts shortcuts(folder.string());
            for (const auto& name : c.taps)
                shortcuts.run(name);
            for (const auto& [name, runs] : c.started) {
                const fs::path file = dir / (name + ".runs");
                // The file exists before the id is in it, so the wait is for the line's end. All
                // scripts expected to start have begun once this loop is through.
                ASSERT_TRUE(eventually([&] { return fs::exists(file) && test::readText(file).ends_with("\n"); }))
                    << name;
                const std::string text = test::readText(file);
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), runs) << name;
            }
            // In the fourth case this covers E and F, which must not have written a file.
            for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
                if (!c.started.count(name)) {
                    EXPECT_FALSE(fs::exists(dir / (name + ".runs"))) << name;
                }
            }
            // Three taps on A give one start and two of these messages.
            int still = 0;
            for (const auto& message : capture->messages("action"))
                still += message.find(" is still running; not started again") != std::string::npos;
            EXPECT_EQ(still, c.stillRunning);
            for (const auto& name : c.refused)
                EXPECT_TRUE(capture->contains("Could not run shortcut " + name + ": 4 Shortcuts are running already"))
                    << name;
        }
    }
}

TEST_F(ShortcutsTest, AShortcutThatEndedRunsAgain) {
    const fs::path runs = dir / "runs";
    script("Quick", "echo ran >> '" + runs.string() + "'");
    Shortcuts shortcuts(folder.string());
    // A tap while the first run has not been seen to end yet does nothing; one after it starts a second run.
    ASSERT_TRUE(eventually([&] {
        // The tap is repeated with each poll, about every 10 ms, until two runs have written. The
        // text is compared by its start because further runs may have added lines by then.
        shortcuts.run("Quick");
        return fs::exists(runs) && test::readText(runs).starts_with("ran\nran\n");
    }));
}

TEST_F(ShortcutsTest, AShortcutOutlivesItsOwnerInASessionOfItsOwn) {
    const fs::path pidFile = dir / "pid";
    const fs::path finished = dir / "finished";
    script("Slow", "echo $$ > '" + pidFile.string() + "'; " + waitForRelease() + "; echo done > '" +
                       finished.string() + "'");
    // Declared outside the block because the process is looked at again after its owner is
    // destroyed.
    long pid = 0;
    {
        Shortcuts shortcuts(folder.string());
        shortcuts.run("Slow");
        // Waiting for the line break keeps std::stol from reading an empty or half-written id.
        ASSERT_TRUE(eventually([&] { return fs::exists(pidFile) && test::readText(pidFile).ends_with("\n"); }));
        pid = std::stol(test::readText(pidFile));
        // A process whose session id equals its own id leads that session. Signals meant for the
        // test program's terminal or process group then do not reach it.
        EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), pid) << "the Shortcut leads a session of its own";
        EXPECT_NE(::getpgid(static_cast<pid_t>(pid)), ::getpgid(0));
    }
    // Its owner is gone at once, and the Shortcut runs on to its end.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    // The release file is not there yet, so the script must still be in its loop. Writing the file
    // below is what lets it go on to its last command.
    EXPECT_FALSE(fs::exists(finished));
    test::writeText(release, "");
    EXPECT_TRUE(eventually([&] { return fs::exists(finished) && test::readText(finished) == "done\n"; }));
    EXPECT_FALSE(capture->contains("Slow failed"));
    EXPECT_FALSE(capture->contains("Could not run"));
}

} // namespace
} // namespace pelmix
