// The sound server's default output (sink): its volume stepped up or down and its mute switched, as the keyboard's
// volume keys do where the desktop binds none.
#pragma once

#include <memory>

namespace pelmix {

enum class VolumeChange { up, down, toggleMute };

// One step of the volume keys: a sixteenth of the range from silence to the server's normal (100 %) volume, the
// step a keyboard's volume key makes, so sixteen presses go from silent to full.
inline constexpr double kVolumeStep = 1.0 / 16;

// The linear volume (1.0 = 100 %) after one step up or down: never below 0, and up never past 1.0; a volume
// above 1.0 (set elsewhere) is not lowered by a step up. toggleMute leaves it as it is.
double steppedVolume(double volume, VolumeChange change);

class SoundOutput {
public:
    enum class Result {
        sent,     // the change went to the server
        noServer, // the sound server cannot be reached
        noOutput, // the server has no default output
    };

    SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;
    virtual ~SoundOutput() = default;

    // Starts `change` on the default output and returns at once, never waiting for the server. Changes are applied
    // one after another, each to the volume the previous one left.
    virtual Result change(VolumeChange change) = 0;
};

// Over the PulseAudio client API (PipeWire's server speaks it too) on a threaded main loop of its own; connects in
// the background and again, every second, after the server went away.
std::unique_ptr<SoundOutput> makePulseAudioOutput();

} // namespace pelmix
