/*
 * Answers tray hosts that read the icon's menu over D-Bus, from one flat row list and a revision
 * number. The constructor registers the wire types and ties the interface's calls to handlers;
 * exportOn then puts the object on a bus. setRows replaces the list and announces a new revision,
 * and hosts come back through getLayout or the property calls, which look ids up in propertiesOf.
 * Clicks go the other way: event and eventGroup pass them to take, which queues the click handler
 * behind the reply.
 */
#include "ui/menu/TrayMenu.h"

#include "ui/menu/BusObject.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>

namespace pelmix {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// The keys of `keys`' first combination as the protocol spells them: the modifiers by name, then the key.
QList<QStringList> shortcutOf(const QKeySequence& keys) {
    // An empty sequence gives an empty list, so such a row still carries a shortcut property, with
    // no combination in it.
    if (keys.isEmpty())
        return {};
    // Later combinations of a multi-step sequence are dropped. Ctrl+Shift+P becomes one inner
    // list: Control, Shift, P.
    const QKeyCombination combination = keys[0];
    QStringList names;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        names << QStringLiteral("Control");
    if (modifiers & Qt::AltModifier)
        names << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier)
        names << QStringLiteral("Shift");
    if (modifiers & Qt::MetaModifier)
        names << QStringLiteral("Super");
    names << QKeySequence(combination.key()).toString(QKeySequence::PortableText);
    return {names};
}

// An empty `names` means no filter, as the protocol has it. Names the item lacks are skipped
// without an error.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString& name : names)
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    return kept;
}

} // namespace

// A row without keys has no shortcut key in the map at all, so getProperty answers an error for
// it. The nested string list can be marshalled only once the TrayMenu constructor has registered
// its type.
QVariantMap menuRowProperties(const TrayMenuRow& row) {
    QVariantMap properties{{"label", row.label}, {"visible", row.visible}, {"enabled", true}};
    if (row.keys)
        properties.insert("shortcut", QVariant::fromValue(shortcutOf(*row.keys)));
    return properties;
}

// D-Bus signatures cannot be recursive, so children travel as variants, and writing one runs this
// operator again for the child. The array's element type is given up front because a row without
// children must still write an array typed as variants.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Reads the fields in the order the writer puts them. The old children are cleared first, so an
// item that is reused does not keep them, and qdbus_cast comes back to this operator for a nested
// item.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(qdbus_cast<MenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The order of the fields is the wire signature: a change here needs the same change in the reader
// below and in the signature strings of the constructor.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// QtDBus can marshal a custom type only after its registration, so this comes before any call is
// served. The lists are types of their own and are registered beside their elements.
TrayMenu::TrayMenu(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
    qDBusRegisterMetaType<QList<QStringList>>();
    const ExportedArg id{"id", "i"};
    ExportedInterface menu{kInterface, {}, {}, {}};
    // The handlers take their arguments by position, so the order and types listed here must stay
    // in step with the at(n) reads in them.
    menu.methods = {
        {"GetLayout",
         {{"parentId", "i"}, {"recursionDepth", "i"}, {"propertyNames", "as"}},
         {{"revision", "u"}, {"layout", "(ia{sv}av)"}},
         [this](const QDBusMessage& call) { return getLayout(call); }},
        {"GetGroupProperties",
         {{"ids", "ai"}, {"propertyNames", "as"}},
         {{"properties", "a(ia{sv})"}},
         [this](const QDBusMessage& call) { return getGroupProperties(call); }},
        {"GetProperty",
         {id, {"name", "s"}},
         {{"value", "v"}},
         [this](const QDBusMessage& call) { return getProperty(call); }},
        {"Event",
         {id, {"eventId", "s"}, {"data", "v"}, {"timestamp", "u"}},
         {},
         [this](const QDBusMessage& call) { return event(call); }},
        {"EventGroup",
         {{"events", "a(isvu)"}},
         {{"idErrors", "ai"}},
         [this](const QDBusMessage& call) { return eventGroup(call); }},
        // Nothing changes before the menu shows: no new layout is needed.
        {"AboutToShow", {id}, {{"needUpdate", "b"}}, [](const QDBusMessage& call) { return call.createReply(false); }},
        {"AboutToShowGroup",
         {{"ids", "ai"}},
         {{"updatesNeeded", "ai"}, {"idErrors", "ai"}},
         [this](const QDBusMessage& call) { return aboutToShowGroup(call); }},
    };
    menu.signals_ = {
        {"ItemsPropertiesUpdated", {{"updatedProps", "a(ia{sv})"}, {"removedProps", "a(ias)"}}},
        {"LayoutUpdated", {{"revision", "u"}, {"parent", "i"}}},
        {"ItemActivationRequested", {id, {"timestamp", "u"}}},
    };
    menu.properties = {
        {"Version", "u", [] { return QVariant(3u); }},
        {"TextDirection", "s", [] { return QVariant(QStringLiteral("ltr")); }},
        {"Status", "s", [] { return QVariant(QStringLiteral("normal")); }},
        {"IconThemePath", "as", [] { return QVariant(QStringList()); }},
    };
    object_ = new BusObject(kPath, {menu}, this);
}

TrayMenu::~TrayMenu() = default;

bool TrayMenu::exportOn(QDBusConnection& bus) {
    return object_->exportOn(bus);
}

