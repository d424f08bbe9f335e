// The zone map, the action glyph and the ripple: their decisions as tables, their behaviour on a stepped clock,
// and pictures of each style and state.
#include "ui/common/DisplayMap.h"
#include "ui/common/ActionGlyph.h"
#include "ui/common/Ripple.h"
#include "ui/common/ZoneReliability.h"

#include "tests/ui/Grabs.h"
#include "fakes/FakeAppIcons.h"
#include "fakes/ManualScheduler.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

// The cases fix an order of precedence. Reliability, when present, decides alone; otherwise a zone
// without an action only reacts to the pointer; otherwise selection comes before hover.
TEST(ZoneMap, CellFillFollowsKindPointerSelectionAndReliability) {
    struct Case {
        const char* name;
        ActionKind kind;
        bool hovered, selected, hasReliability;
        // An empty r has two meanings: it is ignored while hasReliability is false, but with
        // hasReliability true it means this zone has no entry and turns gray.
        std::optional<double> r;
        CellFill expected;
    };
    // Both limits belong to the better band: 0.9 is still tint and 0.8999 is orange, 0.75 is still
    // orange and 0.7499 is red. The opacity stays at 0.32 across the bands, so only the colour
    // tells them apart.
    const std::vector<Case> cases = {
        {"tinted at rest", ActionKind::playPause, false, false, false, {}, {FillColor::tint, 0.12}},
        {"tinted hovered", ActionKind::playPause, true, false, false, {}, {FillColor::tint, 0.2}},
        {"tinted selected", ActionKind::playPause, false, true, false, {}, {FillColor::tint, 0.26}},
        {"selection wins over hover", ActionKind::mute, true, true, false, {}, {FillColor::tint, 0.26}},
        {"nothing at rest", ActionKind::none, false, false, false, {}, {FillColor::clear, 0}},
        {"nothing hovered", ActionKind::none, true, false, false, {}, {FillColor::white, 0.05}},
        {"nothing selected", ActionKind::none, false, true, false, {}, {FillColor::clear, 0}},
        {"reliable", ActionKind::newNote, false, false, true, 0.95, {FillColor::tint, 0.32}},
        {"exactly 0.9", ActionKind::newNote, false, false, true, 0.9, {FillColor::tint, 0.32}},
        {"just below 0.9", ActionKind::newNote, false, false, true, 0.8999, {FillColor::orange, 0.32}},
        {"exactly 0.75", ActionKind::newNote, false, false, true, 0.75, {FillColor::orange, 0.32}},
        {"below 0.75", ActionKind::newNote, false, false, true, 0.7499, {FillColor::red, 0.32}},
        {"0.004", ActionKind::newNote, false, false, true, 0.004, {FillColor::red, 0.32}},
        {"no entry", ActionKind::newNote, false, false, true, std::nullopt, {FillColor::gray, 0.32}},
        {"reliability ignores hover and selection", ActionKind::none, true, true, true, 0.5, {FillColor::red, 0.32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellFill(c.kind, c.hovered, c.selected, c.hasReliability, c.r), c.expected);
    }
}

TEST(ZoneMap, StylesDifferAsDesigned) {
    struct Case {
        MapStyle style;
        double radius, glyph, spacing;
        // An empty number means the style draws no zone number. The inset has no meaning then, so
        // the loop compares it only when a number is expected.
        std::optional<double> number;
        double inset;
        TextStyle percent;
        std::optional<TextStyle> title;
        bool notch;
    };
    const std::vector<Case> cases = {
        {MapStyle::compact, 8, 13, 4, std::nullopt, 0, TextStyle::headline, std::nullopt, false},
        {MapStyle::regular, 12, 17, 4, 9, 6, TextStyle::headline, TextStyle::caption, false},
        {MapStyle::large, 16, 24, 8, 11, 9, TextStyle::title2, TextStyle::callout, true},
    };
    for (const Case& c : cases) {
        const MapMetrics m = mapMetrics(c.style);
        SCOPED_TRACE(int(c.style));
        EXPECT_EQ(m.cornerRadius, c.radius);
        EXPECT_EQ(m.glyphSize, c.glyph);
        EXPECT_EQ(m.spacing, c.spacing);
        EXPECT_EQ(m.numberSize, c.number);
        if (c.number) {
            EXPECT_EQ(m.numberInset, c.inset);
        }
        EXPECT_EQ(m.percentStyle, c.percent);
        EXPECT_EQ(m.titleStyle, c.title);
        EXPECT_EQ(m.notch, c.notch);
    }
    struct Title {
        MapStyle style;
        QSizeF cell;
        bool shown;
    };
    // A title needs a cell at least 85 wide and 55 high. 84 by 60 fails on width alone and 90 by
    // 54 on height alone, while compact, which has no title style, shows none even at 400 by 300.
    for (const Title& t : std::vector<Title>{{MapStyle::regular, {85, 55}, true},
                                             {MapStyle::regular, {84, 60}, false},
                                             {MapStyle::regular, {90, 54}, false},
                                             {MapStyle::compact, {400, 300}, false},
                                             {MapStyle::large, {85, 55}, true}}) {
        SCOPED_TRACE(t.cell.width());
        EXPECT_EQ(showsTitle(t.style, t.cell), t.shown);
    }
}

TEST(ZoneMap, GeometryKeepsTheScreenShapeAndNumbersZonesRowByRow) {
    // Height is the limit here: 100 high at a ratio of 2 is 200 wide, and the 200 left over is
    // split into 100 on each side. In the tall case width is the limit: 300 / 1.5 is 200 high,
    // with 100 above and below.
    const QRectF wide = fittedMapRect(QRectF(0, 0, 400, 100), 2.0);
    EXPECT_EQ(wide, QRectF(100, 0, 200, 100));
    const QRectF tall = fittedMapRect(QRectF(0, 0, 300, 400), 1.5);
    EXPECT_EQ(tall, QRectF(0, 100, 300, 200));
    EXPECT_TRUE(fittedMapRect(QRectF(0, 0, 300, 400), std::nan("")).isEmpty());

    // Grid takes rows first, then columns. Zone 5 of the 2 by 3 grid is therefore row 5 / 3 = 1
    // and column 5 % 3 = 2, which puts its cell at (200, 100).
    const Grid g3x3{3, 3}, g2x3{2, 3};
    EXPECT_EQ(zoneCell(g3x3, 4, {300, 300}), QRectF(100, 100, 100, 100)); // the fifth zone is the centre
    EXPECT_EQ(zoneCell(g2x3, 5, {300, 200}), QRectF(200, 100, 100, 100)); // bottom right
    EXPECT_EQ(zoneCell(g2x3, 2, {300, 200}), QRectF(200, 0, 100, 100));
    EXPECT_TRUE(zoneCell(g2x3, 6, {300, 200}).isNull());
    EXPECT_TRUE(zoneCell(g2x3, -1, {300, 200}).isNull());
    EXPECT_EQ(zoneAt(g2x3, {300, 200}, {299.9, 199.9}), 5);
    // Cells include their left and top edges but not the right and bottom ones. x = 100 already
    // belongs to the second column, and x = 300 is outside the map, so no point falls into two
    // zones.
    EXPECT_EQ(zoneAt(g2x3, {300, 200}, {100, 0}), 1);
    EXPECT_EQ(zoneAt(g2x3, {300, 200}, {300, 10}), std::nullopt);
    // Zero, negative and oversized grids must yield no zone and a null cell, even for zone 0 and a
    // point well inside the map.
    for (const Grid& bad : {Grid{0, 3}, Grid{-2, 2}, Grid{7, 1}, Grid{1, 1000000}}) {
        EXPECT_EQ(zoneAt(bad, {300, 200}, {10, 10}), std::nullopt);
        EXPECT_TRUE(zoneCell(bad, 0, {300, 200}).isNull());
    }
    // Zones count from 0 in code and from 1 in text, so index 2 reads as Zone 3. The tooltip and
    // the accessible name also use different separators.
    EXPECT_EQ(zoneTooltip(2, ZoneAction{ActionKind::playPause}), "Zone 3: Play / Pause");
    EXPECT_EQ(zoneAccessibleName(0, ZoneAction{ActionKind::openApp, "org.gnome.Gnote", "Gnote"}), "Zone 1, Gnote");
}

TEST(ZoneMap, ReliabilityIsEachZoneRowsShareOnItsDiagonal) {
    ModelReport report;
    report.labels = {"z0", "z1", "z2", "noise"};
    EXPECT_TRUE(zoneReliability(report).empty()); // no matrix
    report.confusion = std::vector<std::vector<std::int64_t>>{
        {5, 1, 0, 0},
        {0, 0, 0, 0}, // no taps of z1: left out
        {1, 1, 2, 0},
        {0, 0, 0, 9}, // "noise" is never a zone
    };
    const auto r = zoneReliability(report);
    // A zone without taps has no entry at all instead of a 0, so it can be told from one that
    // always fails. The others are the diagonal over the row's sum: 5 / (5 + 1) for z0 and 2 / (1
    // + 1 + 2) for z2.
    EXPECT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r.at(0), 5.0 / 6.0);
    EXPECT_DOUBLE_EQ(r.at(2), 0.5);

    // A matrix with fewer rows or shorter rows than labels leaves those zones out rather than reading past it.
    report.confusion = std::vector<std::vector<std::int64_t>>{{3, 1}, {2}};
    const auto ragged = zoneReliability(report);
    // Only z0 is complete, with 3 / (3 + 1) = 0.75. The second row ends before its diagonal cell,
    // and z2 has no row.
    EXPECT_EQ(ragged.size(), 1u);
    EXPECT_DOUBLE_EQ(ragged.at(0), 0.75);
    // NaN counts as no value, the case cellFill() shows in gray, and a share above 1 is limited to
    // 1.
    EXPECT_EQ(reliabilityOf(std::map<int, double>{{0, std::nan("")}, {1, 1.7}}, 0), std::nullopt);
    EXPECT_EQ(reliabilityOf(std::map<int, double>{{0, std::nan("")}, {1, 1.7}}, 1), 1.0);
}

