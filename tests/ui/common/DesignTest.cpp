// The shared constants, curves, screens and glass.
#include "ui/common/Design.h"
#include "ui/common/Curves.h"
#include "ui/common/Glass.h"
#include "ui/common/Screens.h"

#include "tests/ui/Grabs.h"

#include <QLabel>
#include <QVBoxLayout>

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <gtest/gtest.h>

#include <algorithm>

namespace pelmix {
namespace {

// Spacing steps, springs and the ripple time must match exactly. Colour channels get a tolerance
// of 1e-3 because QColor keeps each channel as a 16-bit integer, so 0.075 does not read back as
// quite the same number. Full alpha does survive exactly and is compared with EXPECT_EQ.
TEST(Design, ConstantsHoldTheSharedScale) {
    EXPECT_EQ(design::space::xs, 4);
    EXPECT_EQ(design::space::s, 8);
    EXPECT_EQ(design::space::m, 12);
    EXPECT_EQ(design::space::l, 20);
    EXPECT_EQ(design::space::xl, 32);
    EXPECT_NEAR(design::screen().redF(), 0.075, 1e-3);
    EXPECT_NEAR(design::screen().greenF(), 0.078, 1e-3);
    EXPECT_NEAR(design::screen().blueF(), 0.09, 1e-3);
    EXPECT_EQ(design::screen().alphaF(), 1.0);
    // rgb() reports its colour with full alpha, so this compares only red, green and blue. The
    // hairline's real alpha is checked by itself on the next line.
    EXPECT_EQ(design::hairline().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(design::hairline().alphaF(), 0.12, 1e-3);
    EXPECT_EQ(design::Motion::feedback, (Spring{0.12, 0.85}));
    EXPECT_EQ(design::Motion::state, (Spring{0.25, 1.0}));
    EXPECT_EQ(design::Motion::overlayIn, (Spring{0.3, 1.0}));
    EXPECT_EQ(design::Motion::ripple, 0.55);
}

// Samples the curve every half millisecond, up to its own duration, and keeps the largest
// progress. The peak starts at 0, so a curve that stayed below zero would report 0, and anything
// after curveDuration() goes unseen.
double peakOf(const Curve& curve) {
    double peak = 0;
    for (double t = 0; t <= curveDuration(curve); t += 0.0005)
        peak = std::max(peak, curveProgress(curve, t));
    return peak;
}

TEST(Design, SpringsOvershootOnlyBelowCriticalDampingAndSettle) {
    // The feedback spring overshoots a little; the critically damped ones never pass their target.
    EXPECT_GT(peakOf(design::Motion::feedback), 1.001);
    // With damping 0.85 a standard spring passes its target by exp(-π·0.85/√(1-0.85²)), about
    // 0.006. A peak near 1.006 sits between the two bounds, which catch both a lost overshoot and
    // a visible bounce.
    EXPECT_LT(peakOf(design::Motion::feedback), 1.05);
    EXPECT_LE(peakOf(design::Motion::state), 1.0);
    EXPECT_LE(peakOf(design::Motion::overlayIn), 1.0);

    // One spring below critical damping (0.85), one at it (1.0) and one above it (1.6), since a
    // spring's motion has a different formula in each of the three ranges.
    for (const Curve& curve :
         {Curve(design::Motion::feedback), Curve(design::Motion::state), Curve(Spring{0.4, 1.6})}) {
        const double end = curveDuration(curve);
        EXPECT_GT(end, 0.05);
        EXPECT_LT(end, 2.0);
        EXPECT_EQ(curveProgress(curve, 0), 0);
        // Checks a whole second past the end, not just the end itself: a spring that swings could
        // be within 0.001 at one instant and leave that band again. The check at half time keeps
        // the duration from being far too long.
        for (double t = end; t < end + 1; t += 0.01)
            EXPECT_NEAR(curveProgress(curve, t), 1.0, 0.001);
        // Not yet settled a little earlier.
        EXPECT_GT(std::abs(1 - curveProgress(curve, end * 0.5)), 0.001);
    }
    // A longer response settles later.
    EXPECT_GT(curveDuration(Spring{0.5, 1.0}), curveDuration(design::Motion::state));
}

TEST(Design, EaseOutRunsAheadAndEndsOnTime) {
    const Curve out = Ease::out(design::Motion::ripple);
    EXPECT_EQ(curveDuration(out), 0.55);
    EXPECT_EQ(curveProgress(out, 0), 0);
    EXPECT_GT(curveProgress(out, 0.275), 0.6); // an ease-out has covered more than half at half time
    EXPECT_LT(curveProgress(out, 0.275), 0.9);
    EXPECT_EQ(curveProgress(out, 0.55), 1);
    // The second argument is elapsed time in seconds, not a fraction of the run: 0.5 s of a 2 s
    // linear curve is 0.25.
    EXPECT_NEAR(curveProgress(Ease::linear(2), 0.5), 0.25, 1e-6);
    double last = 0;
    // Progress may pause between samples but must not go backwards, because each value becomes the
    // lower bound for the next.
    for (double t = 0; t <= 0.55; t += 0.01) {
        EXPECT_GE(curveProgress(out, t), last);
        last = curveProgress(out, t);
    }
}

TEST(Design, DegenerateCurvesAreAtRestAtOnce) {
    // Zero or negative response, zero damping, and zero or negative length. Each must give a
    // duration of 0 and a progress of exactly 1; a NaN from dividing by zero would fail the
    // comparison, since NaN equals nothing.
    for (const Curve& curve : {Curve(Spring{0, 1}), Curve(Spring{-1, 0.5}), Curve(Spring{0.2, 0}), Curve(Ease::out(0)),
                               Curve(Ease::out(-3))}) {
        EXPECT_EQ(curveDuration(curve), 0);
        EXPECT_EQ(curveProgress(curve, 0.01), 1);
    }
}

TEST(Design, BuiltInScreenIsTheFirstEmbeddedPanelElseThePrimary) {
    // The names are in screen order, and both primary and expected are indexes into them. An empty
    // optional means there is no such screen.
    struct Case {
        std::vector<QString> names;
        std::optional<std::size_t> primary;
        std::optional<std::size_t> expected;
    };
    // A panel beats the primary screen, and the first of several panels wins: with DP-2, LVDS1 and
    // DSI-1 the answer is 1 although 0 is primary. A primary index past the end, such as 4 for one
    // name, gives no screen rather than being passed on.
    const std::vector<Case> cases = {
        {{"HDMI-1", "eDP-1"}, 0, 1}, // an external display arranged first, whichever is primary
        {{"HDMI-1", "eDP-1"}, 1, 1},
        {{"DP-2", "LVDS1", "DSI-1"}, 0, 1},
        {{"DSI-1"}, std::nullopt, 0},
        {{"HDMI-1", "DP-1"}, 1, 1}, // a desktop: the primary screen
        {{"screen"}, 0, 0},
        {{"HDMI-1"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt}, // no screen at all
        {{"HDMI-1"}, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the case without screens needs its own
        // label.
        SCOPED_TRACE(c.names.empty() ? QString("none").toStdString() : c.names.front().toStdString());
        EXPECT_EQ(builtInIndex(c.names, c.primary), c.expected);
    }
    // Having eDP somewhere in the name is not enough to count as a panel.
    EXPECT_FALSE(isBuiltInOutput("HDMI-eDP"));
}

TEST(Design, AspectIsWidthOverHeightWithAFallback) {
    EXPECT_EQ(aspectOf(std::nullopt), 1.54);
    EXPECT_DOUBLE_EQ(aspectOf(QSizeF(1728, 1117)), 1728.0 / 1117.0);
    EXPECT_EQ(aspectOf(QSizeF(300, 1)), 300);
    // A height of 0 gives the same 300 as a height of 1, so the ratio stays finite.
    EXPECT_EQ(aspectOf(QSizeF(300, 0)), 300);
    // The offscreen platform has a screen; it is the primary one and counts when no panel is built in.
    EXPECT_NE(builtInScreen(), nullptr);
    // The size depends on the platform the test runs on, so only the sign can be checked.
    EXPECT_GT(builtInAspect(), 0);
}

TEST(Design, ContinuousCornersStayInsideTheRectangle) {
    const QRectF rect(10, 20, 200, 80);
    const QPainterPath path = continuousRoundedRect(rect, 18);
    EXPECT_NEAR(path.boundingRect().left(), rect.left(), 1e-6);
    EXPECT_NEAR(path.boundingRect().right(), rect.right(), 1e-6);
    EXPECT_NEAR(path.boundingRect().top(), rect.top(), 1e-6);
    EXPECT_NEAR(path.boundingRect().bottom(), rect.bottom(), 1e-6);
    EXPECT_TRUE(path.contains(rect.center()));
    EXPECT_TRUE(path.contains(QPointF(rect.left() + 1, rect.center().y()))); // the straight sides are kept
    EXPECT_FALSE(path.contains(rect.topLeft() + QPointF(2, 2)));             // the corners are cut
    EXPECT_FALSE(path.contains(rect.bottomRight() - QPointF(2, 2)));
    // A radius too large for the rectangle is limited rather than folding the outline over itself.
    const QPainterPath big = continuousRoundedRect(QRectF(0, 0, 40, 20), 100);
    EXPECT_TRUE(big.contains(QPointF(20, 10)));
    EXPECT_NEAR(big.boundingRect().width(), 40, 1e-6);
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 5).isEmpty());

    // The ends reach full width only at mid-height. With a round end of radius 20 about (20, 20),
    // the point (3, 20) is 17 away and inside, while (3, 3) is about 24 away and outside.
    const QPainterPath pill = capsule(QRectF(0, 0, 120, 40));
    EXPECT_TRUE(pill.contains(QPointF(60, 20)));
    EXPECT_TRUE(pill.contains(QPointF(3, 20)));
    EXPECT_FALSE(pill.contains(QPointF(3, 3)));
}

// Paints a capsule of glass on an empty image and returns it for its alpha to be read. The format
// needs an alpha channel, and the fill must come first because a new QImage holds uninitialised
// memory.
QImage glassImage(bool opaque) {
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintFloatingGlass(painter, capsule(QRectF(0, 0, 100, 40)), true, opaque);
    return image;
}

TEST(Design, GlassIsTranslucentWithACompositorAndOpaqueWithout) {
    const QImage translucent = glassImage(false);
    const QImage opaque = glassImage(true);
    EXPECT_GT(qAlpha(translucent.pixel(50, 30)), 100);
    EXPECT_LT(qAlpha(translucent.pixel(50, 30)), 255);
    EXPECT_EQ(qAlpha(opaque.pixel(50, 30)), 255);
    // Outside the capsule nothing is drawn, opaque or not.
    EXPECT_EQ(qAlpha(opaque.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(translucent.pixel(1, 1)), 0);
}

TEST(Design, GlassGrab) {
    // A card and a capsule on the dark backdrop, translucent and opaque.
    QWidget backdrop;
    QPalette palette;
    palette.setColor(QPalette::Window, design::screen());
    palette.setColor(QPalette::WindowText, Qt::white);
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    // The layout belongs to the backdrop, and adding a card or capsule makes it the backdrop's
    // child. The backdrop is on the stack, so these are freed when the test ends.
    auto* column = new QVBoxLayout(&backdrop);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    for (bool opaque : {false, true}) {
        auto* text = new QLabel(opaque ? "Opaque card, radius 18" : "Glass card, radius 18");
        text->setContentsMargins(20, 16, 20, 16);
        FloatingGlass* card = floatingGlass(text, 18);
        card->setOpaque(opaque);
        column->addWidget(card);
        auto* pill = new QLabel(opaque ? "Opaque capsule" : "Glass capsule");
        pill->setContentsMargins(18, 11, 18, 11);
        FloatingGlass* glass = floatingGlassCapsule(pill);
        glass->setOpaque(opaque);
        // Without an alignment the column would stretch the capsule to its full width.
        column->addWidget(glass, 0, Qt::AlignHCenter);
    }
    const QImage image = test::saveGrab(backdrop, "glass", QSize(360, 300));
    EXPECT_EQ(image.width(), 360);
}

} // namespace
} // namespace pelmix
