/*
 * Keeps small text settings by key, either in an INI file or in memory, and stores dates as text
 * on top of them. date() and setDate() go through the virtual string() and set(), so both stores
 * share one date format. Each store changes its value first and then calls changed(), so an
 * observer that reads the key sees the new state. makeUserDefaults() picks the store.
 */
#include "platform/desktop/UserDefaults.h"
#include "platform/files/Files.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <regex>

namespace pelmix {

std::optional<double> UserDefaults::date(const std::string& key) const {
    auto text = string(key);
    return text ? parseISODate(*text) : std::nullopt;
}

void UserDefaults::setDate(const std::string& key, double secondsSince1970) {
    set(key, isoDate(secondsSince1970));
}

std::optional<std::string> MemoryDefaults::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void MemoryDefaults::set(const std::string& key, const std::string& value) {
    values_[key] = value;
    changed(key);
}

void MemoryDefaults::remove(const std::string& key) {
    // Erasing an absent key does nothing, yet the observers are still told.
    values_.erase(key);
    changed(key);
}

std::string isoDate(double secondsSince1970) {
    // Rounds to the nearest millisecond instead of cutting off: 1.25 becomes 1250 and is written
    // as "1970-01-01T00:00:01.250Z".
    const auto ms = static_cast<qint64>(std::llround(secondsSince1970 * 1000.0));
    // Qt::UTC time (not the UTC time zone, which Qt writes as "+00:00") ends the text with "Z".
    return QDateTime::fromMSecsSinceEpoch(ms).toUTC().toString(Qt::ISODateWithMs).toStdString();
}

std::optional<double> parseISODate(const std::string& text) {
    // Qt alone would accept more, such as an offset or a text without a zone, which it takes as
    // local time. The pattern demands the final "Z", so "2024-05-01T10:00:00+02:00" gives none.
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?Z)");
    if (!std::regex_match(text, form))
        return std::nullopt;
    const auto parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    // The pattern checks only digits and their places: "2024-13-01T00:00:00Z" passes it, and is
    // refused here because there is no month 13.
    if (!parsed.isValid())
        return std::nullopt;
    return static_cast<double>(parsed.toMSecsSinceEpoch()) / 1000.0;
}

namespace {

class SettingsDefaults final : public UserDefaults {
public:
    explicit SettingsDefaults(const QString& file) : settings_(file, QSettings::IniFormat) {}

    std::optional<std::string> string(const std::string& key) const override {
        const QVariant value = settings_.value(QString::fromStdString(key));
        // The INI format reads an unquoted value with commas as a list, which toString() would not
        // give back as the text; such a value counts as absent.
        if (!value.isValid() || value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString().toStdString();
    }
    void set(const std::string& key, const std::string& value) override {
        settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
        // The change is synced to the file before the observers run, not at some later turn of the
        // event loop.
        settings_.sync();
        changed(key);
    }
    void remove(const std::string& key) override {
        settings_.remove(QString::fromStdString(key));
        // As in set(), the file is synced before the observers hear of the removal.
        settings_.sync();
        changed(key);
    }

private:
    mutable QSettings settings_;
};

} // namespace

std::unique_ptr<UserDefaults> makeUserDefaults(std::string* unreadable) {
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Pelmix/Pelmix.conf";
    // QSettings opens whatever has the name (a FIFO blocks it for good) and replaces it at the next write: only a
    // regular file that can be read, or none, is left to it.
    const FileRead read = readWholeFile(file.toStdString());
    // Only a failed read leads to the memory store; with any other status, the settings file is
    // used and `unreadable` is left as it was.
    if (read.status == FileRead::Status::Failed) {
        if (unreadable)
            *unreadable = read.error;
        return std::make_unique<MemoryDefaults>();
    }
    return std::make_unique<SettingsDefaults>(file);
}

} // namespace pelmix
