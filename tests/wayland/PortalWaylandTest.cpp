// Keys through the real desktop portal under the mutter desktop (PELMIX_SESSION=mutter): xdg-desktop-portal with
// GNOME's backend asks in its own dialog, which this test answers as the user would, and the keys then reach a
// native Wayland window (wev) through the compositor. The backend shows its dialog through Xwayland
// (GDK_BACKEND=x11) so that xdotool can click it: nothing else on this desktop can give a native window input.
#include "e2e/Desktop.h"
#include "fakes/EventLoop.h"
#include "fakes/TempDir.h"
#include "platform/keys/PortalKeySynthesizer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

const char* const kFrontend = "/usr/libexec/xdg-desktop-portal";
const char* const kBackend = "/usr/libexec/xdg-desktop-portal-gnome";

// Where the dialog's controls are, measured in its 622×422 window (client-side shadows included): the switch
// "Allow remote interaction" (off at first, and "Share" stays disabled until it is on), "Share" and "Cancel".
constexpr int kDialogWidth = 622;
constexpr int kDialogHeight = 422;
struct Point {
    int x, y;
};
constexpr Point kInteractionSwitch{490, 128};
constexpr Point kShare{515, 77};
constexpr Point kCancel{108, 77};

// A process that ended stays a zombie until whoever adopted it reaps it: that counts as gone.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether the process `pid` owns `name`: a portal started by the bus itself (a message to a name nobody owns
// starts one, with the bus's environment) must not pass for the one the case started.
bool ownsName(const char* name, pid_t pid) {
    const auto owner = QDBusConnection::sessionBus().interface()->servicePid(name);
    return owner.isValid() && pid_t(owner.value()) == pid;
}

// The keys wev saw, in order: "Control_L 1" (pressed), "n 0" (released).
std::vector<std::string> keysSeen(const fs::path& log) {
    std::ifstream in(log);
    std::vector<std::string> keys;
    std::string line, state;
    while (std::getline(in, line)) {
        if (const auto at = line.find("] key: "); at != std::string::npos) {
            const auto s = line.find("state: ");
            state = s == std::string::npos ? "" : line.substr(s + 7, 1);
        } else if (const auto sym = line.find("sym: "); sym != std::string::npos && !state.empty()) {
            std::istringstream words(line.substr(sym + 5));
            std::string name;
            words >> name;
            keys.push_back(name + " " + state);
            state.clear();
        }
    }
    return keys;
}

class PortalWayland : public test::QtEventLoopTest {
protected:
    void SetUp() override {
        const char* session = std::getenv("PELMIX_SESSION");
        if (!session || std::string(session) != "mutter")
            GTEST_SKIP() << "the remote desktop portal serves the GNOME desktop (PELMIX_SESSION=mutter)";
        ASSERT_TRUE(fs::exists(kFrontend) && fs::exists(kBackend)) << "scripts/install-deps installs the portal";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The backend first: the portal offers only what a running backend serves.
        const pid_t backend = spawn(std::string("GDK_BACKEND=x11 GTK_A11Y=none ") + kBackend, "backend.log");
        ASSERT_TRUE(waitFor([&] { return ownsName("org.freedesktop.impl.portal.desktop.gnome", backend); }))
            << read("backend.log");
        const pid_t frontend = spawn(std::string("XDG_CURRENT_DESKTOP=GNOME ") + kFrontend + " --replace", "portal.log");
        ASSERT_TRUE(waitFor([&] { return ownsName("org.freedesktop.portal.Desktop", frontend); })) << read("portal.log");
        // A native window, active, to read what arrives. The headless seat has no keyboard until the portal's
        // session makes one, so wev finds its keyboard only then.
        spawn("stdbuf -oL wev", "wev.log");
        ASSERT_TRUE(waitFor([&] { return read("wev.log").find("activated") != std::string::npos; }))
            << "wev was never activated";
    }

    void TearDown() override {
        // The session's Close reaches the portal before the portal goes: a message to its name once nobody owns it
        // would have the bus start another portal.
        portalKeys = {};
        QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop");
        // Not our children (the shell that started them has gone): each is gone once a signal no longer reaches
        // it, the last started first, so that no helper outlives the one it calls and the next case's portal finds
        // its names free.
        for (auto it = helpers.rbegin(); it != helpers.rend(); ++it) {
            ::kill(*it, SIGTERM);
            poll([pid = *it] { return !running(pid); }, 30);
        }
    }

    PortalKeys& make() {
        PortalOptions options;
        options.report = [this](const std::string& line) { reports.push_back(line); };
        portalKeys = makePortalKeySynthesizer(std::move(options));
        return portalKeys;
    }

