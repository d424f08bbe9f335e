// Lists for the application and Shortcut pickers set by the test, a background whose tasks run only when and in
// the order the test says, and application icons that are never looked up on the desktop.
#pragma once

#include "platform/scheduler/Scheduler.h"
#include "ui/common/AppIcons.h"
#include "ui/settings/pickers/PickerSources.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace pelmix::test {

class FakePickerSources final : public PickerSources {
public:
    std::function<std::vector<AppInfo>()> catalogue() override {
        ++catalogueCalls;
        return [apps = apps] { return apps; };
    }
    std::vector<std::string> shortcuts() override {
        std::lock_guard lock(lock_);
        return names;
    }
    void openShortcutsFolder() override { ++folderOpened; }

    void setNames(std::vector<std::string> n) {
        std::lock_guard lock(lock_);
        names = std::move(n);
    }

    std::vector<AppInfo> apps;
    std::vector<std::string> names;
    int catalogueCalls = 0;
    int folderOpened = 0;

private:
    std::mutex lock_;
};

// Tasks wait until run(i) or runAll(); the test thread runs them.
class HeldBackground final : public Background {
public:
    void run(Task task) override { tasks_.push_back(std::move(task)); }
    std::size_t pending() const { return tasks_.size(); }
    // Runs the task queued at position `i` (0 = oldest still waiting).
    void runAt(std::size_t i) {
        Task task = std::move(tasks_.at(i));
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
        task();
    }
    void runAll() {
        while (!tasks_.empty())
            runAt(0);
    }

private:
    std::deque<Task> tasks_;
};

inline CachedAppIcons::Entry noDesktopIcon(const std::string&) {
    return {};
}

} // namespace pelmix::test
