// The calibration wizard over a real model on the manual clock: the stages in order, what the HUD shows after each
// tap, the refusal and its clearing, Undo, Return and Escape, and the window's fades.
#include "app/ModelFixture.h"
#include "tests/ui/Geometry.h"
#include "tests/ui/Grabs.h"
#include "ui/calibration/CalibrationView.h"
#include "ui/calibration/CalibrationWindow.h"
#include "ui/calibration/CardStages.h"
#include "ui/calibration/TapStage.h"
#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/Spinner.h"
#include "ui/common/TextTransition.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace pelmix::test {
namespace {

// Two times run side by side here and a test moves them separately: scheduler.advance() drives
// animations and timers, while wallNow changes only where a test adds to it. A step that needs
// both, such as the noise countdown, has to move both, wallNow first, so that the timer then reads
// the new wall time.
class CalibrationWizard : public ModelFixture {
protected:
    AnimationClock clock{scheduler, scheduler};
    // Raised before it is used, so the first tap has id 1. Refused taps use up an id too, which
    // means ids don't match the HUD's counter.
    std::int64_t lastID = 0;

    // The wall-clock lambda reads wallNow through this at the moment of the call, so a view built
    // earlier sees later changes. The fixture therefore has to outlive the views that hold such a
    // context.
    StageContext context(AppModel& app) {
        return {app, scheduler, clock, [this] { return wallNow; }, [] { return false; }};
    }
    // The id drives everything but the strength: taps come one second apart from 1001 on, and the
    // remainders by 4, 3 and 2 give a pattern that repeats after 12 taps. Tap 5, for example, has
    // g at (0.1, 0.04, 0) and a at (0, 0.1, 0). Only peakG is the caller's choice; in these tests
    // 9.0 is accepted as a good tap, and 0.2 and 0.3 are refused as too soft.
    TapEvent tap(double peakG) {
        TapEvent e;
        e.id = ++lastID;
        e.time = 1000 + double(lastID);
        e.date = wallNow;
        e.peakG = peakG;
        e.g = Window(kWindowRows, Vec3{0.1 * double(lastID % 4), 0.02 * double(lastID % 3), 0});
        e.a = Window(kWindowRows, Vec3{0, 0.1 * double(lastID % 2), 0});
        return e;
    }
    // Some texts stand in a TransitionLabel and others in a plain QLabel, so both are looked up,
    // the animated kind first. A missing label yields "<no name>" with its name filled in, so a
    // comparison fails with a readable message and no null pointer is followed.
    static QString textOf(QWidget* root, const char* name) {
        if (auto* line = root->findChild<TransitionLabel*>(name))
            return line->text();
        auto* label = root->findChild<QLabel*>(name);
        return label ? label->text() : QString("<no %1>").arg(name);
    }
    // deleteLater() leaves an object alive until its DeferredDelete event is handled. Sending
    // those events here destroys replaced widgets at once, so that a findChild() by name cannot
    // return one that is still waiting.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Walks one run through its phases in order: none, taps, prompt, noise, training, done and none
// again. Each part starts from the state the part before it left, so the steps cannot be
// reordered.
TEST_F(CalibrationWizard, ATwoByTwoRunFromTheFirstTapToDone) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1440, 900);
    EXPECT_EQ(view.phaseKey(), "none");
    // No grid is given, and the title read below shows 2×2. Two taps in each of 4 zones make the 8
    // of the counter.
    app.startCalibration(std::nullopt, 2, 5);
    ASSERT_EQ(view.phaseKey(), "taps");
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    // The counter and the Undo button belong to the tap stage, so these pointers are used only
    // while the taps phase lasts; later checks look their widgets up from view.stage() again.
    auto* counter = stage->findChild<TransitionLabel*>("hudCounter");
    auto* undo = stage->findChild<QPushButton*>("undo");
    EXPECT_EQ(counter->text(), "0 of 8");
    EXPECT_FALSE(undo->isEnabled()) << "nothing to take back yet";
    EXPECT_EQ(textOf(stage, "hudTitle"), "Calibrating 2×2");
    EXPECT_EQ(stage->meter()->reading().word, "Tap strength");
    // Both target() and zoneIndex() return something that can be empty, hence the two
    // dereferences; a target must exist at this point. The index counts from 0 and the spoken name
    // from 1, so index 0 reads "Zone 1. Tap here".
    const int first = int(*zoneIndex(*app.calibration()->target()));
    EXPECT_EQ(stage->zone(first)->accessibleName(), QString("Zone %1. Tap here").arg(first + 1));
    EXPECT_EQ(stage->zone(first)->lines().value(1), "Tap the dot 2 times");
    saveGrab(view, "calibration-taps-start");

    // The same zone is looked at after the tap and now asks for one more, so with these arguments
    // a zone gets its two taps in a row and the dot has not moved yet.
    app.handle(tap(9.0));
    EXPECT_EQ(counter->text(), "1 of 8");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(stage->zone(first)->lines().value(1), "Tap the dot once");
    EXPECT_EQ(stage->meter()->reading().word, "Good tap");

    // A refused tap leaves the count alone and changes only the title and the meter's word.
    app.handle(tap(0.2));
    EXPECT_EQ(counter->text(), "1 of 8") << "a too-soft tap does not count";
    EXPECT_EQ(textOf(stage, "hudTitle"), "Not recorded: a little crisper, please");
    EXPECT_EQ(stage->meter()->reading().word, "A little crisper");
    saveGrab(view, "calibration-taps-refusal");
    // The first refusal came at 0 s and the second comes at 1.0 s. The title still stands at 1.59
    // s and is cleared at 1.61 s, so the clearing belongs to the first refusal, about 1.6 s after
    // it, and the second one does not put it off.
    scheduler.advance(1.0);
    app.handle(tap(0.3));
    scheduler.advance(0.59);
    EXPECT_EQ(textOf(stage, "hudTitle"), "Not recorded: a little crisper, please");
    scheduler.advance(0.02);
    EXPECT_EQ(textOf(stage, "hudTitle"), "Calibrating 2×2")
        << "the first refusal's clearing takes the second message 0.6 s after it came";

