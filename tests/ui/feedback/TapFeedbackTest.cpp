// The tap feedback panel: placement and texts as a table, the show and hide timing on a stepped clock, and
// pictures of the capsule and the hint.
#include "ui/feedback/TapFeedback.h"
#include "ui/feedback/FeedbackView.h"

#include "tests/ui/Grabs.h"
#include "fakes/FakeAppIcons.h"
#include "fakes/ManualScheduler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace pelmix {
namespace {

// Placement is tested as plain arithmetic, with no window. Zones count from zero along the rows of
// a grid given as rows by columns, and a capsule sits in the middle of its cell: zone 5 of {2, 3}
// is row 1, column 2, so on 1800×1200 its centre is (2.5 × 600, 1.5 × 600) = (1500, 900). The hint
// is centred across the screen, 96 above the bottom edge: 1200 - 96 = 1104.
TEST(TapFeedbackLayout, CapsuleSitsOnTheZonesCentreAndTheHintNearTheBottom) {
    const QSizeF screen(1800, 1200);
    struct Case {
        const char* name;
        std::optional<int> zone;
        Grid grid;
        std::optional<ZoneAction> action;
        // Two separate answers: a missing zone or action turns the feedback into the hint, which
        // can be drawn, while a zone outside the grid keeps its action's text and cannot be drawn
        // at all.
        bool hint, drawable;
        QPointF centre;
        QString text;
    };
    const ZoneAction play{ActionKind::playPause};
    const std::vector<Case> cases = {
        {"3×3, the fifth zone: the screen's centre", 4, {3, 3}, play, false, true, {900, 600}, "Play / Pause"},
        {"2×3, the sixth zone: bottom right", 5, {2, 3}, play, false, true, {1500, 900}, "Play / Pause"},
        {"2×2, the first zone", 0, {2, 2}, ZoneAction{}, false, true, {450, 300}, "Nothing"},
        {"an application's name",
         1,
         {2, 2},
         ZoneAction{ActionKind::openApp, "firefox", "Firefox"},
         false,
         true,
         {1350, 300},
         "Firefox"},
        {"no zone: the hint", std::nullopt, {2, 2}, play, true, true, {900, 1104}, kFeedbackHint},
        {"no action: the hint", 3, {2, 2}, std::nullopt, true, true, {900, 1104}, kFeedbackHint},
        {"a zone the grid lacks", 6, {2, 3}, play, false, false, {}, "Play / Pause"},
        {"a negative zone", -1, {2, 3}, play, false, false, {}, "Play / Pause"},
        {"a grid without rows", 0, {0, 3}, play, false, false, {}, "Play / Pause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedbackLayout layout = feedbackLayout(c.zone, c.grid, c.action, screen);
        EXPECT_EQ(layout.hint, c.hint);
        EXPECT_EQ(layout.drawable, c.drawable);
        EXPECT_EQ(layout.text, c.text);
        if (c.drawable) {
            // A layout that is not drawable promises no centre, so the empty points in the table
            // are left uncompared.
            EXPECT_EQ(layout.centre, c.centre);
        }
    }
    // The ripple's square: 0.9 of the cell's smaller side, on the same centre.
    const FeedbackLayout zone = feedbackLayout(5, {2, 3}, ZoneAction{}, screen);
    // A cell is 1800 / 3 by 1200 / 2, so 600 each way; 0.9 of that is 540, and half of it, 270,
    // leads from the centre to the square's corner.
    EXPECT_EQ(zone.rippleSquare, QRectF(1500 - 270, 900 - 270, 540, 540));
}

// The arguments are the pop's progress, whether it is the hint, and whether motion is reduced. The
// scale runs in a straight line from 0.92 to 1, so half-way gives 0.92 + 0.5 × 0.08 = 0.96.
TEST(TapFeedbackLayout, TheCapsulePopsFrom92PercentUnlessMotionIsReduced) {
    EXPECT_DOUBLE_EQ(capsuleScale(0, false, false), 0.92);
    EXPECT_DOUBLE_EQ(capsuleScale(1, false, false), 1.0);
    EXPECT_DOUBLE_EQ(capsuleScale(0.5, false, false), 0.96);
    EXPECT_EQ(capsuleScale(0, false, true), 1.0); // reduced motion: it only fades in
    EXPECT_EQ(capsuleScale(0, true, false), 1.0); // the hint never scales
    EXPECT_EQ(capsuleOpacity(0), 0.0);
    EXPECT_EQ(capsuleOpacity(0.4), 0.4);
    EXPECT_EQ(capsuleOpacity(1.02), 1.0); // a spring's overshoot never goes beyond opaque
}

// One stepped scheduler gives both the timers and the animation clock their time, so nothing moves
// until a test calls advance(), and the expected times do not depend on the machine's speed.
struct FeedbackFixture : ::testing::Test {
    test::ManualScheduler scheduler;
    // Declared after the scheduler because it is built from it: members are constructed in order
    // of declaration and destroyed in reverse.
    AnimationClock clock{scheduler, scheduler};
    test::FakeAppIcons icons;
    QScreen* screen = QGuiApplication::primaryScreen();
    // The environment's callbacks read these fields at the time of each call, so a test can change
    // them after the feedback is built.
    bool compositor = true;
    bool reduce = false;

    // The callbacks hold the fixture's this pointer and the address of its icons, so what is
    // returned must not outlive the fixture.
    TapFeedback::Environment environment() {
        return {[this] { return screen; }, [this] { return compositor; }, [this] { return reduce; }, &icons};
    }
};

TEST_F(FeedbackFixture, EachShowLastsUntilNoNewerOneCameForItsTime) {
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(1, {2, 2}, ZoneAction{ActionKind::nextTrack});
    ASSERT_TRUE(feedback.isShowing());
    EXPECT_EQ(feedback.panel()->geometry(), screen->geometry());
    EXPECT_EQ(feedback.panel()->windowOpacity(), 1.0);
    scheduler.advance(0.6);
    feedback.show(2, {2, 2}, ZoneAction{ActionKind::mute}); // a second tap 0.6 s later
    scheduler.advance(0.84);
    EXPECT_TRUE(feedback.isShowing());
    EXPECT_EQ(feedback.panel()->windowOpacity(), 1.0); // the first hide never ran
    // A short step of its own takes the time from 0.84 to 0.86 s after the second show, past the
    // start of the fade; the 0.1 s after it then lands in the middle of the fade.
    scheduler.advance(0.02);
    scheduler.advance(0.1);
    EXPECT_TRUE(feedback.isShowing());
    EXPECT_LT(feedback.panel()->windowOpacity(), 1.0); // fading
    scheduler.advance(0.12);
    EXPECT_FALSE(feedback.isShowing()); // gone 0.2 s after the fade began
    // The token counts the shows, and the model keeps the last one's values after the panel has
    // gone.
    EXPECT_EQ(feedback.model().token(), 2);
    EXPECT_EQ(feedback.model().zone(), 2);
}

// At 0.95 s the first fade is about half done. The new show has to cancel that fade as well as
// start its own wait, or the panel would vanish near 1.05 s, well inside the new show's time.
TEST_F(FeedbackFixture, AShowDuringTheFadeStopsItAndStaysItsOwnTime) {
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(0, {3, 3}, ZoneAction{ActionKind::volumeUp});
    scheduler.advance(0.95); // the fade is under way
    ASSERT_LT(feedback.panel()->windowOpacity(), 1.0);
    feedback.show(std::nullopt, {3, 3}, std::nullopt);
    // Full opacity is back before the clock takes another step: show() sets it directly and does
    // not animate towards it.
    EXPECT_EQ(feedback.panel()->windowOpacity(), 1.0);
    scheduler.advance(0.5); // the old fade would have ordered the panel out by now
    EXPECT_TRUE(feedback.isShowing());
    EXPECT_EQ(feedback.panel()->windowOpacity(), 1.0);
    // 1.1 s after the second show, which is past its 0.85 s wait and 0.2 s fade.
    scheduler.advance(0.6);
    EXPECT_FALSE(feedback.isShowing());
    EXPECT_TRUE(feedback.model().showsHint());
}

// The screen is looked up before anything else takes effect: without one, show() leaves no panel,
// no counted show, no changed model and no timer that could fire later.
TEST_F(FeedbackFixture, WithoutAScreenNothingHappens) {
    screen = nullptr;
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(0, {2, 2}, ZoneAction{ActionKind::playPause});
    EXPECT_EQ(feedback.panel(), nullptr);
    EXPECT_EQ(feedback.model().token(), 0);
    EXPECT_EQ(feedback.model().action(), std::nullopt);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(FeedbackFixture, AScreenThatVanishesBetweenShowsLeavesTheLastFeedbackToEnd) {
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(0, {2, 2}, ZoneAction{ActionKind::playPause});
    QScreen* was = screen;
    screen = nullptr;
    feedback.show(1, {2, 2}, ZoneAction{ActionKind::mute});
    // The ignored show must not touch the model, or the panel still on the old screen would change
    // its text and place while it is up.
    EXPECT_EQ(feedback.model().zone(), 0);
    EXPECT_EQ(feedback.model().token(), 1);
    // The first show's own timer still ends it: the ignored call neither cancelled nor extended
    // the wait, and 1.1 s is past wait and fade together.
    scheduler.advance(1.1);
    EXPECT_FALSE(feedback.isShowing());
    screen = was; // it comes back: the next show uses it again
    feedback.show(1, {2, 2}, ZoneAction{ActionKind::mute});
    EXPECT_TRUE(feedback.isShowing());
    EXPECT_EQ(feedback.panel()->geometry(), screen->geometry());
}

// The panel can cover the whole screen, so it has to let clicks through and leave the keyboard
// focus where it is. The flags are read after a show because the panel exists by then.
TEST_F(FeedbackFixture, ThePanelNeverTakesFocusOrClicks) {
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(0, {2, 2}, ZoneAction{});
    const Qt::WindowFlags flags = feedback.panel()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(feedback.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(FeedbackFixture, EveryShowReplaysThePopAndTheRipple) {
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    FeedbackView* view = feedback.view();
    // Both values are back at zero as soon as show() returns, before any frame, so the first
    // picture is the start of the pop.
    EXPECT_EQ(view->shown(), 0.0);
    EXPECT_EQ(view->rippleProgress(), 0.0);
    scheduler.advance(0.3);
    // After 0.3 s the pop is at its end, while the ripple, which plays longer, is past its half
    // and still has a way to go.
    EXPECT_NEAR(view->shown(), 1.0, 1e-9);
    EXPECT_GT(view->rippleProgress(), 0.5);
    // The same zone and action again: the values do not change, but the pop and the ripple play again.
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    EXPECT_EQ(view->shown(), 0.0);
    EXPECT_EQ(view->rippleProgress(), 0.0);
    // Zone and action are equal in both shows, so the token is what tells a repeated tap from no
    // tap.
    EXPECT_EQ(feedback.model().token(), 2);
}

// Were the setting read while painting or on each animation step, the count would rise with the
// frames. It is compared after each show's twelve frames and has to equal the number of shows.
TEST_F(FeedbackFixture, TheReduceMotionSettingIsReadOncePerShow) {
    int reads = 0;
    // Built by hand instead of with environment(), so that the callback can count its calls.
    TapFeedback feedback(scheduler, clock,
                         {[this] { return screen; }, [this] { return compositor; },
                          [&] {
                              ++reads;
                              return reduce;
                          },
                          &icons});
    for (int show = 1; show <= 2; ++show) {
        feedback.show(4, {3, 3}, ZoneAction{ActionKind::playPause});
        for (int frame = 0; frame < 12; ++frame) { // the pop's frames, each drawn
            scheduler.advance(1.0 / 60);
            // grab() paints the view at once, without the event loop, so a read of the setting
            // from the paint code would be counted here.
            feedback.view()->grab();
        }
        EXPECT_EQ(reads, show);
    }
}

// The paint events of the feedback's view while a show runs its course, with the time each came at.
struct Paints : QObject {
    // Returning false passes each event on, so the view still paints as usual while it is watched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            seen.push_back({now(), static_cast<QPaintEvent*>(event)->rect()});
        return false;
    }
    // Must be set before the filter is installed: calling an empty std::function throws.
    std::function<double()> now;
    std::vector<std::pair<double, QRect>> seen;
};

// Each case runs a show on stepped frames and records what is repainted. A paint later than
// stillAfter means an animation kept running for nothing; a large one means the full-screen view
// was redrawn for a small capsule.
TEST_F(FeedbackFixture, FramesRepaintOnlyWhatMovesAndOnlyWhileItMoves) {
    struct Case {
        const char* name;
        bool compositor;
        std::optional<int> zone;
        double stillAfter; // s after the show: nothing moves any more
    };
    const std::vector<Case> cases = {
        // The pop settles within 0.35 s; the ripple plays 0.55 s.
        {"a zone: the capsule pops and the ripple plays", true, 4, 0.7},
        {"the hint pops and has no ripple", true, std::nullopt, 0.45},
        {"without a compositor nothing moves at all", false, 4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compositor = c.compositor;
        // A new feedback for each case, so no window, running animation or timer carries over. The
        // scheduler's time does carry over, which is why times are taken relative to shownAt.
        TapFeedback feedback(scheduler, clock, environment());
        const ZoneAction action{ActionKind::playPause};
        feedback.show(c.zone, {3, 3}, c.zone ? std::optional(action) : std::nullopt);
        const double shownAt = scheduler.now();
        // The first picture covers the whole view. It is painted before the filter is in place,
        // since it would fail the area check below.
        QApplication::processEvents(); // the first picture of the show
        // Declared after the feedback, so it is destroyed first, and QObject's destructor takes
        // the filter off the view while the view still exists.
        Paints paints;
        paints.now = [&] { return scheduler.now() - shownAt; };
        feedback.view()->installEventFilter(&paints);
        // Steps of 1/60 s: after 50 of them 0.833 s have passed, so one more runs and the loop
        // ends at about 0.85 s, when the wait is over.
        while (scheduler.now() - shownAt < 0.84) {
            scheduler.advance(1.0 / 60);
            QApplication::processEvents();
        }
        const QRect whole = feedback.view()->rect();
        for (const auto& [at, rect] : paints.seen) {
            // With stillAfter at 0 this allows no paint at all, as the earliest one could come at
            // 1/60 s. The small margin absorbs rounding in the summed steps.
            EXPECT_LE(at, c.stillAfter + 1e-9) << "a frame at " << at << " s";
            EXPECT_LT(rect.width() * rect.height(), whole.width() * whole.height() / 4) << "only what moves";
        }
        if (c.stillAfter > 0) {
            // Without this the loop above would also pass for a view that never moved.
            EXPECT_FALSE(paints.seen.empty());
        }
        scheduler.advance(0.1); // the fade is under way
        EXPECT_EQ(clock.isTicking(), c.compositor) << "no frames for a window that cannot fade";
        scheduler.advance(0.2);
        EXPECT_FALSE(feedback.isShowing());
    }
}

// With no compositor the window cannot be see-through, so it shrinks from the whole screen to the
// capsule and is cut to shape by a mask. The tolerance of 2 pixels leaves room for rounding to
// whole pixels.
TEST_F(FeedbackFixture, WithoutACompositorThePanelIsTheCapsuleAtItsPlace) {
    compositor = false;
    TapFeedback feedback(scheduler, clock, environment());
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    const QRect frame = screen->geometry();
    const QRect panel = feedback.panel()->geometry();
    EXPECT_LT(panel.width(), frame.width() / 2);
    EXPECT_NEAR(panel.center().x(), frame.center().x(), 2);
    EXPECT_NEAR(panel.center().y(), frame.center().y(), 2);
    EXPECT_FALSE(feedback.panel()->mask().isEmpty());
    feedback.show(std::nullopt, {3, 3}, std::nullopt);
    EXPECT_NEAR(feedback.panel()->geometry().center().y(), frame.height() - 96, 2);
    // A zone that cannot be placed shows nothing rather than a capsule in the wrong place.
    feedback.show(12, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    // A 3×3 grid ends at zone 8. The hint from the show before is still up at this point, so the
    // call has to take it down at once, without a fade.
    EXPECT_FALSE(feedback.isShowing());
}

// The capsule over a desktop-like backdrop, half-way through its pop and at rest, and the hint.
TEST_F(FeedbackFixture, FeedbackGrabs) {
    // The fake knows an icon for this id, the one that the openApp shot below asks for.
    icons.install("org.example.Editor", QColor(90, 160, 250));
    TapFeedback feedback(scheduler, clock, environment());
    struct Shot {
        const char* name;
        std::optional<int> zone;
        Grid grid;
        std::optional<ZoneAction> action;
        // Seconds between the show and its picture. All are well under the 0.85 s wait, so each
        // shot finds the panel opaque, and the next show replaces it before it fades.
        double after;
    };
    const std::vector<Shot> shots = {
        {"feedback-capsule-popping", 4, {3, 3}, ZoneAction{ActionKind::playPause}, 0.04},
        {"feedback-capsule", 5, {2, 3}, ZoneAction{ActionKind::runShortcut, {}, {}, "Lights off"}, 0.25},
        {"feedback-capsule-app", 0, {2, 2}, ZoneAction{ActionKind::openApp, "org.example.Editor", "Editor"}, 0.2},
        {"feedback-capsule-nothing", 1, {2, 2}, ZoneAction{}, 0.2},
        {"feedback-hint", std::nullopt, {2, 2}, std::nullopt, 0.3},
    };
    for (const Shot& shot : shots) {
        feedback.show(shot.zone, shot.grid, shot.action);
        scheduler.advance(shot.after);
        const QSize size = feedback.view()->size();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QLinearGradient desk(0, 0, size.width(), size.height());
        desk.setColorAt(0, QColor(70, 90, 120));
        desk.setColorAt(1, QColor(160, 120, 90));
        // A new QImage holds undefined pixels, so the backdrop has to cover all of it before
        // anything is drawn over it.
        painter.fillRect(image.rect(), desk);
        painter.fillRect(QRect(60, 60, size.width() / 3, size.height() / 3), QColor(236, 236, 236));
        painter.drawImage(0, 0, feedback.view()->grab().toImage());
        // Painting has to be finished before the image is read for saving.
        painter.end();
        test::saveImage(image, shot.name);
        EXPECT_FALSE(image.isNull());
    }
}

} // namespace
} // namespace pelmix
