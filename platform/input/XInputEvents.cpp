/*
 * Sorts raw XInput2 events into the program's input event types, and recognises XTEST devices by
 * how their names end.
 */
#include "platform/input/XInputEvents.h"

#include <X11/extensions/XInput2.h>

namespace pelmix {
namespace {

bool isWheel(int button) {
    return button >= 4 && button <= 7;
}

} // namespace

std::optional<InputEventType> rawEventType(int xiType, int detail, bool pointerAxes, bool otherAxes) {
    switch (xiType) {
    case XI_RawKeyPress:
        return InputEventType::keyPress;
    case XI_RawKeyRelease:
        return InputEventType::keyRelease;
    case XI_RawButtonPress:
        return isWheel(detail) ? InputEventType::scroll : InputEventType::buttonPress;
    case XI_RawButtonRelease:
        return isWheel(detail) ? InputEventType::scroll : InputEventType::buttonRelease;
    case XI_RawMotion:
        // Motion that reports pointer axes and others together counts as motion, as does motion
        // that reports no valuator; only other valuators alone make a scroll.
        return !pointerAxes && otherAxes ? InputEventType::scroll : InputEventType::motion;
    default:
        return std::nullopt;
    }
}

bool isXTestDevice(std::string_view deviceName) {
    return deviceName.ends_with(" XTEST keyboard") || deviceName.ends_with(" XTEST pointer");
}

} // namespace pelmix
