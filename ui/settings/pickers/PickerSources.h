// Where the two pickers get their lists from, and the one thing the Shortcut picker opens. The lists are read off
// the main thread; the pickers hand each result back to the main thread themselves.
#pragma once

#include "actions/AppCatalog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace pelmix {

class Scheduler;
class Background;
class Shortcuts;
class AppIcons;

class PickerSources {
public:
    PickerSources() = default;
    PickerSources(const PickerSources&) = delete;
    PickerSources& operator=(const PickerSources&) = delete;
    virtual ~PickerSources() = default;

    // Called on the main thread (it reads the running applications there); the function it gives reads the
    // desktop entries and may run on any thread.
    virtual std::function<std::vector<AppInfo>()> catalogue() = 0;
    // The Shortcut names; safe from any thread.
    virtual std::vector<std::string> shortcuts() = 0;
    // Opens the folder the Shortcuts live in, in the file manager.
    virtual void openShortcutsFolder() = 0;
};

// What a picker needs beyond its lists: where to run the loading and where to hand it back, and the icons.
struct PickerServices {
    Scheduler& scheduler;
    Background& background;
    PickerSources& sources;
    AppIcons& icons;
};

// The desktop's applications and the program's Shortcuts folder. `apps` and `workspace` must outlive every
// catalogue function it gives.
std::unique_ptr<PickerSources> makeSystemPickerSources(Workspace& workspace, Applications& apps, Shortcuts& shortcuts,
                                                       std::string ownID);

// The items whose text contains `query`, letter case ignored; all of them for an empty query. Keeps their order.
std::vector<std::size_t> matchingItems(const std::vector<std::string>& texts, const std::string& query);

} // namespace pelmix
