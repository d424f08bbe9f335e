// A connection of our own to the Wayland display ($WAYLAND_DISPLAY), apart from Qt's: the globals the registry
// announces, binding them, and reading the display's events from the Qt event loop (when one runs) so nothing
// piles up in the socket while the connection lives. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
class QSocketNotifier;

namespace pelmix {

class WaylandConnection {
public:
    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };

    // None when the display does not accept a connection (within kWaylandAnswerSeconds) or does not answer (within
    // kWaylandFirstAnswerSeconds).
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // False once the compositor closed the connection or reported a protocol error on it.
    bool alive() const;
    // The global of `interface` the registry announces now, if any.
    std::optional<Global> global(const std::string& interface) const;
    // Binds the global of `interface` at the lower of its version and `version`; null when it is not offered.
    void* bind(const wl_interface& interface, std::uint32_t version) const;
    // Sends what is queued and waits until the compositor has handled it (at most kWaylandAnswerSeconds); false
    // when it did not answer in time or the connection broke.
    bool roundtrip();
    // Sends what is queued; false when the connection broke.
    bool flush();

private:
    explicit WaylandConnection(wl_display* display);
    static void announced(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version);
    static void removed(void* data, wl_registry*, std::uint32_t name);
    void readEvents();

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace pelmix