    // Takes back the one accepted tap, since the two refused ones left nothing to undo. The run is
    // at position 0 again, so the full 8 taps are needed below.
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(app.calibration()->position, 0);
    EXPECT_EQ(counter->text(), "0 of 8");
    EXPECT_FALSE(undo->isEnabled());

    for (int i = 0; i < 4; ++i)
        app.handle(tap(9.0));
    EXPECT_EQ(counter->text(), "4 of 8");
    saveGrab(view, "calibration-taps-midway");
    for (int i = 0; i < 4; ++i)
        app.handle(tap(9.0));

    // The eighth accepted tap ends the taps phase by itself, without a call from the test.
    ASSERT_EQ(view.phaseKey(), "prompt");
    EXPECT_EQ(textOf(view.stage(), "promptTitle"), "All 4 zones recorded");
    // Lets the stages' cross-fade end before the picture is taken.
    scheduler.advance(1);
    saveGrab(view, "calibration-prompt");

    // The key goes to the view and not to a button, so the view itself has to pass Return on to
    // the prompt's action.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(view.phaseKey(), "noise") << "Return records";
    EXPECT_EQ(textOf(view.stage(), "countdown"), "20");
    EXPECT_EQ(view.stage()->findChild<QProgressBar*>("noiseBar")->value(), 0);
    // The wall clock jumps by 7.3 s, and the short advance after it lets the timer run that reads
    // it. That leaves 12.7 s, shown as 13, and the bar stands at 73, which is 7.3 s in tenths.
    wallNow += 7.3;
    scheduler.advance(0.1);
    EXPECT_EQ(textOf(view.stage(), "countdown"), "13");
    EXPECT_EQ(view.stage()->findChild<QProgressBar*>("noiseBar")->value(), 73);
    // During the noise phase a tap is counted as a bump, not as a recorded zone tap.
    app.handle(tap(2.0));
    scheduler.advance(1); // the wall clock stands still: only the cross-fade moves on
    EXPECT_EQ(textOf(view.stage(), "countdown"), "13");
    EXPECT_EQ(textOf(view.stage(), "bumps"), "1 bumps so far");
    saveGrab(view, "calibration-countdown");

    // 7.3 + 12.7 makes the full 20 s, so the phase's end is reached on the wall clock; the advance
    // then runs the timer that notices it.
    wallNow += 12.7;
    scheduler.advance(20);
    ASSERT_EQ(view.phaseKey(), "training");
    EXPECT_EQ(textOf(view.stage(), "trainingText"),
              "Checking 11 recorded taps against each other, so the accuracy you see is honest.");
    saveGrab(view, "calibration-training");

    // The training's result arrives while settle() runs; until then the training card stays up,
    // which is why it was grabbed first.
    settle();
    ASSERT_EQ(view.phaseKey(), "done");
    // The cross-fade has to end and the replaced widgets have to be destroyed before the grab, so
    // that the picture and the lookup below see the result card alone.
    scheduler.advance(1);
    flushDeletes();
    saveGrab(view, "calibration-result");
    ASSERT_TRUE(view.stage()->findChild<QPushButton*>("done"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(app.calibration()) << "Return presses Done";
    EXPECT_EQ(view.phaseKey(), "none");
}

// Three taps in each of 4 zones fill the run with 12, and finishCalibration() then goes to the
// training without the noise countdown. Adding taps raises perZone from 3 to 8, while the new
// sequence has 20 entries: that is 4 zones by 5, not the 32 that 4 by 8 would give.
TEST_F(CalibrationWizard, AddMoreTapsAsksFiveMoreOfTheFirstZone) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1200, 800);
    app.startCalibration(std::nullopt, 3, 5);
    for (int i = 0; i < 12; ++i)
        app.handle(tap(9.0));
    app.finishCalibration();
    settle();
    ASSERT_EQ(view.phaseKey(), "done");
    QTest::mouseClick(view.stage()->findChild<QPushButton*>("addMoreTaps"), Qt::LeftButton);
    ASSERT_EQ(view.phaseKey(), "taps");
    EXPECT_EQ(app.calibration()->perZone, 8);
    EXPECT_EQ(app.calibration()->sequence.size(), 20u);
}

// Finishing without a single tap still reaches the done phase. The card then shows its headline
// for too few taps, and no result map is built, so code that looks for "resultMap" has to cope
// with null.
TEST_F(CalibrationWizard, TheResultWithoutAModelOffersOnlyTheButtons) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1200, 800);
    app.startCalibration(std::nullopt, 1, 5);
    app.finishCalibration();
    settle();
    ASSERT_EQ(view.phaseKey(), "done");
    EXPECT_EQ(textOf(view.stage(), "headline"), "Not enough taps to learn from yet");
    EXPECT_FALSE(view.stage()->findChild<QWidget*>("resultMap"));
    scheduler.advance(1);
    saveGrab(view, "calibration-result-empty");
}

// Starting again while a calibration runs replaces it, so the stage is fetched anew in each round
// and not kept. Looking up zone count − 1 checks that the last cell exists, for example index 5
// for the 2×3 and the 1×6 grid. The grab is thrown away: its purpose is to make the stage paint at
// that grid size.
TEST_F(CalibrationWizard, EveryStoredGridSizeDrawsAndAnEmptyRunHasNoTarget) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1000, 700);
    for (const Grid grid : {Grid{1, 1}, Grid{2, 3}, Grid{3, 3}, Grid{6, 6}, Grid{1, 6}}) {
        app.startCalibration(grid, 1, 5);
        auto* stage = dynamic_cast<TapStage*>(view.stage());
        ASSERT_TRUE(stage);
        EXPECT_TRUE(stage->zone(int(grid.count() - 1)));
        EXPECT_TRUE(stage->target());
        view.grab();
    }
    // No taps per zone gives an empty sequence, the one case here in which the tap stage has no
    // target. The progress bar's maximum is then 1 and not 0, because a QProgressBar with minimum
    // and maximum both 0 shows a busy indicator.
    app.startCalibration(Grid{2, 2}, 0, 5);
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    EXPECT_FALSE(stage->target()) << "an empty sequence has no dot";
    EXPECT_EQ(textOf(stage, "hudCounter"), "0 of 0");
    EXPECT_EQ(stage->findChild<QProgressBar*>("hudProgress")->maximum(), 1);
}

