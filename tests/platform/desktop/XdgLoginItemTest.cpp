/*
 * Checks the autostart entry that starts the program at login, both by reading it back and by
 * having GLib and systemd use it. The fixture points XDG_CONFIG_HOME at a temporary folder, and
 * item() makes a login item that writes there. launchCommand() turns the written Exec line into
 * words as a desktop would, and programRun() reduces those to the one program started, so a test
 * can compare it with the path it began with. Further tests cover entries written by hand and
 * paths blocked by a folder or a file.
 */
#include "fakes/TempDir.h"
#include "platform/desktop/LoginItem.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

// GLib's objects must be released by GLib's own matching functions, not by delete. These three let
// unique_ptr do so on each early return below.
struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

// The command a desktop launches for the entry, read with GLib the way desktops built on it do: the key file's
// string value, "%%" as one "%", then the shell-like word splitting of the Exec key. None when any step fails.
std::optional<std::vector<std::string>> launchCommand(const fs::path& entry) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    // This call already undoes the key file's own escapes, so a doubled backslash in the file is a
    // single one here. The order matters: word splitting has to see the text after that step.
    std::unique_ptr<gchar, GFree> exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec)
        return std::nullopt;
    std::string expanded;
    for (const char* p = exec.get(); *p; ++p) {
        // Skips the first percent sign and lets the line below add the second, so "100%% sure"
        // becomes "100% sure".
        if (p[0] == '%' && p[1] == '%')
            ++p;
        else if (p[0] == '%')
            return std::nullopt; // a field code: nothing of ours writes one
        expanded += *p;
    }
    // Stays null when the splitting fails, for example on an unclosed quote or an empty text, so
    // there is nothing to free on that return.
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr))
        return std::nullopt;
    // Takes over the whole array with its strings. The words are copied out before it is freed.
    std::unique_ptr<gchar*, StrvFree> owned(argv);
    std::vector<std::string> words;
    for (gchar** word = argv; *word; ++word)
        words.emplace_back(*word);
    return words;
}

// The program a launch command runs: its first word, or the $0 of a shell that runs "$0".
std::optional<std::string> programRun(const std::optional<std::vector<std::string>>& words) {
    if (!words || words->empty())
        return std::nullopt;
    // The shell form is the four words /bin/sh, -c, exec "$0" and the path. The shell sets $0 to
    // the word after the script, so the path reaches exec without being parsed again.
    if (words->size() == 4 && (*words)[0] == "/bin/sh" && (*words)[1] == "-c" && (*words)[2] == "exec \"$0\"")
        return (*words)[3];
    // More than one word means that the path was split: an unquoted "/home/user/My Apps/pelmix"
    // would give two and must not pass for a program.
    if (words->size() != 1)
        return std::nullopt;
    return words->front();
}

class XdgLoginItem : public ::testing::Test {
protected:
    // Must stay the first member: the two below are built from it, and it has to outlive the
    // variable that points into it.
    TempDir dir;
    ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    const fs::path entry = dir / "config" / "autostart" / "org.example.pelmix.desktop";

    std::unique_ptr<LoginItem> item(const fs::path& executable = "/opt/Pelmix.app/bin/pelmix") {
        return makeLoginItem("org.example.pelmix", executable);
    }
};

// Follows one entry through on and off. The second item() shows that the state lives in the file
// and not in the object.
TEST_F(XdgLoginItem, IsWrittenReadBackAndRemoved) {
    auto login = item();
    EXPECT_FALSE(login->isEnabled());
    EXPECT_EQ(login->setEnabled(true), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_TRUE(login->isEnabled());
    EXPECT_TRUE(item()->isEnabled()) << "a new instance reads the same entry";
    EXPECT_EQ(launchCommand(entry), (std::vector<std::string>{"/opt/Pelmix.app/bin/pelmix"}));

    EXPECT_EQ(login->setEnabled(false), std::nullopt);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login->isEnabled());
    EXPECT_EQ(login->setEnabled(false), std::nullopt) << "removing an absent entry is no failure";
}

// Each path holds characters that mean something to one of the layers an Exec line passes through:
// percent codes, shell quoting, key file escapes or line ends. The path must come out of
// launchCommand() and programRun() unchanged.
TEST_F(XdgLoginItem, AnyExecutablePathStartsTheSameProgram) {
    for (const std::string path : {
             "/home/user/My Apps/Pelmix.app/bin/pelmix",
             "/home/user/100% sure/Pelmix.app/bin/pelmix",
             "/home/user/%u %%/pelmix",
             "/tmp/it's \"quoted\"/pelmix",
             "/tmp/$HOME `id` \\ back/pelmix",
             "/tmp/back\\$slash\\\\/pelmix",
             "/tmp/tab\there;&|<>*?#()~/pelmix",
             "/tmp/line\nbreak/pelmix",
         }) {
        SCOPED_TRACE(path);
        auto login = item(path);
        ASSERT_EQ(login->setEnabled(true), std::nullopt);
        EXPECT_EQ(programRun(launchCommand(entry)), path);
        // The item must also recognise its own entry when the path had to be escaped.
        EXPECT_TRUE(login->isEnabled());
    }
}

