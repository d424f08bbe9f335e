// The tray icon as a StatusNotifierItem of our own on the session bus, for desktops whose tray is a
// StatusNotifierItem host (swaybar, waybar, KDE Plasma, GNOME Shell's AppIndicator extension). Qt's own item drops
// the screen position a host passes with Activate(x, y), which is the one place such a tray tells where its icon
// is; this one hands it on. It is on the bus whether or not a watcher is, and registers with every watcher that
// takes the watcher's name, at any time (a panel started after the program, a shell started again); no call waits
// for a watcher's answer.
#pragma once

#include "ui/menu/TrayMenu.h"

#include <QDBusArgument>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace pelmix {

class BusObject;
class Scheduler;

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

class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    // `scheduler`: when a watcher that has just taken its name is asked again (see registerWith).
    StatusNotifierItem(QString title, Scheduler& scheduler, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Claims a name of its own and puts the item and its menu on the bus; registers with the watcher now when one
    // is there, and with each one that takes the watcher's name later. False when the session bus refuses.
    bool install();
    // Whether a watcher held its name when the item was installed, as the bus itself says.
    bool watcherPresent() const { return watcherPresent_; }
    const QString& service() const { return service_; }

    void setIcon(const QIcon& icon);
    TrayMenu& menu() { return menu_; }
    // Each Activate still acts, but the host is told it failed: a host that stops passing single clicks on once one
    // succeeded (GNOME Shell's AppIndicator extension) then passes every one.
    void answerActivationAsFailed(bool failed) { activationFails_ = failed; }
    // Called on a click on the icon: where the host says it was (its screen position), none when it passes no
    // position.
    void onActivated(std::function<void(std::optional<QPoint>)> handler) { activated_ = std::move(handler); }

private:
    QDBusMessage activate(const QDBusMessage& call);
    // Registers with the watcher whose connection is `owner`. A watcher may take its name before its object is on
    // the bus and answer that there is no such object: it is asked again, a few times at growing intervals, while
    // it holds the name. One that does not answer in time is not asked again.
    void registerWith(const QString& owner, int attempt = 0);

    QString title_;
    Scheduler& scheduler_;
    QString service_;
    QString watcherOwner_; // the connection holding the watcher's name, empty while none does
    std::uint64_t retry_ = 0;
    SniPixmaps pixmaps_;
    BusObject* object_ = nullptr;
    TrayMenu menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool watcherPresent_ = false;
    bool activationFails_ = false;
    bool registrationFailureLogged_ = false;
    std::function<void(std::optional<QPoint>)> activated_;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip);

} // namespace pelmix

Q_DECLARE_METATYPE(pelmix::SniPixmap)
Q_DECLARE_METATYPE(pelmix::SniToolTip)
