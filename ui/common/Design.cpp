/*
 * Builds the two shared surface colours from fixed channel fractions on each call.
 */
#include "ui/common/Design.h"

namespace pelmix::design {

QColor screen() {
    return QColor::fromRgbF(0.075f, 0.078f, 0.09f, 1.0f);
}

QColor hairline() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.12f);
}

} // namespace pelmix::design
