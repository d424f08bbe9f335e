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

} // namespace

BusCaller makeSessionBusCaller() {
    return [](const BusMethod& method, BusCallDone done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            const std::string why = "no session bus: " + bus.lastError().message().toStdString();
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
        message.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kReplyMilliseconds));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done), method](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             if (call->isError())
                                 done(call->error().name().toStdString() + ": " +
                                      call->error().message().toStdString());
                             else
                                 done(busTypeMismatch(call->reply(), QString::fromStdString(method.reply),
                                                      "the answer to " + method.member));
                         });
    };
}

} // namespace pelmix
