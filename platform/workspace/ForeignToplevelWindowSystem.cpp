/*
 * Lists and activates windows through the wlr foreign toplevel protocol, on a Wayland connection
 * of its own. Nothing is read between calls: windows(), activeWindow() and activate() first make a
 * round trip, during which the static handlers bring toplevels_ up to date. Title, app ID and
 * state wait in pending fields until done() makes them current together. closed() just marks an
 * entry, and dropClosed() removes it after the round trip. The factory hands the object out only
 * once open() has succeeded.
 */
#include "platform/workspace/ForeignToplevelWindowSystem.h"

#include "platform/wayland/WaylandDisplay.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace pelmix {
namespace {

// What the events of all handles share: the order of activations, and whether some handle closed.
struct Events {
    // Goes up by one at each activation and serves as a clock: a larger number means a later
    // activation.
    std::uint64_t count = 0;
    bool closedSeen = false;
};

// One window as the compositor describes it. Its address is the listener data of its handle, so it
// must not move or be freed while the handle lives.
struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Points at the events_ member of the window system that owns this entry.
    Events* events = nullptr;
    WindowID id = 0;
    // What the compositor sent, applied at its "done" event.
    std::string title, appID, pendingTitle, pendingAppID;
    bool activated = false, pendingActivated = false;
    bool announced = false; // a first "done" came
    bool closed = false;
    // Stays 0 for a window not seen active yet, which sorts it below those that were.
    std::uint64_t activatedAt = 0; // when it was last activated, in order of events: the newest is on top
};

class ForeignToplevelWindowSystem final : public WindowSystem {
public:
    // The protocol objects belong to the display's connection, so they are destroyed before it is
    // disconnected. The null checks let this also clean up after an open() that stopped halfway.
    ~ForeignToplevelWindowSystem() override {
        for (auto& toplevel : toplevels_)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        if (manager_)
            zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        if (seat_)
            wl_seat_destroy(seat_);
        if (registry_)
            wl_registry_destroy(registry_);
        if (display_)
            wl_display_disconnect(display_);
    }

    // Binds the manager and a seat; false when the display or the manager is not there.
    bool open() {
        display_ = connectWaylandDisplay(kWaylandAnswerSeconds, nullptr);
        if (!display_)
            return false;
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener{&ForeignToplevelWindowSystem::global, [](void*, wl_registry*, uint32_t) {}};
        // The manager is bound inside the first round trip, by global(). Its toplevels can be sent
        // only after that request has arrived, hence the second round trip.
        wl_registry_add_listener(registry_, &listener, this);
        // The first round trip announces the globals; the second the toplevels that exist.
        return roundTrip() && manager_ && roundTrip();
    }

    // Gives the windows from the most recently activated down. When the round trip fails, the
    // answer comes from what is known so far.
    std::vector<WindowInfo> windows() override {
        roundTrip();
        std::vector<const Toplevel*> shown;
        for (const auto& toplevel : toplevels_)
            if (toplevel->announced && !toplevel->closed)
                shown.push_back(toplevel.get());
        // If A, then B, then A again was activated, A holds 3 and B holds 2, so A comes first. The
        // stable sort keeps windows that still have 0 in the order they were announced.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const Toplevel* a, const Toplevel* b) { return a->activatedAt > b->activatedAt; });
        std::vector<WindowInfo> out;
        // The protocol gives a single app ID, which fills two fields here.
        for (const Toplevel* toplevel : shown)
            out.push_back({toplevel->id, toplevel->appID, toplevel->appID, toplevel->title, 0, true});
        return out;
    }

    // Returns 0 when no window is active; ids start at 1, so 0 is not taken by a window.
    WindowID activeWindow() override {
        roundTrip();
        for (const auto& toplevel : toplevels_)
            if (toplevel->announced && !toplevel->closed && toplevel->activated)
                return toplevel->id;
        return 0;
    }

    // Needs a seat, because the protocol's activate request names one. The round trip before the
    // search drops windows closed in the meantime, so their ids are no longer found.
    bool activate(WindowID window) override {
        if (!seat_ || !roundTrip())
            return false;
        for (const auto& toplevel : toplevels_)
            if (toplevel->id == window) {
                zwlr_foreign_toplevel_handle_v1_activate(toplevel->handle, seat_);
                // True means the compositor handled the request, not that the window has become
                // active.
                return roundTrip();
            }
        return false;
    }

