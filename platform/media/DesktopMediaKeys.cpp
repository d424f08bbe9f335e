#include "platform/media/DesktopMediaKeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace pelmix {

bool desktopHandlesMediaKeys(Session::Family family) {
    QString service;
    switch (family) {
    case Session::Family::kwin:
        service = QStringLiteral("org.kde.kglobalaccel");
        break;
    case Session::Family::mutter:
        service = QStringLiteral("org.gnome.SettingsDaemon.MediaKeys");
        break;
    default:
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

} // namespace pelmix
