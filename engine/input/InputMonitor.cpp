/*
 * Keeps a short log of input events and answers when given kinds occurred within a time range.
 * Once start() has installed the stream, each event passes through handle() and record() into
 * events_, which times() searches. At each query fallbackKinds() decides which kinds the log
 * cannot answer for, and times() adds their last occurrences, reckoned back from the clock.
 */
#include "engine/input/InputMonitor.h"

#include "engine/Log.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelmix {
namespace {

constexpr double moveThrottle = 0.02; // seconds between recorded moves
constexpr double horizon = 5.0;       // seconds of events kept before the newest one

constexpr std::array<InputMonitor::Kind, 4> allKinds{InputMonitor::Kind::key, InputMonitor::Kind::click,
                                                     InputMonitor::Kind::scroll, InputMonitor::Kind::move};

} // namespace

std::string InputMonitor::rawValue(Kind kind) {
    switch (kind) {
    case Kind::key:
        return "key";
    case Kind::click:
        return "click";
    case Kind::scroll:
        return "scroll";
    case Kind::move:
        return "move";
    }
    return "key";
}

// Compares against rawValue(), so both directions share one spelling; unknown text gives nullopt.
std::optional<InputMonitor::Kind> InputMonitor::kind(std::string_view rawValue) {
    for (Kind candidate : allKinds)
        if (InputMonitor::rawValue(candidate) == rawValue)
            return candidate;
    return std::nullopt;
}

InputMonitor::Kind InputMonitor::kindOf(InputEventType type) {
    switch (type) {
    case InputEventType::motion:
        return Kind::move;
    case InputEventType::keyPress:
    case InputEventType::keyRelease:
        return Kind::key;
    case InputEventType::scroll:
        return Kind::scroll;
    case InputEventType::buttonPress:
    case InputEventType::buttonRelease:
        return Kind::click;
    }
    return Kind::click;
}

// Must agree with kindOf(): the install mask and the fallback queries come from these lists, while
// arriving events are sorted by kindOf().
const std::vector<InputEventType>& InputMonitor::eventTypes(Kind kind) {
    static const std::vector<InputEventType> keys{InputEventType::keyPress, InputEventType::keyRelease};
    static const std::vector<InputEventType> clicks{InputEventType::buttonPress, InputEventType::buttonRelease};
    static const std::vector<InputEventType> scrolls{InputEventType::scroll};
    static const std::vector<InputEventType> moves{InputEventType::motion};
    switch (kind) {
    case Kind::key:
        return keys;
    case Kind::click:
        return clicks;
    case Kind::scroll:
        return scrolls;
    case Kind::move:
        return moves;
    }
    return keys;
}

InputMonitor::InputMonitor(InputSource& source, const Clock& clock) : source_(source), clock_(clock) {}

InputMonitor::~InputMonitor() {
    if (installed_)
        source_.uninstall();
}

void InputMonitor::start() {
    std::vector<InputEventType> mask;
    for (Kind k : allKinds)
        for (InputEventType type : eventTypes(k))
            mask.push_back(type);
    // The callback holds `this`, so the destructor has to uninstall it before the monitor goes.
    // When installation fails, isPrecise_ stays false and every kind is left to the fallback,
    // while that is allowed.
    if (!source_.install(mask, [this](const InputEvent& event) { handle(event); })) {
        Log::app().notice("No event tap: tap filtering uses the system's last-input times");
        return;
    }
    installed_ = true;
    if (!source_.accessGranted()) {
        Log::app().notice("Input Monitoring not granted: keystrokes come from the system's last-key time");
        source_.requestAccess();
    }
    // Set even without access: the other kinds are still answered from the stream, and
    // fallbackKinds() singles out the keys.
    isPrecise_ = true;
}

void InputMonitor::handle(const InputEvent& event) {
    // A time of 0 counts as not set, and the event takes the current time.
    record(kindOf(event.type), event.time != 0 ? event.time : clock_.now());
}

void InputMonitor::record(Kind kind, double at) {
    if (kind == Kind::move) {
        // Measured from the last recorded move, not the last received: of moves at 0, 0.01 and
        // 0.025 s only the second is dropped. The absolute difference lets through a move stamped
        // well before the last one.
        if (lastMove_ && std::abs(at - *lastMove_) < moveThrottle)
            return;
        lastMove_ = at;
    }
    events_.push_back({kind, at});
    const double oldest = at - horizon;
    // Only when the first stored event has expired, so a steady stream costs no scan per event.
    if (events_.front().time < oldest)
        std::erase_if(events_, [oldest](const Event& e) { return e.time < oldest; });
}

std::set<InputMonitor::Kind> InputMonitor::fallbackKinds(const std::set<Kind>& kinds) const {
    if (!isPrecise_)
        return kinds;
    // Asked at every query, so access granted later ends the key fallback without a restart.
    if (kinds.contains(Kind::key) && !source_.accessGranted())
        return {Kind::key};
    return {};
}

bool InputMonitor::tellsApart(Kind kind) const {
    // With the fallback switched off only recorded events answer, and these carry their kind.
    // Fallback answers also tell kinds apart where the source keeps separate idle times.
    return !allowsSystemFallback_ || fallbackKinds({kind}).empty() || !source_.oneIdleTimeForAllInput();
}

std::vector<double> InputMonitor::times(const std::set<Kind>& kinds, double from, double to) const {
    std::vector<double> found;
    for (const Event& e : events_)
        if (kinds.contains(e.kind) && from <= e.time && e.time <= to)
            found.push_back(e.time);
    if (!allowsSystemFallback_)
        return found;
    const std::set<Kind> fallback = fallbackKinds(kinds);
    if (fallback.empty())
        return found;
    const double now = clock_.now();
    for (Kind k : allKinds) {
        if (!fallback.contains(k))
            continue;
        for (InputEventType type : eventTypes(k)) {
            const std::optional<double> since = source_.secondsSinceLast(type);
            if (!since)
                continue;
            // Turns an idle time into a moment: with now at 100 and 0.4 s since the last event, t
            // is 99.6, which a range of 99.5 to 100 includes.
            const double t = now - *since;
            if (from <= t && t <= to)
                found.push_back(t);
        }
    }
    return found;
}

} // namespace pelmix
