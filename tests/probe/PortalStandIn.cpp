// A remote desktop portal on the session bus that behaves as xdg-desktop-portal 1.16 does towards a client, with
// the user's answers scripted: it owns the portal's name, serves org.freedesktop.portal.RemoteDesktop at
// /org/freedesktop/portal/desktop, makes a Request object for each call at the path the client can predict
// (request/<sender>/<handle_token>) and answers it with a Response signal sent to the caller, makes Session objects
// (session/<sender>/<session_handle_token>) that end with a Closed signal, and refuses keys on a session that was
// not started or has no keyboard, as the portal does. Key calls in flight together are handled out of order, as
// the portal's threads handle them.
//
//   pelmix_portal_stand_in [--name NAME] [--answer METHOD=0|1|2|never]... [--grant DEVICES] [--types DEVICES]
//                          [--wrong-type response|devices]
//
// METHOD is CreateSession, SelectDevices or Start (default 0 for each: done; 1 the user cancelled; 2 ended; never:
// no Response until the client closes the Request). --grant: the devices Start grants (default: those selected).
// --types: AvailableDeviceTypes (default 7). --wrong-type, as no portal should: response sends every Response's
// code as text (sa{sv}), devices Start's granted devices as text. The test's side, at /org/pelmix/PortalStandIn,
// interface org.pelmix.PortalStandIn: Calls() → as, one line per call in order ("Get AvailableDeviceTypes",
// "CreateSession", "SelectDevices 1", "Start", "Keysym 65507 1", "Request.Close", "Session.Close"); CloseSessions()
// ends every session with a Closed signal.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

const QString kDesktopPath = "/org/freedesktop/portal/desktop";
const QString kControlPath = "/org/pelmix/PortalStandIn";
const QString kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
const QString kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
const QString kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

struct Session {
    QString owner; // the unique name that created it
    enum class Stage { created, selected, started } stage = Stage::created;
    uint types = 0;   // selected
    uint devices = 0; // granted by Start
};

struct Request {
    QString owner;
};

class StandIn final : public QDBusVirtualObject {
public:
    QMap<QString, std::optional<uint>> answers; // method → response; none: never answers
    std::optional<uint> grant;
    uint types = 7;
    bool responseAsText = false;
    bool devicesAsText = false;

