// Performs one zone action: synthetic keys and media keys, switching desktops, a new note, opening an
// application, running a Shortcut, or switching Privacy Guard. Every call starts its work and returns at once;
// what follows (an application coming up, the notes application coming to the front) runs later on the main
// thread through the scheduler.
#pragma once

#include "actions/ActionPerformer.h"
#include "actions/KeySender.h"
#include "actions/MediaRoute.h"
#include "actions/NotesWindow.h"
#include "actions/Permissions.h"
#include "actions/Shortcuts.h"
#include "platform/bus/SessionBusCall.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/workspace/Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class ActionRunner final : public ActionPerformer {
public:
    static constexpr const char* kNeedsAccessibility = "Pelmix needs Accessibility permission to do this.";
    static constexpr const char* kChooseApp = "Choose an app for this zone in Settings.";
    static constexpr const char* kChooseShortcut = "Choose a shortcut for this zone in Settings.";
    static constexpr const char* kNoNotesApp = "No notes app is installed.";
    static constexpr const char* kNoDesktopsToSwitch = "No window manager offers desktops to switch to.";
    static constexpr int kDefaultAttempts = 30;

    // `notesApps`: desktop-file ids of notes applications; a new note opens the first one installed. `media`: how
    // media and volume actions take effect (it must outlive the runner); none: as media keys.
    ActionRunner(Permissions& permissions, KeySender& keys, Workspace& workspace, Shortcuts& shortcuts,
                 Scheduler& scheduler, std::vector<std::string> notesApps = defaultNotesApps(),
                 MediaRoute* media = nullptr);
    // Follow-ups still pending never run.
    ~ActionRunner() override = default;

    // None when it acted or had nothing to do, else a message for the user.
    std::optional<std::string> perform(const ZoneAction& action, GuardControl& guardController) override;
    // Desktops switch through the window manager or compositor, and media and volume that go to the player and
    // the sound output post no key either.
    bool postsKeys(ActionKind kind) const override;
    // Only a volume key the desktop took shows its display; a change made at the sound server shows nothing.
    bool hadSystemFeedback(ActionKind kind) const override { return hasSystemFeedback(kind) && postedKeys_; }

    // Brings the application forward when it runs, else launches it; then `then` (when given) runs on the main
    // thread with it. An id that names no installed entry does nothing.
    void openApp(const std::string& bundleID, std::function<void(const RunningApp&)> then = {});
    // Runs `then` 0.15 s after `bundleID` is frontmost, looking at once and then every 0.1 s, `attempts` more
    // times; gives up silently. No id is ever frontmost for an absent `bundleID`.
    void waitUntilFrontmost(std::optional<std::string> bundleID, int attempts, std::function<void()> then);

    // The first of the notes applications that is installed.
    std::optional<std::string> notesApp() const;
    // The deployment's list.
    static std::vector<std::string> defaultNotesApps();

    // How a notes application makes a new note of its own: its program with a switch, a method on the session
    // bus, or, for one that has neither, Control+N once it is frontmost.
    struct NewNoteWay {
        enum class Kind { command, bus, keys } kind = Kind::keys;
        // command: the switch that makes the note. bus: the one that starts the application with a new note when
        // nobody owns its name; none: it is started as it is, and asked again once it is on the bus.
        std::vector<std::string> arguments;
        BusMethod method; // bus: the call that makes the note
        BusMethod show;   // bus: the call that shows it, with the first one's answer as its arguments; none: no member
        bool operator==(const NewNoteWay&) const = default;
    };
    static NewNoteWay newNoteWay(const std::string& notesApp);
    // The bound of a new note over the bus, from the tap to its note shown or its failure logged (seconds).
    static constexpr double kNoteSeconds = 5.0;
    // Where the session bus is reached (the real one unless replaced).
    void setBusCaller(BusCaller caller) { bus_ = std::move(caller); }

private:
    std::optional<std::string> switchDesktop(int step);
    struct NoteAttempt;
    std::optional<std::string> newNote();
    void askForNote(const std::shared_ptr<NoteAttempt>& attempt);
    void noteAnswered(const std::shared_ptr<NoteAttempt>& attempt, const BusAnswer& answer);
    void endNote(const std::shared_ptr<NoteAttempt>& attempt, std::optional<std::string> failure);

    MediaRoute& media() { return media_ ? *media_ : keysRoute_; }
    const MediaRoute& media() const { return media_ ? *media_ : keysRoute_; }

    Permissions& permissions_;
    KeySender& keys_;
    Workspace& workspace_;
    Shortcuts& shortcuts_;
    Scheduler& scheduler_;
    std::vector<std::string> notesApps_;
    MediaRoute keysRoute_;
    NotesWindow notesWindow_;
    MediaRoute* media_ = nullptr;
    BusCaller bus_ = makeSessionBusCaller();
    bool postedKeys_ = false; // the last action performed went as keys
    Lifetime lifetime_;
};

} // namespace pelmix
