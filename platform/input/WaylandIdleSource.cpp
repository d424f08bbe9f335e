// The tap gate's input times under a Wayland session. The compositor shows no client the input of others, only
// when its seat last had any, through an idle notification: ext_idle_notifier_v1 where offered (KWin), else KDE's
// org_kde_kwin_idle (sway 1.7 offers only this one). One idle time then answers for every event type, as the X
// server's does where its event stream is missing. The notification is read on a thread of its own, so each one
// is stamped as it arrives, whatever the main thread is busy with when the tap comes.
#include "platform/input/WaylandIdleSource.h"

#include "platform/input/IdleTracker.h"
#include "platform/keys/SentKeys.h"
#include "platform/wayland/WaylandDisplay.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace pelmix {
namespace {

// The notification's timeout. The idle time is exact once it ran out (the last input was this long before the
// idled); while input goes on, its latest is at most this old. Short against the gate's windows (0.1 s and more),
// and long enough that steady pointer movement sends nothing: idled and resumed come at most once per timeout.
// sway 1.7 and KWin 5.27 take timeouts down to 1 ms and send the idled 0.1–4 ms after the timeout ran out
// (measured), so a 1 ms timeout would report each key press and release on its own.
constexpr uint32_t kTimeoutMs = 20;

struct Globals {
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& g = *static_cast<Globals*>(data);
    if (!g.seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        g.notifier =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        g.kdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}

void removed(void*, wl_registry*, uint32_t) {}

class WaylandIdleSource final : public InputSource {
public:
    explicit WaylandIdleSource(bool reachable) {
        if (reachable)
            watch();
    }

    ~WaylandIdleSource() override {
        if (reader_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
            reader_.join();
        }
        if (extNotification_)
            ext_idle_notification_v1_destroy(extNotification_);
        if (kdeTimeout_)
            org_kde_kwin_idle_timeout_release(kdeTimeout_);
        if (globals_.notifier)
            ext_idle_notifier_v1_destroy(globals_.notifier);
        if (globals_.kdeIdle)
            org_kde_kwin_idle_destroy(globals_.kdeIdle);
        if (globals_.seat)
            wl_seat_destroy(globals_.seat);
        if (display_)
            wl_display_disconnect(display_);
        if (stop_ >= 0)
            ::close(stop_);
    }

    // No client sees the events themselves.
    bool install(const std::vector<InputEventType>&, Handler) override { return false; }
    void uninstall() override {}
    bool accessGranted() const override { return !mechanism_.empty(); }
    void requestAccess() override {}

    std::optional<double> secondsSinceLast(InputEventType) const override {
        std::lock_guard lock(mutex_);
        if (!tracker_)
            return std::nullopt;
        const double now = SentKeys::now();
        const std::optional<double> last = tracker_->lastInput(now);
        if (!last)
            return std::nullopt;
        return std::max(0.0, now - *last);
    }

    std::string idleTimeSource() const override { return mechanism_; }

private:
    void watch() {
        display_ = connectWaylandDisplay(kWaylandAnswerSeconds, nullptr);
        if (!display_)
            return;
        static const wl_registry_listener registryListener{announced, removed};
        wl_registry* registry = wl_display_get_registry(display_);
        wl_registry_add_listener(registry, &registryListener, &globals_);
        const bool answered = roundtripWithin(display_, kWaylandFirstAnswerSeconds);
        wl_registry_destroy(registry);
        if (!answered)
            return;
        if (!globals_.seat || (!globals_.notifier && !globals_.kdeIdle))
            return;
        const double start = SentKeys::now();
        if (globals_.notifier) {
            static const ext_idle_notification_v1_listener listener{
                [](void* self, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(self)->idled(); },
                [](void* self, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(self)->resumed(); }};
            extNotification_ = ext_idle_notifier_v1_get_idle_notification(globals_.notifier, kTimeoutMs, globals_.seat);
            ext_idle_notification_v1_add_listener(extNotification_, &listener, this);
            mechanism_ = ext_idle_notifier_v1_interface.name;
        } else {
            static const org_kde_kwin_idle_timeout_listener listener{
                [](void* self, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(self)->idled(); },
                [](void* self, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(self)->resumed(); }};
            kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(globals_.kdeIdle, globals_.seat, kTimeoutMs);
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &listener, this);
            mechanism_ = org_kde_kwin_idle_interface.name;
        }
        // The compositor takes the request before the reader starts, so the timer runs from about here.
        if (!roundtripWithin(display_, kWaylandAnswerSeconds) || (stop_ = ::eventfd(0, EFD_CLOEXEC)) < 0) {
            mechanism_.clear();
            return;
        }
        tracker_.emplace(kTimeoutMs / 1000.0, start, [](double at) { return SentKeys::noted(at); });
        reader_ = std::thread([this] { read(); });
    }

    // Dispatches the connection's events until the stop is signalled or the connection breaks (the compositor
    // went away: the idle time then stays as it was last known).
    void read() {
        const int fd = wl_display_get_fd(display_);
        for (;;) {
            while (wl_display_prepare_read(display_) != 0)
                if (wl_display_dispatch_pending(display_) < 0)
                    return;
            wl_display_flush(display_);
            pollfd fds[] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
                wl_display_cancel_read(display_);
                if (fds[1].revents & POLLIN)
                    return;
                continue;
            }
            if (fds[0].revents & (POLLERR | POLLHUP) && !(fds[0].revents & POLLIN)) {
                wl_display_cancel_read(display_);
                return;
            }
            if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0)
                return;
        }
    }

    void idled() {
        std::lock_guard lock(mutex_);
        tracker_->idled(SentKeys::now());
    }
    void resumed() {
        std::lock_guard lock(mutex_);
        tracker_->resumed(SentKeys::now());
    }

    wl_display* display_ = nullptr;
    Globals globals_;
    ext_idle_notification_v1* extNotification_ = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
    std::string mechanism_;
    int stop_ = -1;
    mutable std::mutex mutex_;
    std::optional<IdleTracker> tracker_;
    std::thread reader_;
};

} // namespace

std::unique_ptr<InputSource> makeWaylandIdleSource(bool reachable) {
    return std::make_unique<WaylandIdleSource>(reachable);
}

} // namespace pelmix
