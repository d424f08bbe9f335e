/*
 * Merges two sources into one list of choices: the running applications passed in and the
 * installed desktop entries read from `apps`. Both passes of load share one set of ids already
 * taken, so the running pass must come first for an application to be listed as running. The two
 * groups are sorted separately and joined only at the end.
 */
#include "actions/AppCatalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

namespace pelmix {
namespace {

// The user's locale's order, letter case ignored (accents still count).
void sortByName(std::vector<AppInfo>& apps) {
    UErrorCode status = U_ZERO_ERROR;
    // Under the C locale ICU picks en_US_POSIX, whose order puts every capital before every small letter.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the names are compared byte by byte, so here capitals do come before
    // small letters.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(apps.begin(), apps.end(), [](const AppInfo& a, const AppInfo& b) { return a.name < b.name; });
        return;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(apps.begin(), apps.end(), [&](const AppInfo& a, const AppInfo& b) {
        UErrorCode error = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, error) == UCOL_LESS;
    });
}

} // namespace

std::vector<AppInfo> AppCatalog::load(const std::vector<RunningApp>& running, Applications& apps,
                                      const std::string& ownID) {
    std::set<std::string> seen;
    std::vector<AppInfo> runningList, installedList;
    for (const auto& app : running) {
        if (!app.bundleID || *app.bundleID == ownID)
            continue;
        const auto entry = apps.find(*app.bundleID);
        // The entry is tested first, so an id without one is never marked as seen. A second
        // running instance of the same id fails the insert, and the first one's name stays.
        if (!entry || !seen.insert(*app.bundleID).second)
            continue;
        runningList.push_back({app.name.empty() ? entry->name : app.name, entry->id, entry->path, true, entry->icon});
    }
    for (const auto& entry : apps.installed()) {
        if (!seen.insert(entry.id).second)
            continue;
        // An entry without a name shows its id instead.
        installedList.push_back({entry.name.empty() ? entry.id : entry.name, entry.id, entry.path, false, entry.icon});
    }
    sortByName(runningList);
    sortByName(installedList);
    runningList.insert(runningList.end(), installedList.begin(), installedList.end());
    return runningList;
}

} // namespace pelmix
