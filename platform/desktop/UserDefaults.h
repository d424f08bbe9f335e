// A few small settings that live outside config.json (the settings window's pane, the updater's dates), kept in
// $XDG_CONFIG_HOME/Pelmix/Pelmix.conf. A change of a key is observable.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class UserDefaults {
public:
    using Observer = std::function<void(const std::string& key)>;

    UserDefaults() = default;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    virtual ~UserDefaults() = default;

    // None when the key is absent or holds something other than text.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Dates are stored as ISO-8601 text and read strictly: anything else counts as absent. Seconds since 1970.
    std::optional<double> date(const std::string& key) const;
    void setDate(const std::string& key, double secondsSince1970);

    // Observers are told after every set() or remove() of a key, on the caller's thread.
    void observe(Observer observer) { observers_.push_back(std::move(observer)); }

protected:
    void changed(const std::string& key) const {
        for (const auto& observer : observers_)
            observer(key);
    }

private:
    std::vector<Observer> observers_;
};

// Held in memory only: for tests, and where the settings file cannot be used.
class MemoryDefaults final : public UserDefaults {
public:
    std::optional<std::string> string(const std::string& key) const override;
    void set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, std::string> values_;
};

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" in UTC; parse is strict and gives none for anything else.
std::string isoDate(double secondsSince1970);
std::optional<double> parseISODate(const std::string& text);

// QSettings over $XDG_CONFIG_HOME/Pelmix/Pelmix.conf; needs a QCoreApplication. When something is there that is no
// regular file or cannot be read, the settings live in memory only, the file is never written, and `unreadable`
// gets the reason.
std::unique_ptr<UserDefaults> makeUserDefaults(std::string* unreadable = nullptr);

} // namespace pelmix
