// The live motion trace and the tap waveform: where each line lands, on snapshots built to show one rule each.
#include "ui/common/MotionTrace.h"

#include "tests/ui/Grabs.h"
#include "fakes/ManualScheduler.h"
#include "ui/common/Colors.h"

#include <QAccessible>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

// `count` samples ending at time 100, `rate` per second, with the magnitudes `mag(k)`.
ScopeSnapshot snapshot(int count, double rate, double threshold, const std::function<double(int)>& mag) {
    ScopeSnapshot s;
    s.threshold = threshold;
    for (int k = 0; k < count; ++k) {
        s.t.push_back(100 - double(count - 1 - k) / rate);
        const double m = mag(k);
        s.gyro.push_back({m * 0.6, -m * 0.8, 0});
        s.mag.push_back(m);
    }
    return s;
}

// How high a y lies in the magnitude band, 0 at its bottom and 1 at its top.
double heightInBand(const TraceFrame& f, double y, double H) {
    return (H - 1 - y) / (H - 1 - f.bandTop);
}

TEST(MotionTrace, NothingIsDrawnBeforeTheFirstSample) {
    ScopeSnapshot none;
    none.threshold = 12;
    none.taps = {99.5};
    const TraceFrame f = traceFrame(none, 4, true, {400, 170});
    EXPECT_TRUE(f.empty);
    EXPECT_TRUE(f.magnitude.empty());
    EXPECT_TRUE(f.dots.empty());
    EXPECT_FALSE(f.separatorY);
    EXPECT_TRUE(f.axes[0].empty());
}

TEST(MotionTrace, TheScaleFollowsTheThresholdOrTheStrongestMotion) {
    const double H = 170;
    // Resting noise: every magnitude below 1.6/1.1 of the threshold, so the line sits at 62.5 % of the band.
    const TraceFrame rest = traceFrame(snapshot(100, 100, 10, [](int k) { return 1 + (k % 7); }), 4, false, {400, H});
    EXPECT_DOUBLE_EQ(rest.scale, 16);
    EXPECT_EQ(rest.bandTop, 2);
    EXPECT_NEAR(heightInBand(rest, rest.thresholdY, H), 0.625, 1e-9);
    // A motion far above the threshold: its peak at 1/1.1 of the band, the line pushed down.
    const TraceFrame strong =
        traceFrame(snapshot(100, 100, 10, [](int k) { return k == 50 ? 100.0 : 1.0; }), 4, false, {400, H});
    EXPECT_DOUBLE_EQ(strong.scale, 110);
    EXPECT_NEAR(heightInBand(strong, strong.magnitude[50].y(), H), 1 / 1.1, 1e-9);
    EXPECT_NEAR(heightInBand(strong, strong.thresholdY, H), 10.0 / 110, 1e-9);
    // A zero threshold and a still sensor: motion on the band's bottom, the line at its top.
    const TraceFrame still = traceFrame(snapshot(10, 100, 0, [](int) { return 0.0; }), 4, false, {400, H});
    EXPECT_EQ(still.scale, 0);
    EXPECT_EQ(still.magnitude.front().y(), H - 1);
    EXPECT_EQ(still.thresholdY, 2);
}

TEST(MotionTrace, TimeRunsToTheRightEdgeAndTapsSitOnTheLine) {
    // Five seconds shown, one second of samples: the trace fills the right fifth.
    ScopeSnapshot s = snapshot(101, 100, 10, [](int) { return 3.0; });
    s.taps = {99.5};
    const TraceFrame f = traceFrame(s, 5, false, {500, 100});
    EXPECT_NEAR(f.magnitude.front().x(), 400, 1e-9);
    EXPECT_NEAR(f.magnitude.back().x(), 500, 1e-9);
    ASSERT_EQ(f.dots.size(), 1u);
    EXPECT_NEAR(f.dots[0].x(), 450, 1e-9);
    EXPECT_EQ(f.dots[0].y(), f.thresholdY);
}

