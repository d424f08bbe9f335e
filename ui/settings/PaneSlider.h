// A slider row's value side: a slider that moves continuously over its range and stores, through `snapped`, the
// multiple of its step nearest to where the user put it, and the value text beside it in a fixed-width box.
// Setting it from the model never writes: only the user's moves reach the binding.
#pragma once

#include "ui/settings/PaneRules.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace pelmix {

class SnappedSlider : public QWidget {
    Q_OBJECT

public:
    // Positions the slider can take between `lo` and `hi`: fine enough to feel continuous.
    static constexpr int kPositions = 1000;

    SnappedSlider(double lo, double hi, double step, NumberBinding binding, std::function<QString(double)> text,
                  int valueWidth, QWidget* parent = nullptr);

    // Shows the bound value as it is stored (even off the step), with the slider's signals blocked.
    void refresh();
    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }
    // The value a slider position stands for, before snapping.
    double valueAt(int position) const;
    int positionOf(double value) const;

private:
    void userMoved(int position);

    double lo_, hi_;
    NumberBinding binding_;
    std::function<QString(double)> text_;
    QSlider* slider_;
    QLabel* value_;
};

} // namespace pelmix
