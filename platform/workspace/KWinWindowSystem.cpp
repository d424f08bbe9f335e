#include "platform/workspace/KWinWindowSystem.h"

#include "platform/bus/BusTypeCheck.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace pelmix {
namespace {

constexpr const char* kReportPath = "/org/pelmix/KWinWindows";
constexpr const char* kReportInterface = "org.pelmix.KWinWindows";

// Loaded into KWin once (org.kde.kwin.Scripting.loadScript): reports every window whenever one is added, removed,
// activated or retitled, by calling report() of this program's object (%1: its bus name) with a JSON list.
constexpr const char* kWatchScript = R"(var target = "%1";
function report() {
    var list = [];
    var clients = workspace.clientList();
    for (var i = 0; i < clients.length; ++i) {
        var c = clients[i];
        list.push({id: c.internalId.toString(), title: c.caption, cls: String(c.resourceClass),
                   instance: String(c.resourceName), pid: c.pid, ordinary: c.normalWindow && !c.skipTaskbar,
                   active: c.active, order: c.stackingOrder});
    }
    callDBus(target, "/org/pelmix/KWinWindows", "org.pelmix.KWinWindows", "report", JSON.stringify(list));
}
function watch(c) { c.captionChanged.connect(report); }
var existing = workspace.clientList();
for (var i = 0; i < existing.length; ++i)
    watch(existing[i]);
workspace.clientAdded.connect(function (c) { watch(c); report(); });
workspace.clientRemoved.connect(report);
workspace.clientActivated.connect(report);
report();
)";

// Loaded for one activation (%1: the window's internalId).
constexpr const char* kActivateScript = R"(var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i)
    if (clients[i].internalId.toString() === "%1")
        workspace.activeClient = clients[i];
)";

// Receives the watch script's reports on the main thread's event loop; only KWin's own calls count.
class WindowReports : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pelmix.KWinWindows")

public:
    std::vector<WindowInfo> windows; // topmost first
    WindowID active = 0;
    bool reported = false;
    QString service; // KWin's name: only its calls count

public Q_SLOTS:
    void report(const QString& json) {
        const auto owner = QDBusConnection::sessionBus().interface()->serviceOwner(service);
        if (calledFromDBus() && (!owner.isValid() || message().service() != owner.value()))
            return;
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        if (!document.isArray())
            return;
        std::vector<std::pair<int, WindowInfo>> ordered;
        active = 0;
        for (const QJsonValue& value : document.array()) {
            const QJsonObject item = value.toObject();
            WindowInfo info;
            info.id = idOf(item.value(QStringLiteral("id")).toString().toStdString());
            info.title = item.value(QStringLiteral("title")).toString().toStdString();
            info.wmClass = item.value(QStringLiteral("cls")).toString().toStdString();
            info.wmInstance = item.value(QStringLiteral("instance")).toString().toStdString();
            info.pid = item.value(QStringLiteral("pid")).toInteger();
            info.ordinary = item.value(QStringLiteral("ordinary")).toBool(true);
            if (item.value(QStringLiteral("active")).toBool())
                active = info.id;
            ordered.emplace_back(item.value(QStringLiteral("order")).toInt(), std::move(info));
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        windows.clear();
        for (auto& [order, info] : ordered)
            windows.push_back(std::move(info));
        reported = true;
    }

public:
    // KWin names windows by a UUID; this program by a number that stays the same for the window's life.
    WindowID idOf(const std::string& uuid) {
        auto [it, added] = ids_.emplace(uuid, 0);
        if (added)
            it->second = ++lastID_;
        return it->second;
    }
    std::string uuidOf(WindowID id) const {
        for (const auto& [uuid, number] : ids_)
            if (number == id)
                return uuid;
        return {};
    }

private:
    std::map<std::string, WindowID> ids_;
    WindowID lastID_ = 0;
};

// Asks KWin again for its desktops whenever its desktop manager says they changed.
class DesktopSignals : public QObject {
    Q_OBJECT

public:
    std::function<void()> onChange;

public Q_SLOTS:
    void changed() {
        if (onChange)
            onChange();
    }
};

