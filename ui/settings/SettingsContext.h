// What the settings window and its panes reach: the model and the services the panes call directly.
// Non-owning; everything outlives the window. Panes that need more add a field here.
#pragma once

namespace pelmix {

class AnimationClock;
class AppIcons;
class AppModel;
class Background;
class FileManager;
class InputSource;
class Permissions;
class PickerSources;
class Scheduler;
class Updater;
class UserDefaults;

struct SettingsContext {
    AppModel& app;
    UserDefaults& defaults; // holds "settingsPane"
    Permissions& permissions;
    Updater& updater; // the model's updater, observed by the General pane
    FileManager& files;
    // The main thread's timers (the live motion trace's frames) and the animation clock; when none is given, the
    // program's own.
    Scheduler* scheduler = nullptr;
    AnimationClock* clock = nullptr;
    // Where the zones pane's pickers load their lists, what they list, and the applications' icons; without them
    // the program's own pool, lists that stay empty, and the desktop's icons.
    Background* background = nullptr;
    PickerSources* pickers = nullptr;
    AppIcons* icons = nullptr;
    // The tap gate's input source, for what the Permissions pane says it sees; none: nothing is known of it.
    const InputSource* input = nullptr;
};

} // namespace pelmix
