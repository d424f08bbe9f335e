/*
 * Carries out media and volume actions in one of two ways: as a media key, or directly through the
 * media player and the sound output. The caller first asks sendsKeys which way applies, then
 * passes that answer to perform, which does not decide again. makeMediaRoute builds the route for
 * the session and gives it only the parts its way can use.
 */
#include "actions/MediaRoute.h"

#include "engine/Log.h"
#include "platform/media/DesktopMediaKeys.h"

namespace pelmix {
namespace {

struct Row {
    ActionKind kind;
    KeySender::MediaKey key;
};
// This table alone decides which kinds are handled. A new media action needs a row here and a case
// in the switch of perform, or its direct way does nothing.
constexpr Row kRows[] = {
    {ActionKind::playPause, KeySender::MediaKey::play},       {ActionKind::nextTrack, KeySender::MediaKey::next},
    {ActionKind::previousTrack, KeySender::MediaKey::previous}, {ActionKind::volumeUp, KeySender::MediaKey::volumeUp},
    {ActionKind::volumeDown, KeySender::MediaKey::volumeDown}, {ActionKind::mute, KeySender::MediaKey::mute},
};

std::optional<KeySender::MediaKey> keyFor(ActionKind kind) {
    for (const Row& row : kRows)
        if (row.kind == kind)
            return row.key;
    return std::nullopt;
}

std::optional<std::string> text(SoundOutput::Result result) {
    switch (result) {
    case SoundOutput::Result::sent:
        return std::nullopt;
    case SoundOutput::Result::noServer:
        return MediaRoute::kNoSoundServer;
    case SoundOutput::Result::noOutput:
        return MediaRoute::kNoOutput;
    }
    return std::nullopt;
}

} // namespace

MediaRoute::MediaRoute(Way way, KeySender& keys, std::unique_ptr<MediaPlayers> players,
                       std::unique_ptr<SoundOutput> output, std::function<bool(ActionKind)> desktopHandlesKeys)
    : way_(way), keys_(keys), players_(std::move(players)), output_(std::move(output)),
      desktopHandlesKeys_(std::move(desktopHandlesKeys)) {}

bool MediaRoute::handles(ActionKind kind) {
    return keyFor(kind).has_value();
}

bool MediaRoute::sendsKeys(ActionKind kind) const {
    if (!handles(kind))
        return false;
    switch (way_) {
    case Way::keys:
        return true;
    case Way::direct:
        return false;
    case Way::desktopsKeys:
        // With no callback the answer is false, so the action goes to the player or the sound
        // output. The callback is asked afresh on each call.
        return desktopHandlesKeys_ && desktopHandlesKeys_(kind);
    }
    return true;
}

// `asKeys` must be the sendsKeys answer that the caller based its permission check on; asking
// again here could send a key that was never checked for.
std::optional<std::string> MediaRoute::perform(ActionKind kind, bool asKeys) {
    const auto key = keyFor(kind);
    if (!key)
        return std::nullopt;
    if (asKeys) {
        keys_.media(*key);
        return std::nullopt;
    }
    auto play = [this](PlayerCommand command) -> std::optional<std::string> {
        // Having no player service and a command that was not sent give the same message.
        if (players_ && players_->send(command))
            return std::nullopt;
        return kNoPlayer;
    };
    switch (kind) {
    case ActionKind::playPause:
        return play(PlayerCommand::playPause);
    case ActionKind::nextTrack:
        return play(PlayerCommand::next);
    case ActionKind::previousTrack:
        return play(PlayerCommand::previous);
    case ActionKind::volumeUp:
        // A route without a sound output reports the same message as a missing sound server.
        return output_ ? text(output_->change(VolumeChange::up)) : kNoSoundServer;
    case ActionKind::volumeDown:
        return output_ ? text(output_->change(VolumeChange::down)) : kNoSoundServer;
    case ActionKind::mute:
        return output_ ? text(output_->change(VolumeChange::toggleMute)) : kNoSoundServer;
    default:
        return std::nullopt;
    }
}

std::unique_ptr<MediaRoute> makeMediaRoute(MediaWay way, std::function<bool(MediaKeyGroup)> desktopHandlesKeys,
                                           KeySender& keys) {
    using Way = MediaRoute::Way;
    // Indexed by the numeric value of `way`, so the texts must follow the enumerators' order, and
    // a new way needs its own text or the read runs past the end.
    const char* said[] = {"media keys", "the media player (MPRIS) and the sound server's default output",
                          "the desktop's media keys while its handler for them runs, else the media player (MPRIS) "
                          "and the sound server's default output"};
    Log::app().notice("Media and volume zones: %{public}s", std::string(said[static_cast<int>(way)]));
    // Under this way sendsKeys is true for each handled kind, so neither a player nor an output is
    // needed.
    if (way == Way::keys)
        return std::make_unique<MediaRoute>(way, keys, nullptr, nullptr);
    std::function<bool(ActionKind)> handler;
    if (way == Way::desktopsKeys && desktopHandlesKeys)
        handler = [desktopHandlesKeys = std::move(desktopHandlesKeys)](ActionKind kind) {
            // sendsKeys drops kinds outside the table before calling this, so what is left is
            // either volume or playback.
            return desktopHandlesKeys(hasSystemFeedback(kind) ? MediaKeyGroup::volume : MediaKeyGroup::playback);
        };
    auto players = makeMprisPlayers([](const std::string& problem) { Log::action().error("%{public}s", problem); });
    // The desktop's way needs both direct parts too, because its handler can answer no at any tap.
    return std::make_unique<MediaRoute>(way, keys, std::move(players), makePulseAudioOutput(), std::move(handler));
}

} // namespace pelmix
