// Input devices a test sets up, recording every write. As with the sound server, a write lands only when it is
// answered: answer() (or drain()) applies each write the "server" accepts to `devices` and answers it; a write the
// server refuses (the device gone or refusing, the connection down) changes nothing and is answered false. A write
// for a device not in the list, or with another channel count, is answered false without reaching the server.
// With `reportsLag` set the copy the muter reads is the one the server last reported: writes and changes to
// `devices` show only at report(), as a real server's change reports follow its acknowledgements.
#pragma once

#include "platform/audio/AudioInputs.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelmix {
inline void PrintTo(const AudioInput& in, std::ostream* os) {
    *os << in.uid << (in.muted ? " muted" : " on");
    for (float v : in.volumes)
        *os << " " << v;
}
} // namespace pelmix

namespace pelmix::test {

class FakeAudioInputs final : public AudioInputs {
public:
    struct Write {
        std::string uid;
        bool isMute = false;
        std::vector<float> channels; // volume writes: the whole channel volume
        float value = 0;             // 1/0 for a mute

        bool operator==(const Write&) const = default;
        friend void PrintTo(const Write& w, std::ostream* os) {
            *os << w.uid << (w.isMute ? " mute " : " volumes");
            if (w.isMute)
                *os << w.value;
            for (float c : w.channels)
                *os << " " << c;
        }
    };

    static Write mute(std::string uid, bool on) { return {std::move(uid), true, {}, on ? 1.0f : 0.0f}; }
    static Write volumes(std::string uid, std::vector<float> channels) {
        return {std::move(uid), false, std::move(channels), 0};
    }

    std::vector<AudioInput> devices;
    bool connected = true;
    std::set<std::string> refusing; // devices whose writes the server refuses
    bool answerOnDrain = true;      // false: drain() finds the server silent
    std::vector<Write> writes;
    double drainedFor = -1;                        // the last drain()'s time limit
    std::function<void(const Write&)> beforeWrite; // sees each write before it lands

    // As PipeWire does: a write asking for what the server has applied so far (writes still on their way not
    // counted) is acknowledged and skipped, so it is lost when one of those writes then lands.
    bool skipsWritesOfItsState = false;

    bool reportsLag = false;
    std::vector<AudioInput> reported; // what the server last reported, while `reportsLag`

    bool ready() const override { return connected; }
    std::vector<AudioInput> inputs() const override {
        if (!connected)
            return {};
        return reportsLag ? reported : devices;
    }
    float maxVolume() const override { return 32768.0f; }

    void setMute(const std::string& uid, bool muted, Done done) override {
        record(mute(uid, muted));
        const AudioInput* d = device(uid);
        const bool skipped = skipsWritesOfItsState && d && d->muted == muted;
        queue(std::move(done), d != nullptr, [uid, muted, skipped](AudioInput& d) {
            if (!skipped)
                d.muted = muted;
        });
    }

    void setVolumes(const std::string& uid, const std::vector<float>& channels, Done done) override {
        record(volumes(uid, channels));
        const AudioInput* d = device(uid);
        const bool sendable = d && !d->volumes.empty() && channels.size() == d->volumes.size() - 1;
        const bool skipped = skipsWritesOfItsState && sendable && std::equal(channels.begin(), channels.end(),
                                                                              d->volumes.begin() + 1);
        queue(std::move(done), sendable, [channels, skipped](AudioInput& d) {
            if (channels.size() + 1 != d.volumes.size())
                return false;
            if (skipped)
                return true;
            std::copy(channels.begin(), channels.end(), d.volumes.begin() + 1);
            d.volumes[0] = channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
            return true;
        });
    }

    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    void drain(double seconds) override {
        drainedFor = seconds;
        if (answerOnDrain) {
            answer();
            if (reportsLag)
                reported = devices;
        }
    }

    // The server reports its devices as they now are.
    void report() {
        reported = devices;
        changed();
    }

    // Lets the server take the writes held so far (and those their answers cause), in order, at most `most` of
    // them; returns how many.
    int answer(int most = std::numeric_limits<int>::max()) {
        int count = 0;
        while (!answers_.empty() && count < most) {
            Held next = std::move(answers_.front());
            answers_.pop_front();
            bool ok = false;
            if (next.sendable && connected && !refusing.count(next.uid))
                if (AudioInput* d = device(next.uid))
                    ok = next.apply(*d);
            if (next.done)
                next.done(ok);
            ++count;
        }
        return count;
    }
    // Drops the held answers, as a server that went away never sends them.
    void dropAnswers() { answers_.clear(); }
    std::size_t heldAnswers() const { return answers_.size(); }

    // Tells the observer that something changed (a device came or went, the connection moved).
    void changed() {
        if (onChange_)
            onChange_();
    }

    AudioInput* device(const std::string& uid) {
        auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioInput& d) { return d.uid == uid; });
        return it == devices.end() ? nullptr : &*it;
    }

private:
    void record(const Write& w) {
        if (beforeWrite)
            beforeWrite(w);
        writes.push_back(w);
    }
    struct Held {
        Done done;
        std::string uid;
        bool sendable = false;
        std::function<bool(AudioInput&)> apply;
    };
    template <class Apply> void queue(Done done, bool sendable, Apply apply) {
        const std::string uid = writes.back().uid;
        answers_.push_back({std::move(done), uid, sendable && connected, [apply](AudioInput& d) {
                                if constexpr (std::is_same_v<decltype(apply(d)), bool>)
                                    return apply(d);
                                else {
                                    apply(d);
                                    return true;
                                }
                            }});
    }

    std::function<void()> onChange_;
    std::deque<Held> answers_;
};

} // namespace pelmix::test
