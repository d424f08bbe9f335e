// How the media and volume actions take effect in this session: as the keyboard's media keys, which the desktop
// handles (and shows its own volume display for), or straight to the media player (MPRIS) and the sound server's
// default output where keys would go nowhere: sway's default configuration, for one, binds no media keys.
#pragma once

#include "actions/KeySender.h"
#include "engine/records/ZoneAction.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaWay.h"
#include "platform/media/SoundOutput.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class MediaRoute {
public:
    static constexpr const char* kNoPlayer = "No media player is running.";
    static constexpr const char* kNoSoundServer = "The sound server can't be reached.";
    static constexpr const char* kNoOutput = "There is no sound output to change.";

    // Chosen once from the session (chooseSessionServices).
    using Way = MediaWay;

    // `desktopHandlesKeys`: whether the desktop's media-key handler for the kind's keys runs now (asked at each
    // action under desktopsKeys only).
    MediaRoute(Way way, KeySender& keys, std::unique_ptr<MediaPlayers> players, std::unique_ptr<SoundOutput> output,
               std::function<bool(ActionKind)> desktopHandlesKeys = {});

    // playPause, nextTrack, previousTrack, volumeUp, volumeDown, mute.
    static bool handles(ActionKind kind);
    // Whether `kind` goes as a key now (and so needs Accessibility, as every key does).
    bool sendsKeys(ActionKind kind) const;
    // Performs one of the kinds handled here, as a key when `asKeys` (what sendsKeys said for this action: asked
    // once, so the Accessibility check and the action agree); none when it was sent, else a message for the user.
    std::optional<std::string> perform(ActionKind kind, bool asKeys);

private:
    Way way_;
    KeySender& keys_;
    std::unique_ptr<MediaPlayers> players_;
    std::unique_ptr<SoundOutput> output_;
    std::function<bool(ActionKind)> desktopHandlesKeys_;
};

// The route of `way` over the session bus and the sound server (makeMprisPlayers, makePulseAudioOutput); under
// desktopsKeys `desktopHandlesKeys` says whether the desktop's handler takes a group of keys now.
std::unique_ptr<MediaRoute> makeMediaRoute(MediaWay way, std::function<bool(MediaKeyGroup)> desktopHandlesKeys,
                                           KeySender& keys);

} // namespace pelmix