// Gives each zone a fixed action, starting over after nine, so any grid size gets a valid one.
// Zone 4 has no action, which puts an empty cell in the middle of a 3 by 3 map.
ZoneAction demoAction(int i) {
    static const std::vector<ZoneAction> actions = {
        {ActionKind::desktopLeft}, {ActionKind::playPause},    {ActionKind::desktopRight},
        {ActionKind::volumeDown},  {ActionKind::none},         {ActionKind::volumeUp},
        {ActionKind::newNote},     {ActionKind::privacyGuard}, {ActionKind::runShortcut, {}, {}, "Lights off"},
    };
    return actions[std::size_t(i) % actions.size()];
}

// Googletest builds a new fixture for each test, so time and installed icons do not carry over.
// The scheduler must stay above the clock: members are built in this order and the clock's
// constructor takes the scheduler.
struct MapFixture : ::testing::Test {
    test::ManualScheduler scheduler;
    AnimationClock clock{scheduler, scheduler};
    test::FakeAppIcons icons;

    // Builds a map whose screen ratio and motion setting are fixed, so the results do not depend
    // on the machine running the test. The default 320 by 208 is close to 1.54, so the map nearly
    // fills the widget. The caller owns the result and should drop it before the fixture goes.
    std::unique_ptr<DisplayMap> map(Grid grid, MapStyle style, QSize size = {320, 208}) {
        auto m = std::make_unique<DisplayMap>(clock, grid, demoAction, style);
        m->setAspectSource([] { return 1.54; });
        m->setReduceMotion([] { return false; });
        m->setAppIcons(icons);
        m->resize(size);
        return m;
    }
};

