// Input devices a test sets up, recording every write. Writes change the devices at once; their answers wait
// until the test calls answer() (or drain() runs them), as the sound server's would arrive later.
#pragma once

#include "platform/audio/AudioInputs.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelmix::test {

class FakeAudioInputs final : public AudioInputs {
public:
    struct Write {
        std::string uid;
        bool isMute = false;
        unsigned element = 0; // volume writes
        float value = 0;      // the volume, or 1/0 for a mute

        bool operator==(const Write&) const = default;
    };

    static Write mute(std::string uid, bool on) { return {std::move(uid), true, 0, on ? 1.0f : 0.0f}; }
    static Write volume(std::string uid, unsigned element, float value) {
        return {std::move(uid), false, element, value};
    }

    std::vector<AudioInput> devices;
    bool connected = true;
    std::set<std::string> refusing; // devices whose writes the server refuses
    bool answerOnDrain = true;      // false: drain() finds the server silent
    std::vector<Write> writes;
    double drainedFor = -1;                        // the last drain()'s time limit
    std::function<void(const Write&)> beforeWrite; // sees each write before it lands

    bool ready() const override { return connected; }
    std::vector<AudioInput> inputs() const override { return connected ? devices : std::vector<AudioInput>{}; }
    float maxVolume() const override { return 32768.0f; }

    void setMute(const std::string& uid, bool muted, Done done) override {
        record(mute(uid, muted));
        AudioInput* d = applicable(uid);
        if (d)
            d->muted = muted;
        queue(std::move(done), d != nullptr);
    }

    void setVolume(const std::string& uid, unsigned element, float value, Done done) override {
        record(volume(uid, element, value));
        AudioInput* d = applicable(uid);
        const bool ok = d && element < d->volumes.size();
        if (ok) {
            if (element == 0) {
                // The whole volume scales every channel, keeping the balance.
                const float top = d->volumes[0];
                for (std::size_t c = 1; c < d->volumes.size(); ++c)
                    d->volumes[c] = top > 0 ? d->volumes[c] * value / top : value;
                d->volumes[0] = value;
            } else {
                d->volumes[element] = value;
                d->volumes[0] = *std::max_element(d->volumes.begin() + 1, d->volumes.end());
            }
        }
        queue(std::move(done), ok);
    }

    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    void drain(double seconds) override {
        drainedFor = seconds;
        if (answerOnDrain)
            answer();
    }

    // Runs the answers held so far (and those they cause); returns how many ran.
    int answer() {
        int count = 0;
        while (!answers_.empty()) {
            auto next = std::move(answers_.front());
            answers_.pop_front();
            if (next.first)
                next.first(next.second);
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
    AudioInput* applicable(const std::string& uid) {
        if (!connected || refusing.count(uid))
            return nullptr;
        return device(uid);
    }
    void queue(Done done, bool ok) { answers_.emplace_back(std::move(done), ok); }

    std::function<void()> onChange_;
    std::deque<std::pair<Done, bool>> answers_;
};

} // namespace pelmix::test