    std::optional<int> currentDesktop() override { return std::nullopt; }
    int desktopCount() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    bool showOnEveryDesktop(WindowID) override { return false; }
    // An empty list asks for nothing and so succeeds; a list with windows in it cannot be met
    // here.
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows.empty(); }
    std::optional<std::string> desktopsUnavailable() override { return kNoDesktops; }

private:
    // Called for each global the registry announces. The null checks keep the first manager and
    // the first seat when several are announced.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<ForeignToplevelWindowSystem*>(data);
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager_) {
            // Version 3 is the highest this code handles: the handle listener below ends with the
            // parent event, which that version added. A compositor offering 2 gets 2.
            self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
            static const zwlr_foreign_toplevel_manager_v1_listener listener{&ForeignToplevelWindowSystem::toplevel,
                                                                             &ForeignToplevelWindowSystem::finished};
            zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &listener, self);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
            // Version 1 is enough, since the seat is merely passed along with activate requests
            // and has no listener.
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }

    // Announces a new window, still without title or state. It stays out of the results until its
    // first done().
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<ForeignToplevelWindowSystem*>(data);
        auto entry = std::make_unique<Toplevel>();
        entry->handle = handle;
        // Ids count up and are not used again, so an id kept after its window closed cannot come
        // to mean another window.
        entry->id = ++self->lastID_;
        entry->events = &self->events_;
        // The entries must stand in the order the protocol declares its events. Static, because
        // libwayland keeps the pointer and not a copy.
        static const zwlr_foreign_toplevel_handle_v1_listener listener{
            [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* title) {
                static_cast<Toplevel*>(d)->pendingTitle = title ? title : "";
            },
            [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* appID) {
                static_cast<Toplevel*>(d)->pendingAppID = appID ? appID : "";
            },
            [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            [](void* d, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
                // The array lists all states that hold now, so a window that lost activation is
                // told by the missing entry and starts from false.
                bool activated = false;
                const auto* items = static_cast<const uint32_t*>(states->data);
                for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
                    activated = activated || items[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
                static_cast<Toplevel*>(d)->pendingActivated = activated;
            },
            &ForeignToplevelWindowSystem::done,
            &ForeignToplevelWindowSystem::closed,
            [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
        };
        // The entry is on the heap, so this pointer stays valid when the vector grows or the
        // unique_ptr is moved into it.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, entry.get());
        self->toplevels_.push_back(std::move(entry));
    }

    // A handle's listener data is its Toplevel.
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // Pending values are copied, not cleared: when just the title changed, the app ID sent
        // earlier is applied again.
        toplevel->title = toplevel->pendingTitle;
        toplevel->appID = toplevel->pendingAppID;
        // Counts only the change from inactive to active. A new title on the active window also
        // ends in a done event and must not give it a new number.
        if (toplevel->pendingActivated && !toplevel->activated)
            toplevel->activatedAt = ++toplevel->events->count;
        toplevel->activated = toplevel->pendingActivated;
        toplevel->announced = true;
    }

    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // The entry is only marked, because this runs while events are being dispatched and `data`
        // points into it.
        toplevel->closed = true;
        toplevel->events->closedSeen = true;
    }

    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
        // Toplevels already listed stay in toplevels_ and are dropped when they close.
        static_cast<ForeignToplevelWindowSystem*>(data)->manager_ = nullptr;
    }

    // Closed handles are destroyed once the events of a round trip are handled.
    void dropClosed() {
        // Spares the walk through the list after round trips in which no window closed.
        if (!events_.closedSeen)
            return;
        events_.closedSeen = false;
        std::erase_if(toplevels_, [](const std::unique_ptr<Toplevel>& toplevel) {
            if (!toplevel->closed)
                return false;
            // The handle goes first, then the erase frees the Toplevel that its listener points
            // to.
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
            return true;
        });
    }

    bool roundTrip() {
        const bool answered = roundtripWithin(display_, kWaylandAnswerSeconds);
        // Done also when the answer did not come, since closed events may have been handled before
        // the wait ended.
        dropClosed();
        return answered;
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    // Kept in the order of announcement, which windows() uses to break ties.
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    WindowID lastID_ = 0;
    Events events_;
};

} // namespace

std::unique_ptr<WindowSystem> makeForeignToplevelWindowSystem() {
    auto system = std::make_unique<ForeignToplevelWindowSystem>();
    // Null tells the caller that this way of reaching windows is not available; the destructor
    // releases what open() had made.
    if (!system->open())
        return nullptr;
    return system;
}

} // namespace pelmix