// Setting equal rows is silent: no new revision and no signal. Otherwise even one changed label or
// visible flag goes out as a change of the whole layout, under parent 0.
void TrayMenu::setRows(std::vector<TrayMenuRow> rows) {
    if (rows == rows_)
        return;
    // The rows and the revision are stored before the signal, so a host that answers it with
    // GetLayout gets the new rows under the number announced. The count starts at 1, so the first
    // change announces 2.
    rows_ = std::move(rows);
    ++revision_;
    object_->emitSignal(kInterface, "LayoutUpdated", {QVariant(revision_), QVariant(0)});
}

// Having no value means that the id is unknown, which the handlers test for; a known id with none
// of the wanted names gives an empty map instead. The root is matched before the rows, so a row
// with id 0 could not be reached.
std::optional<QVariantMap> TrayMenu::propertiesOf(int id, const QStringList& names) const {
    if (id == 0)
        return only({{"children-display", QStringLiteral("submenu")}}, names);
    for (const TrayMenuRow& row : rows_)
        if (row.id == id)
            return only(menuRowProperties(row), names);
    return std::nullopt;
}

// Depth 0 gives the item alone; depth 1 gives the root with its rows, which are then asked at
// depth 0. Hidden rows stay in the layout with visible set to false. An unknown id would come out
// as an item without properties, so getLayout checks the id first.
MenuLayoutItem TrayMenu::layout(int id, int depth, const QStringList& names) const {
    MenuLayoutItem item{id, propertiesOf(id, names).value_or(QVariantMap()), {}};
    // Depth -1 is the whole tree; rows have no children of their own.
    if (id == 0 && depth != 0)
        for (const TrayMenuRow& row : rows_)
            item.children.append(layout(row.id, depth - 1, names));
    return item;
}

QDBusMessage TrayMenu::getLayout(const QDBusMessage& call) const {
    const QList<QVariant> args = call.arguments();
    const int parent = args.at(0).toInt();
    if (!propertiesOf(parent, {}))
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(parent));
    return call.createReply(
        {QVariant(revision_), QVariant::fromValue(layout(parent, args.at(1).toInt(), args.at(2).toStringList()))});
}

QDBusMessage TrayMenu::getGroupProperties(const QDBusMessage& call) const {
    const QList<QVariant> args = call.arguments();
    const QStringList names = args.at(1).toStringList();
    MenuItemPropertiesList found;
    // Unknown ids are left out of the answer rather than failing the call. The id array arrives as
    // a QDBusArgument and needs the cast, while QtDBus has already turned the string array into a
    // QStringList.
    for (int id : qdbus_cast<QList<int>>(args.at(0)))
        if (const auto properties = propertiesOf(id, names))
            found.append({id, *properties});
    return call.createReply(QVariant::fromValue(found));
}

QDBusMessage TrayMenu::getProperty(const QDBusMessage& call) const {
    const QList<QVariant> args = call.arguments();
    const auto properties = propertiesOf(args.at(0).toInt(), {});
    const QString name = args.at(1).toString();
    if (!properties || !properties->contains(name))
        return call.createErrorReply(
            QDBusError::InvalidArgs,
            QStringLiteral("No property %1 of menu item %2").arg(name).arg(args.at(0).toInt()));
    // The QDBusVariant wrapper makes the value go out as type v, as declared, rather than as its
    // own type.
    return call.createReply(QVariant::fromValue(QDBusVariant(properties->value(name))));
}

// True says only that the id is known: a hover on a row, or a click on the root, is accepted and
// does nothing.
bool TrayMenu::take(int id, const QString& eventId) {
    if (!propertiesOf(id, {}))
        return false;
    // Opened, closed and hovered say nothing to act on.
    if (eventId == "clicked" && id != 0)
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                // The handler is looked up when the queued call runs, so one set in the meantime
                // counts and an empty one is passed over. The rows may have changed since the
                // click, so the id may no longer be among them. If this object is destroyed first,
                // Qt drops the call.
                if (clicked_)
                    clicked_(id);
            },
            Qt::QueuedConnection);
    return true;
}

QDBusMessage TrayMenu::event(const QDBusMessage& call) {
    const QList<QVariant> args = call.arguments();
    const int id = args.at(0).toInt();
    if (!take(id, args.at(1).toString()))
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
    return call.createReply();
}

// One unknown id does not stop the others: with a single row 1, clicks on 1 and 99 queue the click
// on 1 and return 99 as the error list.
QDBusMessage TrayMenu::eventGroup(const QDBusMessage& call) {
    QList<int> unknown;
    for (const MenuEvent& event : qdbus_cast<MenuEvents>(call.arguments().at(0)))
        if (!take(event.id, event.eventId))
            unknown.append(event.id);
    return call.createReply(QVariant::fromValue(unknown));
}

QDBusMessage TrayMenu::aboutToShowGroup(const QDBusMessage& call) const {
    QList<int> unknown;
    for (int id : qdbus_cast<QList<int>>(call.arguments().at(0)))
        if (!propertiesOf(id, {}))
            unknown.append(id);
    // The first list, the menus needing an update, is always empty, in line with AboutToShow's
    // false.
    return call.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(unknown)});
}

} // namespace pelmix
