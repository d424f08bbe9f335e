// A live oscilloscope of the detector's filtered rotation: the motion's magnitude against the trigger threshold
// (dashed), dots where taps fired and, optionally, the three axes above it. It redraws at most 30 times a second
// while on screen, taking a fresh snapshot for each frame. The lines are kept as one bar per pixel column on a grid
// fixed in time, so a frame scrolls the columns it drew before and draws only those the new samples reach.
#pragma once

#include "engine/detector/ScopeSnapshot.h"
#include "platform/scheduler/Scheduler.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace pelmix {

class TapDetector;

// What one frame draws, in widget coordinates. Samples with a time, magnitude or axis value that is not finite
// are left out; lists of unequal length are read as far as all of them go.
struct TraceFrame {
    bool empty = true;                        // no samples: nothing at all is drawn
    double scale = 0;                         // L: the magnitude that reaches the top of its band
    double axisScale = 0;                     // S, when the axes are shown
    double bandTop = 2;                       // T
    std::array<std::vector<QPointF>, 3> axes; // x, y, z; empty without axes
    std::optional<double> separatorY;
    std::vector<QPointF> magnitude;
    double thresholdY = 0;
    std::vector<QPointF> dots;
};
TraceFrame traceFrame(const ScopeSnapshot& snapshot, double seconds, bool showsAxes, QSizeF size);

// The vertical span that a polyline through `points` covers in each pixel column 0 … width − 1 (a column holds the
// x from c up to c + 1, the last one up to `width`), the pieces of segments that cross a column's edges included;
// none for a column the line does not reach. Filled one bar per column, a line of many more points than columns
// looks like the stroked line and costs only its width.
struct ColumnSpan {
    double top;
    double bottom;
    bool operator==(const ColumnSpan&) const = default;
};
std::vector<std::optional<ColumnSpan>> columnSpans(const std::vector<QPointF>& points, int width);

class MotionTrace : public QWidget {
public:
    using Source = std::function<ScopeSnapshot(double seconds)>;

    MotionTrace(Scheduler& scheduler, Source source, double seconds = 4, bool showsAxes = false,
                QWidget* parent = nullptr);
    // Reads the detector's scope buffer; the detector must outlive the view.
    MotionTrace(Scheduler& scheduler, const TapDetector& detector, double seconds = 4, bool showsAxes = false,
                QWidget* parent = nullptr);
    ~MotionTrace() override;

    double seconds() const { return seconds_; }
    bool showsAxes() const { return showsAxes_; }
    bool isRunning() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The lines as drawn so far: image column c holds the bars of time column `left` + c.
    struct Columns {
        QImage image;
        std::int64_t left = 0;
        double secondsPerColumn = 0;
        double scale = 0, axisScale = 0, bandTop = 0;
        std::array<QColor, 4> colors;
        std::array<std::optional<std::int64_t>, 4> newest; // the column of each line's newest point
    };
    void stop();
    void drawColumns(const ScopeSnapshot& snapshot, const TraceFrame& scales, double tLast);

    Scheduler& scheduler_;
    Source source_;
    double seconds_;
    bool showsAxes_;
    Scheduler::TimerID timer_ = 0;
    std::optional<Columns> columns_;
};

// The three rotation axes of one tap's gyroscope window. Rows with fewer than three values count the missing ones
// as 0; values that are not finite are left out.
std::array<std::vector<QPointF>, 3> waveformLines(const std::vector<std::vector<double>>& rows, QSizeF size);

// Hidden from assistive technologies: the newest tap's details are told in text beside it.
class TapWaveform : public QWidget {
    Q_OBJECT
public:
    explicit TapWaveform(std::vector<std::vector<double>> gyro = {}, QWidget* parent = nullptr);

    void setGyro(std::vector<std::vector<double>> gyro);
    const std::vector<std::vector<double>>& gyro() const { return gyro_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::vector<double>> gyro_;
};

} // namespace pelmix
