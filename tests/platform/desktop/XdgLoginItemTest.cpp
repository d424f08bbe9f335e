#include "fakes/TempDir.h"
#include "platform/desktop/LoginItem.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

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
    std::unique_ptr<gchar, GFree> exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec)
        return std::nullopt;
    std::string expanded;
    for (const char* p = exec.get(); *p; ++p) {
        if (p[0] == '%' && p[1] == '%')
            ++p;
        else if (p[0] == '%')
            return std::nullopt; // a field code: nothing of ours writes one
        expanded += *p;
    }
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr))
        return std::nullopt;
    std::unique_ptr<gchar*, StrvFree> owned(argv);
    std::vector<std::string> words;
    for (gchar** word = argv; *word; ++word)
        words.emplace_back(*word);
    return words;
}

class XdgLoginItem : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    const fs::path entry = dir / "config" / "autostart" / "org.example.pelmix.desktop";

    std::unique_ptr<LoginItem> item(const fs::path& executable = "/opt/Pelmix.app/bin/pelmix") {
        return makeLoginItem("org.example.pelmix", executable);
    }
};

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
        EXPECT_EQ(launchCommand(entry), std::vector<std::string>{path});
        EXPECT_TRUE(login->isEnabled());
    }
}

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

TEST_F(XdgLoginItem, AFolderInTheWayIsNoEntryAndIsReported) {
    fs::create_directories(entry);
    auto login = item();
    EXPECT_FALSE(login->isEnabled());
    EXPECT_TRUE(login->setEnabled(true));
    EXPECT_TRUE(login->setEnabled(false)) << "a folder is not removed as if it were the entry";
    EXPECT_TRUE(fs::is_directory(entry));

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