// KWin's virtual desktops over D-Bus (`qdbus org.kde.KWin /KWin currentDesktop`): /KWin's currentDesktop and
// setCurrentDesktop count from 1, /VirtualDesktopManager's "count" property says how many there are, and its
// currentChanged and countChanged signals say when either changes. Windows, native and X ones, come from a script
// loaded into KWin that reports them over D-Bus (KWin offers its window list to no ordinary Wayland client); until
// its first report, from `windows`, the X side of the session.
class KWinWindowSystem final : public WindowSystem {
public:
    KWinWindowSystem(std::unique_ptr<WindowSystem> windows, KWinOptions options)
        : windows_(std::move(windows)), service_(QString::fromStdString(options.service)),
          callMs_(static_cast<int>(options.callSeconds * 1000)), waitMs_(static_cast<int>(options.waitSeconds * 1000)),
          problem_(std::move(options.problem)), types_([this](const std::string& problem) { report(problem); }) {
        reports_.service = service_;
        watchDesktops();
        watch();
    }
    ~KWinWindowSystem() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const char* name : {kWatchName, kActivateName})
            bus.call(message("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {QString::fromLatin1(name)}),
                     QDBus::NoBlock);
        bus.unregisterObject(QString::fromLatin1(kReportPath));
    }

    std::vector<WindowInfo> windows() override { return reports_.reported ? reports_.windows : windows_->windows(); }
    WindowID activeWindow() override { return reports_.reported ? reports_.active : windows_->activeWindow(); }
    bool activate(WindowID window) override {
        if (!reports_.reported)
            return windows_->activate(window);
        const std::string uuid = reports_.uuidOf(window);
        return !uuid.empty() && runScript(kActivateName, "activate.js", QString::fromLatin1(kActivateScript).arg(
                                                                            QString::fromStdString(uuid)));
    }

    std::optional<int> currentDesktop() override {
        if (!current_)
            readCurrent(ask(message("/KWin", "org.kde.KWin", "currentDesktop", {})));
        return current_;
    }

    int desktopCount() override {
        if (!count_)
            readCount(ask(countMessage()));
        return count_.value_or(0);
    }

    // Sent without waiting: the desktop shown is taken to be `index` until KWin says otherwise.
    bool switchToDesktop(int index) override {
        if (index < 0)
            return false;
        if (!send(message("/KWin", "org.kde.KWin", "setCurrentDesktop", {index + 1}), [this](const QDBusMessage& reply) {
                if (failed(reply, "setCurrentDesktop", "b") || !reply.arguments().constFirst().toBool())
                    refreshDesktops();
            }))
            return false;
        current_ = index;
        return true;
    }

    bool showOnEveryDesktop(WindowID window) override { return windows_->showOnEveryDesktop(window); }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows_->keepOnTop(windows); }

