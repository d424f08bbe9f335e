// Silences every microphone for Privacy Guard and puts each back exactly as it was, keeping "mic-restore.json"
// (MicRestoreFile) so that microphones a crash left silenced are restored by the next run.
//
// A device is captured once per engagement (its mute switch, its whole volume and every channel's volume as they
// were), then muted and its volumes set to zero; re-muting captures devices that appeared since and silences every
// captured device again. A device that appears while they are held muted is silenced as soon as the server lists
// it, and for kNewDeviceSeconds what the server then reports for it, where it is not this muter's own writes (the
// mute switch off, volumes above zero), replaces what was captured, and the device is silenced again. The recovery file
// lists every captured device and every device whose restore the sound server has not yet confirmed; a device that is
// absent keeps its record and is put back when it appears. A record leaves the file only once its restore was
// confirmed: the server acknowledged every write and then reported the saved mute and every channel's saved volume.
// While the reports differ (a session manager re-applying what it remembers, say) the restore is sent again for
// kSettleSeconds; one that does not settle keeps its record, is logged, and is tried again when the device changes. So
// that the file cannot grow without bound, a record not held muted whose device has not been listed for kAbsentSeconds,
// or beyond the kMaxAbsentRecords seen most recently, is forgotten and logged. The file is removed only when no record
// is left. A file that cannot be used is set aside under a "corrupt-" name and logged, never deleted. Main thread only;
// nothing here waits for the sound server except settle() (at most kDrainSeconds).
#pragma once

#include "actions/MicRestoreFile.h"
#include "platform/audio/AudioInputs.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmix {

class MicMuter {
public:
    static constexpr double kDrainSeconds = 2.0;
    static constexpr double kSettleSeconds = 3.0; // how long a restore is sent again while reports differ
    // How long after a microphone appears while they are held muted what the server reports for it (other than
    // this muter's own writes) is still taken for what to restore: a session manager puts back what it remembers for
    // a device a moment after the device appears.
    static constexpr double kNewDeviceSeconds = 3.0;
    // How long after its acknowledgement a restore waits for a report that shows it before it is sent again
    // (PipeWire acknowledges a write it skips when it takes it for what it already has).
    static constexpr double kRecheckSeconds = 0.25;
    // How far a reported volume may be from the one sent and still count as it: the server keeps volumes as
    // whole steps of 1/65536 (and PipeWire converts them to its own scale and back).
    static constexpr float kReportedVolumeSlack = 1.0f / 512;
    // Records of devices the server does not list are kept for kAbsentSeconds after each was last seen, and at
    // most kMaxAbsentRecords of them.
    static constexpr double kAbsentSeconds = 7 * 24 * 3600.0;
    static constexpr std::size_t kMaxAbsentRecords = 64;
    // How old the time the file gives a listed device may grow before the file is written again, so a record
    // whose device goes while the program is not running still has a week from about then.
    static constexpr double kSeenRefreshSeconds = 24 * 3600.0;

    // Takes `audio`'s change observer; `scheduler` times the settling of restores; `wallClock` (seconds since
    // 1970; empty: the system's clock) dates when each recorded device was last seen.
    MicMuter(AudioInputs& audio, Scheduler& scheduler, std::optional<std::filesystem::path> recoveryURL,
             std::function<double()> wallClock = {});
    // settle(kDrainSeconds).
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
    // Puts every captured device back (volumes in one write, then the mute switch) and forgets it; the file loses
    // each device once the server confirmed its restore.
    void restore();
    // Restores the devices listed in the recovery file once the sound server lists them. `done` is called on the
    // main thread with how many were restored, once the devices the server lists are done (0 at once when there is
    // no file to read), and again for each later batch of devices that appeared meanwhile.
    void recoverAfterCrash(std::function<void(int restored)> done);
    // Waits at most `seconds` for the server to confirm restores still out, and writes the file as it then stands.
    void settle(double seconds);

