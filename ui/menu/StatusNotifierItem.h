// The tray icon as a StatusNotifierItem of our own on the session bus, for desktops whose tray is a
// StatusNotifierItem host (swaybar, waybar, KDE Plasma, GNOME Shell's AppIndicator extension). Qt's own item drops
// the screen position a host passes with Activate(x, y), which is the one place such a tray tells where its icon
// is; this one hands it on.
#pragma once

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace pelmix {

// One image of the icon as the protocol carries it: width, height and ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// The tooltip: an icon name, its images, a title and a text.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

class StatusNotifierItem final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(pelmix::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(pelmix::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItem(QString title, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a host shows StatusNotifierItems: the watcher is on the session bus and a host registered with it.
    static bool hostAvailable();

    // Claims a name of its own, puts the item on the bus and registers it with the watcher (again whenever a
    // watcher appears); false when the session bus refuses.
    bool install();
    void setIcon(const QIcon& icon);
    // Each Activate still acts, but the host is told it failed: a host that stops passing single clicks on once one
    // succeeded (GNOME Shell's AppIndicator extension) then passes every one.
    void answerActivationAsFailed(bool failed) { activationFails_ = failed; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return title_.toLower(); }
    QString title() const { return title_; }
    QString status() const { return QStringLiteral("Active"); }
    QString iconName() const { return {}; }
    SniPixmaps iconPixmap() const { return pixmaps_; }
    SniToolTip toolTip() const { return {{}, {}, title_, {}}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath("/NO_DBUSMENU"); }

    // Called on a click on the icon: where the host says it was (its screen position), none when it passes no
    // position. (A callback, not a signal: Qt's bus would try to pass every signal of the item on, and cannot with
    // this one's type.)
    void onActivated(std::function<void(std::optional<QPoint>)> handler) { activated_ = std::move(handler); }

public Q_SLOTS:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

private:
    void registerWithWatcher();

    QString title_;
    QString service_;
    SniPixmaps pixmaps_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool activationFails_ = false;
    std::function<void(std::optional<QPoint>)> activated_;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip);

} // namespace pelmix

Q_DECLARE_METATYPE(pelmix::SniPixmap)
Q_DECLARE_METATYPE(pelmix::SniToolTip)