private:
    static constexpr const char* kWatchName = "pelmix-windows";
    // KWin makes at most 20 desktops (builds patched for more, a few hundred): a count beyond any is not taken.
    static constexpr unsigned kMostDesktops = 1000;
    static constexpr const char* kActivateName = "pelmix-activate";

    void watch() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !scripts_.isValid() ||
            !bus.registerObject(QString::fromLatin1(kReportPath), &reports_, QDBusConnection::ExportAllSlots))
            return;
        runScript(kWatchName, "windows.js", QString::fromLatin1(kWatchScript).arg(bus.baseService()));
    }

    void watchDesktops() {
        desktopSignals_.onChange = [this] { refreshDesktops(); };
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const char* name : {"currentChanged", "countChanged"})
            bus.connect(service_, QStringLiteral("/VirtualDesktopManager"),
                        QStringLiteral("org.kde.KWin.VirtualDesktopManager"), QString::fromLatin1(name),
                        &desktopSignals_, SLOT(changed()));
        refreshDesktops();
    }

    void refreshDesktops() {
        send(message("/KWin", "org.kde.KWin", "currentDesktop", {}), [this](const QDBusMessage& reply) {
            readCurrent(reply);
        });
        send(countMessage(), [this](const QDBusMessage& reply) { readCount(reply); });
    }

    void readCurrent(const QDBusMessage& reply) {
        if (failed(reply, "currentDesktop", "i"))
            return;
        const int number = reply.arguments().constFirst().toInt();
        current_ = number >= 1 ? std::optional<int>(number - 1) : std::nullopt;
    }

    // The property is a uint; a count beyond any desktop's is not taken.
    void readCount(const QDBusMessage& reply) {
        if (failed(reply, "the desktops' count", std::nullopt))
            return;
        const auto count = types_.property(reply, "u", "count");
        count_ = count && count->toUInt() <= kMostDesktops ? std::optional<int>(int(count->toUInt())) : std::nullopt;
    }

    QDBusMessage countMessage() const {
        return message("/VirtualDesktopManager", "org.freedesktop.DBus.Properties", "Get",
                       {QStringLiteral("org.kde.KWin.VirtualDesktopManager"), QStringLiteral("count")});
    }

    // Writes `code` to a private file of its own, loads it into KWin under `name` (replacing an earlier script of
    // that name) and runs it: unloadScript, loadScript and start, each once the one before it was answered. A script
    // asked for while another of its name is on its way follows it (only the newest one waiting). KWin reads the file
    // on a thread of its own once start() asked it to run the script, so a file goes only when the next script of
    // its name replaces it. False when the file could not be written or nothing can be sent.
    bool runScript(const char* name, const char* file, const QString& code) {
        if (!QDBusConnection::sessionBus().isConnected())
            return false;
        const QString path = QDir(scripts_.path()).filePath(QString::number(++scriptFiles_) + "-" + file);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(code.toUtf8()) < 0)
            return false;
        out.close();
        ScriptRun& run = runs_[name];
        if (run.busy) {
            if (run.next)
                QFile::remove(*run.next);
            run.next = path;
            return true;
        }
        startScript(QString::fromLatin1(name), path);
        return true;
    }

    struct ScriptRun {
        bool busy = false;
        QString file;                // the newest file sent
        std::optional<QString> next; // written, waiting for the run under way
    };

    void startScript(const QString& script, const QString& path) {
        ScriptRun& run = runs_[script.toStdString()];
        run.busy = true;
        if (!run.file.isEmpty())
            QFile::remove(run.file);
        run.file = path;
        send(message("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {script}),
             [this, path, script](const QDBusMessage&) { loadScript(path, script, 1); });
    }

    void scriptDone(const QString& script) {
        ScriptRun& run = runs_[script.toStdString()];
        run.busy = false;
        if (auto next = std::exchange(run.next, std::nullopt))
            startScript(script, *next);
    }

    // KWin drops an unloaded script only once it is back in its event loop: a load that comes first finds the name
    // still taken, and is tried again a little later.
    static constexpr int kLoadAttempts = 10;
    static constexpr int kLoadRetryMs = 50;

    void loadScript(const QString& path, const QString& script, int attempt) {
        send(message("/Scripting", "org.kde.kwin.Scripting", "loadScript", {path, script}),
             [this, path, script, attempt](const QDBusMessage& reply) {
                 if (failed(reply, "loadScript", "i"))
                     return scriptDone(script);
                 if (reply.arguments().constFirst().toInt() < 0) {
                     if (attempt < kLoadAttempts) {
                         QTimer::singleShot(kLoadRetryMs, &replies_,
                                            [this, path, script, attempt] { loadScript(path, script, attempt + 1); });
                         return;
                     }
                     report("KWin refused to load the script " + script.toStdString());
                     return scriptDone(script);
                 }
                 // KWin 5.27 runs what was loaded and has not run yet at start(); it exports no object per script.
                 send(message("/Scripting", "org.kde.kwin.Scripting", "start", {}),
                      [this, script](const QDBusMessage& started) {
                          failed(started, "start", std::nullopt);
                          scriptDone(script);
                      });
             });
    }

    // Whether `reply` is an error or no answer, or carries other than `signature` (none: any answer will do, its
    // reader checks it); told, as a failure of `what`, or as a message of the wrong type.
    bool failed(const QDBusMessage& reply, const char* what, const std::optional<QString>& signature) {
        if (reply.type() == QDBusMessage::ReplyMessage)
            return signature && !types_.fits(reply, *signature, std::string("the answer to ") + what);
        report(std::string("KWin did not answer ") + what + ": " +
               (reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString()
                                                           : std::string("no answer")));
        return true;
    }

    void report(const std::string& problem) {
        if (problem == reported_)
            return;
        reported_ = problem;
        if (problem_)
            problem_(problem);
    }

    QDBusMessage message(const char* path, const char* interface, const char* method, QVariantList arguments) const {
        QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromLatin1(path),
                                                           QString::fromLatin1(interface), QString::fromLatin1(method));
        call.setArguments(arguments);
        return call;
    }

    // Sends `call`; `answered` runs on the main thread with KWin's answer, or the error at the end of callMs_.
    bool send(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callMs_), &replies_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &replies_,
                         [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                             if (answered)
                                 answered(done->reply());
                             done->deleteLater();
                         });
        return true;
    }

    // Waits at most waitMs_ for the answer to `call` (for what must be answered now and is not known yet).
    QDBusMessage ask(const QDBusMessage& call) const {
        return QDBusConnection::sessionBus().call(call, QDBus::Block, waitMs_);
    }

    std::unique_ptr<WindowSystem> windows_;
    const QString service_;
    const int callMs_;
    const int waitMs_;
    std::function<void(const std::string&)> problem_;
    BusTypeCheck types_;
    std::string reported_;
    std::optional<int> current_;
    std::optional<int> count_;
    QTemporaryDir scripts_;
    int scriptFiles_ = 0;
    std::map<std::string, ScriptRun> runs_; // by script name
    WindowReports reports_;
    DesktopSignals desktopSignals_;
    QObject replies_; // owns the watchers of calls still out: none answers after the window system is gone
};

} // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows, KWinOptions options) {
    return std::make_unique<KWinWindowSystem>(std::move(windows), std::move(options));
}

} // namespace pelmix

#include "KWinWindowSystem.moc"
