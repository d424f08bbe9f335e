// The action services over this desktop's real facilities (XTest, EWMH, GIO, V4L2), built once and owned together
// for the executable to hand to the application model and Privacy Guard.
#pragma once

#include "actions/ActionRunner.h"
#include "actions/KeySender.h"
#include "actions/MediaRoute.h"
#include "actions/Meetings.h"
#include "actions/Permissions.h"
#include "actions/Shortcuts.h"
#include "platform/apps/Applications.h"
#include "platform/keys/KeySynthesizer.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/video/Cameras.h"
#include "platform/workspace/WindowSystem.h"
#include "platform/workspace/Workspace.h"

#include <memory>

namespace pelmix {

class DesktopActions {
public:
    // Main thread; opens nothing until first used. The key route, the window system and the way of the media
    // zones are the session's (chooseSessionServices); `desktopHandlesMediaKeys` is asked under
    // MediaWay::desktopsKeys only.
    DesktopActions(Permissions& permissions, Scheduler& scheduler, std::unique_ptr<KeySynthesizer> keys,
                   std::unique_ptr<WindowSystem> windows, MediaWay media,
                   std::function<bool(MediaKeyGroup)> desktopHandlesMediaKeys = {});
    DesktopActions(const DesktopActions&) = delete;
    DesktopActions& operator=(const DesktopActions&) = delete;

    ActionRunner& runner() { return *runner_; }
    Meetings& meetings() { return *meetings_; }
    Cameras& cameras() { return *cameras_; }
    Workspace& workspace() { return *workspace_; }
    Applications& applications() { return *applications_; }
    Shortcuts& shortcuts() { return *shortcuts_; }
    KeySender& keys() { return *keys_; }
    MediaRoute& media() { return *media_; }

private:
    std::unique_ptr<KeySynthesizer> synthesizer_;
    std::unique_ptr<WindowSystem> windows_;
    std::unique_ptr<Applications> applications_;
    std::unique_ptr<Cameras> cameras_;
    std::unique_ptr<KeySender> keys_;
    // Media and volume: the desktop's media keys, or the player and the sound output where keys would go nowhere.
    std::unique_ptr<MediaRoute> media_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<Shortcuts> shortcuts_;
    std::unique_ptr<Meetings> meetings_;
    std::unique_ptr<ActionRunner> runner_;
};

} // namespace pelmix
