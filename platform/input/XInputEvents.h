// Which input event type an XInput2 raw event is. Plain C++ so that the table is testable without a server.
#pragma once

#include "platform/input/InputSource.h"

#include <optional>
#include <string_view>

namespace pelmix {

// xiType: the XI_Raw* event type. detail: the button of a button event, unmapped (4 and 5 are the vertical
// wheel, 6 and 7 the horizontal one). pointerAxes / otherAxes: whether the event reports valuator 0 or 1 (the
// pointer's x and y) / any other valuator. Since XInput 2.1 smooth scrolling arrives as motion on scroll
// valuators only, which is a scroll rather than pointer movement. None for events of no interest.
std::optional<InputEventType> rawEventType(int xiType, int detail, bool pointerAxes, bool otherAxes);

// Whether an input device of this name is one of the X server's XTEST devices, through which programs send
// made-up input: each master device has one keyboard and one pointer, "<master> XTEST keyboard" and
// "<master> XTEST pointer" ("Virtual core XTEST keyboard").
bool isXTestDevice(std::string_view deviceName);

} // namespace pelmix