TEST(MotionTrace, AxesSitAboveTheMagnitudeBand) {
    const double H = 200;
    // A still sensor: the axis scale is 2 × 1.15.
    const TraceFrame still = traceFrame(snapshot(50, 100, 10, [](int) { return 0.5; }), 4, true, {400, H});
    EXPECT_DOUBLE_EQ(still.axisScale, 2.3);
    ASSERT_TRUE(still.separatorY);
    EXPECT_DOUBLE_EQ(*still.separatorY, 0.62 * H + 6);
    EXPECT_DOUBLE_EQ(still.bandTop, 0.62 * H + 10);
    EXPECT_EQ(still.axes[0].size(), 50u);
    // The largest axis value reaches 4 px below the top at the scale: here −0.8 × 20 is the largest.
    const TraceFrame moving =
        traceFrame(snapshot(50, 100, 10, [](int k) { return k == 10 ? 20.0 : 0.0; }), 4, true, {400, H});
    EXPECT_DOUBLE_EQ(moving.axisScale, 16 * 1.15);
    const double B = 0.28 * H;
    EXPECT_NEAR(moving.axes[1][10].y(), B + (B - 4) * 16 / (16 * 1.15), 1e-9);
    EXPECT_NEAR(moving.axes[2][10].y(), B, 1e-9);
}

TEST(MotionTrace, BadValuesAreLeftOutAndUnequalListsReadAsFarAsAllGo) {
    ScopeSnapshot s = snapshot(20, 100, 10, [](int) { return 2.0; });
    s.mag[3] = std::nan("");
    s.t[5] = INFINITY;
    s.gyro[7][0] = NAN;
    s.mag.resize(15);
    s.gyro.resize(12);
    s.taps = {NAN, 99.9};
    const TraceFrame f = traceFrame(s, 4, true, {400, 170});
    EXPECT_EQ(f.magnitude.size(), 13u);
    EXPECT_EQ(f.axes[0].size(), 10u);
    EXPECT_EQ(f.axes[1].size(), 11u);
    EXPECT_EQ(f.dots.size(), 1u);
    for (const QPointF& p : f.magnitude) {
        EXPECT_TRUE(std::isfinite(p.x()));
        EXPECT_TRUE(std::isfinite(p.y()));
    }
    s.threshold = NAN;
    EXPECT_TRUE(std::isfinite(traceFrame(s, 4, false, {400, 170}).thresholdY));
    EXPECT_TRUE(traceFrame(s, 0, false, {400, 170}).empty); // no time window to show
}

TEST(MotionTrace, FramesComeOnlyWhileOnScreen) {
    test::ManualScheduler scheduler;
    int snapshots = 0;
    MotionTrace trace(scheduler, [&](double seconds) {
        ++snapshots;
        EXPECT_EQ(seconds, 4);
        return ScopeSnapshot{};
    });
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    trace.resize(300, 170);
    trace.show();
    EXPECT_TRUE(trace.isRunning());
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    trace.grab();
    EXPECT_GE(snapshots, 1);
    trace.hide();
    EXPECT_FALSE(trace.isRunning());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(trace.accessibleName(), "Live motion from the sensor");
}

TEST(TapWaveform, IsHiddenFromAssistiveTechnologies) {
    TapWaveform waveform({{1, 2, 3}, {3, 2, 1}});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&waveform);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().invisible);
}

