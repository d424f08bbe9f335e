/*
 * Decides which player gets a command and what one volume step yields, from the arguments alone.
 */
#include "platform/media/MediaPlayers.h"
#include "platform/media/SoundOutput.h"

#include <algorithm>

namespace pelmix {

std::optional<std::string> choosePlayer(const std::vector<PlayerState>& players) {
    const PlayerState* best = nullptr;
    for (const PlayerState& player : players) {
        // Playing outweighs activity: of a paused player with activity 9 and a playing one with 2,
        // the second wins. On a full tie the earlier one stays.
        if (!best || (player.playing && !best->playing) ||
            (player.playing == best->playing && player.activity > best->activity))
            best = &player;
    }
    if (!best)
        return std::nullopt;
    return best->name;
}

double steppedVolume(double volume, VolumeChange change) {
    switch (change) {
    case VolumeChange::up:
        // 0.97 goes to 1.0, not 1.0325; 1.2 stays 1.2.
        return volume >= 1.0 ? volume : std::min(1.0, volume + kVolumeStep);
    case VolumeChange::down:
        return std::max(0.0, volume - kVolumeStep);
    case VolumeChange::toggleMute:
        break;
    }
    return volume;
}

} // namespace pelmix