TEST_F(MapFixture, ItsHeightFollowsTheWidthItTakesNotTheWidthOffered) {
    auto m = map({2, 2}, MapStyle::large);
    EXPECT_EQ(m->heightForWidth(462), 300); // 462 / 1.54
    // The cap has to enter the height: an offer of 1000 would give 649 at this ratio, though the
    // map can only become 560 wide. 560 / 1.54 is 363.6, rounded to 364.
    m->setMaximumWidth(560);
    EXPECT_EQ(m->heightForWidth(1000), m->heightForWidth(560)) << "a wide pane must not make a tall, empty map";
    EXPECT_EQ(m->heightForWidth(560), 364);
}

TEST_F(MapFixture, ALateExitNeverClearsTheZoneJustEntered) {
    auto m = map({2, 3}, MapStyle::regular);
    m->pointerEntered(1);
    m->pointerEntered(2);
    // The exit names the zone being left. Zone 2 is hovered by now, so the late exit from 1
    // matches nothing and is ignored; only pointerLeft(2) clears the hover.
    m->pointerLeft(1);
    EXPECT_EQ(m->hovered(), 2);
    m->pointerLeft(2);
    EXPECT_EQ(m->hovered(), std::nullopt);

    // The same through real pointer moves.
    m->show();
    QTest::mouseMove(m.get(), m->cellRect(0).center().toPoint());
    EXPECT_EQ(m->hovered(), 0);
    QTest::mouseMove(m.get(), m->cellRect(4).center().toPoint());
    EXPECT_EQ(m->hovered(), 4);
}

