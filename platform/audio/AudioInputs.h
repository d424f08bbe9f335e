// The machine's microphones as the sound server sees them: a snapshot of its input sources that is kept up to date
// in the background, and writes of mute and volume that never wait for the server on the caller's thread.
//
// A device is named by its unique id (the PulseAudio source name). Its volume elements: element 0 is the whole
// volume (the loudest channel), elements 1… are the channels in the server's channel order. Volumes are linear,
// 1.0 being the server's normal (100 %) volume.
//
// The copy of the devices changes only with what the server reports, on the main thread's own turns: a write
// shows in it once the server applied it and said so, a refused write never does.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmix {

struct AudioInput {
    std::string uid;
    bool muted = false;
    std::vector<float> volumes; // element 0 first, then one per channel

    bool operator==(const AudioInput&) const = default;
};

// The most channels a device has (PulseAudio's PA_CHANNELS_MAX).
constexpr unsigned kMaxAudioChannels = 32;

class AudioInputs {
public:
    // The answer to one write: true when the server applied it. Always called on the main thread.
    using Done = std::function<void(bool ok)>;

    AudioInputs() = default;
    AudioInputs(const AudioInputs&) = delete;
    AudioInputs& operator=(const AudioInputs&) = delete;
    virtual ~AudioInputs() = default;

    // Connected, and the list of inputs has been read at least once since.
    virtual bool ready() const = 0;
    // The input devices (monitors of outputs left out) in the server's order; empty while not ready.
    virtual std::vector<AudioInput> inputs() const = 0;
    // The largest volume the server takes.
    virtual float maxVolume() const = 0;

    // Send a write and return at once; `done` is answered exactly once: true only when the server acknowledged
    // it, false when it refused it, the connection ended first, or it could not be sent (not connected, the
    // device is not in the copy). Every write is sent, even one that asks for what the copy already holds.
    virtual void setMute(const std::string& uid, bool muted, Done done = {}) = 0;
    // The whole channel volume in one write, one value per channel in the server's order; fails when the count is
    // not the device's channel count.
    virtual void setVolumes(const std::string& uid, const std::vector<float>& channels, Done done = {}) = 0;

    // Called on the main thread after the connection came up or went down and whenever an input appeared,
    // changed or went away. One observer; an empty function removes it.
    virtual void setOnChange(std::function<void()> onChange) = 0;

    // Waits at most `seconds` for the server to answer every write sent so far, then takes in what the server
    // reported and runs the answers now, on the calling (main) thread. For the way out of the program only:
    // everything else never waits.
    virtual void drain(double seconds) = 0;
};

// Over the PulseAudio client API (PipeWire's server speaks it too) on a threaded main loop of its own. Connects in
// the background and again, every second, after the server went away. Answers reach the main thread through
// `main`, which must outlive the returned object.
std::unique_ptr<AudioInputs> makePulseAudioInputs(Scheduler& main);

} // namespace pelmix
