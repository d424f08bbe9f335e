// What the settings window and its panes reach: the model and the services the panes call directly.
// Non-owning; everything outlives the window. Panes that need more add a field here.
#pragma once

namespace pelmix {

class AppModel;
class FileManager;
class Permissions;
class Updater;
class UserDefaults;

struct SettingsContext {
    AppModel& app;
    UserDefaults& defaults; // holds "settingsPane"
    Permissions& permissions;
    Updater& updater; // the model's updater, observed by the General pane
    FileManager& files;
};

} // namespace pelmix
