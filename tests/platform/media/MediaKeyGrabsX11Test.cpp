// Whether another client holds the media keys, asked of the headless desktop's X server: a probe window that grabs
// them on the root window stands in for a desktop's media-key daemon.
#include <gtest/gtest.h>

#include "e2e/Desktop.h"
#include "fakes/TestPaths.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/process/ChildProcess.h"
// After gtest: Xlib's macros (None) break it.
#include "platform/x11/XConnection.h"

#include <X11/XF86keysym.h>

namespace pelmix {
namespace {

using e2e::poll;

TEST(MediaKeyGrabsX11, AHolderOfTheKeysIsSeenWhileItHoldsThemAndTheQuestionTakesNothing) {
    ASSERT_FALSE(x11ClientHoldsMediaKeys(MediaKeyGroup::playback)) << "a client of the desktop holds them already";
    ASSERT_FALSE(x11ClientHoldsMediaKeys(MediaKeyGroup::volume));
    // Asking left no grab of its own behind: another client takes the key at once, and gives it back.
    auto other = XConnection::open("");
    ASSERT_TRUE(other);
    const KeyCode play = XKeysymToKeycode(other->display(), XF86XK_AudioPlay);
    ASSERT_NE(play, 0);
    const Window root = DefaultRootWindow(other->display());
    EXPECT_TRUE(
        other->succeeds([&] { XGrabKey(other->display(), play, 0, root, False, GrabModeAsync, GrabModeAsync); }));
    EXPECT_TRUE(x11ClientHoldsMediaKeys(MediaKeyGroup::playback));
    EXPECT_FALSE(x11ClientHoldsMediaKeys(MediaKeyGroup::volume)) << "only the playback keys are held";
    EXPECT_TRUE(other->succeeds([&] { XUngrabKey(other->display(), play, 0, root); }));
    EXPECT_FALSE(x11ClientHoldsMediaKeys(MediaKeyGroup::playback));

    // A daemon that holds every media key, for as long as it runs.
    auto started = ChildProcess::start(test::kProbeWindow, {"--class", "PelmixKeys", "--grab", "media"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    auto daemon = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    EXPECT_TRUE(poll([] { return x11ClientHoldsMediaKeys(MediaKeyGroup::volume); }));
    EXPECT_TRUE(x11ClientHoldsMediaKeys(MediaKeyGroup::playback));
    daemon.reset(); // killed: the server drops its grabs
    EXPECT_TRUE(poll([] {
        return !x11ClientHoldsMediaKeys(MediaKeyGroup::volume) && !x11ClientHoldsMediaKeys(MediaKeyGroup::playback);
    }));
}

TEST(MediaKeyGrabsX11, NoDisplayMeansNoHolder) {
    EXPECT_FALSE(x11ClientHoldsMediaKeys(MediaKeyGroup::volume, ":987"));
}

} // namespace
} // namespace pelmix
