/*
 * Finds the running video meeting and switches its camera by pressing a key in the meeting's
 * window. Two tables, native applications and browsers, drive the search: a native application is
 * tried first, and browser window titles are read only when none runs. The caller gets a
 * MeetingTarget and hands it to toggleCamera, which raises the window and polls through the
 * scheduler until the key may go out. Nothing is remembered between the two calls except what the
 * target itself carries.
 */
#include "actions/Meetings.h"

#include <algorithm>

namespace pelmix {
namespace {

// One application with its camera shortcut. Several ids may share a row, and each of them that
// runs becomes a candidate of its own in nativeTarget.
struct NativeRow {
    const char* name;
    std::vector<std::string> bundleIDs; // in search order
    KeySender::Key key;
    KeyFlags flags;
};

// The meeting applications' own camera shortcuts on this desktop (Command is Control, Option is Alt).
const std::vector<NativeRow>& natives() {
    // The order matters: when none of the running applications is in front, nativeTarget takes the
    // first one found here.
    static const std::vector<NativeRow> rows = {
        {"Zoom", {"Zoom", "us.zoom.Zoom"}, KeySender::Key::v, KeyFlag::alternate},
        {"Microsoft Teams", {"teams-for-linux"}, KeySender::Key::o, KeyFlag::control | KeyFlag::shift},
        {"Webex", {"webex", "com.cisco.webex"}, KeySender::Key::v, KeyFlag::control | KeyFlag::shift},
    };
    return rows;
}

// Browsers searched for a Meet window, in order.
const std::vector<MeetingBrowser>& browsers() {
    static const std::vector<MeetingBrowser> rows = {
        // Chromium takes Chrome's shortcuts; "chromium-browser" is its name in other distributions.
        {"Google Chrome", "google-chrome"},   {"Chromium", "chromium"},   {"Chromium", "chromium-browser"},
        {"Microsoft Edge", "microsoft-edge"}, {"Brave", "brave-browser"}, {"Firefox", "firefox"},
        {"Firefox", "firefox-esr"},
    };
    return rows;
}

// No frontmost application and one without an id both come out as none, so the searches treat them
// alike.
std::optional<std::string> idOf(const std::optional<RunningApp>& app) {
    return app ? app->bundleID : std::nullopt;
}

class DesktopMeetings final : public Meetings {
public:
    DesktopMeetings(Workspace& workspace, KeySender& keys, Scheduler& scheduler)
        : workspace_(workspace), keys_(keys), scheduler_(scheduler) {}

    void locate(LocateDone done) override {
        // The search runs right here, and with it the raising of a browser window; just the answer
        // is posted for later.
        std::optional<MeetingTarget> found = find();
        scheduler_.post(lifetime_.guarded([done = std::move(done), found]() {
            if (done)
                done(found);
        }));
    }

    void toggleCamera(const MeetingTarget& target, ToggleDone done, Wanted wanted) override {
        MeetingTarget aimed = target;
        const auto mine = workspace_.windowsOf(target.bundleID);
        const bool stillThere =
            std::any_of(mine.begin(), mine.end(), [&](const WindowInfo& w) { return w.id == target.window; });
        // A window closed since locate() is replaced by the application's front one. With no
        // window left, 0 makes isFrontmost compare application ids instead.
        if (!stillThere)
            aimed.window = mine.empty() ? 0 : mine.front().id;
        // The result isn't needed: pass() looks at what is really in front before it presses.
        if (aimed.window != 0)
            workspace_.activateWindow(aimed.window);
        pass(0, aimed, std::move(done), std::move(wanted));
    }

private:
    static constexpr int kPasses = 20;
    static constexpr double kPassWait = 0.1;
    static constexpr double kSettle = 0.15;

    std::optional<MeetingTarget> find() {
        const auto front = idOf(workspace_.frontmost());
        std::set<std::string> running;
        for (const auto& app : workspace_.running())
            if (app.bundleID)
                running.insert(*app.bundleID);
        // A running native application wins even when a browser with a Meet tab is in front.
        if (auto native = nativeTarget(front, running)) {
            const auto mine = workspace_.windowsOf(native->bundleID);
            if (!mine.empty())
                native->window = mine.front().id;
            return native;
        }
        // A browser without a Meet window, or whose Meet window can't be raised, yields 0, and the
        // search goes on with the next one.
        for (const auto& browser : browserOrder(front, running))
            if (const WindowID window = focusMeetWindow(browser.bundleID)) {
                MeetingTarget target = browserTarget(browser);
                target.window = window;
                return target;
            }
        return std::nullopt;
    }

