/*
 * Makes a caller that sends one method call without blocking and passes the outcome to a callback.
 * The caller builds the message, and a watcher waits for the reply; answerOf() then sorts that
 * reply into a status, with either the values as texts or an error text. Failure to reach the bus
 * takes a shorter way to the same callback, without a message.
 */
#include "platform/bus/SessionBusCall.h"

#include "platform/bus/BusTypeCheck.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QVariantList>

namespace pelmix {
namespace {

constexpr int kReplyMilliseconds = 5000;

BusAnswer answerOf(const QDBusMessage& reply, const BusMethod& method) {
    using Status = BusAnswer::Status;
    // Errors are sorted by name before the signature is looked at, since an error carries its own
    // arguments. Any name not listed, such as the one for a reply that did not come in time, ends
    // as failed.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        // The bus's answer when nobody owns the name and it may not start the service, and the owner's (Qt's,
        // GLib's) while it has not yet set up what was asked for.
        const Status status =
            name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner"
                ? Status::unowned
            : name == "org.freedesktop.DBus.Error.UnknownObject" ||
                    name == "org.freedesktop.DBus.Error.UnknownInterface" ||
                    name == "org.freedesktop.DBus.Error.UnknownMethod"
                ? Status::unserved
                : Status::failed;
        return {status, {}, name.toStdString() + ": " + reply.errorMessage().toStdString()};
    }
    // The values are read only after the signature matches. With a method.reply of "b", an answer
    // of true gives the one text "true", while an answer that carries a number is failed with the
    // mismatch as its error.
    if (const auto mismatch =
            busTypeMismatch(reply, QString::fromStdString(method.reply), "the answer to " + method.member))
        return {BusAnswer::Status::failed, {}, *mismatch};
    BusAnswer answer{BusAnswer::Status::answered, {}, {}};
    for (const QVariant& value : reply.arguments())
        answer.values.push_back(value.metaType() == QMetaType::fromType<bool>() ? (value.toBool() ? "true" : "false")
                                                                                : value.toString().toStdString());
    return answer;
}

} // namespace

BusCaller makeSessionBusCaller() {
    return [](const BusMethod& method, BusCallDone done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            const BusAnswer why{
                BusAnswer::Status::failed, {}, "no session bus: " + bus.lastError().message().toStdString()};
            // With an application object the failure is queued to its thread instead of running
            // inside this call. Without one there is nothing to queue it to, so the callback runs
            // before the caller returns.
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [done = std::move(done), why] { done(why); }, Qt::QueuedConnection);
            else
                done(why);
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromStdString(method.service), QString::fromStdString(method.path),
            QString::fromStdString(method.interface), QString::fromStdString(method.member));
        QVariantList arguments;
        for (const auto& argument : method.arguments)
            arguments.push_back(QString::fromStdString(argument));
        message.setArguments(arguments);
        // With auto-start left on, the bus would launch a service it knows how to start, and the
        // call would not end as unowned.
        message.setAutoStartService(false);
        // The watcher has no parent and must outlive this function, so it frees itself once
        // finished.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kReplyMilliseconds));
        // The connection keeps the callback and a copy of the method, because the reference to the
        // method may be gone when the reply arrives.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done), method](QDBusPendingCallWatcher* call) {
                             // deleteLater() only schedules the deletion, so the reply can still
                             // be read from the watcher on the next line.
                             call->deleteLater();
                             done(answerOf(call->reply(), method));
                         });
    };
}

} // namespace pelmix
