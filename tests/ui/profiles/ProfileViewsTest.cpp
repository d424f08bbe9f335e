// The profile switcher, picker, badge and summary over a model with stored profiles: segments by profile count,
// the marks, keys, tooltips and accessible names, what a press does, and pictures.
#include "tests/ui/Grabs.h"
#include "tests/ui/PanelFixture.h"
#include "ui/profiles/ProfileIcon.h"
#include "ui/profiles/ProfilePicker.h"
#include "ui/profiles/ProfileSummary.h"
#include "ui/profiles/ProfileSwitcher.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

namespace pelmix::test {
namespace {

// Position and id go together: the first profile is "default", the one at index i is "p" followed
// by i. Both arrays hold 11 entries, so n must not exceed 11. For example, profiles(3) gives
// "default", "p1" and "p2", of which only "p1" has a grid, taps and an accuracy.
std::vector<Profile> profiles(int n) {
    static const char* names[] = {"Desk",   "Lap",   "Sofa",   "Bed",     "Café", "Travel",
                                  "Office", "Train", "Garden", "Kitchen", "Attic"};
    static const char* symbols[] = {"table.furniture",
                                    "figure.seated.side",
                                    "sofa",
                                    "bed.double",
                                    "cup.and.saucer",
                                    "airplane",
                                    "building.2",
                                    "tram",
                                    "tree",
                                    "fork.knife",
                                    "house"};
    std::vector<Profile> out;
    for (int i = 0; i < n; ++i) {
        Profile p{.id = i == 0 ? "default" : "p" + std::to_string(i), .name = names[i], .symbol = symbols[i]};
        // Every other stored profile has been calibrated.
        if (i % 2 == 1) {
            // These values come back word for word in the summary test, as "2×3 · 90 taps · 90%
            // accurate"; changing them here means changing the text there.
            p.grid = Grid{2, 3};
            p.taps = 90;
            p.accuracy = 0.9;
        }
        out.push_back(p);
    }
    return out;
}

class ProfileViews : public PanelFixture {
protected:
    // Reads *model, so makeApp has to run first. A second call builds the new switcher and then
    // destroys the previous one, so a reference from an earlier call must not be used afterwards.
    ProfileSwitcher& makeSwitcher() {
        switcher = std::make_unique<ProfileSwitcher>(*model, clock);
        // The fixed width lets tests with different profile counts compare like with like; the
        // height is the switcher's own choice.
        switcher->resize(272, switcher->sizeHint().height());
        return *switcher;
    }
    std::unique_ptr<ProfileSwitcher> switcher;
};

TEST_F(ProfileViews, UpToFourShareTheWidthAndMoreScroll) {
    // 4 and 5 stand on either side of the limit: four segments share the width, a fifth turns
    // scrolling on.
    for (int n : {2, 3, 4, 5, 10}) {
        SCOPED_TRACE(n);
        makeApp(true, profiles(n));
        auto& s = makeSwitcher();
        // Scrolling leaves no profile out: with 10 profiles there are still 10 segments.
        EXPECT_EQ(s.segments().size(), static_cast<std::size_t>(n));
        EXPECT_EQ(s.scrolls(), n > 4);
        if (n <= 4) {
            // Widths are read only after the switcher is shown and its pending events are handled,
            // since layouts do their work then. Whole pixels need the tolerance of 1 below: 272
            // does not divide evenly by three, for one.
            s.show();
            QApplication::processEvents();
            const int w = s.segments()[0]->width();
            for (auto* seg : s.segments())
                EXPECT_NEAR(seg->width(), w, 1);
            s.hide();
        }
    }
}

TEST_F(ProfileViews, SegmentsCarryMarksTooltipsNamesAndKeys) {
    makeApp(false, profiles(10));
    auto& s = makeSwitcher();
    const auto& segs = s.segments();
    // The active profile has no usable taps yet; p1 is calibrated; p2 has never been.
    EXPECT_TRUE(segs[0]->isActive());
    // With every other profile calibrated, the marks alternate here. The active profile is judged
    // by the live model and the others by what is stored.
    EXPECT_TRUE(segs[0]->showsMark());
    EXPECT_FALSE(segs[1]->showsMark());
    EXPECT_TRUE(segs[2]->showsMark());
    // The accessible name puts the mark into words, so a calibrated profile's name stands alone.
    EXPECT_EQ(segs[0]->accessibleName(), "Desk, not calibrated");
    EXPECT_EQ(segs[1]->accessibleName(), "Lap");
    EXPECT_EQ(segs[0]->toolTip(), "Desk  Ctrl+1");
    // The key is the index plus one: index 8 is the ninth segment and gets Ctrl+9. Index 9 would
    // need a tenth digit, so its tooltip is the bare name.
    EXPECT_EQ(segs[8]->toolTip(), "Garden  Ctrl+9");
    EXPECT_EQ(segs[9]->toolTip(), "Kitchen");
    EXPECT_EQ(s.shortcuts().size(), 9u) << "the tenth segment has no key";
    EXPECT_EQ(s.shortcuts()[8]->key(), QKeySequence("Ctrl+9"));
    EXPECT_EQ(s.accessibleName(), "Profile");
}

// A segmented control's choice: the active segment is selected (not a checked toggle); its press action switches;
// a badge is decoration that assistive technologies skip.
TEST_F(ProfileViews, AssistiveTechnologiesSeeTheActiveSegmentSelectedAndNoBadge) {
    auto& app = makeApp(true, profiles(3));
    auto& s = makeSwitcher();
    for (ProfileSegment* seg : s.segments()) {
        SCOPED_TRACE(seg->profileID());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(seg);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), seg->accessibleName());
        EXPECT_TRUE(iface->state().selectable);
        // Exactly the active segment may report itself as selected, so the check runs over all
        // three instead of the active one alone.
        EXPECT_EQ(iface->state().selected, seg->isActive());
        EXPECT_FALSE(iface->state().checkable);
        EXPECT_FALSE(iface->state().checked);
    }
    // This interface is fetched before the press and read again after it, so the segment has to
    // survive the switch; a switcher that rebuilt its segments would leave the pointer stale.
    QAccessibleInterface* lap = QAccessible::queryAccessibleInterface(s.segment("p1"));
    ASSERT_NE(lap->actionInterface(), nullptr);
    lap->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(app.config().activeProfileID, "p1");
    EXPECT_TRUE(lap->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(s.segment("default"))->state().selected);

