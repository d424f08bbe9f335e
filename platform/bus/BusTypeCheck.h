// What a message from another process on the session bus must carry before it is read. QtDBus reads arguments as
// the reader asks, not as they were sent: a dictionary of texts read as one of variants takes libdbus past the
// message's end. So each reader says the signature it reads; a message or value that differs is dropped, and the
// first one of each kind is reported. Private to platform/ (its readers of the bus).
#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace pelmix {

class BusTypeCheck {
public:
    using Report = std::function<void(const std::string& problem)>;

    // `report` hears the first drop of each kind; none: drops are silent.
    explicit BusTypeCheck(Report report = {}) : report_(std::move(report)) {}

    // Whether `message`, a signal or an answer, carries arguments of exactly `signature` ("sa{sv}as", "" for none);
    // an error answer is not (it is the caller's to read). `what` names the kind ("PropertiesChanged").
    bool fits(const QDBusMessage& message, const QString& signature, const std::string& what) const;
    // Whether `value`, as QtDBus gives an argument or a variant's or dictionary's content, is of `signature`;
    // `from` is the message it came in.
    bool fits(const QVariant& value, const QString& signature, const std::string& what, const QDBusMessage& from) const;
    // The value of property `name` in `message`, an answer to Properties.Get (one variant), when it is of
    // `signature`.
    std::optional<QVariant> property(const QDBusMessage& message, const QString& signature,
                                     const std::string& name) const;

private:
    bool compare(const QString& actual, const QString& expected, const std::string& what,
                 const QDBusMessage& from) const;
    void tell(const std::string& what, const std::string& mismatch) const;

    Report report_;
    mutable std::mutex mutex_;
    mutable std::set<std::string> told_; // kinds already reported
};

// None when `message` is an answer or a signal that carries `signature`, else what differs: "<what> from <its
// sender> carries (<its signature>), not (<signature>)".
std::optional<std::string> busTypeMismatch(const QDBusMessage& message, const QString& signature,
                                           const std::string& what);

// The D-Bus signature of a value as QtDBus demarshals it: "s" for a text, "v" for a variant, the container's own
// for a container still to be read ("a{sv}"); empty for a value no bus message gives.
QString busSignature(const QVariant& value);

} // namespace pelmix