TEST_F(MapFixture, ClicksSelectAndSecondaryClicksAskForTheZonesMenu) {
    // At a ratio of 1.54 a height of 208 allows a width of about 320, which leaves about 40 on
    // each side. The click at x = 5 lands in that margin.
    auto m = map({3, 3}, MapStyle::regular, {400, 208}); // the map is centred, with room on either side
    std::vector<int> selected, menus;
    m->setOnSelect([&](int zone) { selected.push_back(zone); });
    m->setContextMenu([&](QMenu& menu, int zone) {
        menus.push_back(zone);
        EXPECT_TRUE(menu.isEmpty()); // left empty, so no menu opens and the test goes on
    });
    m->show();
    QTest::mouseClick(m.get(), Qt::LeftButton, {}, m->cellRect(4).center().toPoint());
    QTest::mouseClick(m.get(), Qt::LeftButton, {}, QPoint(5, 100)); // beside the map
    const QPoint at = m->cellRect(8).center().toPoint();
    // The event is built and sent directly, so the menu callback has run by the time sendEvent()
    // returns.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, m->mapToGlobal(at));
    QApplication::sendEvent(m.get(), &menu);
    // A single entry shows two things: the click beside the map selected nothing, and neither did
    // asking for the menu of zone 8.
    EXPECT_EQ(selected, std::vector<int>{4});
    EXPECT_EQ(menus, std::vector<int>{8});

    // Without callbacks nothing happens.
    auto plain = map({2, 2}, MapStyle::compact);
    plain->show();
    QTest::mouseClick(plain.get(), Qt::LeftButton, {}, plain->cellRect(0).center().toPoint());
}

TEST_F(MapFixture, TheRipplePlaysOncePerNewIdOnTheZoneItNames) {
    auto m = map({2, 3}, MapStyle::regular);
    // A RippleMark is the zone followed by an id. An id set while the map is hidden is still
    // remembered, so neither showing the map nor setting 7 again starts a run.
    m->setRipple(DisplayMap::RippleMark{1, 7}); // before the map is on screen: nothing plays
    m->show();
    EXPECT_EQ(m->rippleProgress(), 1.0);
    m->setRipple(DisplayMap::RippleMark{1, 7}); // the same id again: still at rest
    EXPECT_EQ(m->rippleProgress(), 1.0);

    m->setRipple(DisplayMap::RippleMark{1, 8});
    // The manual clock has not moved since the new id, so a run that has just begun reads exactly
    // 0, while 1 means at rest.
    EXPECT_EQ(m->rippleProgress(), 0.0);
    scheduler.advance(0.2);
    const double mid = m->rippleProgress();
    EXPECT_GT(mid, 0.3);
    EXPECT_LT(mid, 0.9);
    // A new id on another zone restarts at once.
    m->setRipple(DisplayMap::RippleMark{4, 9});
    EXPECT_EQ(m->rippleProgress(), 0.0);
    // Just over the 0.55 s of the ripple, counted from the second id. The 0.2 s spent on the
    // previous run do not count.
    scheduler.advance(0.56);
    EXPECT_EQ(m->rippleProgress(), 1.0);

    // Hidden and shown again: at rest until the id changes.
    m->setRipple(DisplayMap::RippleMark{4, 10});
    // The run for id 10 has just started and no time passes before the check. Progress can only be
    // 1 because going off screen ended the run.
    m->hide();
    m->show();
    EXPECT_EQ(m->rippleProgress(), 1.0);
}

TEST_F(MapFixture, ZonesAreAccessibleButtons) {
    auto m = map({2, 3}, MapStyle::regular);
    m->setSelected(2);
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Zones on your screen");
    // An ASSERT, since the lines below use the children directly and a missing one would crash the
    // test instead of failing it.
    ASSERT_EQ(iface->childCount(), 6);
    QAccessibleInterface* zone = iface->child(2);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->text(QAccessible::Name), "Zone 3, Desktop Right");
    EXPECT_EQ(zone->role(), QAccessible::Button);
    EXPECT_TRUE(zone->state().selected);
    EXPECT_FALSE(iface->child(1)->state().selected);
    EXPECT_EQ(iface->child(6), nullptr);
    // The same interface object must see the new grid, so the count cannot be fixed when the
    // interface is made. Child 8 is the ninth demo action, a shortcut, and is announced by the
    // shortcut's name.
    m->setGrid({3, 3});
    EXPECT_EQ(iface->childCount(), 9);
    EXPECT_EQ(iface->child(8)->text(QAccessible::Name), "Zone 9, Lights off");
}