TEST(TapWaveform, RowsSpanTheWidthAroundTheCentreLine) {
    EXPECT_TRUE(waveformLines({}, {300, 56})[0].empty());
    EXPECT_TRUE(waveformLines({{1, 2, 3}}, {300, 56})[0].empty()); // a single row draws nothing
    // Small values keep the fixed scale 0.5 × 1.1.
    const auto small = waveformLines({{0.2, 0, -0.1}, {0.1, 0.3, 0}, {0, 0, 0}}, {300, 56});
    ASSERT_EQ(small[0].size(), 3u);
    EXPECT_DOUBLE_EQ(small[0][0].x(), 0);
    EXPECT_DOUBLE_EQ(small[0][1].x(), 150);
    EXPECT_DOUBLE_EQ(small[0][2].x(), 300);
    EXPECT_DOUBLE_EQ(small[0][0].y(), 28 - 26 * 0.2 / 0.55);
    EXPECT_DOUBLE_EQ(small[2][2].y(), 28);
    // The largest value reaches 1/1.1 of the half height.
    const auto big = waveformLines({{10, 0, 0}, {0, -40, 0}}, {100, 56});
    EXPECT_DOUBLE_EQ(big[1][1].y(), 28 + 26 / 1.1);
    // Short rows count missing values as 0; values that are not finite are left out.
    const auto ragged = waveformLines({{1}, {}, {2, NAN, 3, 9}}, {100, 56});
    EXPECT_EQ(ragged[0].size(), 3u);
    EXPECT_EQ(ragged[1].size(), 2u);
    EXPECT_DOUBLE_EQ(ragged[2][2].y(), 28 - 26 * 3 / 3.3);
}

TEST(MotionTrace, EachPixelColumnTakesTheSpanTheLineCoversInIt) {
    using Span = std::optional<ColumnSpan>;
    struct Case {
        const char* name;
        std::vector<QPointF> points;
        std::vector<Span> expected; // columns 0 … 3
    };
    const std::vector<Case> cases = {
        {"a slope across three columns",
         {{0.5, 10}, {2.5, 14}},
         {ColumnSpan{10, 11}, ColumnSpan{11, 13}, ColumnSpan{13, 14}, std::nullopt}},
        {"the same line drawn backwards",
         {{2.5, 14}, {0.5, 10}},
         {ColumnSpan{10, 11}, ColumnSpan{11, 13}, ColumnSpan{13, 14}, std::nullopt}},
        {"many points in one column: their lowest and highest",
         {{0.1, 5}, {0.3, 1}, {0.6, 8}, {0.9, 4}},
         {ColumnSpan{1, 8}, std::nullopt, std::nullopt, std::nullopt}},
        {"a later segment reaching higher",
         {{0.1, 5}, {0.5, 6}, {0.9, 2}},
         {ColumnSpan{2, 6}, std::nullopt, std::nullopt, std::nullopt}},
        {"a vertical segment", {{1.5, 5}, {1.5, 9}}, {std::nullopt, ColumnSpan{5, 9}, std::nullopt, std::nullopt}},
        {"the newest sample on the right edge",
         {{3.5, 2}, {4, 4}},
         {std::nullopt, std::nullopt, std::nullopt, ColumnSpan{2, 4}}},
        {"a line from left of the view, ending on a column's left edge",
         {{-2, 0}, {1, 3}},
         {ColumnSpan{2, 3}, ColumnSpan{3, 3}, std::nullopt, std::nullopt}},
        {"a single point draws nothing", {{1.5, 5}}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(columnSpans(c.points, 4), c.expected);
    }
    EXPECT_TRUE(columnSpans({{0, 0}, {1, 1}}, 0).empty());
}

// Four seconds of resting noise in `count` samples with one tap half a second from the end.
ScopeSnapshot tapSnapshot(int count) {
    ScopeSnapshot s;
    s.threshold = 12;
    for (int k = 0; k < count; ++k) {
        const double t = 96 + 4.0 * k / count;
        const double burst = std::exp(-std::pow((t - 99.5) / 0.02, 2)) * 38;
        const Vec3 g = {1.5 * std::sin(k * 0.9) + burst * 0.7, 1.2 * std::cos(k * 1.7) - burst * 0.5,
                        0.8 * std::sin(k * 2.3) + burst * 0.3};
        s.t.push_back(t);
        s.gyro.push_back(g);
        s.mag.push_back(magnitude(g));
    }
    s.taps = {99.5};
    return s;
}

// The trace as stroked antialiased polylines through every sample, drawn over `background`.
QImage polylineTrace(const ScopeSnapshot& s, QSize size, const QPalette& palette, QColor background) {
    const TraceFrame frame = traceFrame(s, 4, true, QSizeF(size));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(palette);
    const QColor axes[] = {namedColor(NamedColor::red, dark), namedColor(NamedColor::green, dark),
                           namedColor(NamedColor::blue, dark)};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        painter.setPen(QPen(withOpacity(axes[axis], 0.75), 1));
        painter.drawPolyline(frame.axes[axis].data(), int(frame.axes[axis].size()));
    }
    painter.setPen(QPen(withOpacity(secondaryColor(palette), 0.25), 0.5));
    painter.drawLine(QPointF(0, *frame.separatorY), QPointF(size.width(), *frame.separatorY));
    painter.setPen(QPen(withOpacity(primaryColor(palette), 0.7), 1.1));
    painter.drawPolyline(frame.magnitude.data(), int(frame.magnitude.size()));
    QPen dashed(withOpacity(accentColor(palette), 0.9), 1);
    dashed.setDashPattern({3, 3});
    painter.setPen(dashed);
    painter.drawLine(QPointF(0, frame.thresholdY), QPointF(size.width(), frame.thresholdY));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(palette));
    for (const QPointF& dot : frame.dots)
        painter.drawEllipse(dot, 2.5, 2.5);
    return image;
}

