// The media players of the session: MPRIS services on the session bus (org.mpris.MediaPlayer2.*, object
// /org/mpris/MediaPlayer2, interface org.mpris.MediaPlayer2.Player). Where the desktop binds no media keys, play or
// pause, next and previous go to a player this way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

// One player as the bus last reported it.
struct PlayerState {
    std::string name;           // its bus name, org.mpris.MediaPlayer2.<player>
    bool playing = false;       // PlaybackStatus is "Playing"
    std::uint64_t activity = 0; // larger: it appeared or changed its PlaybackStatus more recently

    bool operator==(const PlayerState&) const = default;
};

// The player a command goes to: the one that is playing, else the one most recently active; among several that
// play, the most recently active of them. None when no player runs.
std::optional<std::string> choosePlayer(const std::vector<PlayerState>& players);

enum class PlayerCommand { playPause, next, previous };

class MediaPlayers {
public:
    MediaPlayers() = default;
    MediaPlayers(const MediaPlayers&) = delete;
    MediaPlayers& operator=(const MediaPlayers&) = delete;
    virtual ~MediaPlayers() = default;

    // The players running now, as followed on the bus.
    virtual std::vector<PlayerState> players() const = 0;
    // Sends `command` to choosePlayer(players()) and returns at once; false when no player runs.
    virtual bool send(PlayerCommand command) = 0;
};

// Over the session bus; follows players appearing, leaving and changing their PlaybackStatus from the start.
// Main thread only (it runs on the Qt event loop). Without a session bus no player is ever found. `problem` hears
// the first message of each kind dropped for its type.
std::unique_ptr<MediaPlayers> makeMprisPlayers(std::function<void(const std::string& problem)> problem = {});

} // namespace pelmix
