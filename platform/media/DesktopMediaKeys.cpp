/*
 * Asks the session bus whether the desktop's own handler takes a key group, and keeps no state
 * between calls. On KDE a registered service is not enough, so its component for the group is
 * asked as well; on GNOME the registered name settles it. A failed or missing answer counts as
 * false.
 */
#include "platform/media/DesktopMediaKeys.h"

#include "platform/bus/BusTypeCheck.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace pelmix {
namespace {

bool running(QDBusConnection& bus, const QString& service) {
    const auto reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

bool kdeComponentActive(QDBusConnection& bus, MediaKeyGroup group, const BusTypeCheck& types) {
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    if (!running(bus, service))
        return false;
    const QString component = group == MediaKeyGroup::volume ? "kmix" : "mediacontrol";
    auto call = QDBusMessage::createMethodCall(service, "/component/" + component,
                                               QStringLiteral("org.kde.kglobalaccel.Component"), "isActive");
    // The service can leave the bus after the check above; without this the call itself could
    // start it again.
    call.setAutoStartService(false);
    // A component nobody registered has no object: the answer is an error, which counts as not handled.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    // The type check must come first: constFirst() may not be called on an empty argument list.
    return types.fits(reply, "b", "the answer to isActive") && reply.arguments().constFirst().toBool();
}

} // namespace

bool desktopHandlesMediaKeys(MediaKeysDesktop desktop, MediaKeyGroup group, const BusTypeCheck* types) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const BusTypeCheck silent;
    switch (desktop) {
    case MediaKeysDesktop::kde:
        return kdeComponentActive(bus, group, types ? *types : silent);
    case MediaKeysDesktop::gnome:
        return running(bus, QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"));
    case MediaKeysDesktop::none:
        break;
    }
    return false;
}

} // namespace pelmix