// Renders only `area` of the view, as a repaint of that area does, over a background no view draws.
QImage renderedArea(QWidget& view, const QRect& area) {
    // The image has the size of the whole view, and the area is drawn at its own top-left corner,
    // so pixel (x, y) means the same place in a partial and in a full rendering and the two can be
    // compared directly. A pixel nobody paints keeps the magenta and shows up as a difference.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 255));
    view.render(&image, area.topLeft(), QRegion(area));
    return image;
}

// Draws the view once in full and then again in small pieces, and wants the same pixels both ways.
// Painting that takes the exposed area for the whole cell, or places text by it, would pass a full
// grab and fail here.
TEST_F(CalibrationWizard, AnyPartOfTheTapStageRepaintsAsItWasDrawnWhole) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1200, 780);
    app.startCalibration(Grid{3, 3}, 2, 1);
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    view.show();
    // Brings the opening animations to their end, so that the first check sees the stage at rest.
    scheduler.advance(1);
    // Cell and dot are looked up inside the lambda because the target moves between the two calls.
    // No time passes while it runs, so the full and the partial renderings show the same frame
    // even in the middle of an animation.
    auto check = [&](const char* when) {
        const QImage whole = renderedArea(view, view.rect());
        const ZoneCell* cell = stage->zone(int(*zoneIndex(*app.calibration()->target())));
        const QRect c(cell->mapTo(&view, QPoint(0, 0)), cell->size());
        const QRect dot(stage->target()->mapTo(&view, QPoint(0, 0)), stage->target()->size());
        struct Area {
            std::string name;
            QRect area;
        };
        // The areas cross the places where clipped painting can differ: the dot, text, borders and
        // their inner edge, and a zone that is not the target. For the last one the middle cell,
        // index 4, is taken unless it is the target itself, and then cell 0.
        std::vector<Area> areas = {
            {"the dot", dot},
            {"a strip across the text block", QRect(c.left() + 40, c.bottom() - 90, 60, 30)},
            {"a square on the left border", QRect(c.left(), c.top() + 100, 20, 20)},
            {"a square just inside the border", QRect(c.left() + 3, c.top() + 40, 10, 10)},
            {"a square on the top border", QRect(c.left() + 50, c.top() + 1, 10, 10)},
            {"the middle of another zone",
             QRect(stage->zone(cell == stage->zone(4) ? 0 : 4)->mapTo(&view, QPoint(100, 100)), QSize(60, 60))},
        };
        // Thin strips over the text block at the bottom of the target, each cutting its lines at other rows.
        for (int y = c.bottom() - 160; y < c.bottom(); y += 5)
            areas.push_back({"a strip at row " + std::to_string(y), QRect(c.left() + 16, y, c.width() - 32, 5)});
        for (const auto& a : areas) {
            // The brackets make ": " + a.name a std::string first; without them two C strings
            // would be added, which does not compile.
            SCOPED_TRACE(when + (": " + a.name));
            const QImage part = renderedArea(view, a.area);
            // QRect's right() and bottom() are the last pixels inside, hence the <= in both loops.
            // Counting the differences gives one failure with a number per area instead of one for
            // each pixel.
            int differing = 0;
            for (int y = a.area.top(); y <= a.area.bottom(); ++y)
                for (int x = a.area.left(); x <= a.area.right(); ++x)
                    differing += part.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    };
    check("at rest");
    app.handle(tap(9.0)); // the target moves on: both cells change look
    scheduler.advance(0.1);
    check("while the target moves");
}

// The cycle tested here lasts 2.2 s: 1.1 s to the widest ring and 1.1 s back.
TEST_F(CalibrationWizard, TheDotBreathesInATwoSecondCycle) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1000, 700);
    app.startCalibration(Grid{2, 2}, 2, 1);
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    view.show();
    // Delivers the pending show and layout events, so the dot has its final place before its
    // position is read.
    QApplication::processEvents();
    TapTarget* dot = stage->target();
    // Grabs the dot's rectangle out of the view and not the dot alone, so the picture includes
    // what lies beneath it.
    auto picture = [&] { return view.grab(QRect(dot->mapTo(&view, QPoint(0, 0)), dot->size())).toImage(); };
    const QImage start = picture();
    scheduler.advance(1.1);
    const QImage widest = picture();
    scheduler.advance(1.1);
    const QImage again = picture();
    EXPECT_NE(start, widest) << "the ring grows and fades";
    EXPECT_FALSE(clock.isTicking()) << "the breathing alone keeps the shared clock at rest";
    EXPECT_EQ(start, again) << "and is back where it began after 2.2 s";
    // The ring at its widest is 1.12 times the size at rest and fainter: its outermost inked pixel lies further out.
    auto outermost = [](const QImage& image) {
        // Walks the middle row from the left edge towards the centre and stops at the first pixel
        // with enough red, so the result is the distance from the centre to the outermost ink. In
        // an image 100 wide a first hit at x = 20 gives 50 − 20 = 30; no hit gives 0. It relies on
        // a background whose red is 40 or less, or the hit would come at the edge.
        int far = 0;
        for (int x = 0; x < image.width() / 2; ++x)
            if (qAlpha(image.pixel(x, image.height() / 2)) > 0 && qRed(image.pixel(x, image.height() / 2)) > 40) {
                far = image.width() / 2 - x;
                break;
            }
        return far;
    };
    EXPECT_GT(outermost(widest), outermost(start));

    // Each frame is the ring and the dot of the Part drawn in one pass over what lies beneath: a 2-point white
    // border at 0.9 of the ring's opacity inside the 46-point frame at the ring's scale, and a 10-point white dot.
    const QRect area(dot->mapTo(&view, QPoint(0, 0)), dot->size());
    // Hiding the dot leaves the background for the expected pictures. Showing it again also sets
    // the cycle back to its start, which is why the time below counts from 0.
    dot->hide();
    const QImage beneath = view.grab(area).toImage();
    dot->show(); // a dot coming on screen starts its cycle
    double since = 0;
    // Steps, not times: the frames compared are at 0, 0.35, 0.8, 1.3 and 2.2 s, the last one a
    // full cycle on.
    for (const double step : {0.0, 0.35, 0.45, 0.5, 0.9}) {
        scheduler.advance(step);
        since += step;
        SCOPED_TRACE(since);
        // QImage shares its pixels until one copy is written to, so painting on this one leaves
        // the background intact for the next step.
        QImage expected = beneath;
        const auto [scale, opacity] = TapTarget::ring(since, false);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        // QRectF gives the exact middle, where QRect::center() rounds to a whole pixel: for a
        // width of 52 it is 26 and not 25.
        const QPointF c = QRectF(expected.rect()).center();
        painter.setPen(QPen(withOpacity(Qt::white, 0.9 * opacity), 2));
        // The pen is 2 wide and straddles its path, so the radius is one less than the ring's half
        // width. At scale 1 that is 22, with ink from 21 to 23; at 1.12 it is 24.76, with ink from
        // 23.76 to 25.76.
        painter.drawEllipse(c, 23 * scale - 1, 23 * scale - 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(c, 5, 5);
        // The painter has to be finished before the image it draws on is compared.
        painter.end();
        EXPECT_EQ(view.grab(area).toImage(), expected);
    }
}

