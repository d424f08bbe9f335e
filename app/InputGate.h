// Owns the input gate's rules: why a detected burst is not a tap (a gate the event already carries, motion before
// it, a click, pointer, key or scroll input around it).
#pragma once

#include "engine/detector/TapDetector.h"
#include "engine/input/InputMonitor.h"
#include "engine/records/DetectorSettings.h"

#include <optional>
#include <string>

namespace pelmix {

struct GateVerdict {
    std::string reason;
    std::string detail;
};

// None when the burst passes. During a calibration's taps phase clicks are looked for over a shorter time after
// the tap, and keys and scrolling never stop it. Input whose kind the monitor cannot tell gates as "input", after
// every other rule, and never stops a calibration tap.
std::optional<GateVerdict> inputGate(const TapEvent& event, const DetectorSettings& settings, const InputMonitor& input,
                                     bool calibrationTaps);

} // namespace pelmix