// The rows of column `x` that differ clearly from the background: the first and the last, or none.
std::optional<std::pair<int, int>> inkedRows(const QImage& image, int x, QRgb background) {
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        const int difference = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                               std::abs(qBlue(p) - qBlue(background));
        if (difference > 60)
            rows = rows ? std::pair(rows->first, y) : std::pair(y, y);
    }
    return rows;
}

TEST(MotionTrace, ColumnBarsLookLikeTheStrokedLines) {
    test::ManualScheduler scheduler;
    const ScopeSnapshot s = tapSnapshot(2000); // 500 samples a second over 4 s, as many as the detector keeps
    const QSize size(480, 170);
    const QColor background(36, 36, 40);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    MotionTrace trace(
        scheduler, [&](double) { return s; }, 4, true);
    trace.setPalette(palette);
    trace.setAutoFillBackground(true);
    const QImage bars = test::saveGrab(trace, "trace-columns", size).convertToFormat(QImage::Format_RGB32);
    const QImage lines = polylineTrace(s, size, palette, background);
    test::saveImage(lines, "trace-polylines");
    ASSERT_EQ(bars.size(), lines.size());

    // Column by column the ink starts and ends on the same rows, give or take one.
    int columns = 0, alike = 0;
    for (int x = 0; x < size.width(); ++x) {
        const auto a = inkedRows(bars, x, background.rgb()), b = inkedRows(lines, x, background.rgb());
        if (!a && !b)
            continue;
        ++columns;
        alike += a && b && std::abs(a->first - b->first) <= 1 && std::abs(a->second - b->second) <= 1;
    }
    EXPECT_GT(columns, size.width() * 9 / 10);
    EXPECT_GE(alike, columns * 98 / 100);
    // And the ink is about as much: each picture's summed difference from the background within 15 %.
    auto ink = [&](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum += std::abs(qRed(p) - background.red()) + std::abs(qGreen(p) - background.green()) +
                       std::abs(qBlue(p) - background.blue());
            }
        return sum;
    };
    EXPECT_NEAR(ink(bars) / ink(lines), 1.0, 0.15);
}

// A sensor stream at 400 samples a second and what a detector's scope would give of it: the window `seconds` back
// from the newest of the first `count` samples.
struct Stream {
    std::vector<double> t;
    std::vector<Vec3> gyro;
    double threshold = 12;
    std::vector<double> taps;

    void add(int count, double from, double rate) {
        for (int k = 0; k < count; ++k) {
            const double at = from + k / rate;
            const double burst = std::exp(-std::pow(std::fmod(at, 1.7) - 0.9, 2) / 0.0004) * 30;
            t.push_back(at);
            gyro.push_back({1.3 * std::sin(k * 0.7) + burst, 0.9 * std::cos(k * 1.3) - burst / 2,
                            0.5 * std::sin(k * 2.1)});
        }
    }
    ScopeSnapshot window(std::size_t count, double seconds) const {
        ScopeSnapshot s;
        s.threshold = threshold;
        if (count == 0)
            return s;
        const double from = t[count - 1] - seconds;
        for (std::size_t k = 0; k < count; ++k)
            if (t[k] >= from) {
                s.t.push_back(t[k]);
                s.gyro.push_back(gyro[k]);
                s.mag.push_back(magnitude(gyro[k]));
            }
        for (double tap : taps)
            if (tap >= from && tap <= t[count - 1])
                s.taps.push_back(tap);
        return s;
    }
};

