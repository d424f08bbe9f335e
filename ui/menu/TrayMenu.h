// The tray icon's menu as the hosts of StatusNotifierItems read it (com.canonical.dbusmenu): one level of rows
// under the root item 0, which a host shows on a right click (GNOME Shell's AppIndicator extension, Plasma,
// waybar) and whose clicks come back as events. An item with a menu at a real object path is what every host
// takes; GNOME's extension shows no item without one.
#pragma once

#include <QDBusArgument>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace pelmix {

class BusObject;

struct TrayMenuRow {
    int id = 0; // above 0: 0 is the root
    QString label;
    bool visible = true;
    std::optional<QKeySequence> keys; // shown beside the label
    bool operator==(const TrayMenuRow&) const = default;
};

// One item of the layout as the protocol carries it: (ia{sv}av), each child a variant holding an item.
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// One item's properties: (ia{sv}).
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// One event of EventGroup: (isvu).
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

// The properties the protocol gives a row: its label, whether it shows, and the keys written as the protocol
// spells them ("Control", "comma").
QVariantMap menuRowProperties(const TrayMenuRow& row);

class TrayMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/MenuBar";

    explicit TrayMenu(QObject* parent = nullptr);
    ~TrayMenu() override;

    // Puts the menu on `bus` at kPath; false when the bus refuses.
    bool exportOn(QDBusConnection& bus);
    // The rows in order. A change of them reaches the hosts as a new layout.
    void setRows(std::vector<TrayMenuRow> rows);
    const std::vector<TrayMenuRow>& rows() const { return rows_; }
    // Called, after the host has its answer, with the id of a row the user clicked.
    void onClicked(std::function<void(int id)> handler) { clicked_ = std::move(handler); }

private:
    MenuLayoutItem layout(int id, int depth, const QStringList& names) const;
    std::optional<QVariantMap> propertiesOf(int id, const QStringList& names) const;
    QDBusMessage getLayout(const QDBusMessage& call) const;
    QDBusMessage getGroupProperties(const QDBusMessage& call) const;
    QDBusMessage getProperty(const QDBusMessage& call) const;
    QDBusMessage event(const QDBusMessage& call);
    QDBusMessage eventGroup(const QDBusMessage& call);
    QDBusMessage aboutToShowGroup(const QDBusMessage& call) const;
    // Whether `eventId` on `id` is a click, which then runs after the answer; false for an unknown id.
    bool take(int id, const QString& eventId);

    BusObject* object_ = nullptr;
    std::vector<TrayMenuRow> rows_;
    uint revision_ = 1;
    std::function<void(int)> clicked_;
};

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

} // namespace pelmix

Q_DECLARE_METATYPE(pelmix::MenuLayoutItem)
Q_DECLARE_METATYPE(pelmix::MenuItemProperties)
Q_DECLARE_METATYPE(pelmix::MenuEvent)
