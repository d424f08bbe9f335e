// The video meeting whose camera Privacy Guard switches: a native meeting application that runs, else a browser
// window showing a Meet tab; and switching its camera by pressing the application's own shortcut.
#pragma once

#include "actions/KeySender.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/video/Cameras.h"
#include "platform/workspace/Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmix {

struct MeetingTarget {
    std::string name;     // "Zoom", or "Google Meet (" + the browser's name + ")"
    std::string bundleID; // the application that receives the shortcut
    KeySender::Key key = KeySender::Key::v;
    KeyFlags flags = 0;
    bool isBrowserMeet = false;
    // The meeting's own window (for a browser, the window showing the Meet tab); 0 when none was seen.
    WindowID window = 0;

    // The same application in the same role; name, key, flags and window are not compared.
    bool operator==(const MeetingTarget& other) const {
        return bundleID == other.bundleID && isBrowserMeet == other.isBrowserMeet;
    }
};

struct MeetingBrowser {
    std::string name;
    std::string bundleID;
    bool operator==(const MeetingBrowser&) const = default;
};

class Meetings {
public:
    using LocateDone = std::function<void(std::optional<MeetingTarget>)>;
    using ToggleDone = std::function<void(bool pressed)>;

    Meetings() = default;
    Meetings(const Meetings&) = delete;
    Meetings& operator=(const Meetings&) = delete;
    virtual ~Meetings() = default;

    // Finds the meeting; for a browser meeting its window is brought to the front. `done` runs on the main thread,
    // never inside this call.
    virtual void locate(LocateDone done) = 0;
    // Brings the target's window forward (its application's topmost one when it has none or it went away), waits
    // up to 2.0 s for that window to be the active one, waits 0.15 s more and presses its camera shortcut, only when
    // it is the active window then: never into another window of the same application. `done` (may be empty) runs on
    // the main thread with whether the shortcut was pressed, never inside this call. Pending toggles of a destroyed
    // object end without pressing and without calling back. `wanted` (may be empty) is asked right before the press:
    // when it answers false nothing is pressed and `done` hears false (a toggle given up while it waited).
    using Wanted = std::function<bool()>;
    virtual void toggleCamera(const MeetingTarget& target, ToggleDone done = {}, Wanted wanted = {}) = 0;

    // The native meeting application to act on: the frontmost of those running, else the first in table order.
    static std::optional<MeetingTarget> nativeTarget(const std::optional<std::string>& front,
                                                     const std::set<std::string>& running);
    // The running browsers in the order their windows are searched: the frontmost first, then table order.
    static std::vector<MeetingBrowser> browserOrder(const std::optional<std::string>& front,
                                                    const std::set<std::string>& running);
    static MeetingTarget browserTarget(const MeetingBrowser& browser);
    // Whether a browser window's title shows a Meet tab.
    static bool isMeetTitle(const std::string& title);
    // Every id of the two tables, for recognising their windows when no desktop entry is installed.
    static std::vector<std::string> knownIDs();
};

// Over the desktop's windows; waits go through `scheduler`.
std::unique_ptr<Meetings> makeMeetings(Workspace& workspace, KeySender& keys, Scheduler& scheduler);

} // namespace pelmix