// GLib loads the entry (it finds the Exec line's program before any "%%" is expanded) and launching it starts
// the very file; the autostart of systemd-based desktops turns the entry into a unit.
TEST_F(XdgLoginItem, TheEntryForAnyPathLoadsAndStartsThatProgram) {
    const fs::path started = dir / "started";
    const char* generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    for (const std::string folder : {"plain", "100% sure", "%u %%", "My Apps", "it's \"quoted\"", "$HOME `id` \\ back"}) {
        SCOPED_TRACE(folder);
        const fs::path program = dir / "apps" / folder / "pelmix";
        fs::create_directories(program.parent_path());
        // The program records its own $0, which shows the path it was really started by.
        writeText(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + started.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        // The script appends, so the line of the previous folder has to go first.
        fs::remove(started);
        ASSERT_EQ(item(program)->setEnabled(true), std::nullopt);

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << readText(entry);
        GError* error = nullptr;
        // Returns once the program is spawned, not when it has finished, which is why the result
        // is polled for below.
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The shell creates the file before it writes to it, so existence alone is too early; the
        // closing line break marks a complete line.
        while (!(fs::exists(started) && readText(started).ends_with("\n")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(started));
        // The comparison is with the whole file, so a second start would fail as well.
        EXPECT_EQ(readText(started), program.string() + "\n");

        // systemd's parser takes no backslash escapes but those of C ("\\$" and "\\`" it refuses).
        if (fs::exists(generator) && folder.find_first_of("$`\\") == std::string::npos) {
            const fs::path units = dir / "units";
            fs::remove_all(units);
            fs::create_directories(units);
            fs::create_directories(dir / "no-system-entries");
            // The generator also reads the system-wide autostart folders. Pointing those at an
            // empty folder means that a unit found below comes from this test's entry, which it
            // finds through the inherited XDG_CONFIG_HOME. A generator takes three output folders;
            // here they are all the same.
            const std::string command = "XDG_CONFIG_DIRS='" + (dir / "no-system-entries").string() + "' " +
                                        generator + " '" + units.string() + "' '" + units.string() + "' '" +
                                        units.string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
            bool unit = false;
            for (const auto& file : fs::directory_iterator(units))
                unit = unit || file.path().filename().string().ends_with("@autostart.service");
            EXPECT_TRUE(unit) << "no unit for the entry";
        }
    }
}

// Only Hidden=true in the group [Desktop Entry] switches an entry off. Spaces around the equals
// sign do not matter, while comments and other groups are ignored. A file that cannot be parsed
// counts as enabled, as does an empty one.
TEST_F(XdgLoginItem, AHandWrittenEntryIsEnabledUnlessItsDesktopEntryIsHidden) {
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"hidden", "[Desktop Entry]\nType=Application\nExec=pelmix\nHidden=true\n", false},
        {"hidden, with spaces around the equals sign", "[Desktop Entry]\nHidden = true\n", false},
        {"not hidden", "[Desktop Entry]\nExec=pelmix\nHidden=false\n", true},
        {"hidden in a comment only", "[Desktop Entry]\n# Hidden=true\nExec=pelmix\n", true},
        {"hidden in another group", "[Desktop Entry]\nExec=pelmix\n[Desktop Action quit]\nHidden=true\n", true},
        {"empty", "", true},
        {"not a desktop entry at all", std::string("\x01\x02\xff garbage\n\n=\n[", 16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(entry.parent_path());
        writeText(entry, c.text);
        EXPECT_EQ(item()->isEnabled(), c.enabled);
    }

    // Switching on replaces a hidden entry with a working one.
    writeText(entry, "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(item()->setEnabled(true), std::nullopt);
    EXPECT_TRUE(item()->isEnabled());
    EXPECT_EQ(launchCommand(entry), (std::vector<std::string>{"/opt/Pelmix.app/bin/pelmix"}));
}

// setEnabled() returns the reason for a failure, so a value here means that it failed. Both
// switching on and switching off must fail and leave the folder.
TEST_F(XdgLoginItem, AFolderInTheWayIsNoEntryAndIsReported) {
    fs::create_directories(entry);
    auto login = item();
    EXPECT_FALSE(login->isEnabled());
    EXPECT_TRUE(login->setEnabled(true));
    EXPECT_TRUE(login->setEnabled(false)) << "a folder is not removed as if it were the entry";
    EXPECT_TRUE(fs::is_directory(entry));

    // The second obstacle lies one level up: with a file named autostart, the folder for the entry
    // cannot be created.
    fs::remove_all(dir / "config");
    fs::create_directories(dir / "config");
    writeText(dir / "config" / "autostart", "a file where the folder belongs");
    const auto failure = item()->setEnabled(true);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(item()->isEnabled());
}

} // namespace
} // namespace pelmix::test
