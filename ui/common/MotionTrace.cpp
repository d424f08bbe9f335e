#include "ui/common/MotionTrace.h"

#include "engine/detector/TapDetector.h"
#include "ui/common/Colors.h"
#include "ui/common/HiddenAccessibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmix {
namespace {

std::array<QColor, 3> axisColors(const QPalette& palette) {
    const bool dark = isDark(palette);
    return {namedColor(NamedColor::red, dark), namedColor(NamedColor::green, dark), namedColor(NamedColor::blue, dark)};
}

bool finite(double v) {
    return std::isfinite(v);
}

} // namespace

TraceFrame traceFrame(const ScopeSnapshot& snapshot, double seconds, bool showsAxes, QSizeF size) {
    TraceFrame frame;
    const std::size_t n = std::min(snapshot.t.size(), snapshot.mag.size());
    if (snapshot.t.empty() || !(seconds > 0) || !finite(seconds))
        return frame;
    double tLast = 0;
    bool haveLast = false;
    for (std::size_t k = snapshot.t.size(); k-- > 0;)
        if (finite(snapshot.t[k])) {
            tLast = snapshot.t[k];
            haveLast = true;
            break;
        }
    if (!haveLast)
        return frame;
    frame.empty = false;
    const double W = size.width(), H = size.height();
    auto x = [&](double t) { return W * (1 - (tLast - t) / seconds); };
    const double threshold = finite(snapshot.threshold) ? snapshot.threshold : 0;

    double peak = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (finite(snapshot.mag[k]))
            peak = std::max(peak, snapshot.mag[k]);
    frame.scale = std::max(1.6 * threshold, 1.1 * peak);

    if (showsAxes) {
        const std::size_t na = std::min(snapshot.t.size(), snapshot.gyro.size());
        double largest = 0;
        for (std::size_t k = 0; k < na; ++k)
            for (double v : snapshot.gyro[k])
                if (finite(v))
                    largest = std::max(largest, std::abs(v));
        frame.axisScale = std::max(largest, 2.0) * 1.15;
        const double B = 0.28 * H;
        for (std::size_t k = 0; k < na; ++k) {
            if (!finite(snapshot.t[k]))
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                const double v = snapshot.gyro[k][std::size_t(axis)];
                if (finite(v))
                    frame.axes[std::size_t(axis)].emplace_back(x(snapshot.t[k]), B - (B - 4) * v / frame.axisScale);
            }
        }
        frame.separatorY = 0.62 * H + 6;
        frame.bandTop = 0.62 * H + 10;
    }

    const double T = frame.bandTop, Y0 = H - 1;
    // With nothing to scale by (a zero threshold and a still sensor) the motion lies on the bottom and the line on
    // the top of the band.
    auto y = [&](double m) { return frame.scale > 0 ? Y0 - (Y0 - T) * std::min(m / frame.scale, 1.0) : Y0; };
    for (std::size_t k = 0; k < n; ++k)
        if (finite(snapshot.t[k]) && finite(snapshot.mag[k]))
            frame.magnitude.emplace_back(x(snapshot.t[k]), y(snapshot.mag[k]));
    frame.thresholdY = frame.scale > 0 ? y(threshold) : T;
    for (double tap : snapshot.taps)
        if (finite(tap))
            frame.dots.emplace_back(x(tap), frame.thresholdY);
    return frame;
}

std::vector<std::optional<ColumnSpan>> columnSpans(const std::vector<QPointF>& points, int width) {
    std::vector<std::optional<ColumnSpan>> spans(static_cast<std::size_t>(std::max(width, 0)));
    if (points.size() < 2 || width <= 0)
        return spans;
    auto add = [&](int column, double y0, double y1) {
        auto& span = spans[std::size_t(column)];
        const double top = std::min(y0, y1), bottom = std::max(y0, y1);
        if (!span)
            span = ColumnSpan{top, bottom};
        else
            span = ColumnSpan{std::min(span->top, top), std::max(span->bottom, bottom)};
    };
    for (std::size_t k = 1; k < points.size(); ++k) {
        QPointF a = points[k - 1], b = points[k];
        if (a.x() > b.x())
            std::swap(a, b);
        if (b.x() < 0 || a.x() > width)
            continue;
        const double dx = b.x() - a.x();
        auto yAt = [&](double x) { return dx > 0 ? a.y() + (b.y() - a.y()) * (x - a.x()) / dx : a.y(); };
        const int from = std::max(0, int(std::floor(a.x())));
        const int to = std::min(width - 1, int(std::floor(b.x())));
        for (int c = from; c <= to; ++c) {
            if (dx == 0) {
                add(c, a.y(), b.y());
                continue;
            }
            add(c, yAt(std::max(a.x(), double(c))), yAt(std::min(b.x(), double(c + 1))));
        }
    }
    return spans;
}

