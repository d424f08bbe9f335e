#include "ui/common/MotionTrace.h"

#include "engine/detector/TapDetector.h"
#include "ui/common/Colors.h"
#include "ui/common/HiddenAccessibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

// The newest finite sample time, or none.
std::optional<double> newestTime(const ScopeSnapshot& snapshot) {
    for (std::size_t k = snapshot.t.size(); k-- > 0;)
        if (finite(snapshot.t[k]))
            return snapshot.t[k];
    return std::nullopt;
}

// Everything of a frame but its point lists: the scales, the band, the separator and the threshold line.
TraceFrame frameScales(const ScopeSnapshot& snapshot, double seconds, bool showsAxes, QSizeF size) {
    TraceFrame frame;
    if (snapshot.t.empty() || !(seconds > 0) || !finite(seconds) || !newestTime(snapshot))
        return frame;
    frame.empty = false;
    const double H = size.height();
    const std::size_t n = std::min(snapshot.t.size(), snapshot.mag.size());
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
        frame.separatorY = 0.62 * H + 6;
        frame.bandTop = 0.62 * H + 10;
    }
    const double T = frame.bandTop, Y0 = H - 1;
    frame.thresholdY = frame.scale > 0 ? Y0 - (Y0 - T) * std::min(threshold / frame.scale, 1.0) : T;
    return frame;
}

// The y of line `line` (the axes 0 … 2, the magnitude 3) at sample k, when its time and value are finite.
std::optional<double> lineY(const ScopeSnapshot& snapshot, const TraceFrame& frame, double H, int line,
                            std::size_t k) {
    if (!finite(snapshot.t[k]))
        return std::nullopt;
    if (line < 3) {
        if (k >= snapshot.gyro.size())
            return std::nullopt;
        const double v = snapshot.gyro[k][std::size_t(line)];
        const double B = 0.28 * H;
        return finite(v) ? std::optional(B - (B - 4) * v / frame.axisScale) : std::nullopt;
    }
    if (k >= snapshot.mag.size() || !finite(snapshot.mag[k]))
        return std::nullopt;
    // With nothing to scale by (a zero threshold and a still sensor) the motion lies on the bottom of the band.
    const double T = frame.bandTop, Y0 = H - 1, m = snapshot.mag[k];
    return frame.scale > 0 ? Y0 - (Y0 - T) * std::min(m / frame.scale, 1.0) : Y0;
}

// Blends a bar `width` pixels wide from x over the rows top … bottom (in pixels) onto a premultiplied image, each
// row by the part of it the bar covers. Worked out here rather than by the painter, whose antialiased edges depend
// slightly on where along a row a rectangle lies: a column's bar is the same pixels wherever it is drawn.
void fillBar(QImage& image, int x, int width, double top, double bottom, const QColor& color) {
    const int first = std::max(0, int(std::floor(top)));
    const int last = std::min(image.height() - 1, int(std::ceil(bottom)) - 1);
    const QRgb colour = qPremultiply(color.rgba());
    auto scaled = [](int value, int by) { return (value * by + 127) / 255; };
    for (int y = first; y <= last; ++y) {
        const double covered = std::min(bottom, double(y + 1)) - std::max(top, double(y));
        const int coverage = int(std::lround(std::clamp(covered, 0.0, 1.0) * 255));
        if (coverage == 0)
            continue;
        const int r = scaled(qRed(colour), coverage), g = scaled(qGreen(colour), coverage),
                  b = scaled(qBlue(colour), coverage), a = scaled(qAlpha(colour), coverage);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int k = x; k < x + width && k < image.width(); ++k) {
            const QRgb d = row[k];
            row[k] = qRgba(r + scaled(qRed(d), 255 - a), g + scaled(qGreen(d), 255 - a), b + scaled(qBlue(d), 255 - a),
                           a + scaled(qAlpha(d), 255 - a));
        }
    }
}

} // namespace

