// A stand-in media player for the desktop tests: it owns org.mpris.MediaPlayer2.<name> on the session bus and
// serves /org/mpris/MediaPlayer2 as a real player does (the root and Player interfaces, their properties through
// org.freedesktop.DBus.Properties, and PropertiesChanged whenever PlaybackStatus changes). Each call of a Player
// method is appended to the record file, one name a line. It ends on SIGTERM or after its lifetime.
//   pelmix_mpris_player --name NAME [--status Playing|Paused|Stopped] [--record FILE] [--lifetime SECONDS]
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct State {
    QString status = "Stopped";
    QString record;

    void called(const char* method) {
        QFile file(record);
        if (!record.isEmpty() && file.open(QIODevice::Append))
            file.write(QByteArray(method) + "\n");
    }

    // As a real player does: the new value in PropertiesChanged, once per change.
    void setStatus(const QString& next) {
        if (next == status)
            return;
        status = next;
        auto signal = QDBusMessage::createSignal("/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged");
        signal << QString("org.mpris.MediaPlayer2.Player") << QVariantMap{{"PlaybackStatus", status}}
               << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
};

class Root : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    Root(QObject* parent, QString identity) : QDBusAbstractAdaptor(parent), identity_(std::move(identity)) {}
    QString identity() const { return identity_; }
    bool no() const { return false; }
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() {}
    void Quit() {}

private:
    QString identity_;
};

class Player : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)

public:
    Player(QObject* parent, State& state) : QDBusAbstractAdaptor(parent), state_(state) {}
    QString playbackStatus() const { return state_.status; }
    bool yes() const { return true; }

public Q_SLOTS:
    void PlayPause() {
        state_.called("PlayPause");
        state_.setStatus(state_.status == "Playing" ? "Paused" : "Playing");
    }
    void Play() {
        state_.called("Play");
        state_.setStatus("Playing");
    }
    void Pause() {
        state_.called("Pause");
        state_.setStatus("Paused");
    }
    void Stop() {
        state_.called("Stop");
        state_.setStatus("Stopped");
    }
    void Next() { state_.called("Next"); }
    void Previous() { state_.called("Previous"); }

private:
    State& state_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString name;
    State state;
    int lifetime = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--name") == 0)
            name = argv[i + 1];
        else if (std::strcmp(argv[i], "--status") == 0)
            state.status = argv[i + 1];
        else if (std::strcmp(argv[i], "--record") == 0)
            state.record = argv[i + 1];
        else if (std::strcmp(argv[i], "--lifetime") == 0)
            lifetime = std::stoi(argv[i + 1]);
    }
    if (name.isEmpty()) {
        std::fprintf(stderr, "pelmix_mpris_player: --name is needed\n");
        return 2;
    }
    QObject object;
    new Root(&object, name);
    new Player(&object, state);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/mpris/MediaPlayer2", &object) ||
        !bus.registerService("org.mpris.MediaPlayer2." + name)) {
        std::fprintf(stderr, "pelmix_mpris_player: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QTimer::singleShot(lifetime * 1000, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

#include "MprisPlayer.moc"