TEST_F(MapFixture, OddGridsAndZonesDrawWithoutFailing) {
    for (const Grid& grid : {Grid{1, 1}, Grid{6, 6}, Grid{1, 6}, Grid{0, 0}, Grid{-1, 3}, Grid{40, 40}}) {
        auto m = map(grid, MapStyle::large);
        // No grid here has a zone 99 or -3, and the reliability map adds keys outside the grid and
        // a NaN. Drawing has to skip these rather than use them as an index or a position.
        m->setSelected(99);
        m->setRipple(DisplayMap::RippleMark{-3, 1});
        m->setReliability(std::map<int, double>{{0, 0.5}, {-1, 2}, {1000, std::nan("")}});
        m->show();
        // grab() paints at once, without waiting for the event loop, so a failure in the drawing
        // code shows up here.
        const QImage image = m->grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
    // At 3 by 2 pixels the spacing of 4 is wider than the whole map, so cell sizes can come out
    // negative. These last two grabs have no expectation: getting through the painting is the
    // test.
    auto tiny = map({3, 3}, MapStyle::regular, {3, 2});
    tiny->grab();
    auto empty = map({3, 3}, MapStyle::regular, {0, 0});
    empty->grab();
}

TEST_F(MapFixture, GlyphShowsAnInstalledApplicationsIconElseTheKindsSymbol) {
    icons.install("org.example.Red", QColor(250, 0, 0));
    icons.install("org.example.Plain", QColor()); // installed without an icon
    // Draws a glyph on a near-black background and returns one pixel from within it. The
    // background is far from the red of the test icon, so an exact match with (250, 0, 0) means
    // the icon itself was painted.
    auto sample = [&](const ZoneAction& action) {
        ActionGlyph glyph(action, 24, nullptr, icons);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(20, 20, 20));
        glyph.setPalette(palette);
        return glyph.grab().toImage().pixel(16, 16);
    };
    EXPECT_EQ(QColor(sample({ActionKind::openApp, "org.example.Red", "Red"})), QColor(250, 0, 0));
    // Not installed, or no id: the open-app symbol in its tint, never the red icon.
    EXPECT_NE(QColor(sample({ActionKind::openApp, "org.example.Gone", "Gone"})), QColor(250, 0, 0));
    EXPECT_NE(QColor(sample({ActionKind::openApp})), QColor(250, 0, 0));
    sample({ActionKind::openApp, "org.example.Plain", "Plain"});
    // A run-shortcut action never asks for an application.
    const int before = icons.lookups;
    sample({ActionKind::runShortcut, "org.example.Red", {}, "x"});
    EXPECT_EQ(icons.lookups, before);
    ActionGlyph glyph(ZoneAction{}, 20, nullptr, icons);
    // The widget asks for more room than the glyph's own size: 27 for a glyph of 20.
    EXPECT_EQ(glyph.sizeHint(), QSize(27, 27));
}

TEST(Ripple, RingsGrowAndFadeOrOnlyFadeWithReducedMotion) {
    // The scales move in a straight line, so half-way is the mean of the ends: (0.15 + 1.1) / 2 =
    // 0.625 for the first ring and (0.05 + 0.65) / 2 = 0.35 for the second. Easing therefore has
    // to be in the progress passed in.
    const RippleRings start = rippleRings(0, false), half = rippleRings(0.5, false), rest = rippleRings(1, false);
    EXPECT_DOUBLE_EQ(start.scaleA, 0.15);
    EXPECT_DOUBLE_EQ(start.opacityA, 0.9);
    EXPECT_DOUBLE_EQ(start.scaleB, 0.05);
    EXPECT_DOUBLE_EQ(start.opacityB, 0.7);
    EXPECT_DOUBLE_EQ(half.scaleA, 0.625);
    EXPECT_DOUBLE_EQ(half.scaleB, 0.35);
    EXPECT_DOUBLE_EQ(rest.scaleA, 1.1);
    EXPECT_DOUBLE_EQ(rest.scaleB, 0.65);
    EXPECT_EQ(rest.opacityA, 0);
    EXPECT_EQ(rest.opacityB, 0);
    // With reduced motion both rings stay at full scale and the second is invisible, so only the
    // first ring's opacity changes.
    const RippleRings reduced = rippleRings(0.25, true);
    EXPECT_EQ(reduced.scaleA, 1);
    EXPECT_EQ(reduced.scaleB, 1);
    EXPECT_DOUBLE_EQ(reduced.opacityA, 0.45);
    EXPECT_EQ(reduced.opacityB, 0);
    // A NaN progress draws nothing rather than a ring with an undefined opacity.
    EXPECT_EQ(rippleRings(std::nan(""), false).opacityA, 0);
}

