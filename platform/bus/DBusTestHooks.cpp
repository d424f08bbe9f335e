/*
 * Turns a "test" signal on the session bus into a call of the handler with two texts.
 * listenForTestHooks() builds the listener and subscribes it; from then on each signal reaches
 * onSignal(), which lets texts() check and read the dictionary before it calls the handler. The
 * returned object owns the subscription, so destroying it ends the delivery.
 */
#include "platform/bus/TestHookBus.h"

#include "platform/bus/BusTypeCheck.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <optional>

namespace pelmix {
namespace {

// The dictionary's texts: a{ss} as sent by dbus-send, or a{sv} whose values are strings (others are left out);
// none for a message that carries anything else.
std::optional<QMap<QString, QString>> texts(const QDBusMessage& message, const BusTypeCheck& types) {
    // This form is tried before fits(), which would report it as a mismatch with "a{ss}". The
    // match also proves that the first argument exists and is a dictionary.
    if (message.signature() == "a{sv}") {
        QMap<QString, QString> out;
        // The cast takes each value out of its variant, so busSignature() below sees the content
        // and not "v". With "cmd" a text and "label" the 32-bit number 7, the signatures are "s"
        // and "i": only "cmd" is kept, and the label later reads as empty.
        const auto values = qdbus_cast<QVariantMap>(message.arguments().constFirst().value<QDBusArgument>());
        for (auto it = values.begin(); it != values.end(); ++it)
            if (busSignature(it.value()) == "s")
                out.insert(it.key(), it.value().toString());
        return out;
    }
    // Any other signature is dropped here, before an argument is touched; the cast below relies on
    // it.
    if (!types.fits(message, "a{ss}", "the test command"))
        return std::nullopt;
    return qdbus_cast<QMap<QString, QString>>(message.arguments().constFirst().value<QDBusArgument>());
}

class DBusTestHooks final : public QObject, public TestHookListener {
    Q_OBJECT

public:
    DBusTestHooks(QDBusConnection bus, QString interfaceName, TestCommandHandler handler, BusTypeCheck::Report problem)
        : bus_(std::move(bus)), interface_(std::move(interfaceName)), handler_(std::move(handler)),
          types_(std::move(problem)) {}

    bool connectToBus() {
        // The empty service and path match every sender and object, so the interface and member
        // alone select the signal. The slot takes the whole message, which lets the signature be
        // checked before anything is read.
        return bus_.connect(QString(), QString(), interface_, "test", this, SLOT(onSignal(QDBusMessage)));
    }

    ~DBusTestHooks() override {
        // The arguments must equal those of connectToBus(), or Qt does not find the connection to
        // remove. This also runs when connecting failed, as the caller then drops the object.
        bus_.disconnect(QString(), QString(), interface_, "test", this, SLOT(onSignal(QDBusMessage)));
    }

private Q_SLOTS:
    void onSignal(const QDBusMessage& message) {
        if (const auto values = texts(message, types_))
            handler_(values->value("cmd").toStdString(), values->value("label").toStdString());
    }

private:
    QDBusConnection bus_;
    QString interface_;
    TestCommandHandler handler_;
    BusTypeCheck types_;
};

} // namespace

std::unique_ptr<TestHookListener> listenForTestHooks(const std::string& interfaceName, TestCommandHandler handler,
                                                     std::string* error,
                                                     std::function<void(const std::string& problem)> problem) {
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
    auto hooks = std::make_unique<DBusTestHooks>(bus, QString::fromStdString(interfaceName), std::move(handler),
                                                 std::move(problem));
    // The object holds a copy of the bus handle, which stands for the same connection, so fail()
    // can still read from its own copy why the match was refused.
    if (!hooks->connectToBus())
        return fail("the session bus refused the signal match");
    return hooks;
}

} // namespace pelmix

#include "DBusTestHooks.moc"
