// Silences every microphone for Privacy Guard and puts each back exactly as it was, keeping "mic-restore.json" so
// that microphones a crash left silenced are restored by the next run.
//
// A device is captured once per engagement (its mute switch and the volume of elements 0…8 as they were), then
// muted and its volumes set to zero; re-muting captures devices that appeared since and silences every captured
// device again. The recovery file lists every captured device and every device whose restore the sound server has
// not yet confirmed; it is removed only when that list is empty. Main thread only; nothing here waits for the sound
// server except the destructor (at most kDrainSeconds).
#pragma once

#include "platform/audio/AudioInputs.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class MicMuter {
public:
    static constexpr double kDrainSeconds = 2.0;
    static constexpr unsigned kLastElement = 8;            // elements 0 (whole volume) to 8 are saved
    static constexpr std::size_t kMaxFileBytes = 1u << 20; // a larger recovery file is not one we wrote

    // Takes `audio`'s change observer.
    MicMuter(AudioInputs& audio, std::optional<std::filesystem::path> recoveryURL);
    // Waits for the sound server to confirm restores still out and leaves unconfirmed devices in the file.
    ~MicMuter();
    MicMuter(const MicMuter&) = delete;
    MicMuter& operator=(const MicMuter&) = delete;

    // The unique ids of the input devices, in the sound server's order.
    std::vector<std::string> inputDevices() const;
    // reassert(), then mutedCount().
    int mute();
    // Captures devices not yet captured, writes the recovery file when its content changed (or an earlier write
    // failed), then mutes every captured device.
    void reassert();
    // Puts every captured device back (volumes, then the mute switch) and forgets it; the file loses each device
    // once the server confirmed its restore.
    void restore();
    // Restores the devices listed in the recovery file once the sound server can be reached, and calls `done` on
    // the main thread with how many were restored (0 at once when there is no file to read). A file that does not
    // decode is deleted and nothing is restored; records with values out of range are dropped.
    void recoverAfterCrash(std::function<void(int restored)> done);

    bool isEngaged() const { return !saved_.empty(); }
    // Captured devices that are present and muted after the last reassert().
    int mutedCount() const { return mutedCount_; }
    const std::optional<std::filesystem::path>& recoveryURL() const { return recoveryURL_; }

private:
    struct Volume {
        unsigned element = 0;
        float value = 0;
    };
    struct Saved {
        std::string uid;
        std::optional<std::uint32_t> mute;
        std::vector<Volume> volumes;
    };
    struct Restore {
        std::uint64_t id = 0;
        Saved values;
        bool fromFile = false;
        bool sent = false;
        int outstanding = 0;
        bool failed = false;
    };

    static std::optional<Saved> capture(const AudioInput& input);
    void silence(const Saved& s);
    int countMuted() const;

    void onAudioChange();
    void addRestore(Saved values, bool fromFile);
    void applyRestores();
    void send(std::uint64_t id, const AudioInput& device);
    void answered(std::uint64_t id, bool ok);
    void finished(std::uint64_t id, bool restored);
    void maybeFinishRecovery();

    bool inRange(const Saved& s) const;
    static std::optional<std::vector<Saved>> decode(const std::string& text);
    static std::string encode(const std::vector<Saved>& records);

    std::vector<Saved> fileContent() const;
    void contentChanged();
    void writeFile();

    AudioInputs& audio_;
    std::vector<Saved> saved_;
    int mutedCount_ = 0;
    std::optional<std::filesystem::path> recoveryURL_;
    std::vector<Restore> restores_; // devices put back whose restore the server has not confirmed
    std::uint64_t lastRestoreID_ = 0;
    bool fileDirty_ = false;
    bool wasReady_ = false;
    std::function<void(int)> recoveryDone_;
    int recovered_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pelmix
