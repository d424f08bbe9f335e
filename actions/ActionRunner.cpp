#include "actions/ActionRunner.h"

#include "engine/Log.h"
#include "pelmix/Deployment.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace pelmix {
namespace {

constexpr double kCheckSpacing = 0.1;
constexpr double kSettleDelay = 0.15;

} // namespace

ActionRunner::ActionRunner(Permissions& permissions, KeySender& keys, Workspace& workspace, Shortcuts& shortcuts,
                           Scheduler& scheduler, std::vector<std::string> notesApps, MediaRoute* media)
    : permissions_(permissions), keys_(keys), workspace_(workspace), shortcuts_(shortcuts), scheduler_(scheduler),
      notesApps_(std::move(notesApps)), keysRoute_(MediaRoute::Way::keys, keys, nullptr, nullptr),
      notesWindow_(workspace, scheduler), media_(media) {}

std::vector<std::string> ActionRunner::defaultNotesApps() {
    std::vector<std::string> ids;
    std::stringstream list(deployment::kNotesApps);
    for (std::string id; std::getline(list, id, ';');)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

std::optional<std::string> ActionRunner::notesApp() const {
    for (const auto& id : notesApps_)
        if (workspace_.entry(id))
            return id;
    return std::nullopt;
}

ActionRunner::NewNoteWay ActionRunner::newNoteWay(const std::string& notesApp) {
    using Kind = NewNoteWay::Kind;
    // Each application's own documented way: needs no key, no consent and no window in front.
    // gnote is asked on the bus while it runs, so that no second gnote waits on an owner of its name that never
    // answers; started with its switch otherwise, it makes the note itself.
    static const std::string gnotePath = "/org/gnome/Gnote/RemoteControl";
    static const std::string gnoteInterface = "org.gnome.Gnote.RemoteControl";
    static const std::vector<std::pair<std::string, NewNoteWay>> rows = {
        {"org.gnome.Gnote",
         {Kind::bus,
          {"--new-note"},
          {"org.gnome.Gnote", gnotePath, gnoteInterface, "CreateNote", {}, "s"},
          {"org.gnome.Gnote", gnotePath, gnoteInterface, "DisplayNote", {}, "b"}}},
        {"xpad", {Kind::command, {"--new"}, {}, {}}},
        {"org.kde.knotes",
         {Kind::bus, {}, {"org.kde.knotes", "/KNotes", "org.kde.KNotes", "newNote", {"", ""}, ""}, {}}},
    };
    for (const auto& [id, way] : rows)
        if (id == notesApp)
            return way;
    return {};
}

bool ActionRunner::postsKeys(ActionKind kind) const {
    // Desktops switch through the window manager or compositor itself (EWMH, sway's IPC, KWin's D-Bus), never
    // through a key.
    if (kind == ActionKind::desktopLeft || kind == ActionKind::desktopRight)
        return false;
    if (MediaRoute::handles(kind))
        return media().sendsKeys(kind);
    if (kind == ActionKind::newNote) {
        const auto notes = notesApp();
        return notes && newNoteWay(*notes).kind == NewNoteWay::Kind::keys;
    }
    return needsAccessibility(kind);
}

std::optional<std::string> ActionRunner::perform(const ZoneAction& action, GuardControl& guardController) {
    // Where the session offers no way to switch desktops, the window system says so.
    if (action.kind == ActionKind::desktopLeft || action.kind == ActionKind::desktopRight)
        if (auto unavailable = workspace_.desktopsUnavailable())
            return unavailable;
    // Asked once: the media route's answer can change from one call to the next.
    const bool keys = postsKeys(action.kind);
    postedKeys_ = keys;
    if (keys && !permissions_.accessibility()) {
        permissions_.requestAccessibilityOnce();
        return kNeedsAccessibility;
    }
    switch (action.kind) {
    case ActionKind::none:
        break;
    case ActionKind::desktopLeft:
        return switchDesktop(-1);
    case ActionKind::desktopRight:
        return switchDesktop(+1);
    case ActionKind::newNote:
        return newNote();
    // Keys, or the player and the sound output, as the session's route says.
    case ActionKind::playPause:
    case ActionKind::nextTrack:
    case ActionKind::previousTrack:
    case ActionKind::volumeUp:
    case ActionKind::volumeDown:
    case ActionKind::mute:
        return media().perform(action.kind, keys);
    case ActionKind::openApp:
        if (!action.appBundleID)
            return kChooseApp;
        openApp(*action.appBundleID);
        break;
    case ActionKind::runShortcut:
        if (!action.shortcutName)
            return kChooseShortcut;
        shortcuts_.run(*action.shortcutName);
        break;
    case ActionKind::privacyGuard:
        guardController.toggle();
        break;
    }
    return std::nullopt;
}

// Staying put at the first or the last desktop is what the zone should do there, so only a switch that could not
// happen elsewhere says so.
std::optional<std::string> ActionRunner::switchDesktop(int step) {
    switch (workspace_.switchDesktop(step)) {
    case Workspace::DesktopSwitch::switched:
    case Workspace::DesktopSwitch::atEnd:
        return std::nullopt;
    case Workspace::DesktopSwitch::noDesktops:
        return kNoDesktopsToSwitch;
    case Workspace::DesktopSwitch::refused:
        break;
    }
    return std::string("Couldn't switch to the desktop on the ") + (step < 0 ? "left." : "right.");
}

// One new note over the bus, from the tap to its end.
struct ActionRunner::NoteAttempt {
    std::string notesApp;
    NewNoteWay way;
    bool started = false; // the application was started for it
    bool over = false;
    std::string lastError;
    Scheduler::TimerID deadline = 0;
};

std::optional<std::string> ActionRunner::newNote() {
    const auto notes = notesApp();
    if (!notes)
        return kNoNotesApp;
    const NewNoteWay way = newNoteWay(*notes);
    switch (way.kind) {
    case NewNoteWay::Kind::command:
        if (const auto error = workspace_.launchWith(*notes, way.arguments)) {
            const auto entry = workspace_.entry(*notes);
            return "Couldn't start " + (entry && !entry->name.empty() ? entry->name : *notes) + ": " + *error;
        }
        notesWindow_.follow(*notes);
        break;
    case NewNoteWay::Kind::bus: {
        auto attempt = std::make_shared<NoteAttempt>(NoteAttempt{*notes, way});
        attempt->deadline = scheduler_.after(kNoteSeconds, lifetime_.guarded([this, attempt] {
            attempt->deadline = 0;
            endNote(attempt, "no answer within " + std::to_string(int(kNoteSeconds)) + " s" +
                                 (attempt->lastError.empty() ? "" : " (" + attempt->lastError + ")"));
        }));
        askForNote(attempt);
        notesWindow_.follow(*notes);
        break;
    }
    case NewNoteWay::Kind::keys:
        openApp(*notes, [this](const RunningApp& app) {
            waitUntilFrontmost(app.bundleID, kDefaultAttempts,
                               [this] { keys_.press(KeySender::Key::n, KeyFlag::command); });
        });
        break;
    }
    return std::nullopt;
}

// Asked at once; while nobody serves the call it is asked again every 0.1 s, and when nobody owns the name the
// application is started once. All within kNoteSeconds of the tap: what answers later is too late.
void ActionRunner::askForNote(const std::shared_ptr<NoteAttempt>& attempt) {
    bus_(attempt->way.method, lifetime_.guarded([this, attempt](const BusAnswer& answer) {
        if (!attempt->over)
            noteAnswered(attempt, answer);
    }));
}

void ActionRunner::noteAnswered(const std::shared_ptr<NoteAttempt>& attempt, const BusAnswer& answer) {
    using Status = BusAnswer::Status;
    switch (answer.status) {
    case Status::answered:
        if (attempt->way.show.member.empty())
            return endNote(attempt, std::nullopt);
        {
            BusMethod show = attempt->way.show;
            show.arguments = answer.values;
            bus_(show, lifetime_.guarded([this, attempt](const BusAnswer& shown) {
                if (attempt->over)
                    return;
                if (shown.status != Status::answered)
                    return endNote(attempt, "it made the note but did not show it: " + shown.error);
                endNote(attempt, shown.values == std::vector<std::string>{"true"}
                                     ? std::nullopt
                                     : std::optional<std::string>("it made the note but did not show it"));
            }));
        }
        return;
    case Status::unowned:
        if (!attempt->started) {
            attempt->started = true;
            if (!attempt->way.arguments.empty()) {
                // Started with its switch, it makes the note itself: nothing more to ask.
                const auto error = workspace_.launchWith(attempt->notesApp, attempt->way.arguments);
                return endNote(attempt,
                               error ? std::optional<std::string>("it did not start: " + *error) : std::nullopt);
            }
            openApp(attempt->notesApp);
        }
        [[fallthrough]];
    case Status::unserved:
        attempt->lastError = answer.error;
        scheduler_.after(kCheckSpacing, lifetime_.guarded([this, attempt] {
            if (!attempt->over)
                askForNote(attempt);
        }));
        return;
    case Status::failed:
        return endNote(attempt, answer.error);
    }
}

void ActionRunner::endNote(const std::shared_ptr<NoteAttempt>& attempt, std::optional<std::string> failure) {
    attempt->over = true;
    if (attempt->deadline != 0)
        scheduler_.cancel(std::exchange(attempt->deadline, 0));
    if (failure)
        Log::action().error("New note not made in %{public}s: %{public}s", attempt->notesApp, *failure);
}

void ActionRunner::openApp(const std::string& bundleID, std::function<void(const RunningApp&)> then) {
    if (!workspace_.entry(bundleID))
        return;
    std::optional<RunningApp> app;
    for (auto& candidate : workspace_.running())
        if (candidate.bundleID == bundleID) {
            workspace_.activate(candidate);
            app = candidate;
            break;
        }
    if (!app) {
        auto launched = workspace_.launch(bundleID);
        if (!std::holds_alternative<RunningApp>(launched))
            return;
        app = std::get<RunningApp>(launched);
    }
    if (then)
        scheduler_.post(lifetime_.guarded([then = std::move(then), app = *app] { then(app); }));
}

void ActionRunner::waitUntilFrontmost(std::optional<std::string> bundleID, int attempts, std::function<void()> then) {
    const auto front = workspace_.frontmost();
    // An unknown application is never the one waited for, so nothing is sent to a window nobody can name.
    if (bundleID && front && front->bundleID == bundleID) {
        scheduler_.after(kSettleDelay, lifetime_.guarded([then = std::move(then)] { then(); }));
        return;
    }
    if (attempts < 1)
        return;
    scheduler_.after(kCheckSpacing, lifetime_.guarded([this, bundleID = std::move(bundleID), attempts,
                                                       then = std::move(then)]() mutable {
        waitUntilFrontmost(std::move(bundleID), attempts - 1, std::move(then));
    }));
}

} // namespace pelmix
