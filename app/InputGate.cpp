#include "app/InputGate.h"
#include "app/Formatted.h"

#include <cmath>
#include <set>

namespace pelmix {
namespace {

// "key 40 ms before the tap": the event nearest the tap, the first of equally near ones.
std::string describe(const std::string& noun, const std::vector<double>& times, double t) {
    double best = times.front();
    for (double time : times)
        if (std::abs(time - t) < std::abs(best - t))
            best = time;
    const auto ms = static_cast<long long>(std::round((best - t) * 1000));
    return noun + " " + std::to_string(std::llabs(ms)) + " ms " + (ms < 0 ? "before" : "after") + " the tap";
}

} // namespace

std::optional<GateVerdict> inputGate(const TapEvent& e, const DetectorSettings& settings, const InputMonitor& input,
                                     bool calibrationTaps) {
    if (e.gated && settings.gating)
        return GateVerdict{*e.gated, e.gateDetail.value_or(*e.gated)};
    if (!settings.gating)
        return std::nullopt;

    // 0.6 × threshold as threshold × 6 / 10: a threshold of 3.0 then gives exactly 1.8, not 1.7999999999999998,
    // so motion of 1.8 °/s sits at the limit and passes.
    const double limit = std::max({0.6, e.threshold * 6 / 10, 5 * e.noise});
    if (e.preMotion > limit)
        return GateVerdict{"still moving", formatted("%.1f °/s of motion in the 300 ms before (trigger %.1f)",
                                                     e.preMotion, e.threshold)};

    const double t = e.time;
    const double w = settings.gateSeconds;
    const double after = calibrationTaps ? 0.1 : 0.15;
    using Kind = InputMonitor::Kind;
    // A kind the monitor cannot tell apart has no rule of its own: see the end.
    auto times = [&](Kind kind, double from, double to) {
        return input.tellsApart(kind) ? input.times({kind}, from, to) : std::vector<double>{};
    };

    if (auto clicks = times(Kind::click, t - w, t + after); !clicks.empty())
        return GateVerdict{"click", describe("click", clicks, t)};
    if (auto moves = times(Kind::move, t - w, t + 0.15); !moves.empty())
        return GateVerdict{"pointer moving", describe("pointer move", moves, t)};
    // Keyboard and scrolling shake the machine less than a click; they never stop a calibration tap.
    if (calibrationTaps)
        return std::nullopt;
    if (auto keys = times(Kind::key, t - w, t + 0.15); !keys.empty())
        return GateVerdict{"typing", describe("key", keys, t)};
    if (auto rhythm = times(Kind::key, t - 1.5, t); rhythm.size() >= 3)
        return GateVerdict{"typing", std::to_string(rhythm.size()) + " keys in the last 1.5 s"};
    if (auto scrolls = times(Kind::scroll, t - w, t + 0.15); !scrolls.empty())
        return GateVerdict{"scroll", describe("scroll", scrolls, t)};
    // The system's one idle time for all input: the last input may have been any kind, so it is named as none of
    // them, and, as it may have been a key, it never stops a calibration tap (returned above).
    std::set<Kind> untold;
    for (Kind kind : {Kind::key, Kind::click, Kind::scroll, Kind::move})
        if (!input.tellsApart(kind))
            untold.insert(kind);
    if (untold.empty())
        return std::nullopt;
    if (auto inputs = input.times(untold, t - w, t + 0.15); !inputs.empty())
        return GateVerdict{"input", describe("input", inputs, t)};
    return std::nullopt;
}

} // namespace pelmix