TraceFrame traceFrame(const ScopeSnapshot& snapshot, double seconds, bool showsAxes, QSizeF size) {
    TraceFrame frame = frameScales(snapshot, seconds, showsAxes, size);
    if (frame.empty)
        return frame;
    const double W = size.width(), H = size.height(), tLast = *newestTime(snapshot);
    auto x = [&](double t) { return W * (1 - (tLast - t) / seconds); };
    if (showsAxes) {
        const std::size_t na = std::min(snapshot.t.size(), snapshot.gyro.size());
        for (std::size_t k = 0; k < na; ++k)
            for (int axis = 0; axis < 3; ++axis)
                if (const auto y = lineY(snapshot, frame, H, axis, k))
                    frame.axes[std::size_t(axis)].emplace_back(x(snapshot.t[k]), *y);
    }
    const std::size_t n = std::min(snapshot.t.size(), snapshot.mag.size());
    for (std::size_t k = 0; k < n; ++k)
        if (const auto y = lineY(snapshot, frame, H, 3, k))
            frame.magnitude.emplace_back(x(snapshot.t[k]), *y);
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

void MotionTrace::drawColumns(const ScopeSnapshot& snapshot, const TraceFrame& scales, double tLast) {
    const int W = width(), H = height();
    const double dpr = devicePixelRatioF();
    const auto colors = axisColors(palette());
    const std::array<QColor, 4> lineColors = {withOpacity(colors[0], 0.75), withOpacity(colors[1], 0.75),
                                              withOpacity(colors[2], 0.75),
                                              withOpacity(primaryColor(palette()), 0.7)};
    const std::array<double, 4> pens = {1, 1, 1, 1.1};
    const int lines = showsAxes_ ? 4 : 1;
    auto lineAt = [&](int i) { return showsAxes_ ? i : 3; };
    // Time column k holds the times from k up to k + 1 columns; the newest sample lies in the rightmost column.
    const double perColumn = seconds_ / double(W);
    const auto column = [&](double t) { return std::int64_t(std::floor(t / perColumn)); };
    const std::int64_t left = column(tLast) - W + 1;

    // Columns are drawn apart from each other only where a logical column is a whole number of pixels; any other
    // change of the scales, the size or the colours draws every column again.
    const QSize pixels(int(std::lround(W * dpr)), int(std::lround(H * dpr)));
    const bool reusable = columns_ && columns_->image.size() == pixels && std::floor(dpr) == dpr &&
                          columns_->secondsPerColumn == perColumn &&
                          columns_->scale == scales.scale && columns_->axisScale == scales.axisScale &&
                          columns_->bandTop == scales.bandTop && columns_->colors == lineColors &&
                          left >= columns_->left;
    if (!reusable) {
        columns_ = Columns{};
        columns_->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        columns_->image.setDevicePixelRatio(dpr);
        columns_->image.fill(Qt::transparent);
        columns_->left = left;
        columns_->secondsPerColumn = perColumn;
        columns_->scale = scales.scale;
        columns_->axisScale = scales.axisScale;
        columns_->bandTop = scales.bandTop;
        columns_->colors = lineColors;
    }
    Columns& cache = *columns_;
    // Scroll what was drawn by the columns time moved on.
    const std::int64_t shift = left - cache.left;
    QImage& image = cache.image;
    const int pixelShift = int(std::min<std::int64_t>(shift, W) * std::int64_t(dpr));
    if (pixelShift > 0) {
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            std::memmove(row, row + pixelShift * 4, std::size_t(rowBytes - pixelShift * 4));
            std::memset(row + rowBytes - pixelShift * 4, 0, std::size_t(pixelShift) * 4);
        }
    }
    cache.left = left;

    // Columns to draw again: on the right from each line's newest column of the frame before (its segment to the
    // new samples starts there), and on the left up to each line's oldest point, where samples that left the
    // window took their segments with them. A line that appears or disappears draws every column again.
    std::array<std::size_t, 4> counts{};
    std::int64_t leftTo = left, rightFrom = left + W;
    for (int i = 0; i < lines; ++i) {
        const int line = lineAt(i);
        const std::size_t n = std::min(snapshot.t.size(), line < 3 ? snapshot.gyro.size() : snapshot.mag.size());
        counts[std::size_t(i)] = n;
        std::optional<std::int64_t> oldest, newest;
        for (std::size_t k = 0; k < n && !oldest; ++k)
            if (lineY(snapshot, scales, H, line, k))
                oldest = column(snapshot.t[k]);
        for (std::size_t k = n; k-- > 0 && !newest;)
            if (lineY(snapshot, scales, H, line, k))
                newest = column(snapshot.t[k]);
        const auto before = cache.newest[std::size_t(i)];
        if (!before || !newest)
            rightFrom = left;
        else
            rightFrom = std::min(rightFrom, *before);
        if (oldest)
            leftTo = std::max(leftTo, *oldest);
        cache.newest[std::size_t(i)] = newest;
    }
    std::vector<std::pair<int, int>> ranges; // widget columns, first and last
    const int a = int(std::clamp<std::int64_t>(leftTo - left, 0, W - 1));
    const int b = int(std::clamp<std::int64_t>(rightFrom - left, 0, W));
    if (b <= a + 1)
        ranges.emplace_back(0, W - 1);
    else {
        ranges.emplace_back(0, a);
        if (b < W)
            ranges.emplace_back(b, W - 1);
    }
    const int px = int(dpr);
    for (const auto& [first, last] : ranges) {
        for (int y = 0; y < image.height(); ++y)
            std::memset(image.scanLine(y) + qsizetype(first) * px * 4, 0, std::size_t(last - first + 1) * px * 4);
        for (int i = 0; i < lines; ++i) {
            const int line = lineAt(i);
            // The points in the range and the nearest one beyond it on each side: a range on the left is read from
            // the oldest sample on, one on the right from the newest back.
            std::vector<QPointF> points;
            auto add = [&](std::size_t k) {
                const auto y = lineY(snapshot, scales, H, line, k);
                if (!y)
                    return std::optional<std::int64_t>();
                // A time column less a whole number of columns is exact, so a column's bar is the same whichever
                // frame draws it.
                points.emplace_back(snapshot.t[k] / perColumn - double(left), *y);
                return std::optional(column(snapshot.t[k]) - left);
            };
            const std::size_t n = counts[std::size_t(i)];
            if (first == 0 && last == W - 1) {
                for (std::size_t k = 0; k < n; ++k)
                    add(k);
            } else if (first == 0) {
                for (std::size_t k = 0; k < n; ++k)
                    if (const auto c = add(k); c && *c > last)
                        break;
            } else {
                for (std::size_t k = n; k-- > 0;)
                    if (const auto c = add(k); c && *c < first)
                        break;
                std::reverse(points.begin(), points.end());
            }
            const auto spans = columnSpans(points, W);
            const double pen = pens[std::size_t(line)];
            for (int c = first; c <= last; ++c)
                if (const auto& span = spans[std::size_t(c)])
                    fillBar(image, c * px, px, (span->top - pen / 2) * dpr, (span->bottom + pen / 2) * dpr,
                            lineColors[std::size_t(line)]);
        }
    }
}