// The phases are set straight on the calibration flow, so each card appears without the taps and
// waits that lead to it.
TEST_F(CalibrationWizard, TheCardsShowEveryLineTheTrainingSpinsAndTheCountdownRollsDown) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1440, 900);
    const struct {
        CalibrationState::Phase phase;
        const char* key;
    } cards[] = {{CalibrationState::Phase::noisePrompt(), "prompt"},
                 {CalibrationState::Phase::noise(wallNow + 20), "noise"},
                 {CalibrationState::Phase::training(), "training"}};
    // Training has to stay last in the table: its card remains on screen after the loop and is the
    // one the spinner checks look at.
    for (const auto& card : cards) {
        SCOPED_TRACE(card.key);
        CalibrationState state;
        state.grid = Grid{2, 3};
        state.phase = card.phase;
        app.calibrationFlow().set(state);
        ASSERT_EQ(view.phaseKey(), card.key);
        view.show();
        scheduler.advance(1); // past the stages' cross-fade
        QApplication::processEvents();
        expectLabelsFit(view.stage());
        saveGrab(view, QString("calibration-card-") + card.key);
    }
    // Training: a large spinning indicator, no bar.
    auto* spinner = view.stage()->findChild<Spinner*>("spinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_GE(spinner->width(), kLargeSpinner);
    EXPECT_EQ(view.stage()->findChild<QProgressBar*>(), nullptr);
    // The advance below must not amount to whole turns, or the leading spoke would read the same
    // although the spinner moves.
    const int spoke = spinner->leadingSpoke();
    scheduler.advance(0.25);
    EXPECT_NE(spinner->leadingSpoke(), spoke) << "it turns on the clock";

    // The countdown sits 14 above its bar and its digits roll down when the number changes.
    CalibrationState noise;
    noise.phase = CalibrationState::Phase::noise(wallNow + 20);
    app.calibrationFlow().set(noise);
    scheduler.advance(1);
    QApplication::processEvents();
    auto* countdown = view.stage()->findChild<TransitionLabel*>("countdown");
    auto* bar = view.stage()->findChild<QProgressBar*>("noiseBar");
    ASSERT_TRUE(countdown && bar);
    // From the first row below the countdown's box to the bar's top edge, both in the stage's
    // coordinates.
    EXPECT_EQ(bar->mapTo(view.stage(), QPoint(0, 0)).y() -
                  countdown->mapTo(view.stage(), QPoint(0, countdown->height())).y(),
              14);
    EXPECT_FALSE(countdown->transition().isAnimating()) << "the first number stands";
    // One second on the wall clock turns 20 into 19, and the 0.1 s advance runs the refresh that
    // notices it. It is the change of the text that starts the roll.
    wallNow += 1.0;
    scheduler.advance(0.1);
    EXPECT_EQ(countdown->text(), "19");
    EXPECT_TRUE(countdown->transition().isAnimating()) << "the digits are rolling";
    // Goes past the whole length of the curve. The wall clock stays put, so the number does not
    // change again and start a second roll.
    scheduler.advance(curveDuration(design::Motion::feedback) + 0.2);
    EXPECT_FALSE(countdown->transition().isAnimating());
    EXPECT_EQ(countdown->transition().progress(), 1);
}

