#include "platform/keys/PortalSession.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QStringList>

namespace pelmix {
namespace {

const QString kDesktopPath = "/org/freedesktop/portal/desktop";
const QString kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
const QString kRequest = "org.freedesktop.portal.Request";
const QString kSession = "org.freedesktop.portal.Session";

// The device types of SelectDevices and Start: a bit mask, the keyboard is 1 (pointer 2, touchscreen 4).
constexpr std::uint32_t kKeyboardDevice = 1;

// Answers of a Request's Response: 0 done, 1 the user cancelled, 2 ended another way.
constexpr std::uint32_t kResponseDone = 0;
constexpr std::uint32_t kResponseCancelled = 1;

// Errors that mean nobody serves the interface, as the bus and a portal without the backend answer them.
bool absentError(const QString& name) {
    static const QStringList names = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod",  "org.freedesktop.DBus.Error.UnknownInterface",
        "org.freedesktop.DBus.Error.UnknownObject",  "org.freedesktop.DBus.Error.UnknownProperty",
        "org.freedesktop.DBus.Error.Disconnected",
    };
    return names.contains(name);
}

bool noAnswerError(const QString& name) {
    return name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout";
}

std::string text(const QString& s) {
    return s.toStdString();
}

// A path element of the bus's unique name as the portal builds handles from it: ":1.42" → "1_42".
QString senderElement(const QDBusConnection& bus) {
    QString name = bus.baseService();
    if (name.startsWith(':'))
        name.remove(0, 1);
    return name.replace('.', '_');
}

// The session handle of CreateSession's results: text in portal 1.16, an object path in some others; empty when
// it is neither.
QString sessionHandle(const QVariantMap& results) {
    const QVariant handle = results.value("session_handle");
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.metaType() == QMetaType::fromType<QString>() ? handle.toString() : QString();
}

} // namespace

PortalSession::PortalSession(PortalOptions options)
    : options_(std::move(options)), ownScheduler_(options_.scheduler ? nullptr : makeMainScheduler()),
      scheduler_(options_.scheduler ? *options_.scheduler : *ownScheduler_), bus_(QDBusConnection::sessionBus()),
      types_([this](const std::string& problem) { report(problem); }) {
    // A portal that leaves the bus takes its sessions with it.
    watcher_ = new QDBusServiceWatcher(QString::fromStdString(options_.service), bus_,
                                       QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (state_ == State::asking || state_ == State::ready)
            lost("The remote desktop portal left the session bus");
    });
    probe();
}

PortalSession::~PortalSession() {
    cancelTimer();
    if (!requestPath_.isEmpty())
        bus_.send(
            QDBusMessage::createMethodCall(QString::fromStdString(options_.service), requestPath_, kRequest, "Close"));
    unwatchRequest();
    closeSession();
}

bool PortalSession::send(Key key) {
    switch (state_) {
    case State::ready:
        deliver(key);
        return true;
    case State::asking:
        // Only the key that asked is kept: keys tapped while the dialog is open would all land at once after it.
        report("Key " + key.name + " not sent: the desktop is still asking for consent to send keys.");
        return false;
    case State::failed:
        if (failure_ != Failure::absent) {
            report("Key " + key.name + " not sent: " + need());
            return false;
        }
        // An absent portal shows no dialog: asking again costs the user nothing and finds one started since.
        [[fallthrough]];
    case State::idle:
        pending_ = std::move(key);
        begin();
        return true;
    }
    return false;
}

void PortalSession::ask() {
    if (state_ == State::idle || (state_ == State::failed && failure_ == Failure::absent))
        begin();
}

std::string PortalSession::trustedState() const {
    switch (state_) {
    case State::ready:
        return "granted";
    case State::asking:
        return "being asked for in the desktop portal's dialog";
    default:
        return "not asked for yet: the desktop portal asks for consent when a zone first sends a key";
    }
}

std::string PortalSession::need() const {
    if (state_ != State::failed)
        return kPortalConsentNeed;
    switch (failure_) {
    case Failure::refused:
        return kPortalRefusedNeed;
    case Failure::unanswered:
        return kPortalUnansweredNeed;
    case Failure::absent:
        return kPortalAbsentNeed;
    case Failure::noKeyboard:
        return kPortalNoKeyboardNeed;
    case Failure::ended:
    case Failure::none:
        break;
    }
    return kPortalEndedNeed;
}

void PortalSession::probe() {
    // Whether a portal with a remote keyboard answers, asked once without any dialog, so the Permissions pane can
    // say so before the first key.
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromStdString(options_.service), kDesktopPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << kRemoteDesktop << QString("AvailableDeviceTypes");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, int(options_.answerSeconds * 1000)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // A request already under way fails on its own.
            if (state_ == State::idle && absentError(reply.errorName()))
                fail(Failure::absent,
                     "No remote desktop portal answers on the session bus (" + text(reply.errorMessage()) + ")");
            return;
        }
        // Answered before any request of ours, so a key tapped meanwhile is dropped here, not after a session.
        const auto types = types_.property(reply, "u", "AvailableDeviceTypes");
        if (!types)
            return;
        if (!(types->toUInt() & kKeyboardDevice) && (state_ == State::idle || state_ == State::asking))
            fail(Failure::noKeyboard, "The remote desktop portal offers no keyboard");
    });
}

