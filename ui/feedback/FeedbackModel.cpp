/*
 * Stores each value before its signal goes out, so a slot that reads the model sees the new one;
 * bumpToken signals every time, even when nothing else changed.
 */
#include "ui/feedback/FeedbackModel.h"

namespace pelmix {

void FeedbackModel::setZone(std::optional<int> zone) {
    if (zone_ == zone)
        return;
    zone_ = zone;
    Q_EMIT zoneChanged();
}

void FeedbackModel::setGrid(const Grid& grid) {
    if (grid_ == grid)
        return;
    grid_ = grid;
    Q_EMIT gridChanged();
}

void FeedbackModel::setAction(const std::optional<ZoneAction>& action) {
    if (action_ == action)
        return;
    action_ = action;
    Q_EMIT actionChanged();
}

void FeedbackModel::bumpToken() {
    ++token_;
    Q_EMIT tokenChanged();
}

} // namespace pelmix
