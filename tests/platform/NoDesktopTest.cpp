// Without an X server, and with stored ids that could name files elsewhere: nothing is sent, started or crashed.
#include "platform/apps/Applications.h"
#include "platform/keys/KeySynthesizer.h"
#include "platform/workspace/WindowSystem.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(NoDisplay, KeysAndWindowsAnswerNothing) {
    // A display number that no server is expected to have, so both factories must cope with a
    // failed connection.
    const std::string absent = ":987654";
    auto keys = makeX11KeySynthesizer(absent);
    EXPECT_FALSE(keys->tap("e", kModControl));
    auto windows = makeWindowSystem(absent);
    EXPECT_TRUE(windows->windows().empty());
    EXPECT_EQ(windows->activeWindow(), 0u);
    EXPECT_FALSE(windows->activate(42));
    EXPECT_EQ(windows->currentDesktop(), std::nullopt);
    EXPECT_EQ(windows->desktopCount(), 0);
    EXPECT_FALSE(windows->switchToDesktop(1));
}

TEST(DesktopEntries, IdsThatAreNoPlainNameFindNothing) {
    auto apps = makeApplications();
    // Path traversal, an absolute path, a subfolder, an option-like dash, a hidden name, an empty
    // id, a line break and an overlong name, then a well-formed id that is merely not installed.
    const std::vector<std::string> ids{
        "../../bin/sh",         "/usr/share/applications/x", "a/b", "-x", ".hidden", "", "two\nlines",
        std::string(5000, 'a'), "org.example.NotInstalled"};
    for (const auto& id : ids) {
        // Cut to 40 characters so the 5000-character id does not flood the output.
        SCOPED_TRACE(id.substr(0, 40));
        EXPECT_EQ(apps->find(id), std::nullopt);
        // The string alternative of launch's result is the failure message.
        EXPECT_TRUE(std::holds_alternative<std::string>(apps->launch(id)));
    }
}

} // namespace
} // namespace pelmix