    QWidget holder;
    // The holder owns the badge and deletes it at the end of the test.
    auto* badge = new ProfileIcon("sofa", 28, true, &holder);
    holder.show();
    ASSERT_TRUE(badge->isVisible()); // a hidden widget reads as invisible anyway
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(&holder);
    // The badge still counts as a child in the accessibility tree. It is hidden through its
    // invisible state and its empty name, not by being absent.
    ASSERT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->child(0)->object(), badge);
    EXPECT_TRUE(parent->child(0)->state().invisible) << "the badge is hidden from assistive technologies";
    EXPECT_TRUE(parent->child(0)->text(QAccessible::Name).isEmpty());
}

TEST_F(ProfileViews, PressingASegmentOrItsKeySwitches) {
    auto& app = makeApp(true, profiles(10));
    auto& s = makeSwitcher();
    s.show();
    // Qt delivers shortcuts only in the active window, so the Ctrl+9 press further down depends on
    // this activation.
    QApplication::setActiveWindow(&s);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s, 1000));
    QTest::mouseClick(s.segment("p2"), Qt::LeftButton);
    settle();
    EXPECT_EQ(app.config().activeProfileID, "p2");
    EXPECT_TRUE(s.segment("p2")->isActive());
    // This has to come between settle() and settleAnimations(): the switch is done by then, but
    // the pill is still on its way. After the second call it must match the segment's geometry
    // exactly.
    EXPECT_TRUE(s.track()->pillMoving()) << "the pill travels to the new segment";
    settleAnimations();
    EXPECT_EQ(s.track()->pillRect(), QRectF(s.segment("p2")->geometry()));

    // Ctrl+9 picks the ninth segment, whose id is "p8" because ids count from "default" at index
    // 0.
    QTest::keyClick(&s, Qt::Key_9, Qt::ControlModifier);
    settle();
    EXPECT_EQ(app.config().activeProfileID, "p8");

    // Pressing the active segment changes nothing.
    const AppConfig before = app.config();
    QTest::mouseClick(s.segment("p8"), Qt::LeftButton);
    EXPECT_EQ(app.config(), before);
}

