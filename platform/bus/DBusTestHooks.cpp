#include "platform/bus/TestHookBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QVariant>

namespace pelmix {
namespace {

// The dictionary's texts: a{ss} as sent by dbus-send, or a{sv} whose values are strings; anything else is empty.
QMap<QString, QString> texts(const QDBusMessage& message) {
    QMap<QString, QString> out;
    if (message.arguments().isEmpty())
        return out;
    const QVariant first = message.arguments().first();
    if (!first.canConvert<QDBusArgument>())
        return out;
    const auto argument = first.value<QDBusArgument>();
    const QString signature = argument.currentSignature();
    if (signature == "a{ss}") {
        out = qdbus_cast<QMap<QString, QString>>(argument);
    } else if (signature == "a{sv}") {
        const auto values = qdbus_cast<QVariantMap>(argument);
        for (auto it = values.begin(); it != values.end(); ++it) {
            QVariant value = it.value();
            if (value.canConvert<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            if (value.typeId() == QMetaType::QString)
                out.insert(it.key(), value.toString());
        }
    }
    return out;
}

class DBusTestHooks final : public QObject, public TestHookListener {
    Q_OBJECT

public:
    DBusTestHooks(QDBusConnection bus, QString interfaceName, TestCommandHandler handler)
        : bus_(std::move(bus)), interface_(std::move(interfaceName)), handler_(std::move(handler)) {}

    bool connectToBus() {
        return bus_.connect(QString(), QString(), interface_, "test", this, SLOT(onSignal(QDBusMessage)));
    }

    ~DBusTestHooks() override {
        bus_.disconnect(QString(), QString(), interface_, "test", this, SLOT(onSignal(QDBusMessage)));
    }

private Q_SLOTS:
    void onSignal(const QDBusMessage& message) {
        const auto values = texts(message);
        handler_(values.value("cmd").toStdString(), values.value("label").toStdString());
    }

private:
    QDBusConnection bus_;
    QString interface_;
    TestCommandHandler handler_;
};

} // namespace

std::unique_ptr<TestHookListener> listenForTestHooks(const std::string& interfaceName, TestCommandHandler handler,
                                                     std::string* error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection's last error names the cause (no DBUS_SESSION_BUS_ADDRESS, a socket nobody listens on, a
    // refused match rule); Qt leaves it empty in some cases, hence the fallback texts.
    auto fail = [&](const char* fallback) -> std::unique_ptr<TestHookListener> {
        if (error) {
            const QString message = bus.lastError().message();
            *error = message.isEmpty() ? std::string(fallback) : message.toStdString();
        }
        return nullptr;
    };
    if (!bus.isConnected())
        return fail("no session bus");
    auto hooks = std::make_unique<DBusTestHooks>(bus, QString::fromStdString(interfaceName), std::move(handler));
    if (!hooks->connectToBus())
        return fail("the session bus refused the signal match");
    return hooks;
}

} // namespace pelmix

#include "DBusTestHooks.moc"
