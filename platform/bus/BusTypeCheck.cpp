/*
 * Compares the D-Bus signature that a message or value really has with the one its reader names.
 * Both overloads of fits() end in compare(), which hands any difference to tell(); property()
 * chains them, first for the message, then for the value inside its variant. busTypeMismatch()
 * makes the same test without an object and returns the text instead of reporting it. The set of
 * kinds already reported is the only state that changes, and a mutex guards it.
 */
#include "platform/bus/BusTypeCheck.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace pelmix {

QString busSignature(const QVariant& value) {
    const QMetaType type = value.metaType();
    // A container still to be read has the same C++ type whatever it holds, so the argument itself
    // is asked: a dictionary of variants gives "a{sv}".
    if (type == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    if (type == QMetaType::fromType<QDBusVariant>())
        return QStringLiteral("v");
    const char* signature = QDBusMetaType::typeToSignature(type);
    // The signature is null for a type QtDBus does not know; the empty text then differs from any
    // signature that names a type.
    return signature ? QString::fromLatin1(signature) : QString();
}

namespace {

std::string mismatchText(const QString& actual, const QString& expected, const std::string& what,
                         const QDBusMessage& from) {
    return what + " from " + from.service().toStdString() + " carries (" + actual.toStdString() + "), not (" +
           expected.toStdString() + ")";
}

} // namespace

std::optional<std::string> busTypeMismatch(const QDBusMessage& message, const QString& signature,
                                           const std::string& what) {
    if (message.type() != QDBusMessage::ReplyMessage && message.type() != QDBusMessage::SignalMessage)
        return what + " from " + message.service().toStdString() + " is no answer";
    if (message.signature() == signature)
        return std::nullopt;
    return mismatchText(message.signature(), signature, what, message);
}

bool BusTypeCheck::fits(const QDBusMessage& message, const QString& signature, const std::string& what) const {
    // An error answer leaves before compare(), so it does not use up the one report of its kind.
    if (message.type() != QDBusMessage::ReplyMessage && message.type() != QDBusMessage::SignalMessage)
        return false;
    return compare(message.signature(), signature, what, message);
}

bool BusTypeCheck::fits(const QVariant& value, const QString& signature, const std::string& what,
                        const QDBusMessage& from) const {
    return compare(busSignature(value), signature, what, from);
}

std::optional<QVariant> BusTypeCheck::property(const QDBusMessage& message, const QString& signature,
                                               const std::string& name) const {
    if (!fits(message, QStringLiteral("v"), "the answer to Get " + name))
        return std::nullopt;
    // constFirst() needs a list that is not empty; the check for "v" above proves there is one
    // argument and that it is a variant.
    const QVariant value = message.arguments().constFirst().value<QDBusVariant>().variant();
    if (!fits(value, signature, name + " in the answer to Get", message))
        return std::nullopt;
    return value;
}

bool BusTypeCheck::compare(const QString& actual, const QString& expected, const std::string& what,
                           const QDBusMessage& from) const {
    if (actual == expected)
        return true;
    tell(what, mismatchText(actual, expected, what, from));
    return false;
}

void BusTypeCheck::tell(const std::string& what, const std::string& mismatch) const {
    {
        std::lock_guard lock(mutex_);
        // The key is the kind alone: a second mismatch of the same kind stays silent even with
        // another sender or signature.
        if (!told_.insert(what).second)
            return;
    }
    // The lock has ended with the block above, so the report may itself call fits() without
    // blocking on the mutex.
    if (report_)
        report_("Dropped a bus message of the wrong type: " + mismatch +
                "; later ones of its kind are dropped without a word");
}

} // namespace pelmix