    // Waits for the consent dialog and clicks `button`, after turning remote interaction on when it is "Share".
    void answerDialog(Point button) {
        std::string id;
        ASSERT_TRUE(waitFor([&] {
            id = trimmed(run("xdotool search --onlyvisible --name '^Remote desktop$' | head -n1"));
            return !id.empty();
        })) << "no consent dialog appeared\nreports: " << (reports.empty() ? "none" : reports.back())
             << "\nbackend:\n" << read("backend.log") << "\nportal:\n" << read("portal.log")
             << "\nwindows: " << run("xdotool search --onlyvisible --name . getwindowname %@ 2>&1");
        std::istringstream geometry(run("xdotool getwindowgeometry --shell " + id));
        std::map<std::string, int> g;
        for (std::string line; std::getline(geometry, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        ASSERT_EQ(g["WIDTH"], kDialogWidth) << "the dialog's layout is not the one measured";
        ASSERT_EQ(g["HEIGHT"], kDialogHeight) << "the dialog's layout is not the one measured";
        auto click = [&](Point p) {
            run("xdotool mousemove " + std::to_string(g["X"] + p.x) + " " + std::to_string(g["Y"] + p.y) + " click 1");
        };
        // The dialog's pixel at `p` as "#RRGGBB".
        auto pixel = [&](Point p) {
            const std::string out = run("import -window " + id + " -crop 1x1+" + std::to_string(p.x) + "+" +
                                        std::to_string(p.y) + " txt:- 2>/dev/null");
            // "# ImageMagick pixel enumeration: …" then "0,0: (r,g,b)  #RRGGBB  srgb(…)".
            const auto hash = out.find('#', std::min(out.find("0,0:"), out.size()));
            return hash == std::string::npos ? std::string() : out.substr(hash, 7);
        };
        // The switch is drawn grey while off and in the accent blue once on.
        auto blue = [](const std::string& rgb) {
            return rgb.size() == 7 && rgb.find_first_not_of("#0123456789ABCDEFabcdef") == std::string::npos &&
                   std::stoi(rgb.substr(5, 2), nullptr, 16) > std::stoi(rgb.substr(1, 2), nullptr, 16) + 60;
        };
        if (button.x == kShare.x && button.y == kShare.y) {
            ASSERT_TRUE(waitFor([&] { return !pixel(kInteractionSwitch).empty(); })) << "the dialog is not drawn";
            click(kInteractionSwitch);
            ASSERT_TRUE(waitFor([&] { return blue(pixel(kInteractionSwitch)); })) << "the switch did not turn on";
        }
        // A click on a button that is not enabled yet does nothing: clicked until the dialog goes.
        ASSERT_TRUE(waitFor([&] {
            if (trimmed(run("xdotool search --onlyvisible --name '^Remote desktop$' | head -n1")).empty())
                return true;
            click(button);
            return false;
        })) << "the dialog stayed";
    }

    pid_t spawn(const std::string& command, const std::string& log) {
        const std::string line = "(exec env " + command + ") >'" + (dir.path() / log).string() + "' 2>&1 & echo $!";
        const pid_t pid = static_cast<pid_t>(std::atoi(run(line).c_str()));
        if (pid > 0)
            helpers.push_back(pid);
        return pid;
    }

    std::string read(const std::string& log) const {
        std::ifstream in(dir.path() / log);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Runs the event loop (the portal's answers arrive through it) until `condition` holds.
    static bool waitFor(const std::function<bool()>& condition, double seconds = 60) {
        return test::runEventLoopUntil(condition, seconds);
    }

    test::TempDir dir;
    std::vector<pid_t> helpers;
    PortalKeys portalKeys;
    std::vector<std::string> reports;
};

// The headless seat has no keyboard of its own: the session's virtual keyboard appears on it only after consent,
// and of the key sent at that moment wev sees none or only the releases (measured; a desktop with a keyboard of
// its own has one on the seat already). Later keys arrive whole, modifiers in order, with no second dialog.
TEST_F(PortalWayland, OnConsentTheSessionStartsAndItsKeysReachANativeWindowWithNoSecondDialog) {
    PortalKeys& keys = make();
    EXPECT_TRUE(keys.trust->trusted());
    EXPECT_TRUE(windowsTitled("Remote desktop").empty()) << "asked before any key";
    EXPECT_TRUE(keys.keys->tap("n", kModControl));
    answerDialog(kShare);
    ASSERT_TRUE(waitFor([&] { return read("wev.log").find("wl_keyboard] enter") != std::string::npos; }))
        << "the session's keyboard never reached wev\n"
        << read("wev.log") << "\nreports: " << (reports.empty() ? "none" : reports.back());
    EXPECT_TRUE(keys.trust->trusted());

    // What wev saw last is the key just sent, whole and in order (the releases of the key that asked may still
    // come first).
    const fs::path log = dir.path() / "wev.log";
    auto endsWith = [&](const std::vector<std::string>& tail) {
        const std::vector<std::string> seen = keysSeen(log);
        return seen.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), seen.rbegin());
    };
    EXPECT_TRUE(keys.keys->tap("n", kModControl));
    EXPECT_TRUE(waitFor(
        [&] {
            return endsWith({"Control_L 1", "n 1", "n 0", "Control_L 0"});
        },
        30))
        << read("wev.log") << "\nreports: " << (reports.empty() ? "none" : reports.back())
        << "\ndialogs: " << windowsTitled("Remote desktop").size();
    EXPECT_TRUE(keys.keys->tap("Right", 0));
    EXPECT_TRUE(waitFor([&] { return endsWith({"n 0", "Control_L 0", "Right 1", "Right 0"}); }, 30)) << read("wev.log");
    EXPECT_TRUE(windowsTitled("Remote desktop").empty()) << "a second dialog";
}

TEST_F(PortalWayland, CancellingTheDialogDropsTheKeyAndIsNotAskedAgain) {
    PortalKeys& keys = make();
    EXPECT_TRUE(keys.keys->tap("n", kModControl));
    answerDialog(kCancel);
    ASSERT_TRUE(waitFor([&] { return !keys.trust->trusted(); }));
    EXPECT_EQ(keys.trust->need(), kPortalRefusedNeed);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("key Control+n not sent"), std::string::npos) << reports.back();
    EXPECT_FALSE(keys.keys->tap("n", kModControl));
    keys.trust->prompt();
    EXPECT_TRUE(keysSeen(dir.path() / "wev.log").empty());
}

} // namespace
} // namespace pelmix::e2e