void MotionTrace::paintEvent(QPaintEvent*) {
    if (!source_)
        return;
    const ScopeSnapshot snapshot = source_(seconds_);
    const TraceFrame frame = frameScales(snapshot, seconds_, showsAxes_, QSizeF(size()));
    if (frame.empty || width() <= 0) {
        columns_.reset();
        return;
    }
    const double tLast = *newestTime(snapshot);
    drawColumns(snapshot, frame, tLast);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), columns_->image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (frame.separatorY) {
        painter.setPen(QPen(withOpacity(secondaryColor(palette()), 0.25), 0.5));
        painter.drawLine(QPointF(0, *frame.separatorY), QPointF(width(), *frame.separatorY));
    }
    QPen dashed(withOpacity(accentColor(palette()), 0.9), 1);
    dashed.setDashPattern({3, 3}); // in units of the pen width: 3 px on, 3 px off
    painter.setPen(dashed);
    painter.drawLine(QPointF(0, frame.thresholdY), QPointF(width(), frame.thresholdY));

    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(palette()));
    const double perColumn = seconds_ / double(width());
    const double left = std::floor(tLast / perColumn) - width() + 1;
    for (double tap : snapshot.taps)
        if (finite(tap))
            painter.drawEllipse(QPointF(tap / perColumn - left, frame.thresholdY), 2.5, 2.5);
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