    QString introspect(const QString& path) const override {
        if (path == kDesktopPath)
            return "<interface name=\"org.freedesktop.portal.RemoteDesktop\">"
                   "<method name=\"CreateSession\"><arg type=\"a{sv}\" direction=\"in\"/>"
                   "<arg type=\"o\" direction=\"out\"/></method>"
                   "<method name=\"SelectDevices\"><arg type=\"o\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                   "<method name=\"Start\"><arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                   "<method name=\"NotifyKeyboardKeysym\"><arg type=\"o\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
                   "<arg type=\"u\" direction=\"in\"/></method>"
                   "<property name=\"AvailableDeviceTypes\" type=\"u\" access=\"read\"/>"
                   "<property name=\"version\" type=\"u\" access=\"read\"/></interface>";
        return {};
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        const QString path = message.path();
        const QString member = message.member();
        if (path == kControlPath) {
            if (member == "Calls")
                bus.send(message.createReply(calls_));
            else if (member == "CloseSessions")
                closeSessions(message, bus);
            else
                return false;
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties" && path == kDesktopPath)
            return property(message, bus);
        if (message.interface() == "org.freedesktop.portal.Request" && member == "Close") {
            if (requests_.remove(path))
                calls_ << "Request.Close";
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
            if (sessions_.remove(path))
                calls_ << "Session.Close";
            bus.send(message.createReply());
            return true;
        }
        if (path != kDesktopPath || message.interface() != kRemoteDesktop)
            return false;
        if (member == "CreateSession")
            createSession(message, bus);
        else if (member == "SelectDevices")
            selectDevices(message, bus);
        else if (member == "Start")
            start(message, bus);
        else if (member == "NotifyKeyboardKeysym")
            keysym(message, bus);
        else
            return false;
        return true;
    }

private:
    // "/org/freedesktop/portal/desktop/<kind>/<sender>/<token>", the sender's ":1.42" as "1_42".
    static QString handlePath(const QString& kind, const QString& sender, const QString& token) {
        QString element = sender;
        element.remove(0, element.startsWith(':') ? 1 : 0);
        element.replace('.', '_');
        return kDesktopPath + "/" + kind + "/" + element + "/" + token;
    }

    QString token(const QVariantMap& options, const QString& key) {
        const QString given = options.value(key).toString();
        return given.isEmpty() ? QString("t%1").arg(++tokens_) : given;
    }

    static QVariantMap options(const QDBusMessage& message, int index) {
        return qdbus_cast<QVariantMap>(message.arguments().value(index));
    }

    // The session a call names, when it is the caller's.
    Session* ownSession(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path();
        auto it = sessions_.find(path);
        if (it == sessions_.end() || it->owner != message.service()) {
            bus.send(message.createErrorReply(kAccessDenied, "Invalid session"));
            return nullptr;
        }
        return &*it;
    }

    // Replies with the Request's path, then answers it (or never does).
    void answer(const QDBusMessage& message, const QDBusConnection& bus, const QString& method,
                const QVariantMap& callOptions, const QVariantMap& results) {
        const QString request = handlePath("request", message.service(), token(callOptions, "handle_token"));
        requests_.insert(request, {message.service()});
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        const std::optional<uint> response = answers.value(method, 0u);
        if (!response)
            return;
        requests_.remove(request);
        QDBusMessage signal = QDBusMessage::createTargetedSignal(message.service(), request,
                                                                 "org.freedesktop.portal.Request", "Response");
        if (responseAsText)
            signal << QString::number(*response);
        else
            signal << *response;
        signal << (*response == 0 ? results : QVariantMap{});
        bus.send(signal);
    }

    void createSession(const QDBusMessage& message, const QDBusConnection& bus) {
        calls_ << "CreateSession";
        const QVariantMap callOptions = options(message, 0);
        const QString session = handlePath("session", message.service(), token(callOptions, "session_handle_token"));
        if (answers.value("CreateSession", 0u) == std::optional<uint>(0u))
            sessions_.insert(session, {message.service()});
        // Portal 1.16 gives the handle as text.
        answer(message, bus, "CreateSession", callOptions, {{"session_handle", session}});
    }

    void selectDevices(const QDBusMessage& message, const QDBusConnection& bus) {
        Session* session = ownSession(message, bus);
        if (!session)
            return;
        const QVariantMap callOptions = options(message, 1);
        const uint selected = callOptions.value("types", types).toUInt();
        calls_ << QString("SelectDevices %1").arg(selected);
        if (session->stage != Session::Stage::created) {
            bus.send(message.createErrorReply(kInvalidArgs, "Invalid state"));
            return;
        }
        if (selected & ~types) {
            bus.send(message.createErrorReply(kInvalidArgs, "Unsupported device type"));
            return;
        }
        session->types = selected;
        if (answers.value("SelectDevices", 0u) == std::optional<uint>(0u))
            session->stage = Session::Stage::selected;
        answer(message, bus, "SelectDevices", callOptions, {});
    }

    void start(const QDBusMessage& message, const QDBusConnection& bus) {
        Session* session = ownSession(message, bus);
        if (!session)
            return;
        calls_ << "Start";
        if (session->stage != Session::Stage::selected) {
            bus.send(message.createErrorReply(kInvalidArgs, "Invalid state"));
            return;
        }
        const uint devices = grant.value_or(session->types);
        if (answers.value("Start", 0u) == std::optional<uint>(0u)) {
            session->stage = Session::Stage::started;
            session->devices = devices;
        }
        const QVariant granted = devicesAsText ? QVariant(QString::number(devices)) : QVariant::fromValue(devices);
        answer(message, bus, "Start", options(message, 2), {{"devices", granted}});
    }

    // The portal handles each call on a thread of its own, so calls in flight together are not handled in the
    // order sent: those that arrive within a few milliseconds are handled last first.
    void keysym(const QDBusMessage& message, const QDBusConnection& bus) {
        inFlight_.push_back(message);
        if (inFlight_.size() == 1)
            QTimer::singleShot(20, [this, bus] {
                const QList<QDBusMessage> batch = std::exchange(inFlight_, {});
                for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                    handleKeysym(*it, bus);
            });
    }

    void handleKeysym(const QDBusMessage& message, const QDBusConnection& bus) {
        Session* session = ownSession(message, bus);
        if (!session)
            return;
        if (session->stage != Session::Stage::started) {
            bus.send(message.createErrorReply(kAccessDenied, "Session not started"));
            return;
        }
        if (!(session->devices & 1)) {
            bus.send(message.createErrorReply(kAccessDenied, "Keyboard access not provided"));
            return;
        }
        const QList<QVariant> args = message.arguments();
        calls_ << QString("Keysym %1 %2").arg(args.value(2).toInt()).arg(args.value(3).toUInt());
        bus.send(message.createReply());
    }

    bool property(const QDBusMessage& message, const QDBusConnection& bus) {
        const QList<QVariant> args = message.arguments();
        calls_ << (message.member() + " " + args.value(1).toString()).trimmed();
        if (args.value(0).toString() != kRemoteDesktop) {
            bus.send(message.createErrorReply(kInvalidArgs, "No such interface"));
            return true;
        }
        const QVariantMap all{{"AvailableDeviceTypes", QVariant::fromValue(types)},
                              {"version", QVariant::fromValue(1u)}};
        if (message.member() == "GetAll") {
            bus.send(message.createReply(all));
        } else if (message.member() == "Get" && all.contains(args.value(1).toString())) {
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(args.value(1).toString())))));
        } else {
            bus.send(message.createErrorReply(kInvalidArgs, "No such property"));
        }
        return true;
    }

    void closeSessions(const QDBusMessage& message, const QDBusConnection& bus) {
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            QDBusMessage closed =
                QDBusMessage::createTargetedSignal(it->owner, it.key(), "org.freedesktop.portal.Session", "Closed");
            closed << QVariantMap{};
            bus.send(closed);
        }
        sessions_.clear();
        bus.send(message.createReply());
    }

    QStringList calls_;
    QMap<QString, Session> sessions_;
    QMap<QString, Request> requests_;
    QList<QDBusMessage> inFlight_;
    int tokens_ = 0;
};

