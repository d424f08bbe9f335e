// The desktop's stream of keyboard and pointer events, seen without altering them, and the system's record of
// when input last happened.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

// The event types of the X server's raw input stream (XInput2 raw events, any device). X reports modifier keys
// as ordinary keys and drags as ordinary motion, so neither has a type of its own.
enum class InputEventType {
    keyPress,      // XI_RawKeyPress
    keyRelease,    // XI_RawKeyRelease
    buttonPress,   // XI_RawButtonPress of any button but 4–7
    buttonRelease, // XI_RawButtonRelease of any button but 4–7
    scroll,        // XI_RawButtonPress or XI_RawButtonRelease of buttons 4–7 (wheel up, down, left, right), or
                   // XI_RawMotion on scroll valuators only (smooth scrolling)
    motion,        // XI_RawMotion of the pointer
};

// Whether a key event shows the user typing, the one rule every source applies before it delivers a key. Keys a
// program sends through a synthetic device never do: on X the server's XTEST devices carry this program's own
// media, volume and workspace keys and any other program's made-up keys. Nor do media and volume keys from any
// device (the keysyms named XF86Audio…): they are pressed to work the machine, not to type.
inline bool keyShowsTyping(bool fromSyntheticDevice, std::string_view keysymName) {
    return !fromSyntheticDevice && !keysymName.starts_with("XF86Audio");
}

struct InputEvent {
    InputEventType type = InputEventType::motion;
    double time = 0; // seconds of CLOCK_MONOTONIC when the event arrived; 0 when unknown
};

class InputSource {
public:
    using Handler = std::function<void(const InputEvent&)>;

    InputSource() = default;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    virtual ~InputSource() = default;

    // Starts delivering events of the given types to the handler, on the main thread, until uninstall(). False
    // when no event stream can be had (no display, no XInput2, no event loop); the handler is then never called.
    // Key events for which keyShowsTyping() is false are never delivered.
    virtual bool install(const std::vector<InputEventType>& types, Handler handler) = 0;
    // Stops delivery; the handler is not called after this returns. Safe when nothing is installed; not to be
    // called from inside the handler.
    virtual void uninstall() = 0;
    // Whether the source shows keystrokes. On X: the display opens and offers XInput2 2.0 or later. Under a
    // Wayland session, which shows no client the events of others: the compositor offers an idle time.
    virtual bool accessGranted() const = 0;
    // Asks the user for that access. X has no such request; the caller logs the need.
    virtual void requestAccess() = 0;
    // Seconds since the last event of the type, none when the system cannot tell. X keeps one idle time for all
    // input (the XScreenSaver extension), and so does a Wayland compositor, so every type answers the same. Input
    // that this program's own keys made (SentKeys) does not count where the source can tell it.
    virtual std::optional<double> secondsSinceLast(InputEventType type) const = 0;
    // Whether secondsSinceLast answers every type from that one idle time, so its answers cannot tell a key from a
    // click: true of the X server's and of every Wayland compositor's.
    virtual bool oneIdleTimeForAllInput() const { return true; }
    // The compositor's facility behind secondsSinceLast under a Wayland session ("ext_idle_notifier_v1",
    // "org_kde_kwin_idle", "org.gnome.Mutter.IdleMonitor"); empty when there is none, and under X11.
    virtual std::string idleTimeSource() const { return {}; }
};

// XInput2 raw events on the root window of a connection of its own to the display named `displayName` (empty:
// $DISPLAY), and the XScreenSaver idle time. Each session's source is chosen in chooseSessionServices.
std::unique_ptr<InputSource> makeX11InputSource(const std::string& displayName = {});

} // namespace pelmix
