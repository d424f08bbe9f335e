#include "ui/menu/StatusNotifierItem.h"

#include "engine/Log.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/menu/BusObject.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

namespace pelmix {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// How long a watcher has to answer a registration; nothing waits for it meanwhile.
constexpr int kRegistrationTimeoutMs = 2000;
// A watcher that has no object yet is asked again after 0.05 s, then at doubling intervals: 7 times over about 3 s.
constexpr int kRegistrationAttempts = 7;
constexpr double kFirstRetry = 0.05;

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(QString title, Scheduler& scheduler, QObject* parent)
    : QObject(parent), title_(std::move(title)), scheduler_(scheduler), menu_(this) {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    const std::vector<ExportedArg> position{{"x", "i"}, {"y", "i"}};
    const auto activate = [this](const QDBusMessage& call) { return this->activate(call); };
    const auto text = [](QString value) { return [value] { return QVariant(value); }; };
    ExportedInterface item{kInterface, {}, {}, {}};
    item.methods = {
        {"Activate", position, {}, activate},
        {"SecondaryActivate", position, {}, activate},
        // A host that shows no menu of its own asks for one here: the panel has the same rows.
        {"ContextMenu", position, {}, activate},
        {"Scroll", {{"delta", "i"}, {"orientation", "s"}}, {}, [](const QDBusMessage& c) { return c.createReply(); }},
    };
    item.signals_ = {{"NewTitle", {}}, {"NewIcon", {}}, {"NewToolTip", {}}, {"NewStatus", {{"status", "s"}}}};
    item.properties = {
        {"Category", "s", text("ApplicationStatus")},
        {"Id", "s", text(title_.toLower())},
        {"Title", "s", text(title_)},
        {"Status", "s", text("Active")},
        {"IconName", "s", text({})},
        {"IconPixmap", "a(iiay)", [this] { return QVariant::fromValue(pixmaps_); }},
        {"ToolTip", "(sa(iiay)ss)",
         [this] {
             return QVariant::fromValue(SniToolTip{{}, {}, title_, {}});
         }},
        {"ItemIsMenu", "b", [] { return QVariant(false); }},
        {"Menu", "o", [] { return QVariant::fromValue(QDBusObjectPath(TrayMenu::kPath)); }},
    };
    object_ = new BusObject(kItemPath, {item}, this);
}

StatusNotifierItem::~StatusNotifierItem() {
    scheduler_.cancel(retry_);
    if (service_.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(TrayMenu::kPath);
    bus.unregisterService(service_);
}

bool StatusNotifierItem::install() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The name the protocol suggests: the process id and a counter.
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!object_->exportOn(bus) || !menu_.exportOn(bus) || !bus.registerService(service)) {
        Log::app().error("The tray icon could not be put on the session bus: %{public}s",
                         bus.lastError().message().toStdString());
        bus.unregisterObject(kItemPath);
        bus.unregisterObject(TrayMenu::kPath);
        return false;
    }
    service_ = service;
    // Every new owner of the watcher's name is a watcher that knows nothing of this item: a panel that starts after
    // the program, a shell or extension started again.
    watcher_ = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                watcherOwner_ = owner;
                if (!owner.isEmpty())
                    registerWith(owner);
            });
    // The bus itself answers this, at once; no watcher is asked.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kWatcher);
    watcherPresent_ = owner.isValid() && !owner.value().isEmpty();
    if (watcherPresent_) {
        watcherOwner_ = owner.value();
        registerWith(owner.value());
    }
    return true;
}

void StatusNotifierItem::registerWith(const QString& owner, int attempt) {
    // Sent to the owner's own connection, so a watcher that gives its name up meanwhile is not started again.
    QDBusMessage call = QDBusMessage::createMethodCall(owner, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
    call.setAutoStartService(false);
    // Named by its object path, which every watcher takes as "the caller's connection, this path". Named by the
    // service, GNOME Shell's AppIndicator extension also watches that name, and when its first report of the name's
    // owner comes after it read the item's properties it forgets the item's Id and menu and drops the item.
    call << QString(kItemPath);
    // Not awaited: a watcher that does not answer holds nothing up.
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kRegistrationTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, owner, attempt](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (!done->isError() || owner != watcherOwner_)
            return;
        const QDBusError::ErrorType error = done->error().type();
        const bool notThereYet = error == QDBusError::UnknownObject || error == QDBusError::UnknownInterface ||
                                 error == QDBusError::UnknownMethod;
        if (notThereYet && attempt < kRegistrationAttempts - 1) {
            scheduler_.cancel(retry_);
            retry_ = scheduler_.after(kFirstRetry * (1 << attempt), [this, owner, attempt] {
                retry_ = 0;
                if (owner == watcherOwner_)
                    registerWith(owner, attempt + 1);
            });
            return;
        }
        if (registrationFailureLogged_)
            return;
        registrationFailureLogged_ = true;
        Log::app().error("The tray's watcher did not take the icon: %{public}s (%{public}s)",
                         done->error().message().toStdString(), done->error().name().toStdString());
    });
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    SniPixmaps pixmaps;
    for (const QSize size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        SniPixmap pixmap{image.width(), image.height(), QByteArray(image.width() * image.height() * 4, '\0')};
        auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(row[x]);
        }
        pixmaps.append(pixmap);
    }
    pixmaps_ = pixmaps;
    if (!service_.isEmpty())
        object_->emitSignal(kInterface, "NewIcon");
}

QDBusMessage StatusNotifierItem::activate(const QDBusMessage& call) {
    const QList<QVariant> args = call.arguments();
    const int x = args.at(0).toInt(), y = args.at(1).toInt();
    // Hosts that do not know where the click was pass 0, 0.
    if (activated_)
        activated_(x || y ? std::optional(QPoint(x, y)) : std::nullopt);
    if (activationFails_)
        return call.createErrorReply(QDBusError::Failed,
                                     QStringLiteral("Answered as failed so that every click comes"));
    return call.createReply();
}

} // namespace pelmix
