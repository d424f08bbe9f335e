/*
 * Turns a tap's outcome into text, and reads from a calibration's sequence which label is due and
 * how many times it still follows in a row.
 */
#include "app/CalibrationState.h"
#include "app/TapRecord.h"

namespace pelmix {

std::string_view outcomeName(TapRecord::Outcome outcome) {
    switch (outcome) {
    case TapRecord::Outcome::acted:
        return "acted";
    case TapRecord::Outcome::rejected:
        return "rejected";
    case TapRecord::Outcome::ignored:
        return "ignored";
    case TapRecord::Outcome::recorded:
        return "recorded";
    case TapRecord::Outcome::guarded:
        return "guarded";
    case TapRecord::Outcome::untrained:
        return "untrained";
    }
    return "";
}

std::optional<std::string> CalibrationState::target() const {
    // A position equal to the sequence's size is past its end, so no label is due.
    if (phase.kind != Phase::Kind::taps || position < 0 || position >= static_cast<std::int64_t>(sequence.size()))
        return std::nullopt;
    return sequence[static_cast<std::size_t>(position)];
}

std::int64_t CalibrationState::remainingInBlock() const {
    auto current = target();
    if (!current)
        return 0;
    // The current position counts too: in A A A B, position 1 gives 2.
    std::int64_t run = 0;
    for (auto i = static_cast<std::size_t>(position); i < sequence.size() && sequence[i] == *current; ++i)
        ++run;
    return run;
}

} // namespace pelmix