TEST_F(ProfileViews, ACalibrationDisablesSwitcherKeysAndPicker) {
    auto& app = makeApp(true, profiles(3));
    // Both views exist before the calibration starts, so they have to follow the change while it
    // happens and not just read the state when built.
    auto& s = makeSwitcher();
    ProfilePicker picker(app);
    app.startCalibration();
    EXPECT_FALSE(s.isEnabled());
    EXPECT_FALSE(picker.isEnabled());
    // A QShortcut has an enabled flag of its own, so each key is checked besides the switcher
    // itself.
    for (QShortcut* key : s.shortcuts())
        EXPECT_FALSE(key->isEnabled());
    app.endCalibration();
    EXPECT_TRUE(s.isEnabled());
    EXPECT_TRUE(picker.isEnabled());
}

TEST_F(ProfileViews, TheActiveSegmentIsCentredWhenShown) {
    auto& app = makeApp(true, profiles(10));
    // The switch comes before the switcher is built, so centring has to work for a profile that
    // was active from the start. "p7" is the eighth of ten, far enough along to need scrolling,
    // with two segments after it.
    app.switchProfile("p7");
    settle();
    auto& s = makeSwitcher();
    s.resize(272, s.sizeHint().height());
    s.show();
    QApplication::processEvents();
    s.centreActive();
    QScrollArea* scroll = s.scrollArea();
    // The segment's geometry is in the coordinates of the scrolled content, so subtracting the
    // scroll value gives its place in the viewport. With a centre at 500 and a scroll value of 364
    // it would stand at 136, the middle of a viewport 272 wide.
    const int centre = s.segment("p7")->geometry().center().x() - scroll->horizontalScrollBar()->value();
    EXPECT_NEAR(centre, scroll->viewport()->width() / 2, 2);
    saveGrab(s, "switcher-10-scrolled");
}

TEST_F(ProfileViews, ThePillIsDrawnFromTheFirstShowWithoutAnyFrame) {
    // One count for each layout: two segments share the width, five scroll.
    for (int n : {2, 5}) {
        SCOPED_TRACE(n);
        auto& app = makeApp(true, profiles(n));
        // The second profile is made active so that a pill left at the start of the track would
        // fail the test.
        app.switchProfile("p1");
        settle();
        auto& s = makeSwitcher();
        s.show();
        QApplication::processEvents();
        // No clock step: the pill stands behind the active segment at once.
        EXPECT_FALSE(s.track()->pillMoving());
        EXPECT_EQ(s.track()->pillRect(), QRectF(s.segment("p1")->geometry()));
        const QImage image = saveGrab(s, QString("switcher-%1-first-show").arg(n));
        // The point lies 3 pixels in from the segment's left edge at half its height, to hit the
        // pill and not the symbol or name. The grab is in device pixels, hence the factor of the
        // pixel ratio below.
        const QPoint inPill = s.segment("p1")->mapTo(&s, QPoint(3, s.segment("p1")->height() / 2));
        EXPECT_GE(image.pixelColor(inPill * image.devicePixelRatio()).lightness(), 245) << "the white pill";
        s.hide();
    }
}

TEST_F(ProfileViews, FiveOrMoreFadeOutToTransparentOverTheTrailingEighteenPoints) {
    makeApp(true, profiles(6));
    // On a red backdrop the fade shows what lies behind it, not black.
    QWidget backdrop;
    // Without this flag a plain child-level widget may leave its background to others; with it the
    // palette's window colour is painted before the switcher draws on top.
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    backdrop.setPalette(palette);
    // The backdrop owns this switcher, so it is not kept in the fixture's member and goes when the
    // backdrop does.
    auto* s = new ProfileSwitcher(*model, clock, &backdrop);
    backdrop.resize(272, s->sizeHint().height());
    s->resize(backdrop.size());
    backdrop.show();
    QApplication::processEvents();
    ASSERT_TRUE(s->scrolls());
    const QImage image = saveGrab(backdrop, "switcher-6-fade");
    // Along the track's top inset, clear of the segments: the track's light tint up to 18 points before the end,
    // and at the very end the backdrop itself.
    const QColor edge = image.pixelColor(image.width() - 1, 2);
    EXPECT_NEAR(edge.red(), 200, 4) << "the trailing edge is transparent";
    EXPECT_NEAR(edge.green(), 30, 4);
    // 30 pixels before the end lies outside the 18 of the fade, so the tint is at full strength.
    // Red has to fall visibly below the backdrop's 200, yet stay above 150.
    const QColor tint = image.pixelColor(image.width() - 30, 2);
    EXPECT_LT(tint.red(), 197) << "the track's tint before the fade";
    EXPECT_GT(tint.red(), 150) << "a light tint over the backdrop, not dark";
}

