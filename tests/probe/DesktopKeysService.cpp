// Stands in for a desktop's media-key handler on the session bus, as the program looks for it: GNOME's settings
// daemon (it owns org.gnome.SettingsDaemon.MediaKeys), or KDE's global shortcut service (it owns
// org.kde.kglobalaccel and serves /component/<name> with org.kde.kglobalaccel.Component.isActive; a component
// nobody registered has no object, and calls to it fail). It ends on SIGTERM or after its lifetime.
//   pelmix_desktop_keys_service --gnome
//   pelmix_desktop_keys_service --kde COMPONENT[=inactive]...
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class Component final : public QDBusVirtualObject {
public:
    explicit Component(bool active) : active_(active) {}

    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.kglobalaccel.Component\"><method name=\"isActive\">"
               "<arg type=\"b\" direction=\"out\"/></method></interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.kde.kglobalaccel.Component" || message.member() != "isActive")
            return false;
        connection.send(message.createReply(active_));
        return true;
    }

private:
    bool active_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::vector<std::unique_ptr<Component>> components;
    QString service;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gnome") == 0) {
            service = "org.gnome.SettingsDaemon.MediaKeys";
        } else if (std::strcmp(argv[i], "--kde") == 0) {
            service = "org.kde.kglobalaccel";
        } else {
            const QString spec = argv[i];
            const QString name = spec.section('=', 0, 0);
            components.push_back(std::make_unique<Component>(spec.section('=', 1) != "inactive"));
            if (!bus.registerVirtualObject("/component/" + name, components.back().get())) {
                std::fprintf(stderr, "pelmix_desktop_keys_service: cannot serve %s\n", qPrintable(name));
                return 1;
            }
        }
    }
    if (service.isEmpty() || !bus.registerService(service)) {
        std::fprintf(stderr, "pelmix_desktop_keys_service: %s\n",
                     service.isEmpty() ? "--gnome or --kde is needed" : qPrintable(bus.lastError().message()));
        return 1;
    }
    QTimer::singleShot(120 * 1000, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