void PortalSession::begin() {
    state_ = State::asking;
    failure_ = Failure::none;
    request(Step::create);
}

QString PortalSession::token() {
    return QString("pelmix%1").arg(++tokens_);
}

void PortalSession::request(Step step) {
    // The Request object's path follows from our unique name and the token, so its Response is watched before the
    // call: the portal may answer before the call's own reply arrives.
    const QString handleToken = token();
    watchRequest(kDesktopPath + "/request/" + senderElement(bus_) + "/" + handleToken);
    step_ = step;
    const QString service = QString::fromStdString(options_.service);
    QDBusMessage call;
    switch (step) {
    case Step::create:
        call = QDBusMessage::createMethodCall(service, kDesktopPath, kRemoteDesktop, "CreateSession");
        call << QVariantMap{{"handle_token", handleToken}, {"session_handle_token", token()}};
        break;
    case Step::select:
        call = QDBusMessage::createMethodCall(service, kDesktopPath, kRemoteDesktop, "SelectDevices");
        call << QVariant::fromValue(QDBusObjectPath(sessionPath_))
             << QVariantMap{{"handle_token", handleToken}, {"types", QVariant::fromValue(kKeyboardDevice)}};
        break;
    case Step::start:
        // No parent window: the program has none to offer the dialog (an empty text is "no parent").
        call = QDBusMessage::createMethodCall(service, kDesktopPath, kRemoteDesktop, "Start");
        call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QString()
             << QVariantMap{{"handle_token", handleToken}};
        break;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(options_.answerSeconds * 1000)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step, generation = generation_] {
        watcher->deleteLater();
        if (generation == generation_ && state_ == State::asking && step_ == step)
            replied(step, watcher->reply());
    });
    // The consent dialog waits on the user; the other steps only on the portal.
    cancelTimer();
    const double bound = step == Step::start ? options_.consentSeconds : options_.answerSeconds;
    timer_ = scheduler_.after(bound, [this, generation = generation_] {
        timer_ = 0;
        if (generation == generation_ && state_ == State::asking)
            timedOut();
    });
}

void PortalSession::replied(Step, const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        if (absentError(name))
            fail(Failure::absent,
                 "No remote desktop portal answers on the session bus (" + text(reply.errorMessage()) + ")");
        else if (noAnswerError(name))
            fail(Failure::unanswered, "The remote desktop portal did not answer");
        else
            fail(Failure::ended, "The remote desktop portal failed: " + text(reply.errorMessage()));
        return;
    }
    // Portals older than the handle_token option answer with a Request of their own choosing. An answer of another
    // type is dropped: the Response, or the step's bound, ends the step.
    if (!types_.fits(reply, "o", "the answer to a remote desktop request"))
        return;
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (!handle.isEmpty() && handle != requestPath_)
        watchRequest(handle);
}

void PortalSession::onResponse(const QDBusMessage& message) {
    if (state_ != State::asking || message.path() != requestPath_)
        return;
    // The request is over either way: a Response of the wrong type is dropped and ends it, as does one whose
    // devices are not a number.
    if (!types_.fits(message, "ua{sv}", "Response")) {
        fail(Failure::ended, "The remote desktop portal answered a request with a message of the wrong type");
        return;
    }
    const std::uint32_t response = message.arguments().constFirst().toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1).value<QDBusArgument>());
    if (results.contains("devices") && !types_.fits(results.value("devices"), "u", "devices in Response", message)) {
        fail(Failure::ended, "The remote desktop portal answered a request with a message of the wrong type");
        return;
    }
    unwatchRequest();
    cancelTimer();
    answered(step_, response, results);
}

void PortalSession::answered(Step step, std::uint32_t response, const QVariantMap& results) {
    if (response == kResponseCancelled) {
        fail(Failure::refused, "Consent to send keys was refused");
        return;
    }
    if (response != kResponseDone) {
        fail(Failure::ended, "The remote desktop portal ended the request (response " + std::to_string(response) + ")");
        return;
    }
    switch (step) {
    case Step::create:
        sessionPath_ = sessionHandle(results);
        if (sessionPath_.isEmpty()) {
            fail(Failure::ended, "The remote desktop portal gave no session");
            return;
        }
        bus_.connect(QString::fromStdString(options_.service), sessionPath_, kSession, "Closed", this,
                     SLOT(onClosed(QDBusMessage)));
        request(Step::select);
        return;
    case Step::select:
        request(Step::start);
        return;
    case Step::start:
        // The dialog lets the user leave the keyboard out.
        if (!(results.value("devices").toUInt() & kKeyboardDevice)) {
            fail(Failure::refused, "Consent to send keys was refused (the keyboard was not granted)");
            return;
        }
        state_ = State::ready;
        if (pending_) {
            const Key key = std::move(*pending_);
            pending_.reset();
            deliver(key);
        }
        return;
    }
}