    bool isEngaged() const { return !saved_.empty(); }
    // Holding the microphones muted: every device that appears is silenced, also while none was there to capture.
    bool isHolding() const { return holding_; }
    // Captured devices that are present and whose latest silencing the server did not refuse.
    int mutedCount() const { return mutedCount_; }
    const std::optional<std::filesystem::path>& recoveryURL() const { return recoveryURL_; }
    // Why the recovery file cannot be written; none while it can.
    const std::optional<std::string>& fileProblem() const { return fileProblem_; }
    // Called on the main thread when mutedCount() or fileProblem() changed outside a call of the caller's.
    void setOnStateChanged(std::function<void()> onChange) { onStateChanged_ = std::move(onChange); }

private:
    using Volume = MicRestoreFile::Volume;
    // A device's record of the file, and how its silencing goes.
    struct Saved : MicRestoreFile::Record {
        unsigned round = 0;   // counts silencings, so a late answer of an older one is known
        bool refused = false; // the server refused a write of the latest silencing
    };
    struct Restore {
        Saved values;
        bool fromFile = false;
        bool sent = false;
        bool tried = false; // sent at least once
        int outstanding = 0;
        bool failed = false;
        // What the server should report once the restore landed: the mute switch and every channel.
        std::optional<bool> wantMuted;
        std::optional<std::vector<float>> wantChannels;
        Scheduler::TimerID settleTimer = 0; // running while the restore may be sent again
        Scheduler::TimerID recheckTimer = 0; // running from its acknowledgement until a report shows it
        bool unsettled = false;             // its settle time ran out with the reports still differing
        bool confirmed = false;             // reported as saved; out of the file, watched until the time ends
        bool counted = false;               // counted among the devices recovered
        std::optional<AudioInput> lastSeen; // the device as last reported, to tell when it changed
    };

    static std::optional<Saved> capture(const AudioInput& input);
    void silence(Saved& s, const AudioInput& device);
    void silenceAnswered(const std::string& uid, unsigned round, bool ok);
    int countMuted() const;
    void recount();

    void onAudioChange();
    bool newDeviceListed() const;
    void takeSettledValues();
    static bool takeReported(Saved& s, const AudioInput& device);
    static bool reportsRestored(const Restore& r, const AudioInput& device);
    bool acknowledged(const Restore& r) const { return r.sent && r.outstanding == 0 && !r.failed; }
    void settleEnded(std::uint64_t id);
    void recheck(std::uint64_t id);
    void dropRestore(std::map<std::uint64_t, Restore>::iterator it);
    bool anyAwaitingReport() const;
    void addRestore(Saved values, bool fromFile);
    void applyRestores();
    void send(std::uint64_t id, const AudioInput& device);
    void answered(std::uint64_t id, bool ok);
    void finished(std::uint64_t id);
    void reportRecovery();
    bool anyOutstanding() const;

    void takeRecords(std::vector<MicRestoreFile::Record> records, bool onlyUnknown);
    // Gives the records of devices listed now, or listed at the last look and gone since, the present time; the file
    // is due when the times it holds for listed devices are kSeenRefreshSeconds old.
    void dateRecords();
    // Drops, and logs, the records not held muted of devices absent for kAbsentSeconds or beyond the
    // kMaxAbsentRecords seen most recently.
    void forgetLongAbsent();
    void setAside(const std::string& reason);

    std::vector<MicRestoreFile::Record> fileContent() const;
    void writeFile();
    bool absorbForeignFile();
    void setFileProblem(std::optional<std::string> problem);

    AudioInputs& audio_;
    Scheduler& scheduler_;
    std::function<double()> wallClock_;
    std::vector<Saved> saved_;
    int mutedCount_ = 0;
    std::optional<std::filesystem::path> recoveryURL_;
    std::map<std::uint64_t, Restore> restores_; // devices put back whose restore the server has not confirmed
    // Devices that appeared while held muted, still in their first moments: uid → the timer that ends them.
    std::map<std::string, Scheduler::TimerID> settling_;
    std::uint64_t lastRestoreID_ = 0;
    bool holding_ = false; // between reassert() and restore(): restores wait, captures take them over
    bool fileDirty_ = false;
    double lastWriteTime_ = 0;     // when the file was last written or read, in seconds since 1970
    std::set<std::string> listed_; // the devices the server listed at the last look
    // What this muter last left in the file (none: no file). A file that differs was written by someone else.
    std::optional<std::string> lastWritten_;
    bool absorbed_ = false; // records of another process were taken in and wait to be applied
    bool fileKept_ = false; // a file that could not be read or set aside is never overwritten
    std::optional<std::string> fileProblem_;
    std::function<void(int)> recoveryDone_;
    bool recoveryReported_ = false;
    int recovered_ = 0;
    std::function<void()> onStateChanged_;
    Lifetime lifetime_;
};

} // namespace pelmix
