// The keyboard and pointer events of the last 5 seconds, for the tap gate: which input happened around a tap.
// Where the event stream is missing, or cannot see keystrokes, answers come from the system's last-input times,
// which give at most the most recent event per type. Main thread only.
#pragma once

#include "engine/sensor/Clock.h"
#include "platform/input/InputSource.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

class InputMonitor {
public:
    enum class Kind { key, click, scroll, move };

    struct Event {
        Kind kind = Kind::key;
        double time = 0; // MachClock seconds
        bool operator==(const Event&) const = default;
    };

    static std::string rawValue(Kind kind);
    // Exactly "key", "click", "scroll" and "move".
    static std::optional<Kind> kind(std::string_view rawValue);
    static Kind kindOf(InputEventType type);
    // The event types of a kind, in the order the fallback asks the system about them.
    static const std::vector<InputEventType>& eventTypes(Kind kind);

    // Installs nothing yet; `source` and `clock` must outlive the monitor.
    InputMonitor(InputSource& source, const Clock& clock);
    ~InputMonitor();
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    // Installs the event stream; called once. Failures are logged.
    void start();
    // Times of events of the kinds in the closed range [from, to]: the recorded ones in recording order, then
    // those from the system's last-input times where the stream cannot see them.
    std::vector<double> times(const std::set<Kind>& kinds, double from, double to) const;
    // Whether the answers about `kind` tell it from the other kinds: false while they come from the system's one
    // idle time for all input, which may as well have been any other kind.
    bool tellsApart(Kind kind) const;
    // Stores one event: moves closer than 0.02 s to the last recorded move are dropped, and events older than
    // 5 s before this one are trimmed.
    void record(Kind kind, double at);

    // The event stream is installed, so recorded events are complete.
    bool isPrecise() const { return isPrecise_; }
    bool allowsSystemFallback() const { return allowsSystemFallback_; }
    void setAllowsSystemFallback(bool allows) { allowsSystemFallback_ = allows; }
    const std::vector<Event>& events() const { return events_; }

private:
    void handle(const InputEvent& event);
    std::set<Kind> fallbackKinds(const std::set<Kind>& kinds) const;

    InputSource& source_;
    const Clock& clock_;
    bool isPrecise_ = false;
    bool allowsSystemFallback_ = true;
    std::vector<Event> events_;
    bool installed_ = false;
    std::optional<double> lastMove_;
};

} // namespace pelmix