TEST_F(CalibrationWizard, TheTapStageAnimatesOnTheSharedClock) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1440, 900);
    app.startCalibration(Grid{2, 2}, 2, 1); // one tap per zone and block, so the target moves after each tap
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    view.show();
    QApplication::processEvents();
    const int first = int(*zoneIndex(*app.calibration()->target()));
    EXPECT_EQ(stage->zone(first)->emphasis(), 1) << "nothing animates when the stage comes";
    EXPECT_EQ(stage->target()->opacity(), 1);
    EXPECT_FALSE(stage->title()->transition().isAnimating());
    EXPECT_FALSE(stage->counter()->transition().isAnimating());
    // Kept for a comparison of pointers only: the move creates a new dot and lets this one fade.
    // It must not be dereferenced after the fade, when the old dot is gone.
    TapTarget* firstDot = stage->target();

    app.handle(tap(9.0));
    const int second = int(*zoneIndex(*app.calibration()->target()));
    ASSERT_NE(second, first);
    struct Moving {
        const char* what;
        double value;
    };
    // Strictly between 0 and 1, so an animation that has not begun fails just as one that jumped
    // to its end does.
    auto expectMidway = [](std::initializer_list<Moving> moving) {
        for (const auto& m : moving) {
            SCOPED_TRACE(m.what);
            EXPECT_GT(m.value, 0);
            EXPECT_LT(m.value, 1);
        }
    };
    // The quick spring of the HUD's counter and meter is under way after 0.03 s…
    scheduler.advance(0.03);
    // The meter's fill is divided by the value it is heading for, which turns it into a share of
    // the way like the other entries; the tiny lower bound guards against dividing by zero.
    expectMidway({
        {"counter's roll", stage->counter()->transition().progress()},
        {"meter's fill", stage->meter()->shownFill() / std::max(1e-9, stage->meter()->reading().fill)},
        {"meter's word", stage->meter()->word().progress()},
    });
    // …and the stage's own spring after 0.1 s.
    const double half = 0.1;
    // 0.03 s have passed already, so this brings the time since the tap to 0.1 s.
    scheduler.advance(half - 0.03);
    // The new target gains emphasis while the old one loses it, and both dots exist for that time.
    // If the old dot is missing, −1 stands in and fails the check above 0 instead of following a
    // null pointer.
    expectMidway({
        {"old target's emphasis", stage->zone(first)->emphasis()},
        {"new target's emphasis", stage->zone(second)->emphasis()},
        {"new dot's opacity", stage->target()->opacity()},
        {"old dot's opacity", stage->leavingTarget() ? stage->leavingTarget()->opacity() : -1},
    });
    EXPECT_EQ(stage->leavingTarget(), firstDot);
    EXPECT_EQ(textOf(stage, "hudCounter"), "1 of 8");
    // These are exact comparisons, so the springs have to land on their final values and not just
    // come close to them.
    scheduler.advance(2);
    EXPECT_EQ(stage->zone(first)->emphasis(), 0);
    EXPECT_EQ(stage->zone(second)->emphasis(), 1);
    EXPECT_EQ(stage->target()->opacity(), 1);
    EXPECT_EQ(stage->leavingTarget(), nullptr) << "the old dot is gone once faded";
    EXPECT_EQ(stage->meter()->shownFill(), stage->meter()->reading().fill);

    // A refusal cross-fades the title in, and its clearing cross-fades it out.
    app.handle(tap(0.2));
    EXPECT_EQ(textOf(stage, "hudTitle"), "Not recorded: a little crisper, please");
    EXPECT_EQ(stage->title()->color(), namedColor(NamedColor::orange, true));
    // The title has to take the width of the new text at once and not grow along with the fade, or
    // the longer message would be cut at first.
    EXPECT_GE(stage->title()->width(), stage->title()->sizeHint().width()) << "the longer title is not cut";
    scheduler.advance(half);
    EXPECT_GT(stage->title()->transition().progress(), 0);
    EXPECT_LT(stage->title()->transition().progress(), 1);
    saveGrab(view, "calibration-taps-cross-fading");
    // Together with the 0.1 s before, this is 1.7 s after the refusal. The title is cleared after
    // about 1.6 s, so its fade back is caught some 0.1 s in.
    scheduler.advance(1.6);
    EXPECT_EQ(textOf(stage, "hudTitle"), "Calibrating 2×2");
    EXPECT_LT(stage->title()->transition().progress(), 1) << "the clearing fades too";
    scheduler.advance(2);
    saveGrab(view, "calibration-taps-second-target");
}

// Builds a report by hand, so that the result card can be tested with chosen numbers. The caller's
// matrix needs five rows and columns, for the four zones and the noise label, and its counts
// should add up to the fixed 96 samples, as 4 × 20 + 16 does.
ModelReport resultReport(std::vector<std::vector<std::int64_t>> confusion, double full) {
    ModelReport report;
    report.sampleCount = 96;
    report.grid = {2, 2};
    report.labels = {"z0", "z1", "z2", "z3", "noise"};
    report.layouts = {"Full grid", "Columns", "Rows"};
    ModelScore score;
    score.kind = ModelKind::knn;
    // "Rows" is among the layouts but gets no accuracy, and the subtitle then leaves it out:
    // "columns 97%" stands alone until a test adds a value for the rows.
    score.accuracy = {{"Full grid", full}, {"Columns", 0.97}};
    report.scores = {score};
    report.confusion = std::move(confusion);
    // Each report made a second after the one before, as trainings make them: reports are told apart by it.
    static int made = 0;
    report.trainedAt = std::chrono::system_clock::time_point(std::chrono::seconds(++made));
    return report;
}

// The run is finished without taps just to reach the done phase; the reports are then put in by
// hand and the open card follows each new one.
TEST_F(CalibrationWizard, TheResultShowsAccuracyLayoutsReliabilityAndAdvice) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1440, 900);
    app.startCalibration(std::nullopt, 1, 5);
    app.finishCalibration();
    settle();
    struct Case {
        const char* name;
        std::vector<std::vector<std::int64_t>> confusion;
        double full;
        const char* headline;
        const char* advice;
    };
    // The headline comes from the full-grid accuracy, not from the matrix: 0.975 reads 98% and
    // 0.915 reads 92%. The advice goes by the matrix's rows, each zone's share on the diagonal. In
    // "mixed" zone 2 has 16 of 20 and zone 4 has 14 of 20, and both are named, while zone 1 with
    // 19 of 20 is not. In "weak" zone 1 has 10 of 20.
    const std::vector<Case> cases = {
        {"reliable",
         {{19, 1, 0, 0, 0}, {0, 20, 0, 0, 0}, {0, 0, 20, 0, 0}, {1, 0, 0, 19, 0}, {0, 0, 0, 0, 16}},
         0.975,
         "98% of taps land in the right zone",
         "Every zone is reliable. Tap gently, the way you just did."},
        {"mixed",
         {{19, 1, 0, 0, 0}, {4, 16, 0, 0, 0}, {0, 0, 20, 0, 0}, {0, 0, 6, 14, 0}, {0, 0, 0, 0, 16}},
         0.915,
         "92% of taps land in the right zone",
         "Zone 2, 4 get mixed up more often. Add a few more taps there, or switch to fewer zones."},
        {"weak",
         {{10, 5, 5, 0, 0}, {1, 19, 0, 0, 0}, {0, 0, 20, 0, 0}, {0, 0, 0, 20, 0}, {0, 0, 0, 0, 16}},
         0.66,
         "66% of taps land in the right zone",
         "Zone 1 gets mixed up more often. Add a few more taps there, or switch to fewer zones."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.training().setResult(resultReport(c.confusion, c.full), std::nullopt, ModelKind::knn);
        // Without this, a lookup by name could still find a label of the result before.
        flushDeletes();
        EXPECT_EQ(textOf(view.stage(), "headline"), c.headline);
        EXPECT_EQ(textOf(view.stage(), "subtitle"), "96 taps on 2×2 · columns 97%");
        EXPECT_EQ(textOf(view.stage(), "advice"), c.advice);
        EXPECT_TRUE(view.stage()->findChild<QWidget*>("resultMap"));
        scheduler.advance(1);
        saveGrab(view, QString("calibration-result-") + c.name);
    }
}

