#include "platform/workspace/KWinWindowSystem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace pelmix {
namespace {

// A call that the desktop does not answer within this time counts as failed; the main thread waits this long at
// most.
constexpr int kCallTimeoutMs = 2000;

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

public Q_SLOTS:
    void report(const QString& json) {
        const auto owner = QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.kde.KWin"));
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

// KWin's virtual desktops over D-Bus (`qdbus org.kde.KWin /KWin currentDesktop`): /KWin's currentDesktop and
// setCurrentDesktop count from 1, /VirtualDesktopManager's "count" property says how many there are. Windows, native
// and X ones, come from a script loaded into KWin that reports them over D-Bus (KWin offers its window list to no
// ordinary Wayland client); until its first report, from `windows`, the X side of the session.
class KWinWindowSystem final : public WindowSystem {
public:
    explicit KWinWindowSystem(std::unique_ptr<WindowSystem> windows) : windows_(std::move(windows)) { watch(); }
    ~KWinWindowSystem() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const char* name : {kWatchName, kActivateName})
            bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                    QStringLiteral("org.kde.kwin.Scripting"),
                                                    QStringLiteral("unloadScript"))
                         << QString::fromLatin1(name),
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
        const QDBusMessage reply = call("/KWin", "org.kde.KWin", "currentDesktop", {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        bool ok = false;
        const int number = reply.arguments().front().toInt(&ok);
        return ok && number >= 1 ? std::optional<int>(number - 1) : std::nullopt;
    }

    int desktopCount() override {
        const QDBusMessage reply =
            call("/VirtualDesktopManager", "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.kde.KWin.VirtualDesktopManager"), QStringLiteral("count")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        bool ok = false;
        const int count = reply.arguments().front().value<QDBusVariant>().variant().toInt(&ok);
        return ok ? count : 0;
    }

    bool switchToDesktop(int index) override {
        if (index < 0)
            return false;
        const QDBusMessage reply = call("/KWin", "org.kde.KWin", "setCurrentDesktop", {index + 1});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().front().toBool();
    }

    bool showOnEveryDesktop(WindowID window) override { return windows_->showOnEveryDesktop(window); }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows_->keepOnTop(windows); }
    bool compositing() override { return windows_->compositing(); }

private:
    static constexpr const char* kWatchName = "pelmix-windows";
    static constexpr const char* kActivateName = "pelmix-activate";

    void watch() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !scripts_.isValid() ||
            !bus.registerObject(QString::fromLatin1(kReportPath), &reports_, QDBusConnection::ExportAllSlots))
            return;
        runScript(kWatchName, "windows.js", QString::fromLatin1(kWatchScript).arg(bus.baseService()));
    }

    // Writes `code` to a private file, loads it into KWin under `name` (replacing an earlier script of that name)
    // and runs it; KWin reads the file when it runs it.
    bool runScript(const char* name, const char* file, const QString& code) {
        const QString path = QDir(scripts_.path()).filePath(QString::fromLatin1(file));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(code.toUtf8()) < 0)
            return false;
        out.close();
        call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {QString::fromLatin1(name)});
        const QDBusMessage loaded =
            call("/Scripting", "org.kde.kwin.Scripting", "loadScript", {path, QString::fromLatin1(name)});
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
            return false;
        if (loaded.arguments().front().toInt() < 0)
            return false;
        // KWin 5.27 runs what was loaded and has not run yet at start(); it exports no object per script.
        const QDBusMessage started = call("/Scripting", "org.kde.kwin.Scripting", "start", {});
        return started.type() == QDBusMessage::ReplyMessage;
    }

    static QDBusMessage call(const char* path, const char* interface, const char* method, QVariantList arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QString::fromLatin1(path),
                                                              QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
    }

    std::unique_ptr<WindowSystem> windows_;
    QTemporaryDir scripts_;
    WindowReports reports_;
};

} // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows) {
    return std::make_unique<KWinWindowSystem>(std::move(windows));
}

} // namespace pelmix

#include "KWinWindowSystem.moc"
