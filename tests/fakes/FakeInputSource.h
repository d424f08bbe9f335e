// An input source that tests drive: it installs or refuses as told, delivers the events a test emits, answers
// set last-input times and records what the monitor asked of it.
#pragma once

#include "platform/input/InputSource.h"

#include <map>

namespace pelmix::test {

class FakeInputSource final : public InputSource {
public:
    explicit FakeInputSource(bool installable = true, bool granted = true)
        : installable(installable), granted(granted) {}

    // What the next install() and accessGranted() answer.
    bool installable;
    bool granted;
    // The answers of secondsSinceLast(); a type without an entry answers none.
    std::map<InputEventType, double> secondsSince;
    // Whether those answers come from one idle time for all input, as every real source's do.
    bool sharedIdleTime = false;

    bool install(const std::vector<InputEventType>& types, Handler handler) override {
        installedTypes = types;
        if (!installable)
            return false;
        handler_ = std::move(handler);
        return true;
    }
    void uninstall() override {
        handler_ = nullptr;
        ++uninstallCount;
    }
    bool accessGranted() const override { return granted; }
    void requestAccess() override { ++accessRequests; }
    std::optional<double> secondsSinceLast(InputEventType type) const override {
        ++idleQueries;
        auto it = secondsSince.find(type);
        return it == secondsSince.end() ? std::nullopt : std::optional(it->second);
    }

    bool oneIdleTimeForAllInput() const override { return sharedIdleTime; }

    bool isInstalled() const { return static_cast<bool>(handler_); }
    // Delivers one event as the desktop would; does nothing while not installed.
    void emit(InputEventType type, double time) {
        if (handler_)
            handler_(InputEvent{type, time});
    }

    std::vector<InputEventType> installedTypes;
    int uninstallCount = 0;
    int accessRequests = 0;
    mutable int idleQueries = 0;

private:
    Handler handler_;
};

} // namespace pelmix::test