namespace {

void polyline(QPainter& painter, const std::vector<QPointF>& points) {
    if (points.size() >= 2)
        painter.drawPolyline(points.data(), int(points.size()));
}

// A line of the trace as one bar per pixel column, as tall as the line's span there and as thick as its pen
// above and below it: a stroked polyline of thousands of antialiased segments costs many times more.
void columnLine(QPainter& painter, const std::vector<QPointF>& points, int width, const QColor& color,
                double penWidth) {
    const auto spans = columnSpans(points, width);
    std::vector<QRectF> bars;
    bars.reserve(spans.size());
    for (std::size_t c = 0; c < spans.size(); ++c)
        if (const auto& span = spans[c])
            bars.emplace_back(double(c), span->top - penWidth / 2, 1.0, span->bottom - span->top + penWidth);
    if (bars.empty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(bars.data(), int(bars.size()));
}

} // namespace

MotionTrace::MotionTrace(Scheduler& scheduler, Source source, double seconds, bool showsAxes, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), source_(std::move(source)), seconds_(seconds), showsAxes_(showsAxes) {
    setAccessibleName("Live motion from the sensor");
}

MotionTrace::MotionTrace(Scheduler& scheduler, const TapDetector& detector, double seconds, bool showsAxes,
                         QWidget* parent)
    : MotionTrace(
          scheduler, [&detector](double s) { return detector.scopeSnapshot(s); }, seconds, showsAxes, parent) {}

MotionTrace::~MotionTrace() {
    stop();
}

void MotionTrace::showEvent(QShowEvent* event) {
    if (!timer_)
        timer_ = scheduler_.every(1.0 / 30, [this] { update(); });
    QWidget::showEvent(event);
}

void MotionTrace::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

void MotionTrace::stop() {
    if (timer_)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

void MotionTrace::paintEvent(QPaintEvent*) {
    if (!source_)
        return;
    const TraceFrame frame = traceFrame(source_(seconds_), seconds_, showsAxes_, QSizeF(size()));
    if (frame.empty)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colors = axisColors(palette());
    for (std::size_t axis = 0; axis < 3; ++axis)
        columnLine(painter, frame.axes[axis], width(), withOpacity(colors[axis], 0.75), 1);
    if (frame.separatorY) {
        painter.setPen(QPen(withOpacity(secondaryColor(palette()), 0.25), 0.5));
        painter.drawLine(QPointF(0, *frame.separatorY), QPointF(width(), *frame.separatorY));
    }
    columnLine(painter, frame.magnitude, width(), withOpacity(primaryColor(palette()), 0.7), 1.1);

    QPen dashed(withOpacity(accentColor(palette()), 0.9), 1);
    dashed.setDashPattern({3, 3}); // in units of the pen width: 3 px on, 3 px off
    painter.setPen(dashed);
    painter.drawLine(QPointF(0, frame.thresholdY), QPointF(width(), frame.thresholdY));

    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(palette()));
    for (const QPointF& dot : frame.dots)
        painter.drawEllipse(dot, 2.5, 2.5);
}

std::array<std::vector<QPointF>, 3> waveformLines(const std::vector<std::vector<double>>& rows, QSizeF size) {
    std::array<std::vector<QPointF>, 3> lines;
    const std::size_t n = rows.size();
    if (n < 2)
        return lines;
    auto at = [](const std::vector<double>& row, std::size_t k) { return k < row.size() ? row[k] : 0.0; };
    double largest = 0;
    for (const auto& row : rows)
        for (std::size_t k = 0; k < 3; ++k)
            if (finite(at(row, k)))
                largest = std::max(largest, std::abs(at(row, k)));
    const double G = std::max(largest, 0.5) * 1.1;
    const double M = size.height() / 2;
    for (std::size_t j = 0; j < n; ++j) {
        const double x = size.width() * double(j) / double(n - 1);
        for (std::size_t k = 0; k < 3; ++k)
            if (const double v = at(rows[j], k); finite(v))
                lines[k].emplace_back(x, M - (M - 2) * v / G);
    }
    return lines;
}

TapWaveform::TapWaveform(std::vector<std::vector<double>> gyro, QWidget* parent)
    : QWidget(parent), gyro_(std::move(gyro)) {
    hideFromAccessibility(*this);
}

void TapWaveform::setGyro(std::vector<std::vector<double>> gyro) {
    if (gyro_ == gyro)
        return;
    gyro_ = std::move(gyro);
    update();
}

void TapWaveform::paintEvent(QPaintEvent*) {
    const auto lines = waveformLines(gyro_, QSizeF(size()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colors = axisColors(palette());
    for (std::size_t k = 0; k < 3; ++k) {
        painter.setPen(QPen(withOpacity(colors[k], 0.8), 1.1));
        polyline(painter, lines[k]);
    }
}

} // namespace pelmix