TEST_F(ProfileViews, TrainingHidesTheActiveMarkOnly) {
    auto& app = makeApp(true, profiles(3));
    auto& s = makeSwitcher();
    // The checks that follow need the training still under way, so settle() may only come after
    // them.
    app.retrain();
    ASSERT_TRUE(app.isTraining());
    EXPECT_EQ(summary(app, app.config().profiles[0]), (ProfileSummary{"Learning your taps…", false}));
    EXPECT_FALSE(s.segments()[0]->showsMark());
    EXPECT_TRUE(s.segments()[2]->showsMark()) << "another profile that needs calibration keeps its dot";
    settle();
}

TEST_F(ProfileViews, SummaryOfActiveAndStoredProfiles) {
    std::vector<Profile> stored = profiles(3);
    stored[2].grid.reset();
    stored[2].taps = 7;
    // The live grid is 3×3, unlike the 2×3 stored in "p1", so the summaries show which of the two
    // each profile used.
    auto& app = makeApp(true, stored, Grid{3, 3});
    // The active one from the live values: 9 zones × 6 strong taps, trained.
    const ProfileSummary active = summary(app, app.config().profiles[0]);
    // rfind from position 0 means "starts with". The accuracy that follows comes from the training
    // itself and is left open.
    EXPECT_EQ(active.text.rfind("3×3 · 54 taps · ", 0), 0u) << active.text;
    EXPECT_FALSE(active.needsCalibration);
    EXPECT_EQ(summary(app, app.config().profiles[1]), (ProfileSummary{"2×3 · 90 taps · 90% accurate", false}));
    // Without a stored grid the model's grid stands in.
    EXPECT_EQ(summary(app, app.config().profiles[2]), (ProfileSummary{"3×3 · 7 taps", true}));
}

TEST_F(ProfileViews, PickerListsProfilesAndSwitches) {
    auto& app = makeApp(true, profiles(4));
    ProfilePicker picker(app);
    ASSERT_EQ(picker.count(), 4);
    EXPECT_EQ(picker.itemText(2), "Sofa");
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(picker.toolTip(), "Zones, training and detection settings belong to this profile");
    picker.setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which QComboBox keeps for a choice by the user, so
    // the test emits it to stand in for one.
    Q_EMIT picker.activated(3);
    settle();
    EXPECT_EQ(app.config().activeProfileID, "p3");
    EXPECT_EQ(picker.currentIndex(), 3);
    saveGrab(picker, "profile-picker");
}

TEST_F(ProfileViews, Pictures) {
    for (int n : {2, 5}) {
        makeApp(false, profiles(n));
        auto& s = makeSwitcher();
        s.show();
        QApplication::processEvents();
        saveGrab(s, QString("switcher-%1").arg(n));
        s.hide();
    }
    // Badges, active and not, and a symbol without an image.
    QWidget row;
    // The four badges end at x = 182 (4 + 36 + 36 + 52 + 54), and the tallest reaches y = 58, so
    // the row holds them all.
    row.resize(240, 70);
    int x = 4;
    for (auto [symbol, size, active] :
         {std::tuple{"sofa", 28.0, false}, std::tuple{"sofa", 28.0, true}, std::tuple{"airplane", 44.0, true},
          std::tuple{"no.such.symbol", 54.0, false}}) {
        auto* icon = new ProfileIcon(symbol, size, active, &row);
        icon->move(x, 4);
        x += static_cast<int>(size) + 8;
    }
    saveGrab(row, "profile-icons");
}

} // namespace
} // namespace pelmix::test