// The window covers its screen; at every screen size (in points: 1280×720, 1920×1080, 2560×1440, and 1920×1080 at
// twice the density) the cards are 500 wide and centred, and the result card fits inside with its advice below the
// map and its subtitle on one line.
TEST_F(CalibrationWizard, TheCardsAreCentredAndFitAtEveryScreenSize) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    const QSize screens[] = {{1280, 720}, {1920, 1080}, {2560, 1440}, {960, 540}};
    const struct {
        CalibrationState::Phase phase;
        const char* key;
    } cards[] = {{CalibrationState::Phase::noisePrompt(), "prompt"},
                 {CalibrationState::Phase::noise(wallNow + 20), "noise"},
                 {CalibrationState::Phase::training(), "training"}};
    for (const QSize screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        view.resize(screen);
        view.show();
        for (const auto& card : cards) {
            SCOPED_TRACE(card.key);
            CalibrationState state;
            state.grid = Grid{2, 3};
            state.phase = card.phase;
            app.calibrationFlow().set(state);
            scheduler.advance(1);
            QApplication::processEvents();
            auto* panel = view.stage()->findChild<QWidget*>("stagePanel");
            ASSERT_NE(panel, nullptr);
            const QRect box(panel->mapTo(&view, QPoint(0, 0)), panel->size());
            EXPECT_EQ(box.width(), kStagePanelWidth);
            // QRect's centre is rounded down, so twice the centre plus one stands for left + right
            // + 1. On a screen 1280 wide a 500-wide card runs from 390 to 889, its centre is 639,
            // and 2 × 639 + 1 = 1279 is one off; the margin of 2 takes up such rounding.
            EXPECT_LE(std::abs(2 * box.center().x() + 1 - screen.width()), 2) << "centred across";
            EXPECT_LE(std::abs(2 * box.center().y() + 1 - screen.height()), 2) << "centred down";
        }
        saveGrab(view, QString("calibration-card-at-%1x%2").arg(screen.width()).arg(screen.height()));

        CalibrationState done;
        done.phase = CalibrationState::Phase::done();
        app.calibrationFlow().set(done);
        ModelReport report = resultReport(
            {{19, 1, 0, 0, 0}, {4, 16, 0, 0, 0}, {0, 0, 20, 0, 0}, {0, 0, 6, 14, 0}, {0, 0, 0, 0, 16}}, 0.915);
        // A third accuracy makes the subtitle longer, which is the harder case for keeping it on
        // one line.
        report.scores[0].accuracy["Rows"] = 0.82;
        app.training().setResult(report, std::nullopt, ModelKind::knn);
        flushDeletes();
        scheduler.advance(1);
        QApplication::processEvents();
        auto* card = view.stage()->findChild<QWidget*>("doneCard");
        auto* map = view.stage()->findChild<QWidget*>("resultMap");
        auto* advice = view.stage()->findChild<QLabel*>("advice");
        auto* subtitle = view.stage()->findChild<QLabel*>("subtitle");
        ASSERT_TRUE(card && map && advice && subtitle);
        EXPECT_EQ(subtitle->text(), "96 taps on 2×2 · columns 97% · rows 82%");
        const QRect cardBox(card->mapTo(&view, QPoint(0, 0)), card->size());
        EXPECT_TRUE(view.rect().contains(cardBox)) << "the result card is inside the screen";
        EXPECT_LE(std::abs(2 * cardBox.center().x() + 1 - screen.width()), 2) << "centred";
        EXPECT_GE(advice->mapTo(card, QPoint(0, 0)).y(), map->mapTo(card, QPoint(0, map->height())).y())
            << "the advice is below the map";
        // Less than two line heights leaves room for the label's margins but not for a second
        // line: a font 16 high allows 31.
        EXPECT_LE(subtitle->height(), 2 * QFontMetrics(subtitle->font()).height() - 1) << "one line";
        EXPECT_GE(subtitle->width(), QFontMetrics(subtitle->font()).horizontalAdvance(subtitle->text()));
        expectLabelsFit(view.stage());
        saveGrab(view, QString("calibration-result-at-%1x%2").arg(screen.width()).arg(screen.height()));
    }
}

