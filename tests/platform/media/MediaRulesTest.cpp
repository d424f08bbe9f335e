// Which player a media command goes to, and the volume keys' step and its bounds.
#include "platform/media/MediaPlayers.h"
#include "platform/media/SoundOutput.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(MediaRules, ThePlayingPlayerElseTheMostRecentlyActiveOneGetsTheCommand) {
    // The flag says whether the player is playing; the number orders activity, and a higher one is
    // more recent.
    struct Case {
        const char* what;
        std::vector<PlayerState> players;
        std::optional<std::string> chosen;
    };
    // Playing outranks recency: c at 2 is chosen over a at 7 and b at 5 because c alone plays.
    // Recency decides only among equals, so of a at 3 and b at 8, both playing, b wins, and c at 9
    // is passed over as paused.
    const Case cases[] = {
        {"no player", {}, std::nullopt},
        {"one paused player", {{"a", false, 1}}, "a"},
        {"the playing one, though another was active since",
         {{"a", true, 1}, {"b", false, 5}}, "a"},
        {"the playing one, listed last", {{"a", false, 7}, {"b", false, 5}, {"c", true, 2}}, "c"},
        {"none plays: the most recently active", {{"a", false, 2}, {"b", false, 9}, {"c", false, 4}}, "b"},
        {"two play: the more recently active of them", {{"a", true, 3}, {"b", true, 8}, {"c", false, 9}}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choosePlayer(c.players), c.chosen);
    }
}

TEST(MediaRules, AVolumeStepIsASixteenthAndStaysBetweenSilenceAndFullVolume) {
    struct Case {
        double volume;
        VolumeChange change;
        double after;
    };
    // One step is 0.0625. From 0.97 a step up would reach 1.0325 and is cut to 1.0; from 0.03 a
    // step down would reach -0.0325 and is cut to 0.0. A mute toggle leaves the level as it was.
    const Case cases[] = {
        {0.5, VolumeChange::up, 0.5625},
        {0.5, VolumeChange::down, 0.4375},
        {0.0, VolumeChange::up, 0.0625},
        {0.97, VolumeChange::up, 1.0},   // clamped at 100 %
        {1.0, VolumeChange::up, 1.0},
        {1.5, VolumeChange::up, 1.5},    // above 100 % (set elsewhere): a step up never lowers it
        {1.5, VolumeChange::down, 1.4375},
        {0.03, VolumeChange::down, 0.0}, // clamped at silence
        {0.0, VolumeChange::down, 0.0},
        {0.4, VolumeChange::toggleMute, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " change " + std::to_string(static_cast<int>(c.change)));
        EXPECT_DOUBLE_EQ(steppedVolume(c.volume, c.change), c.after);
    }
}

} // namespace
} // namespace pelmix