std::optional<uint> parseAnswer(const QString& text, bool* ok) {
    if (text == "never") {
        *ok = true;
        return std::nullopt;
    }
    const uint value = text.toUInt(ok);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    StandIn standIn;
    QString name = "org.freedesktop.portal.Desktop";
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString option = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = !value.isEmpty();
        if (option == "--name") {
            name = value;
        } else if (option == "--answer" && value.contains('=')) {
            standIn.answers.insert(value.section('=', 0, 0), parseAnswer(value.section('=', 1), &ok));
        } else if (option == "--grant") {
            standIn.grant = value.toUInt(&ok);
        } else if (option == "--types") {
            standIn.types = value.toUInt(&ok);
        } else if (option == "--wrong-type" && (value == "response" || value == "devices")) {
            (value == "response" ? standIn.responseAsText : standIn.devicesAsText) = true;
        } else {
            ok = false;
        }
        if (!ok) {
            err << "pelmix_portal_stand_in: bad option " << option << " " << value << "\n";
            return 2;
        }
        ++i;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "pelmix_portal_stand_in: no session bus\n";
        return 1;
    }
    bus.registerVirtualObject(kDesktopPath, &standIn, QDBusConnection::SubPath);
    bus.registerVirtualObject(kControlPath, &standIn);
    // The name last: once a client sees it owned, every object answers.
    if (bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService).value() !=
        QDBusConnectionInterface::ServiceRegistered) {
        err << "pelmix_portal_stand_in: " << name << " is owned by another\n";
        return 1;
    }
    return app.exec();
}
