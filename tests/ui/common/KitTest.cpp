// The kit every window draws with: percentages, symbols, text styles, colours, the animation clock and the
// accessibility of painted parts.
#include "engine/records/Profile.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/AppIcons.h"
#include "ui/common/Colors.h"
#include "ui/common/Percent.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include "tests/ui/Grabs.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace pelmix {
namespace {

// A half goes away from zero on either side: 0.125 is 12.5 and reads 13%, -0.005 is -0.5 and reads
// -1%. 0.835 and 0.995 have no exact binary form, yet must still round up as the halves they are
// written as. A missing, NaN or infinite fraction reads as a dash instead of a number.
TEST(Kit, PercentagesRoundHalvesAwayFromZero) {
    struct Case {
        std::optional<double> fraction;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.625, "63%"},
        {0.835, "84%"},
        {0.004, "0%"},
        {0.9, "90%"},
        {1.0, "100%"},
        {0.0, "0%"},
        {0.125, "13%"},
        {0.995, "100%"},
        {-0.005, "-1%"},
        {std::nullopt, "\u2013"},
        {std::numeric_limits<double>::quiet_NaN(), "\u2013"},
        {std::numeric_limits<double>::infinity(), "\u2013"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentText(c.fraction), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(percent(0.625), 63);
    // 1e300 is finite, so a check for infinity alone would let it through. Its percentage does not
    // fit an int, and converting it would be undefined behaviour, so the answer has to be empty.
    EXPECT_EQ(percent(1e300), std::nullopt);
}

TEST(Kit, EverySymbolOfTheTableIsCompiledIn) {
    for (const auto& [name, file] : symbolTable()) {
        SCOPED_TRACE(std::string(name));
        QSvgRenderer renderer(symbolSvg(name, Qt::red));
        EXPECT_TRUE(renderer.isValid());
        // The colour is written into the SVG text itself: red has to appear as #ff0000, and no
        // currentColor placeholder may be left over.
        EXPECT_TRUE(symbolSvg(name, Qt::red).contains("#ff0000"));
        EXPECT_FALSE(symbolSvg(name, Qt::red).contains("currentColor"));
    }
    // Every action kind's symbol has a row.
    for (ActionKind kind : allActionKinds())
        EXPECT_TRUE(symbolFile(symbol(kind))) << symbol(kind);
    // The table maps a symbol's dotted name to a file name, here one with a dash and no extension.
    EXPECT_EQ(symbolFile("eye.slash"), QString("eye-slash"));
}

// The profile editor shows the 20 profile symbols side by side: each must be told from every other at a glance.
// Two symbols look alike when most of what either draws is drawn by both (the share of inked pixels they have in
// common, of those either inks, rendered at the editor's size).
TEST(Kit, NoTwoProfileSymbolsLookAlike) {
    constexpr int side = 28;
    // Gives one flag per pixel, row after row, so pixel (x, y) is at y * side + x. Only pixels
    // more than about half opaque count as ink, which keeps faint antialiased edges out of the
    // comparison.
    auto inked = [](std::string_view name) {
        const QImage image = symbolPixmap(name, Qt::black, side).toImage();
        std::vector<bool> mask(side * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                mask[std::size_t(y * side + x)] = qAlpha(image.pixel(x, y)) > 127;
        return mask;
    };
    std::vector<std::vector<bool>> masks;
    for (std::string_view name : Profile::symbols())
        masks.push_back(inked(name));
    // Each symbol gets a cell of 36 pixels, its 28 plus a margin of 4 on every side. The sheet is
    // for looking at; the comparison uses the masks alone.
    QImage sheet(int(masks.size()) * (side + 8), side + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        painter.drawPixmap(int(i) * (side + 8) + 4, 4, symbolPixmap(Profile::symbols()[i], Qt::black, side));
        // Starting at i + 1 compares each pair once and no symbol with itself; 20 symbols make 190
        // pairs.
        for (std::size_t j = i + 1; j < masks.size(); ++j) {
            int both = 0, either = 0;
            for (std::size_t k = 0; k < masks[i].size(); ++k) {
                both += masks[i][k] && masks[j][k];
                either += masks[i][k] || masks[j][k];
            }
            // With 100 pixels in common out of 250 inked by either, the share is 0.4 and the pair
            // passes. The cast keeps the division from being cut to 0. Two blank symbols would
            // give 0/0, a NaN, which also fails the comparison.
            EXPECT_LT(double(both) / either, 0.5) << Profile::symbols()[i] << " and " << Profile::symbols()[j];
        }
    }
    painter.end();
    test::saveImage(sheet, "profile-symbols");
}

TEST(Kit, AnUnknownSymbolDrawsTheFallbackAndIsLoggedOnce) {
    // The capture has to be in place before the unknown name is first asked for, or the single
    // message would be missed.
    test::ScopedLogCapture sink;
    EXPECT_EQ(symbolSvg("no.such.symbol", Qt::white), symbolSvg(kFallbackSymbol, Qt::white));
    symbolSvg("no.such.symbol", Qt::white);
    int mentions = 0;
    for (const std::string& message : sink->messages("app"))
        mentions += message.find("no.such.symbol") != std::string::npos;
    EXPECT_EQ(mentions, 1);

    // The drawn symbol takes the colour it was given.
    const QPixmap pixmap = symbolPixmap("checkmark", QColor(0, 200, 0), 32);
    const QImage image = pixmap.toImage();
    bool green = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            green = green || (qAlpha(image.pixel(x, y)) == 255 && qGreen(image.pixel(x, y)) == 200);
    EXPECT_TRUE(green);
}

TEST(Kit, ASymbolIsRenderedOncePerSizeAndColourAndDrawsAsItsSvg) {
    const QPixmap picture = symbolPicture("scope", Qt::white, {17, 17});
    // Equal cache keys mean both pixmaps share the same data, so the second call returned the
    // stored picture instead of rendering a new one. A change of colour or size has to give
    // another picture.
    EXPECT_EQ(symbolPicture("scope", Qt::white, {17, 17}).cacheKey(), picture.cacheKey());
    EXPECT_NE(symbolPicture("scope", QColor(0, 200, 0), {17, 17}).cacheKey(), picture.cacheKey());
    EXPECT_NE(symbolPicture("scope", Qt::white, {24, 24}).cacheKey(), picture.cacheKey());
    EXPECT_TRUE(symbolPicture("scope", Qt::white, {0, 0}).isNull());

    // Painted from its picture, a symbol in a whole-pixel box is the SVG rendered there directly.
    auto canvas = [] {
        QImage image(48, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    const QColor green(0, 200, 0);
    QImage painted = canvas(), direct = canvas();
    {
        // The inner scope ends the painter before the image's pixels are read below.
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, QRectF(4, 4, 40, 32), "hand.tap.fill", green);
    }
    {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(symbolSvg("hand.tap.fill", green));
        QSizeF fitted = renderer.defaultSize();
        // The symbol is scaled to fit the 40 × 32 box with its proportions kept, then centred on
        // the box's middle, (4 + 20, 4 + 16) = (24, 20). A square symbol would become 32 × 32 with
        // its corner at (8, 4).
        fitted.scale(QSizeF(40, 32), Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF(24 - fitted.width() / 2, 20 - fitted.height() / 2), fitted));
    }
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            differing += std::abs(qAlpha(painted.pixel(x, y)) - qAlpha(direct.pixel(x, y))) > 8;
    // Alpha may be off by up to 8 of 255 without counting, and one pixel in a hundred may differ
    // by more: 19 of the 1920 here.
    EXPECT_LE(differing, painted.width() * painted.height() / 100);
}

TEST(Kit, TextStylesStepFromTheBodyFont) {
    QFont base = QApplication::font();
    // A fixed body size makes the expected sizes below independent of the desktop's own font.
    base.setPixelSize(13);
    EXPECT_EQ(QFontInfo(styledFont(TextStyle::body, QFont::Normal, base)).pixelSize(), 13);
    EXPECT_EQ(styledFont(TextStyle::title2, QFont::Normal, base).pixelSize(), 17);
    EXPECT_EQ(styledFont(TextStyle::title3, QFont::Normal, base).pixelSize(), 15);
    EXPECT_EQ(styledFont(TextStyle::callout, QFont::Normal, base).pixelSize(), 12);
    EXPECT_EQ(styledFont(TextStyle::caption, QFont::Normal, base).pixelSize(), 10);
    EXPECT_EQ(styledFont(TextStyle::headline, QFont::Normal, base).pixelSize(), 13);
    // A headline keeps the body size and stands out by weight, so it is bold even when Normal is
    // asked for.
    EXPECT_GE(styledFont(TextStyle::headline, QFont::Normal, base).weight(), QFont::Bold);
    EXPECT_EQ(styledFont(TextStyle::title3, QFont::DemiBold, base).weight(), QFont::DemiBold);
    EXPECT_EQ(sizedFont(9).pixelSize(), 9);
}

TEST(Kit, TintsAndPaletteRoles) {
    // Each tinted kind has its own hue family; "none" is the faint label colour.
    EXPECT_EQ(tintColor(tint(ActionKind::desktopLeft), true), namedColor(NamedColor::blue, true));
    EXPECT_EQ(tintColor(tint(ActionKind::volumeUp), true), namedColor(NamedColor::orange, true));
    EXPECT_LT(tintColor(tint(ActionKind::none), true).alphaF(), 0.5);
    EXPECT_NE(namedColor(NamedColor::red, true), namedColor(NamedColor::red, false));
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    EXPECT_NEAR(secondaryColor(palette).alphaF(), 0.55, 0.01);
    // Opacity multiplies the alpha a colour already has: half of 128 is 64. A NaN opacity gives a
    // fully transparent colour.
    EXPECT_EQ(withOpacity(QColor(255, 0, 0, 128), 0.5).alpha(), 64);
    EXPECT_EQ(withOpacity(Qt::red, std::nan("")).alpha(), 0);
}

TEST(Kit, OneClockStepsEveryAnimation) {
    test::ManualScheduler scheduler;
    // The one scheduler fills both of the clock's parameters, so time and frames move only when
    // the test advances it.
    AnimationClock clock(scheduler, scheduler);
    AnimatedValue a(clock, 0), b(clock, 10);
    int frames = 0;
    QObject::connect(&clock, &AnimationClock::frame, [&] { ++frames; });
    a.animate(1, Ease::linear(0.5));
    b.animate(20, Ease::linear(1.0));
    EXPECT_TRUE(clock.isTicking());
    // After a quarter second a is half way through its 0.5 s, at 0.5, and b a quarter through its
    // 1 s, at 10 + 10 × 0.25 = 12.5.
    scheduler.advance(0.25);
    EXPECT_NEAR(a.value(), 0.5, 1e-6);
    EXPECT_NEAR(b.value(), 12.5, 1e-6);
    EXPECT_GE(frames, 14); // about 60 frames a second
    // Retargeting starts from where the value is now.
    a.animate(0, Ease::linear(0.5));
    // a set off from 0.5 towards 0, so half of its new 0.5 s leaves it at 0.25. Starting again
    // from its old target 1 would give 0.5.
    scheduler.advance(0.25);
    EXPECT_NEAR(a.value(), 0.25, 1e-6);
    // This runs past the end of both animations. The values must then equal their targets exactly,
    // hence no tolerance in the next checks.
    scheduler.advance(1.0);
    EXPECT_EQ(a.value(), 0);
    EXPECT_EQ(b.value(), 20);
    EXPECT_FALSE(clock.isTicking()); // no frames once everything rests
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    a.set(5);
    EXPECT_EQ(a.value(), 5);
}

TEST(Kit, ApplicationsAreLookedUpOnceUntilTheInstalledOnesChange) {
    int lookups = 0;
    // Counts the calls that get past the cache; only the id firefox is reported as installed.
    CachedAppIcons icons([&](const std::string& id) {
        ++lookups;
        return CachedAppIcons::Entry{id == "firefox", QIcon()};
    });
    EXPECT_TRUE(icons.installed("firefox"));
    icons.icon("firefox");
    EXPECT_TRUE(icons.installed("firefox"));
    EXPECT_FALSE(icons.installed("gone"));
    EXPECT_FALSE(icons.installed("gone"));
    // One lookup serves both installed and icon for firefox, and one serves both questions about
    // the absent application, so a negative answer is remembered too.
    EXPECT_EQ(lookups, 2);
    icons.forget();
    icons.installed("firefox");
    EXPECT_EQ(lookups, 3);
}

TEST(Kit, DesktopEntriesGiveTheApplicationAndItsIcon) {
    // GIO reads the data folders once per process: the entry is placed in one it already searches.
    const char* home = std::getenv("XDG_DATA_HOME");
    if (!home)
        GTEST_SKIP() << "needs XDG_DATA_HOME (the headless desktop sets it)";
    const std::filesystem::path applications = std::filesystem::path(home) / "applications";
    std::filesystem::create_directories(applications);
    test::TempDir dir;
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(Qt::red);
    const std::string iconPath = (dir.path() / "tool.png").string();
    ASSERT_TRUE(square.save(QString::fromStdString(iconPath)));
    test::writeText(applications / "org.pelmix.TestTool.desktop",
                    "[Desktop Entry]\nType=Application\nName=Test Tool\nExec=true\nIcon=" + iconPath + "\n");
    const auto found = lookUpDesktopApp("org.pelmix.TestTool");
    // The entry is removed as soon as it has been looked up, so it does not stay behind in the
    // shared data folder.
    std::filesystem::remove(applications / "org.pelmix.TestTool.desktop");
    EXPECT_TRUE(found.installed);
    EXPECT_FALSE(found.icon.isNull());
    EXPECT_FALSE(lookUpDesktopApp("org.pelmix.NotInstalled").installed);
    EXPECT_FALSE(lookUpDesktopApp("../applications/org.pelmix.TestTool").installed);
    EXPECT_FALSE(lookUpDesktopApp("").installed);
    // A FIFO in an entry's place is no entry, and is never opened.
    ASSERT_EQ(::mkfifo((applications / "org.pelmix.Blocked.desktop").c_str(), 0600), 0);
    EXPECT_FALSE(lookUpDesktopApp("org.pelmix.Blocked").installed);
    std::filesystem::remove(applications / "org.pelmix.Blocked.desktop");
}

TEST(Kit, ActionSymbolsGrab) {
    // Every kind's symbol in its tint, side by side on the dark backdrop, to judge how they read.
    const auto& kinds = allActionKinds();
    // Each symbol takes 44 pixels, 32 for itself and 12 of gap, after a left margin of 8.
    QImage image(int(kinds.size()) * 44 + 8, 52, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(19, 20, 23));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        paintSymbol(painter, QRectF(8 + 44.0 * double(i), 10, 32, 32), symbol(kinds[i]),
                    tintColor(tint(kinds[i]), true));
    painter.end();
    test::saveImage(image, "action-symbols");
    // Nothing is compared here; the saved picture is meant for the eye.
    SUCCEED();
}

// A widget painting a row of named parts, 20 points wide each.
class PartStrip : public QWidget {
public:
    std::vector<QString> names;
};

class PartStripAccessible final : public PaintedPartsAccessible {
public:
    explicit PartStripAccessible(PartStrip* strip)
        : PaintedPartsAccessible(strip, QAccessible::Grouping, QAccessible::StaticText), strip_(strip) {}
    int partCount() const override { return int(strip_->names.size()); }
    // Builds the part afresh from the strip's current names on each call, so a change of names
    // shows without any notice. Index 1 gives the second name at x 20 to 40. An index out of range
    // gives nothing, and that is how an element whose position has gone becomes invalid.
    std::optional<PaintedPart> part(int index) const override {
        if (index < 0 || index >= partCount())
            return std::nullopt;
        PaintedPart part{.name = strip_->names[std::size_t(index)], .rect = QRectF(20 * index, 0, 20, 20)};
        part.state.readOnly = true;
        return part;
    }

private:
    // Not owned. It keeps the strip's own type, which is needed to reach its names.
    PartStrip* strip_;
};

// Recognises the strip by dynamic_cast, since PartStrip has no Q_OBJECT and so no class name of
// its own in Qt's meta-object system. Returning null for other objects leaves them to the other
// factories.
QAccessibleInterface* partStripAccessible(const QString&, QObject* object) {
    if (auto* strip = dynamic_cast<PartStrip*>(object))
        return new PartStripAccessible(strip);
    return nullptr;
}

TEST(Kit, PaintedPartsAreOneElementPerPositionReadingItsPartWhenAsked) {
    installAccessibleFactory(partStripAccessible);
    // Installing the same factory a second time must not change what follows.
    installAccessibleFactory(partStripAccessible);
    PartStrip strip;
    strip.names = {"One", "Two", "Three"};
    strip.resize(60, 20);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 3);
    EXPECT_EQ(group->child(3), nullptr);
    EXPECT_EQ(group->child(-1), nullptr);
    QAccessibleInterface* two = group->child(1);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->text(QAccessible::Name), "Two");
    EXPECT_EQ(two->role(), QAccessible::StaticText);
    EXPECT_TRUE(two->state().readOnly);
    EXPECT_EQ(two->parent(), group);
    EXPECT_EQ(group->indexOfChild(two), 1);
    // Accessible rectangles are in screen coordinates, so the part's place in the widget is mapped
    // to global first; childAt takes screen coordinates as well.
    EXPECT_EQ(two->rect(), QRect(strip.mapToGlobal(QPoint(20, 0)), QSize(20, 20)));
    EXPECT_EQ(group->childAt(two->rect().center().x(), two->rect().center().y()), two);

    // Only the names change here, with no call to the accessible side. The element for position 1
    // stays alive and can still be asked, but it answers as invalid, nameless and without an area.
    strip.names = {"Uno"};
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_FALSE(two->isValid());
    EXPECT_TRUE(two->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(two->rect().isEmpty());
    EXPECT_EQ(group->indexOfChild(two), -1);
    EXPECT_EQ(group->child(0)->text(QAccessible::Name), "Uno");

    strip.names = {"Uno", "Dos"};
    // An element stands for a position, not for a name: when a second part exists again, the same
    // object comes back to life and reads the new name.
    EXPECT_EQ(group->child(1), two);
    EXPECT_TRUE(two->isValid());
    EXPECT_EQ(two->text(QAccessible::Name), "Dos");
}

} // namespace
} // namespace pelmix
