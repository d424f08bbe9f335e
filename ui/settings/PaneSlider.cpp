/*
 * Maps a real-valued range onto the integer positions of a QSlider and links it to a stored
 * number. A move by the user turns the position into a value and writes it through the snapping
 * binding; refresh goes the other way, from the stored number to handle and text.
 */
#include "ui/settings/PaneSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace pelmix {

SnappedSlider::SnappedSlider(double lo, double hi, double step, NumberBinding binding,
                             std::function<QString(double)> text, int valueWidth, QWidget* parent)
    : QWidget(parent), lo_(lo), hi_(hi), binding_(snapped(std::move(binding), step)), text_(std::move(text)),
      slider_(new QSlider(Qt::Horizontal, this)), value_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    slider_->setRange(0, kPositions);
    slider_->setMinimumWidth(160);
    layout->addWidget(slider_, 1, Qt::AlignVCenter);
    // The application font's digits are of equal width, so the text does not jitter while the slider moves.
    value_->setFixedWidth(valueWidth);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value_, 0, Qt::AlignVCenter);
    connect(slider_, &QSlider::valueChanged, this, &SnappedSlider::userMoved);
    refresh();
}

double SnappedSlider::valueAt(int position) const {
    return lo_ + (hi_ - lo_) * static_cast<double>(position) / kPositions;
}

int SnappedSlider::positionOf(double value) const {
    if (!std::isfinite(value) || hi_ <= lo_)
        return 0;
    // A stored value outside the range puts the handle at the nearer end, while the text still
    // shows the real number.
    const double t = std::clamp((value - lo_) / (hi_ - lo_), 0.0, 1.0);
    return static_cast<int>(std::lround(t * kPositions));
}

void SnappedSlider::refresh() {
    const double value = binding_.get();
    // Without the blocker, moving the handle would call userMoved and store the value again,
    // rounded to a slider position.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(positionOf(value));
    value_->setText(text_(value));
}

void SnappedSlider::userMoved(int position) {
    // The text is not updated here; it follows when the owner calls refresh, as DetectionPane does
    // after a configuration change.
    binding_.set(valueAt(position));
}

} // namespace pelmix