// The HUD's glass capsule covers the screen's grid line behind it, and its items stand 14 points apart: with
// borderless buttons what is seen of Undo and Stop is their symbol and title, so those are 14 points apart.
TEST_F(CalibrationWizard, TheHudHidesTheGridLineBehindItAndUndoAndStopStandFourteenPointsApart) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1440, 900);
    app.startCalibration(std::nullopt, 2, 5);
    // Taps until the target is in the bottom row: the zones under the HUD are then drawn alike.
    for (int i = 0; i < 8 && *zoneIndex(*app.calibration()->target()) < 2; ++i) {
        // Both taps of a zone come in a row here, so the target can stay where it is after a tap;
        // the loop reads it again before the next one. The second of advance lets the move finish.
        app.handle(tap(9.0));
        scheduler.advance(1);
    }
    ASSERT_GE(*zoneIndex(*app.calibration()->target()), 2);
    view.show();
    scheduler.advance(1);
    QApplication::processEvents();
    auto* stage = dynamic_cast<TapStage*>(view.stage());
    ASSERT_TRUE(stage);
    const QImage image = view.grab().toImage();
    saveImage(image, "calibration-hud-over-grid-line");
    const QRect hud(stage->hud()->mapTo(&view, QPoint(0, 0)), stage->hud()->size());
    // The 2×2 grid's vertical line at the middle of the screen, under the HUD.
    const int line = stage->mapTo(&view, QPoint(stage->width() / 2, 0)).x();
    // The samples below are taken up to 5 pixels to either side of the line, so the capsule has to
    // reach beyond that on both sides.
    ASSERT_TRUE(hud.left() < line - 6 && line + 6 < hud.right());
    // Allows small rounding differences from blending, two steps in each colour channel.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    // Proves that the line is really drawn and sampled at the right column. Without this check the
    // comparisons inside the capsule would also pass if there were no line at all.
    EXPECT_FALSE(near(image.pixel(line, hud.top() - 4), image.pixel(line + 5, hud.top() - 4)))
        << "the line is drawn outside the HUD";
    // Inside the capsule's padding above and below its items, the glass reads the same on the line as beside it.
    for (int y : {hud.top() + 3, hud.top() + 6, hud.bottom() - 6, hud.bottom() - 3}) {
        SCOPED_TRACE(y - hud.top());
        EXPECT_TRUE(near(image.pixel(line, y), image.pixel(line - 5, y)));
        EXPECT_TRUE(near(image.pixel(line, y), image.pixel(line + 5, y)));
    }

    // The columns in which each button draws something brighter than the glass around it.
    const QImage picture = stage->hud()->grab().toImage();
    // Row 3 lies in the padding above the items, so this is the colour of the bare glass that the
    // buttons' ink is measured against.
    const QRgb glass = picture.pixel(picture.width() / 2, 3);
    // Each column is taken at most once, because the inner loop stops at its first bright pixel,
    // and from left to right. So front() is the left edge of what the button shows and back() the
    // right one, whatever invisible margin the button has around it.
    auto inked = [&](QWidget* button) {
        const QRect r(button->mapTo(stage->hud(), QPoint(0, 0)), button->size());
        std::vector<int> columns;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (qGray(picture.pixel(x, y)) > qGray(glass) + 40) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const auto undo = inked(stage->findChild<QPushButton*>("undo"));
    const auto stop = inked(stage->findChild<QPushButton*>("stop"));
    ASSERT_FALSE(undo.empty());
    ASSERT_FALSE(stop.empty());
    // Counts the empty columns between the two: ink that ends at 100 and starts again at 115
    // leaves 14. The margin of 3 takes up the blank space that glyphs and symbols bring along.
    EXPECT_NEAR(stop.front() - undo.back() - 1, 14, 3) << "between Undo's title and Stop's symbol";
    saveImage(picture, "calibration-hud");
}

// At "0 of …" Undo is disabled, and it looks it: its text is dimmed, unlike Stop's.
TEST_F(CalibrationWizard, ADisabledUndoLooksDisabled) {
    auto& app = makeModel();
    CalibrationView view(context(app));
    view.resize(1280, 800);
    app.startCalibration(std::nullopt, 2, 5);
    view.show();
    scheduler.advance(1);
    QApplication::processEvents();
    auto* undo = view.stage()->findChild<QPushButton*>("undo");
    auto* stop = view.stage()->findChild<QPushButton*>("stop");
    ASSERT_TRUE(undo && stop);
    ASSERT_FALSE(undo->isEnabled());
    ASSERT_TRUE(stop->isEnabled());
    // Compares the colour each button is drawn with in its present state, hence the Disabled group
    // for Undo and the Active one for Stop.
    EXPECT_NE(undo->palette().color(QPalette::Disabled, QPalette::ButtonText),
              stop->palette().color(QPalette::Active, QPalette::ButtonText));
    // No brighter than secondary text.
    EXPECT_LE(undo->palette().color(QPalette::Disabled, QPalette::ButtonText).alphaF(),
              secondaryColor(stop->palette()).alphaF());
    saveGrab(*view.stage()->findChild<QWidget*>("hud"), "calibration-hud-undo-disabled");
}

class CalibrationWindowTest : public CalibrationWizard {
protected:
    // The screen is captured by value, so a null pointer can be passed to play a machine without a
    // screen.
    CalibrationWindow::Environment environment(QScreen* screen) {
        return {[screen] { return screen; }, [] { return false; }, [this] { return wallNow; }};
    }
};

// The model talks to the fixture's fake windows, not to the real window built here, so the test
// has to call show() and hide() itself where the model would.
TEST_F(CalibrationWindowTest, EscapeEndsTheCalibrationOnceAndNoShortcutFires) {
    auto& app = makeModel();
    CalibrationWindow window(scheduler, clock, environment(QGuiApplication::primaryScreen()));
    window.attach(app);
    app.startCalibration(std::nullopt, 2, 5);
    window.show();
    // A second show() in a row has to change nothing: one Escape must still end the calibration
    // just once, as the counts below check.
    window.show();
    ASSERT_TRUE(window.window());
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.window()->geometry(), QGuiApplication::primaryScreen()->geometry());
    auto* stop = window.view()->stage()->findChild<QPushButton*>("stop");
    QSignalSpy stopped(stop, &QPushButton::clicked);
    QSignalSpy changes(&app, &AppModel::calibrationChanged);

    // The shortcut override alone is taken (so the Stop button's Escape shortcut cannot fire) but ends nothing.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    // Qt sends a ShortcutOverride before the key press. Accepting it tells Qt to deliver the key
    // as an ordinary press and leave matching shortcuts alone.
    QApplication::sendEvent(window.view(), &override);
    EXPECT_TRUE(override.isAccepted());
    EXPECT_TRUE(app.calibration());
    // The press ends it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.view(), &press);
    EXPECT_FALSE(app.calibration());
    EXPECT_EQ(changes.count(), 1);
    // Every end of a calibration hides the model's window (here the fake), so its hides count the ends.
    EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "calibration.hide"), 1);
    window.hide(); // what the model does with the real window
    // No time has passed since hide(), so the key filter goes at once and does not wait for the
    // fade-out.
    EXPECT_FALSE(window.hasKeyFilter());

    // A whole key click, shortcut override included, in a new calibration.
    app.startCalibration(std::nullopt, 2, 5);
    window.show();
    // The new calibration's stage has a Stop button of its own. The first spy still watches the
    // earlier button, so a second one is needed, and the sum at the end covers both.
    stop = window.view()->stage()->findChild<QPushButton*>("stop");
    QSignalSpy stopped2(stop, &QPushButton::clicked);
    QTest::keyClick(window.view(), Qt::Key_Escape);
    EXPECT_FALSE(app.calibration());
    EXPECT_EQ(stopped.count() + stopped2.count(), 0) << "the Stop button's own shortcut never fires as well";
    EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "calibration.hide"), 2) << "one end per Escape";
}

