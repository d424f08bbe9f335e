// The remote desktop portal session behind PortalKeySynthesizer.h: CreateSession, SelectDevices (the keyboard)
// and Start (the user's consent), each answered by a Response signal of its Request object, then
// NotifyKeyboardKeysym for every key. Private to the portal's keys and trust.
#pragma once

#include "platform/bus/BusTypeCheck.h"
#include "platform/keys/PortalKeySynthesizer.h"
#include "platform/scheduler/Scheduler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusServiceWatcher;

namespace pelmix {

class PortalSession final : public QObject {
    Q_OBJECT

public:
    // A key as keysyms: the modifiers (pressed in order, released in reverse) and the key itself.
    struct Key {
        std::string name; // for the log: "Control+n"
        std::vector<std::uint32_t> modifiers;
        std::uint32_t keysym = 0;
    };

    explicit PortalSession(PortalOptions options);
    ~PortalSession() override;

    // Sends `key` now when consent was given; else asks for it and sends `key` once given. False when the key is
    // dropped (consent refused or being asked for another key, the portal failed or is absent).
    bool send(Key key);
    // Asks for consent when it was not asked yet (or the session closed and may be asked again).
    void ask();
    // False once consent was refused, the portal failed or does not answer, until the end of the run.
    bool usable() const { return state_ != State::failed; }
    std::string need() const;
    // While usable: "granted" once consent was given, else when and how it is asked for.
    std::string trustedState() const;

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onClosed(const QDBusMessage& message);

private:
    enum class State { idle, asking, ready, failed };
    enum class Failure { none, refused, unanswered, ended, absent, noKeyboard };
    enum class Step { create, select, start };

    void probe();
    void begin();
    void request(Step step);
    void replied(Step step, const QDBusMessage& reply);
    void answered(Step step, std::uint32_t response, const QVariantMap& results);
    void timedOut();
    void fail(Failure failure, const std::string& why);
    void lost(const std::string& why);
    // Ends the portal session and what was under way in it, then reports `why` for the key that waited.
    void tearDown(State next, const std::string& why);
    void drop(const std::string& why);
    void deliver(const Key& key);
    void notify(std::uint32_t keysym, bool pressed);
    void sendNext();
    void watchRequest(const QString& path);
    void unwatchRequest();
    void closeSession();
    void cancelTimer();
    void report(const std::string& sentence) const;
    QString token();

    PortalOptions options_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler& scheduler_;
    QDBusConnection bus_;
    BusTypeCheck types_;
    QDBusServiceWatcher* watcher_ = nullptr;

    State state_ = State::idle;
    Failure failure_ = Failure::none;
    std::optional<Key> pending_; // the key that asked for consent
    Step step_ = Step::create;
    QString requestPath_; // the Request object whose Response is awaited; empty: none
    QString sessionPath_; // the Session object once created; empty: none
    Scheduler::TimerID timer_ = 0;
    std::uint64_t generation_ = 0; // bumped whenever a session is given up, so late answers of it are ignored
    int closes_ = 0;               // sessions the desktop closed after they were created
    std::uint64_t tokens_ = 0;
    // Key events not sent yet, in order, and whether one awaits the portal's reply. The portal handles each call
    // on a thread of its own, so a call sent before the previous one was answered can overtake it (measured: a
    // modifier released before its key).
    std::deque<std::pair<std::uint32_t, bool>> outbox_;
    bool sending_ = false;
};

} // namespace pelmix
