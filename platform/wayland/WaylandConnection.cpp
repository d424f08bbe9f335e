/*
 * Keeps a current list of the compositor's globals and lets callers bind from it. open() connects,
 * and the constructor attaches the registry listener before the first roundtrip, so announced()
 * has filled globals_ by the time the caller gets the object. Later changes arrive through
 * announced() and removed(), run by roundtrip() or by readEvents() when the notifier fires.
 */
#include "platform/wayland/WaylandConnection.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>

namespace pelmix {

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
    wl_display* display = connectWaylandDisplay(kWaylandAnswerSeconds, nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // On failure the unique_ptr destroys the half-opened connection, which also disconnects the
    // display.
    if (!roundtripWithin(display, kWaylandFirstAnswerSeconds))
        return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {
    static const wl_registry_listener listener{announced, removed};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // Without an event loop (a tool, a test without an application) events are read at each roundtrip only.
    if (QCoreApplication::instance()) {
        notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    }
}

WaylandConnection::~WaylandConnection() {
    // The notifier watches the display's descriptor, so it must go before the disconnect closes
    // that descriptor.
    notifier_.reset();
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::announced(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                  std::uint32_t version) {
    static_cast<WaylandConnection*>(data)->globals_.push_back({name, interface, version});
}

void WaylandConnection::removed(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    // `name` is the registry's number for one global, so removing one of two outputs leaves the
    // other listed.
    std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

bool WaylandConnection::alive() const {
    return wl_display_get_error(display_) == 0;
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const std::string& interface) const {
    const auto it = std::find_if(globals_.begin(), globals_.end(),
                                 [&](const Global& g) { return g.interface == interface; });
    if (it == globals_.end())
        return std::nullopt;
    return *it;
}

void* WaylandConnection::bind(const wl_interface& interface, std::uint32_t version) const {
    const auto offered = global(interface.name);
    if (!offered)
        return nullptr;
    // Binding above the offered version is a protocol error that ends the connection: asking for 5
    // where 3 is offered binds 3.
    return wl_registry_bind(registry_, offered->name, &interface, std::min(version, offered->version));
}

bool WaylandConnection::roundtrip() {
    return alive() && roundtripWithin(display_, kWaylandAnswerSeconds);
}

bool WaylandConnection::flush() {
    return alive() && wl_display_flush(display_) >= 0;
}

void WaylandConnection::readEvents() {
    // The socket is readable: read what arrived without blocking and handle it. A broken connection stops the
    // notifier; its owner sees alive() false and opens a new one.
    while (wl_display_prepare_read(display_) != 0)
        wl_display_dispatch_pending(display_);
    // prepare_read succeeds only with an empty queue, and must be followed by this read. The read
    // just queues events; dispatching then calls their handlers.
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0)
        notifier_->setEnabled(false);
}

} // namespace pelmix