// One tap in each of the 4 zones leads to the prompt before the window is shown. A letter then
// changes nothing and Return still reaches the view, so the window's key filter takes Escape
// without swallowing the rest.
TEST_F(CalibrationWindowTest, OtherKeysPassThrough) {
    auto& app = makeModel();
    CalibrationWindow window(scheduler, clock, environment(QGuiApplication::primaryScreen()));
    window.attach(app);
    app.startCalibration(std::nullopt, 1, 5);
    for (int i = 0; i < 4; ++i)
        app.handle(tap(9.0));
    window.show();
    ASSERT_EQ(window.view()->phaseKey(), "prompt");
    QTest::keyClick(window.view(), Qt::Key_A);
    EXPECT_EQ(window.view()->phaseKey(), "prompt");
    QTest::keyClick(window.view(), Qt::Key_Return);
    EXPECT_EQ(window.view()->phaseKey(), "noise");
}

// The fade as the platform allows it: the window's opacity on X11, its content's where there is no window
// opacity (Qt's Wayland plugin, which warns at every try to set one).
class CalibrationFade : public CalibrationWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // qInstallMessageHandler() returns the handler it replaces. That one is kept so that messages
    // can be passed on to it and so that it can be put back after the suite.
    static void SetUpTestSuite() { previous = qInstallMessageHandler(&CalibrationFade::capture); }
    static void TearDownTestSuite() { qInstallMessageHandler(previous); }
    // Qt takes a plain function pointer, so this has to be static, and with it the counter and the
    // handler it forwards to. Messages are counted and still passed on, so none is lost from the
    // test's output.
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains("opacity", Qt::CaseInsensitive))
            ++opacityMessages;
        if (previous)
            previous(type, context, text);
    }
    // What the user sees of the window: its own opacity times its content's.
    static double shown(const CalibrationWindow& window) {
        // Works for both ways of fading: the one not in use counts as 1. A view without an effect,
        // or with a disabled one, is drawn as it is, so its factor is 1 as well.
        const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(window.view()->graphicsEffect());
        return window.window()->windowOpacity() * (fade && fade->isEnabled() ? fade->opacity() : 1.0);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline int opacityMessages = 0;
};

TEST_P(CalibrationFade, FadesInAndOutAndAShowDuringTheFadeOutKeepsTheWindow) {
    const bool windowOpacity = GetParam();
    auto& app = makeModel();
    CalibrationWindow::Environment env = environment(QGuiApplication::primaryScreen());
    env.windowOpacity = windowOpacity;
    CalibrationWindow window(scheduler, clock, env);
    window.attach(app);
    app.startCalibration();
    // The counter is static and shared by both parameter runs, so it starts afresh here.
    opacityMessages = 0;
    window.show();
    // The window has to start fully transparent, before the clock has moved at all, or it would
    // flash up first.
    EXPECT_DOUBLE_EQ(shown(window), 0.0);
    scheduler.advance(0.1);
    EXPECT_GT(shown(window), 0.0) << "fading in";
    EXPECT_LT(shown(window), 1.0) << "fading in";
    if (!windowOpacity) {
        // The window's own pixels carry the fade: its middle is partly transparent.
        const QImage half = window.window()->grab().toImage();
        const int alpha = qAlpha(half.pixel(half.rect().center()));
        EXPECT_GT(alpha, 0);
        EXPECT_LT(alpha, 255);
    }
    // 0.3 s in total since show(), by which time the fade-in is over.
    scheduler.advance(0.2);
    EXPECT_DOUBLE_EQ(shown(window), 1.0);

    window.hide();
    scheduler.advance(0.1);
    // While it fades out the window stays visible to Qt; it is really hidden once the fade has
    // ended.
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_LT(shown(window), 1.0);
    window.show();
    EXPECT_FALSE(window.isFadingOut());
    // Much longer than a fade-out, so a hide left pending from the call above would have taken
    // effect by now.
    scheduler.advance(1.0);
    EXPECT_TRUE(window.window()->isVisible()) << "the fade-out's hide was dropped";
    EXPECT_DOUBLE_EQ(shown(window), 1.0);

    window.hide();
    scheduler.advance(0.25);
    EXPECT_FALSE(window.window()->isVisible());
    window.hide(); // twice: harmless
    if (!windowOpacity) {
        // In this mode the effect on the content carries the whole fade, so the window's own
        // opacity has to remain at its default of 1.
        EXPECT_DOUBLE_EQ(window.window()->windowOpacity(), 1.0) << "never asked of the platform";
        EXPECT_EQ(opacityMessages, 0) << "Qt complained about a window opacity";
        // Shown in full, the content draws as itself, not through the effect.
        window.show();
        scheduler.advance(0.3);
        EXPECT_FALSE(window.view()->graphicsEffect()->isEnabled());
    }
}

// Names the two runs after the way they fade instead of 0 and 1. GoogleTest wants such names
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Platforms, CalibrationFade, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WindowOpacity" : "ContentOpacity");
});

TEST_F(CalibrationWindowTest, WithoutAScreenNothingIsShown) {
    auto& app = makeModel();
    CalibrationWindow window(scheduler, clock, environment(nullptr));
    window.attach(app);
    // No window has been created yet, so hide() has to cope with having nothing to hide.
    window.hide(); // before any show
    app.startCalibration();
    window.show();
    // With no screen show() creates no window and installs no key filter, so callers must expect
    // window() to be null even after show().
    EXPECT_FALSE(window.window());
    EXPECT_FALSE(window.hasKeyFilter());
}

} // namespace
} // namespace pelmix::test
