#include "platform/media/MediaPlayers.h"

#include "platform/bus/BusTypeCheck.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>

namespace pelmix {
namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBus = QStringLiteral("org.freedesktop.DBus");

const char* member(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::playPause:
        return "PlayPause";
    case PlayerCommand::next:
        return "Next";
    case PlayerCommand::previous:
        return "Previous";
    }
    return "PlayPause";
}

class MprisPlayers final : public QObject, public MediaPlayers {
    Q_OBJECT

public:
    explicit MprisPlayers(BusTypeCheck::Report problem)
        : bus_(QDBusConnection::sessionBus()), types_(std::move(problem)) {
        if (!bus_.isConnected())
            return;
        // Signals first, then the list: a player that comes or goes meanwhile is seen either way.
        bus_.connect(kBus, "/org/freedesktop/DBus", kBus, "NameOwnerChanged", this,
                     SLOT(onOwnerChanged(QString, QString, QString)));
        bus_.connect(QString(), kPath, kProperties, "PropertiesChanged", this, SLOT(onPropertiesChanged(QDBusMessage)));
        auto* watcher = new QDBusPendingCallWatcher(
            bus_.asyncCall(QDBusMessage::createMethodCall(kBus, "/org/freedesktop/DBus", kBus, "ListNames")), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage reply = call->reply();
            if (!types_.fits(reply, "as", "the answer to ListNames"))
                return;
            for (const QString& name : reply.arguments().constFirst().toStringList())
                if (name.startsWith(kPrefix) && !players_.count(name))
                    appeared(name, QString());
        });
    }

    ~MprisPlayers() override {
        if (!bus_.isConnected())
            return;
        bus_.disconnect(kBus, "/org/freedesktop/DBus", kBus, "NameOwnerChanged", this,
                        SLOT(onOwnerChanged(QString, QString, QString)));
        bus_.disconnect(QString(), kPath, kProperties, "PropertiesChanged", this,
                        SLOT(onPropertiesChanged(QDBusMessage)));
    }

    std::vector<PlayerState> players() const override {
        std::vector<PlayerState> out;
        for (const auto& [name, player] : players_)
            out.push_back(player.state);
        return out;
    }

    bool send(PlayerCommand command) override {
        const auto chosen = choosePlayer(players());
        if (!chosen)
            return false;
        // Nothing waits for the answer: a player that cannot do it (CanGoNext false) ignores it, as it would a key.
        bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromStdString(*chosen), kPath, kPlayer,
                                                      member(command)));
        return true;
    }

private Q_SLOTS:
    void onOwnerChanged(const QString& name, const QString&, const QString& owner) {
        if (!name.startsWith(kPrefix))
            return;
        players_.erase(name);
        if (!owner.isEmpty())
            appeared(name, owner);
    }

    // PlaybackStatus from a player's unique name; a change announced only as invalidated is read again.
    // Any program may send it (the match names no sender): its type is checked before anything is read.
    void onPropertiesChanged(const QDBusMessage& message) {
        if (!types_.fits(message, "sa{sv}as", "PropertiesChanged"))
            return;
        const auto arguments = message.arguments();
        if (arguments[0].toString() != kPlayer)
            return;
        const auto changed = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
        const bool invalidated = arguments[2].toStringList().contains("PlaybackStatus");
        for (auto& [name, player] : players_) {
            if (player.owner != message.service())
                continue;
            if (changed.contains("PlaybackStatus")) {
                const QVariant status = changed.value("PlaybackStatus");
                if (types_.fits(status, "s", "PlaybackStatus in PropertiesChanged", message))
                    setStatus(player, status.toString());
            } else if (invalidated) {
                readStatus(name);
            }
        }
    }

private:
    struct Player {
        PlayerState state;
        QString owner; // its unique name; empty until known
    };

    void appeared(const QString& name, const QString& owner) {
        Player& player = players_[name];
        player.state = {name.toStdString(), false, ++activity_};
        player.owner = owner;
        readStatus(name);
    }

    // Reads PlaybackStatus; the answer also names the player's unique name, which its signals come from. Answers
    // from one sender arrive in the order it sent them, so no change it signals later is overwritten.
    void readStatus(const QString& name) {
        auto message = QDBusMessage::createMethodCall(name, kPath, kProperties, "Get");
        message << kPlayer << QStringLiteral("PlaybackStatus");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage reply = call->reply();
            auto it = players_.find(name);
            if (it == players_.end() || reply.type() != QDBusMessage::ReplyMessage)
                return;
            if (it->second.owner.isEmpty())
                it->second.owner = reply.service();
            else if (it->second.owner != reply.service())
                return; // an answer from a player that has since left this name
            if (const auto status = types_.property(reply, "s", "PlaybackStatus"))
                it->second.state.playing = status->toString() == "Playing";
        });
    }

    void setStatus(Player& player, const QString& status) {
        player.state.playing = status == "Playing";
        player.state.activity = ++activity_;
    }

    QDBusConnection bus_;
    BusTypeCheck types_;
    std::map<QString, Player> players_;
    std::uint64_t activity_ = 0;
};

} // namespace

std::unique_ptr<MediaPlayers> makeMprisPlayers(std::function<void(const std::string& problem)> problem) {
    return std::make_unique<MprisPlayers>(std::move(problem));
}

} // namespace pelmix

#include "MprisPlayers.moc"
