// Installed desktop entries in memory; launching records the id and, through `onLaunch`, may open a window.
#pragma once

#include "platform/apps/Applications.h"

#include <functional>
#include <vector>

namespace pelmix::test {

class FakeApplications final : public Applications {
public:
    std::vector<AppEntry> installed() override { return entries; }
    std::optional<AppEntry> find(const std::string& id) override {
        for (const auto& entry : entries)
            if (entry.id == id)
                return entry;
        return std::nullopt;
    }
    // Records every attempt, failed ones included. An unknown id is reported ahead of `failure`,
    // and only a successful launch uses up a pid: the first gets 5000, the next 5001.
    std::variant<long, std::string> launch(const std::string& id) override {
        launches.push_back(id);
        if (!find(id))
            return std::string("no such application");
        if (!failure.empty())
            return failure;
        const long pid = nextPid++;
        // Runs before launch() returns, so a window can appear before the caller knows its pid.
        if (onLaunch)
            onLaunch(id, pid);
        return pid;
    }

    // Has its own record and the same failures, but takes no pid and does not call `onLaunch`.
    std::optional<std::string> launchWith(const std::string& id, const std::vector<std::string>& arguments) override {
        launchesWith.push_back({id, arguments});
        if (!find(id))
            return std::string("no such application");
        if (!failure.empty())
            return failure;
        return std::nullopt;
    }

    // An entry whose window class is its id.
    AppEntry& add(const std::string& id, const std::string& name) {
        entries.push_back({id, name, "/usr/share/applications/" + id + ".desktop", id, "", id});
        // Valid until the next add(), which may move the entries to new storage.
        return entries.back();
    }

    std::vector<AppEntry> entries;
    std::vector<std::string> launches;
    std::vector<std::pair<std::string, std::vector<std::string>>> launchesWith;
    // Empty lets launches of known ids succeed.
    std::string failure;
    long nextPid = 5000;
    std::function<void(const std::string& id, long pid)> onLaunch;
};

} // namespace pelmix::test