    // The browser's windows, its front one first; only the tab on top of each window shows in its title. The Meet
    // window brought forward, or 0.
    WindowID focusMeetWindow(const std::string& browserID) {
        for (const auto& window : workspace_.windowsOf(browserID))
            if (isMeetTitle(window.title))
                return workspace_.activateWindow(window.id) ? window.id : 0;
        return 0;
    }

    // The meeting's own window is the active one (without a known window: its application is frontmost).
    bool isFrontmost(const MeetingTarget& target) {
        const auto front = workspace_.frontmost();
        if (target.window != 0)
            return front && front->window == target.window;
        return front && front->bundleID && *front->bundleID == target.bundleID;
    }

    // Twenty passes, each waiting 0.1 s while the target is not frontmost; then 0.15 s, then the shortcut.
    void pass(int index, MeetingTarget target, ToggleDone done, Wanted wanted) {
        // A target already in front takes index from 0 to 20 within this one call, leaving just
        // the 0.15 s wait. One that never comes forward uses up 20 waits of 0.1 s, then the 0.15 s
        // as well, and the check before the press answers false.
        while (index < kPasses && isFrontmost(target))
            ++index;
        const bool last = index >= kPasses;
        scheduler_.after(last ? kSettle : kPassWait, lifetime_.guarded([this, index, last, target = std::move(target),
                                                                        done = std::move(done),
                                                                        wanted = std::move(wanted)]() mutable {
            if (!last) {
                pass(index + 1, std::move(target), std::move(done), std::move(wanted));
                return;
            }
            // A shortcut sent to another application would do something else there.
            const bool pressed = (!wanted || wanted()) && isFrontmost(target) && keys_.press(target.key, target.flags);
            if (done)
                done(pressed);
        }));
    }

    Workspace& workspace_;
    KeySender& keys_;
    Scheduler& scheduler_;
    // Guarded callbacks still waiting in the scheduler do nothing once this is gone, so their
    // captured `this` isn't used after destruction.
    Lifetime lifetime_;
};

} // namespace

std::optional<MeetingTarget> Meetings::nativeTarget(const std::optional<std::string>& front,
                                                    const std::set<std::string>& running) {
    std::vector<MeetingTarget> candidates;
    for (const auto& row : natives())
        for (const auto& id : row.bundleIDs)
            if (running.count(id))
                candidates.push_back({row.name, id, row.key, row.flags, false});
    if (candidates.empty())
        return std::nullopt;
    // With Zoom and Webex running, Webex in front gives Webex; another application in front, or
    // none known, gives Zoom.
    if (front)
        for (const auto& candidate : candidates)
            if (candidate.bundleID == *front)
                return candidate;
    return candidates.front();
}

std::vector<MeetingBrowser> Meetings::browserOrder(const std::optional<std::string>& front,
                                                   const std::set<std::string>& running) {
    std::vector<MeetingBrowser> out;
    for (const auto& browser : browsers())
        if (running.count(browser.bundleID))
            out.push_back(browser);
    // Stable, so the others keep their table order: Chrome, Edge and Firefox running with Firefox
    // in front gives Firefox, Chrome, Edge. Without a known front nothing moves.
    std::stable_partition(out.begin(), out.end(),
                          [&](const MeetingBrowser& browser) { return front && browser.bundleID == *front; });
    return out;
}

// The window stays 0 here; find() fills it in once it has raised the window.
MeetingTarget Meetings::browserTarget(const MeetingBrowser& browser) {
    return {"Google Meet (" + browser.name + ")", browser.bundleID, KeySender::Key::e, KeyFlag::command, true};
}

// Both tests are case-sensitive and match anywhere in the title, so text the browser adds around
// the tab's title doesn't matter.
bool Meetings::isMeetTitle(const std::string& title) {
    return title.find("Meet - ") != std::string::npos || title.find("Google Meet") != std::string::npos;
}

std::vector<std::string> Meetings::knownIDs() {
    std::vector<std::string> ids;
    for (const auto& row : natives())
        ids.insert(ids.end(), row.bundleIDs.begin(), row.bundleIDs.end());
    for (const auto& browser : browsers())
        ids.push_back(browser.bundleID);
    return ids;
}

// The three arguments are held by reference, so they must outlive the returned object.
std::unique_ptr<Meetings> makeMeetings(Workspace& workspace, KeySender& keys, Scheduler& scheduler) {
    return std::make_unique<DesktopMeetings>(workspace, keys, scheduler);
}

} // namespace pelmix
