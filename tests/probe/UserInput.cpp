// Input of the user's as a Wayland compositor counts it, where no tool types into a native window: KWin's own
// "user activity" (org_kde_kwin_idle's simulate_user_activity restarts every idle timer of the seat, as a key
// does), and under mutter a key typed through its RemoteDesktop interface on the session bus (a session of our
// own, held while the key goes in). Exits 0 once the compositor took the input; with --repeat it goes on every
// 50 ms until it is ended.
//   pelmix_user_input [--repeat]
#include "kde-idle-probe-client-protocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    org_kde_kwin_idle* idle = nullptr;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& g = *static_cast<Globals*>(data);
    if (!g.seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        g.idle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}

void removed(void*, wl_registry*, uint32_t) {}

bool repeat = false;

void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool kwinActivity() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    Globals g;
    static const wl_registry_listener listener{announced, removed};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &g);
    wl_display_roundtrip(display);
    bool done = false;
    if (g.seat && g.idle) {
        org_kde_kwin_idle_timeout* timer = org_kde_kwin_idle_get_idle_timeout(g.idle, g.seat, 60000);
        do {
            org_kde_kwin_idle_timeout_simulate_user_activity(timer);
            done = wl_display_roundtrip(display) >= 0;
        } while (done && repeat && (pause(), true));
        org_kde_kwin_idle_timeout_release(timer);
    }
    if (g.idle)
        org_kde_kwin_idle_destroy(g.idle);
    if (g.seat)
        wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return done;
}

QDBusMessage remoteDesktop(const QString& path, const QString& interface, const QString& method,
                           const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

bool mutterKey() {
    const QDBusReply<QDBusObjectPath> session =
        remoteDesktop("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession");
    if (!session.isValid())
        return false;
    const QString path = session.value().path();
    const QString interface = "org.gnome.Mutter.RemoteDesktop.Session";
    if (remoteDesktop(path, interface, "Start").type() == QDBusMessage::ErrorMessage)
        return false;
    const unsigned q = 0x71; // the keysym of "q"
    bool typed = true;
    do {
        typed =
            remoteDesktop(path, interface, "NotifyKeyboardKeysym", {q, true}).type() != QDBusMessage::ErrorMessage &&
            remoteDesktop(path, interface, "NotifyKeyboardKeysym", {q, false}).type() != QDBusMessage::ErrorMessage;
    } while (typed && repeat && (pause(), true));
    remoteDesktop(path, interface, "Stop");
    return typed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    repeat = argc > 1 && std::strcmp(argv[1], "--repeat") == 0;
    if (kwinActivity() || mutterKey())
        return 0;
    std::fprintf(stderr, "pelmix_user_input: the compositor takes no input from here\n");
    return 1;
}
