// The machine's microphones as the sound server sees them: a snapshot of its input sources that is kept up to date
// in the background, and writes of mute and volume that never wait for the server on the caller's thread.
//
// A device is named by its unique id (the PulseAudio source name). Its volume elements: element 0 is the whole
// volume (the loudest channel; setting it scales every channel and keeps the balance), elements 1… are the
// channels in the server's channel order. Volumes are linear, 1.0 being the server's normal (100 %) volume.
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

    // Queue a write and return at once; `done` is answered exactly once (false at once when not connected or the
    // device is unknown). A write to an element the device does not have fails.
    virtual void setMute(const std::string& uid, bool muted, Done done = {}) = 0;
    virtual void setVolume(const std::string& uid, unsigned element, float value, Done done = {}) = 0;

    // Called on the main thread after the connection came up or went down and whenever an input appeared,
    // changed or went away. One observer; an empty function removes it.
    virtual void setOnChange(std::function<void()> onChange) = 0;

    // Waits at most `seconds` for the server to answer every write queued so far and runs the answers now, on the
    // calling (main) thread. For the way out of the program only: everything else never waits.
    virtual void drain(double seconds) = 0;
};

// Over the PulseAudio client API (PipeWire's server speaks it too) on a threaded main loop of its own. Connects in
// the background and again, every second, after the server went away. Answers reach the main thread through
// `main`, which must outlive the returned object.
std::unique_ptr<AudioInputs> makePulseAudioInputs(Scheduler& main);

} // namespace pelmix