void PortalSession::timedOut() {
    // Closing the Request takes the portal's dialog away, so a late consent cannot start a session we gave up.
    if (!requestPath_.isEmpty())
        bus_.send(
            QDBusMessage::createMethodCall(QString::fromStdString(options_.service), requestPath_, kRequest, "Close"));
    const int seconds = int(step_ == Step::start ? options_.consentSeconds : options_.answerSeconds);
    fail(Failure::unanswered,
         step_ == Step::start ? "Consent to send keys was not given within " + std::to_string(seconds) + " s"
                              : "The remote desktop portal did not answer within " + std::to_string(seconds) + " s");
}

void PortalSession::tearDown(State next, const std::string& why) {
    outbox_.clear();
    sending_ = false;
    cancelTimer();
    unwatchRequest();
    closeSession();
    ++generation_;
    state_ = next;
    drop(why);
}

void PortalSession::fail(Failure failure, const std::string& why) {
    failure_ = failure;
    tearDown(State::failed, why);
}

void PortalSession::lost(const std::string& why) {
    // The desktop may end a session (the user stops it from the desktop's indicator, the portal restarts): the
    // next key asks once more, and a second loss stands for the rest of the run.
    if (++closes_ >= 2) {
        fail(Failure::ended, why + " again");
        return;
    }
    tearDown(State::idle, why + "; the next key asks for consent again");
}

void PortalSession::drop(const std::string& why) {
    if (pending_) {
        report(why + ": key " + pending_->name + " not sent.");
        pending_.reset();
    } else {
        report(why + ".");
    }
}

void PortalSession::deliver(const Key& key) {
    for (std::uint32_t modifier : key.modifiers)
        notify(modifier, true);
    notify(key.keysym, true);
    notify(key.keysym, false);
    for (auto it = key.modifiers.rbegin(); it != key.modifiers.rend(); ++it)
        notify(*it, false);
}

void PortalSession::notify(std::uint32_t keysym, bool pressed) {
    outbox_.emplace_back(keysym, pressed);
    if (!sending_)
        sendNext();
}

void PortalSession::sendNext() {
    if (outbox_.empty())
        return;
    const auto [keysym, pressed] = outbox_.front();
    outbox_.pop_front();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(options_.service), kDesktopPath,
                                                       kRemoteDesktop, "NotifyKeyboardKeysym");
    call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariantMap{} << int(keysym)
         << std::uint32_t(pressed ? 1 : 0);
    sending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(options_.answerSeconds * 1000)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation = generation_] {
        watcher->deleteLater();
        if (generation != generation_)
            return;
        sending_ = false;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage && state_ == State::ready) {
            lost("The remote desktop portal refused a key (" + text(reply.errorMessage()) + ")");
            return;
        }
        sendNext();
    });
}

void PortalSession::onClosed(const QDBusMessage& message) {
    if (message.path() != sessionPath_ || sessionPath_.isEmpty())
        return;
    // Closed already: nothing to close on our side.
    bus_.disconnect(QString::fromStdString(options_.service), sessionPath_, kSession, "Closed", this,
                    SLOT(onClosed(QDBusMessage)));
    sessionPath_.clear();
    lost("The desktop closed the remote desktop session");
}

void PortalSession::watchRequest(const QString& path) {
    unwatchRequest();
    requestPath_ = path;
    bus_.connect(QString::fromStdString(options_.service), requestPath_, kRequest, "Response", this,
                 SLOT(onResponse(QDBusMessage)));
}

void PortalSession::unwatchRequest() {
    if (requestPath_.isEmpty())
        return;
    bus_.disconnect(QString::fromStdString(options_.service), requestPath_, kRequest, "Response", this,
                    SLOT(onResponse(QDBusMessage)));
    requestPath_.clear();
}

void PortalSession::closeSession() {
    if (sessionPath_.isEmpty())
        return;
    const QString service = QString::fromStdString(options_.service);
    bus_.disconnect(service, sessionPath_, kSession, "Closed", this, SLOT(onClosed(QDBusMessage)));
    // Sent without waiting for the reply: the desktop's indicator goes away with the session.
    bus_.send(QDBusMessage::createMethodCall(service, sessionPath_, kSession, "Close"));
    sessionPath_.clear();
}

void PortalSession::cancelTimer() {
    if (timer_ != 0)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

void PortalSession::report(const std::string& sentence) const {
    if (options_.report)
        options_.report(sentence);
}

} // namespace pelmix