TEST(MotionTrace, FramesDrawnFromTheNewSamplesEqualTheWholeTrace) {
    test::ManualScheduler scheduler;
    Stream stream;
    stream.add(3000, 500.0137, 400);
    stream.add(2800, 508.5, 400); // the sensor stopped for a second
    for (std::size_t k = 700; k < 3600; k += 211)
        stream.gyro[k][1] = NAN; // a bad value leaves one axis and the magnitude out
    stream.taps = {500.9, 502.6, 504.3, 506.0, 509.3};
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(36, 36, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    // Steps in samples between frames: a frame's worth, none, a few, more than the window, and a changed threshold
    // (a new scale) half way; at the end the second without samples leaves the window on the left.
    const std::vector<int> steps = {1,  13, 13, 0,  14, 3,  13, 27,   13,  2100, 13, 13, 1,  40, 13, 13, 160,
                                    13, 13, 400, 13, 13, 13, 50, 13, 1000, 950, 13,   13, 13, 13, 13, 13, 13};
    for (const bool axes : {true, false}) {
        SCOPED_TRACE(axes ? "with axes" : "without axes");
        Stream s = stream;
        std::size_t count = 0;
        MotionTrace live(
            scheduler, [&](double seconds) { return s.window(count, seconds); }, 5, axes);
        live.setPalette(palette);
        live.resize(480, 170);
        int frame = 0;
        for (const int step : steps) {
            count = std::min(count + std::size_t(step), s.t.size());
            if (++frame == 12)
                s.threshold = 9;
            SCOPED_TRACE(frame);
            const QImage drawn = live.grab().toImage();
            MotionTrace whole(
                scheduler, [&](double seconds) { return s.window(count, seconds); }, 5, axes);
            whole.setPalette(palette);
            whole.resize(480, 170);
            const QImage expected = whole.grab().toImage();
            ASSERT_EQ(drawn.size(), expected.size());
            std::vector<int> columns; // the columns that differ
            for (int x = 0; x < drawn.width(); ++x)
                for (int y = 0; y < drawn.height(); ++y)
                    if (drawn.pixel(x, y) != expected.pixel(x, y)) {
                        columns.push_back(x);
                        break;
                    }
            ASSERT_EQ(columns, std::vector<int>{});
            if (frame == 8)
                test::saveImage(drawn, axes ? "trace-drawn-piece-by-piece" : "trace-plain-piece-by-piece");
        }
    }
}

TEST(MotionTrace, TraceAndWaveformGrab) {
    test::ManualScheduler scheduler;
    const ScopeSnapshot s = tapSnapshot(800);
    QWidget sheet;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(36, 36, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    auto* plain = new MotionTrace(scheduler, [&](double) { return s; });
    auto* axes = new MotionTrace(
        scheduler, [&](double) { return s; }, 4, true);
    plain->setFixedHeight(170);
    axes->setFixedHeight(170);
    std::vector<std::vector<double>> rows;
    for (int j = 0; j < 160; ++j) {
        const double e = std::exp(-j / 25.0) * std::sin(j / 3.0);
        rows.push_back({30 * e, -22 * e, 9 * std::exp(-j / 40.0) * std::cos(j / 5.0)});
    }
    auto* waveform = new TapWaveform(rows);
    waveform->setFixedHeight(56);
    column->addWidget(plain);
    column->addWidget(axes);
    column->addWidget(waveform);
    const QImage image = test::saveGrab(sheet, "trace-and-waveform", QSize(480, 440));
    EXPECT_FALSE(image.isNull());
}

} // namespace
} // namespace pelmix