TEST(Ripple, EachTriggerChangeRestartsTheEaseOut) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler, scheduler);
    // The last argument is the starting trigger value. Showing the widget with it does not count
    // as a change, so the ripple begins at rest.
    Ripple ripple(clock, Qt::white, 0);
    ripple.resize(100, 100);
    ripple.show();
    EXPECT_EQ(ripple.progress(), 1.0); // at rest until the trigger changes
    ripple.setTrigger(1);
    EXPECT_EQ(ripple.progress(), 0.0);
    scheduler.advance(0.3);
    EXPECT_GT(ripple.progress(), 0.5);
    ripple.setTrigger(2); // during a run: from 0 again
    EXPECT_EQ(ripple.progress(), 0.0);
    // 0.549 s is just short of the 0.55 s run and 0.551 s just past it. Had the restart kept the
    // first 0.3 s, the ripple would already be at rest at the first check.
    scheduler.advance(0.549);
    EXPECT_LT(ripple.progress(), 1.0);
    scheduler.advance(0.002);
    EXPECT_EQ(ripple.progress(), 1.0);
}

// Pictures: every style on a 2×3 and a 3×3 grid, with actions and with reliability, one zone selected, one
// hovered and a ripple half-way.
TEST_F(MapFixture, MapGrabs) {
    QWidget sheet;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(36, 36, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    // The maps start without a parent and are handed to the sheet before it is shown, which then
    // deletes them. The sheet is local to the test, so they are gone before the fixture's clock
    // and icons.
    std::vector<DisplayMap*> maps;
    // The values cover each colour band and both exact limits. Zone 5 has no entry, and neither
    // have 7 and 8 of the larger grid, so gray appears as well.
    const std::map<int, double> reliability = {{0, 0.97}, {1, 0.835}, {2, 0.6}, {3, 0.9}, {4, 0.75}, {6, 0.004}};
    for (const Grid& grid : {Grid{2, 3}, Grid{3, 3}})
        for (bool withReliability : {false, true})
            for (MapStyle style : {MapStyle::compact, MapStyle::regular, MapStyle::large}) {
                auto* m = new DisplayMap(clock, grid, demoAction, style);
                m->setAspectSource([] { return 1.54; });
                m->setReduceMotion([] { return false; });
                m->setAppIcons(icons);
                const int width = style == MapStyle::compact ? 170 : style == MapStyle::regular ? 300 : 520;
                // The cast cuts the fraction off: widths of 170, 300 and 520 give heights of 110,
                // 194 and 337.
                m->setFixedSize(width, int(width / 1.54));
                if (withReliability)
                    m->setReliability(reliability);
                // Selection is on zone 4 or 1, the pointer on 0 and the ripple on 2, so no cell
                // shows two of these states at once. In the 3 by 3 grid the selected zone is the
                // one without an action.
                m->setSelected(grid.cols == 3 && grid.rows == 3 ? 4 : 1);
                maps.push_back(m);
                const QString name = QString("map-%1x%2-%3%4")
                                         .arg(grid.rows)
                                         .arg(grid.cols)
                                         .arg(style == MapStyle::compact   ? "compact"
                                              : style == MapStyle::regular ? "regular"
                                                                           : "large")
                                         .arg(withReliability ? "-reliability" : "");
                // The object name carries the picture's name to the loop that saves it, for
                // example map-2x3-compact-reliability.
                m->setObjectName(name);
            }
    for (DisplayMap* m : maps)
        m->setParent(&sheet);
    sheet.show();
    for (DisplayMap* m : maps) {
        // The map has to be visible before it gets its mark, since an id set earlier would be
        // taken as seen and no ripple would play.
        m->show();
        m->pointerEntered(0);
        m->setRipple(DisplayMap::RippleMark{2, 1});
    }
    // One step moves the ripples of all the maps, because they share the clock. 0.18 s is only a
    // third of 0.55 s, but an ease-out runs ahead of time, so the rings are well on their way.
    scheduler.advance(0.18);
    for (DisplayMap* m : maps) {
        QImage image = m->grab().toImage();
        test::saveImage(image, m->objectName());
        EXPECT_FALSE(image.isNull());
    }
}

} // namespace
} // namespace pelmix
