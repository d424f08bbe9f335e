// An object of the tray's on the session bus, answered by code of our own from tables of its methods, signals and
// read-only properties: each call is checked against the argument types its method takes before any argument is
// read, and a call of other types (what any other process may send) is refused with InvalidArgs and logged once per
// method. The introspection data is made from the same tables.
#pragma once

#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <set>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace pelmix {

struct ExportedArg {
    QString name;
    QString type; // D-Bus signature of one complete type
};

struct ExportedMethod {
    QString member;
    std::vector<ExportedArg> in;
    std::vector<ExportedArg> out;
    // Answers `call`, whose arguments are of the types `in` names: with `reply` made from call.createReply(...), or
    // an error reply.
    std::function<QDBusMessage(const QDBusMessage& call)> answer;
};

struct ExportedSignal {
    QString member;
    std::vector<ExportedArg> args;
};

struct ExportedProperty {
    QString name;
    QString type;
    std::function<QVariant()> value; // a value that marshals as `type`
};

struct ExportedInterface {
    QString name;
    std::vector<ExportedMethod> methods;
    std::vector<ExportedSignal> signals_;
    std::vector<ExportedProperty> properties;
};

class BusObject final : public QDBusVirtualObject {
public:
    BusObject(QString path, std::vector<ExportedInterface> interfaces, QObject* parent = nullptr);

    const QString& path() const { return path_; }
    // Puts the object on `bus` at its path; false when the bus refuses.
    bool exportOn(QDBusConnection& bus);
    // Sends signal `member` of `interface` with `arguments` (of the types its table names) on the session bus.
    void emitSignal(const QString& interface, const QString& member, const QList<QVariant>& arguments = {}) const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage properties(const QDBusMessage& call);
    // Refuses a call of the wrong types, logging the first of each method.
    QDBusMessage refuse(const QDBusMessage& call, const QString& takes);

    QString path_;
    std::vector<ExportedInterface> interfaces_;
    std::set<QString> refusedOnce_;
};

// The signature a method's arguments make together.
QString signatureOf(const std::vector<ExportedArg>& args);

} // namespace pelmix
