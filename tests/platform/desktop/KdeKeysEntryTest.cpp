// The desktop entry that lets KWin take the program's keys: where it goes, what it names, and that a changed
// install path replaces it.
#include "fakes/TempDir.h"
#include "platform/desktop/KdeKeysEntry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

// Points the user's data folder at a temporary one, so that installing an entry does not touch the
// real applications folder of whoever runs the tests.
class KdeKeysEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied into a string, because the pointer from getenv may no longer be valid after the
        // setenv below.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    // A variable that was unset is unset again, not left empty.
    void TearDown() override {
        if (saved_)
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    fs::path entry() const { return dir_.path() / "applications/org.example.Pelmix.desktop"; }

    test::TempDir dir_;
    std::optional<std::string> saved_;
};

// The path has a space, so Exec must be quoted. The line breaks around each searched text make it
// match a whole line, not part of another value.
TEST_F(KdeKeysEntryTest, TheEntryNamesTheExecutableQuotedAndAsksForFakeInput) {
    ASSERT_EQ(installKdeKeysEntry("org.example.Pelmix", "/opt/My Apps/Pelmix.app/bin/pelmix"), std::nullopt);
    const std::string text = test::readText(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/Pelmix.app/bin/pelmix\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
}

// A path without special characters is written without quotes.
TEST_F(KdeKeysEntryTest, AnotherInstallPathReplacesTheEntryAndTheSamePathLeavesIt) {
    ASSERT_EQ(installKdeKeysEntry("org.example.Pelmix", "/old/Pelmix.app/bin/pelmix"), std::nullopt);
    ASSERT_EQ(installKdeKeysEntry("org.example.Pelmix", "/new/Pelmix.app/bin/pelmix"), std::nullopt);
    EXPECT_NE(test::readText(entry()).find("Exec=/new/Pelmix.app/bin/pelmix\n"), std::string::npos);
    const auto written = fs::last_write_time(entry());
    ASSERT_EQ(installKdeKeysEntry("org.example.Pelmix", "/new/Pelmix.app/bin/pelmix"), std::nullopt);
    // An equal time stamp shows that the third call did not write the file again.
    EXPECT_EQ(fs::last_write_time(entry()), written);
}

// The error is returned and the folder is not cleared away to make room.
TEST_F(KdeKeysEntryTest, AFolderInTheEntrysPlaceIsAnErrorAndStays) {
    fs::create_directories(entry());
    EXPECT_NE(installKdeKeysEntry("org.example.Pelmix", "/opt/Pelmix.app/bin/pelmix"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(entry()));
}

} // namespace
} // namespace pelmix
