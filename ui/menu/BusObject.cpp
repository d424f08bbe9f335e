/*
 * Answers D-Bus calls on one object path from tables of interfaces. QtDBus passes a message to
 * handleMessage(), which sends property calls to properties() and looks other methods up in the
 * tables. The call's signature is compared with the one signatureOf() builds from the table before
 * the method's function runs, and a mismatch ends in refuse(). introspect() writes its XML from
 * the same tables, so a new entry is announced and checked without further code.
 */
#include "ui/menu/BusObject.h"

#include "engine/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace pelmix {

namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kPeer = "org.freedesktop.DBus.Peer";

// A null direction leaves the attribute out, as for signals. Names and types are inserted without
// XML escaping, so the tables must hold plain names and signatures.
QString argsXml(const std::vector<ExportedArg>& args, const char* direction) {
    QString xml;
    for (const ExportedArg& arg : args) {
        xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"").arg(arg.name, arg.type);
        if (direction)
            xml += QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction));
        xml += QStringLiteral("/>\n");
    }
    return xml;
}

} // namespace

// Types "s" and "a{sv}" give "sa{sv}". An empty list gives an empty string, which equals the
// signature of a call without arguments.
QString signatureOf(const std::vector<ExportedArg>& args) {
    QString signature;
    for (const ExportedArg& arg : args)
        signature += arg.type;
    return signature;
}

BusObject::BusObject(QString path, std::vector<ExportedInterface> interfaces, QObject* parent)
    : QDBusVirtualObject(parent), path_(std::move(path)), interfaces_(std::move(interfaces)) {}

bool BusObject::exportOn(QDBusConnection& bus) {
    // SingleNode covers this path without the paths below it, so introspect() can ignore the path
    // it is given.
    return bus.registerVirtualObject(path_, this, QDBusConnection::SingleNode);
}

void BusObject::emitSignal(const QString& interface, const QString& member, const QList<QVariant>& arguments) const {
    QDBusMessage signal = QDBusMessage::createSignal(path_, interface, member);
    signal.setArguments(arguments);
    QDBusConnection::sessionBus().send(signal);
}

// Returns bare interface elements, since QtDBus adds the node element around them.
QString BusObject::introspect(const QString&) const {
    QString xml;
    for (const ExportedInterface& interface : interfaces_) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interface.name);
        for (const ExportedMethod& method : interface.methods)
            xml += QStringLiteral("    <method name=\"%1\">\n").arg(method.member) + argsXml(method.in, "in") +
                   argsXml(method.out, "out") + QStringLiteral("    </method>\n");
        for (const ExportedSignal& signal : interface.signals_)
            xml += QStringLiteral("    <signal name=\"%1\">\n").arg(signal.member) + argsXml(signal.args, nullptr) +
                   QStringLiteral("    </signal>\n");
        for (const ExportedProperty& property : interface.properties)
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"read\"/>\n")
                       .arg(property.name, property.type);
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

bool BusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != path_)
        return false;
    const QString interface = message.interface();
    // Introspection and pings are QtDBus's, from the tables through introspect().
    if (interface == kIntrospectable || interface == kPeer)
        return false;
    QDBusMessage reply;
    // A property call is known by its interface alone; a Get sent without one goes to the method
    // lookup.
    if (interface == kProperties) {
        reply = properties(message);
    } else {
        // D-Bus lets a caller leave the interface out, and the search then covers all of them.
        // When two share a member name, the first in table order wins, because `found` is not
        // replaced.
        const ExportedMethod* found = nullptr;
        for (const ExportedInterface& candidate : interfaces_)
            if (interface.isEmpty() || candidate.name == interface)
                for (const ExportedMethod& method : candidate.methods)
                    if (method.member == message.member() && !found)
                        found = &method;
        if (!found)
            reply = message.createErrorReply(QDBusError::UnknownMethod,
                                             QStringLiteral("No method %1 on %2").arg(message.member(), path_));
        else if (const QString takes = signatureOf(found->in); message.signature() != takes)
            reply = refuse(message, takes);
        else
            reply = found->answer(message);
    }
    // The method's function has already run here, even for a caller that wants no reply. One that
    // marked the message as delayed sends its own answer later, so sending here would make a
    // second.
    if (!message.isReplyRequired() || message.isDelayedReply())
        return true;
    QDBusConnection(connection).send(reply);
    return true;
}

QDBusMessage BusObject::properties(const QDBusMessage& call) {
    const QList<QVariant> args = call.arguments();
    const QString member = call.member();
    const QString takes = member == "Get" ? "ss" : member == "GetAll" ? "s" : member == "Set" ? "ssv" : QString();
    if (takes.isEmpty())
        return call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1").arg(member));
    // Past this check args.at(0) exists, and for Get args.at(1) too.
    if (call.signature() != takes)
        return refuse(call, takes);
    const QString interface = args.at(0).toString();
    if (member == "Set")
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                     QStringLiteral("The properties of %1 are read-only").arg(path_));
    QVariantMap all;
    for (const ExportedInterface& candidate : interfaces_) {
        // An empty interface name matches every interface. GetAll for an unknown one returns an
        // empty map, not an error.
        if (!interface.isEmpty() && candidate.name != interface)
            continue;
        for (const ExportedProperty& property : candidate.properties) {
            // The reply type of Get is a variant, hence the QDBusVariant; without it the value
            // would go out under its own type.
            if (member == "Get" && property.name == args.at(1).toString())
                return call.createReply(QVariant::fromValue(QDBusVariant(property.value())));
            all.insert(property.name, property.value());
        }
    }
    if (member == "Get")
        return call.createErrorReply(QDBusError::UnknownProperty,
                                     QStringLiteral("No property %1 of %2").arg(args.at(1).toString(), interface));
    return call.createReply(all);
}

QDBusMessage BusObject::refuse(const QDBusMessage& call, const QString& takes) {
    const QString method = call.interface() + '.' + call.member();
    // insert() reports true for a new name only, so the log gets one line while the caller still
    // gets an error each time. The key holds the interface as sent, so calls without one count
    // apart.
    if (refusedOnce_.insert(method).second)
        Log::app().error("Refused a call of %{public}s on %{public}s with arguments \"%{public}s\" (it takes "
                         "\"%{public}s\"); later ones are refused silently",
                         method.toStdString(), path_.toStdString(), call.signature().toStdString(),
                         takes.toStdString());
    return call.createErrorReply(QDBusError::InvalidArgs,
                                 QStringLiteral("%1 takes \"%2\", not \"%3\"").arg(method, takes, call.signature()));
}

} // namespace pelmix
