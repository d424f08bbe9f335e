/*
 * Silences the microphones and later puts back the mute and volume each one had, even after a
 * crash or an unplugged device. reassert() captures values into saved_, writes them to the
 * recovery file and then silences; restore() turns saved_ into entries of restores_, which
 * applyRestores() sends once their device is listed. A restore is confirmed by the server's
 * reports, not by its answers, and its record stays in the file until then. Audio changes, answers
 * and timers all work on this shared state, so callbacks look their entry up again by id or uid.
 */
#include "actions/MicMuter.h"

#include "engine/Log.h"
#include "engine/records/Names.h"
#include "engine/records/Store.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <system_error>
#include <thread>

namespace pelmix {
namespace {

// When two inputs carry the same uid the first one listed wins, as emplace leaves an existing key
// alone.
std::map<std::string, AudioInput> byUID(const std::vector<AudioInput>& inputs) {
    std::map<std::string, AudioInput> out;
    for (const AudioInput& in : inputs)
        out.emplace(in.uid, in);
    return out;
}

// What the server does with a write of the whole volume: every channel scaled so the loudest is `value`
// (all of them set to it when every channel is silent).
void scaleTo(std::vector<float>& channels, float value) {
    // Channels {0.5, 0.25} written with 0.8 become {0.8, 0.4}, each keeping its share of the
    // loudest. {0, 0} has no ratio to keep and becomes {0.8, 0.8}; testing `top` also avoids a
    // division by zero.
    const float top = channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
    for (float& c : channels)
        c = top > 0 ? c * value / top : value;
}

} // namespace

MicMuter::MicMuter(AudioInputs& audio, Scheduler& scheduler, std::optional<std::filesystem::path> recoveryURL,
                   std::function<double()> wallClock)
    : audio_(audio), scheduler_(scheduler), wallClock_(std::move(wallClock)), recoveryURL_(std::move(recoveryURL)) {
    if (!wallClock_)
        wallClock_ = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    // The file's age counts from here, so dateRecords() doesn't find it due for a refresh right
    // after the start.
    lastWriteTime_ = wallClock_();
    audio_.setOnChange(lifetime_.guarded([this] { onAudioChange(); }));
}

MicMuter::~MicMuter() {
    // Comes first, while answers and reports can still reach this object; the change callback and
    // the timers are taken down afterwards. Microphones still held muted aren't restored here:
    // their records stay in the file.
    settle(kDrainSeconds);
    audio_.setOnChange({});
    for (const auto& [uid, timer] : settling_)
        scheduler_.cancel(timer);
    for (const auto& [id, r] : restores_) {
        scheduler_.cancel(r.settleTimer);
        scheduler_.cancel(r.recheckTimer);
    }
}

void MicMuter::settle(double seconds) {
    // One deadline covers both phases, so the loop below gets only what the first drain left of
    // `seconds`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (anyOutstanding())
        audio_.drain(seconds);
    // The acknowledgements are in; the reports that show the restores follow them.
    while (anyAwaitingReport() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        audio_.drain(std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
        // Compares the fresh reports, which confirms restores and so ends the loop, and sends
        // those that still differ again.
        applyRestores();
    }
    if (fileDirty_)
        writeFile();
}

bool MicMuter::anyAwaitingReport() const {
    // While the microphones are held, applyRestores() does nothing, so waiting for a report would
    // just use up the time.
    if (holding_ || !audio_.ready())
        return false;
    const auto devices = byUID(audio_.inputs());
    return std::any_of(restores_.begin(), restores_.end(), [&](const auto& entry) {
        return acknowledged(entry.second) && !entry.second.confirmed && devices.count(entry.second.values.uid);
    });
}

std::vector<std::string> MicMuter::inputDevices() const {
    std::vector<std::string> uids;
    for (const AudioInput& in : audio_.inputs())
        uids.push_back(in.uid);
    return uids;
}

int MicMuter::mute() {
    reassert();
    return mutedCount_;
}

std::optional<MicMuter::Saved> MicMuter::capture(const AudioInput& input) {
    // Without a uid the device couldn't be found again to restore it, so it isn't captured and
    // therefore not silenced either.
    if (input.uid.empty())
        return std::nullopt;
    Saved s;
    s.uid = input.uid;
    s.mute = input.muted ? 1u : 0u;
    // Element 0 is the whole volume and the channels start at 1, hence `<=`. Volumes {0.8, 0.8,
    // 0.4} are kept as element 0 at 0.8, 1 at 0.8 and 2 at 0.4.
    for (unsigned e = 0; e <= kMaxAudioChannels && e < input.volumes.size(); ++e)
        s.volumes.push_back({e, input.volumes[e]});
    return s;
}

void MicMuter::reassert() {
    // Tells the first mute from a repeat: a device first seen in a repeat has just appeared, and
    // its values may still be changing.
    const bool held = holding_;
    holding_ = true;
    // Before any capture: if another process has muted a device, capturing it now would save
    // silence as the state to return to. Its records come in as restores, which the loop below
    // finds as pending.
    if (recoveryURL_ && !fileKept_)
        absorbForeignFile();
    dateRecords();
    const auto inputs = audio_.inputs();
    std::set<std::string> known;
    for (const Saved& s : saved_)
        known.insert(s.uid);
    bool grew = false, tookOver = false;
    for (const AudioInput& in : inputs) {
        // Already captured; its present values may be our own silence and must not replace the
        // saved ones.
        if (known.count(in.uid))
            continue;
        // A device whose restore is still out keeps the values it had before it was first muted.
        auto pending = std::find_if(restores_.begin(), restores_.end(),
                                    [&](const auto& entry) { return entry.second.values.uid == in.uid; });
        std::optional<Saved> s;
        if (pending != restores_.end()) {
            s = pending->second.values;
            dropRestore(pending);
            tookOver = true;
        } else {
            s = capture(in);
            // Appeared while held muted: what it settles on is what it is restored to.
            if (s && held)
                settling_[s->uid] = scheduler_.after(kNewDeviceSeconds,
                                                     lifetime_.guarded([this, uid = s->uid] { settling_.erase(uid); }));
        }
        if (!s)
            continue;
        s->seen = wallClock_();
        known.insert(s->uid);
        saved_.push_back(std::move(*s));
        grew = true;
    }
    if (grew)
        fileDirty_ = true;
    // Written before the first device is silenced, so a crash right after muting still finds the
    // values. Muting goes on even when the write fails.
    if (fileDirty_)
        writeFile();
    const auto devices = byUID(inputs);
    for (Saved& s : saved_)
        if (auto it = devices.find(s.uid); it != devices.end())
            silence(s, it->second);
    recount();
    // The restores taken over have left restores_, so a recovery report that was waiting for them
    // may be due now.
    if (tookOver)
        reportRecovery();
}

void MicMuter::silence(Saved& s, const AudioInput& device) {
    // The device counts as muted until an answer says otherwise.
    s.refused = false;
    // Both writes below carry this number, so a refusal that arrives after a newer silence() is
    // recognised as old and ignored.
    const unsigned round = ++s.round;
    auto answer = lifetime_.guarded([this, uid = s.uid, round](bool ok) { silenceAnswered(uid, round, ok); });
    if (s.mute)
        audio_.setMute(s.uid, true, answer);
    // The first entry is the whole volume, so three entries mean two channels and two zeros.
    if (!s.volumes.empty() && device.volumes.size() > 1)
        audio_.setVolumes(s.uid, std::vector<float>(device.volumes.size() - 1, 0.0f), answer);
}

void MicMuter::silenceAnswered(const std::string& uid, unsigned round, bool ok) {
    auto it = std::find_if(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.uid == uid; });
    // One refusal of the two writes is enough to take the device out of the count until it is
    // silenced again.
    if (ok || it == saved_.end() || it->round != round)
        return;
    it->refused = true;
    recount();
}

// Counts devices listed now whose silencing wasn't refused. An unplugged microphone stays in
// saved_, to be restored later, but isn't counted.
int MicMuter::countMuted() const {
    const auto devices = byUID(audio_.inputs());
    return static_cast<int>(std::count_if(saved_.begin(), saved_.end(),
                                          [&](const Saved& s) { return !s.refused && devices.count(s.uid); }));
}

void MicMuter::recount() {
    const int count = countMuted();
    if (count == mutedCount_)
        return;
    mutedCount_ = count;
    if (onStateChanged_)
        onStateChanged_();
}

void MicMuter::restore() {
    // Has to be cleared first, as applyRestores() returns at once while it is set.
    holding_ = false;
    for (const auto& [uid, timer] : settling_)
        scheduler_.cancel(timer);
    settling_.clear();
    for (Saved& s : saved_) {
        // Leaves one restore per device, as an older one would send outdated values. `it++` steps
        // on before dropRestore() erases the element.
        for (auto it = restores_.begin(); it != restores_.end();)
            if (it->second.values.uid == s.uid)
                dropRestore(it++);
            else
                ++it;
        addRestore(std::move(s), false);
    }
    saved_.clear();
    // Set directly, so onStateChanged_ isn't called for this change as it would be by recount().
    mutedCount_ = 0;
    fileDirty_ = true;
    applyRestores();
    if (fileDirty_)
        writeFile();
}

void MicMuter::onAudioChange() {
    // A microphone that appears while they are held muted is silenced as soon as the server lists it.
    if (holding_ && newDeviceListed()) {
        reassert();
        return;
    }
    if (holding_)
        takeSettledValues();
    applyRestores();
    // A device that was unplugged or came back changes the count without any answer arriving.
    if (holding_)
        recount();
    dateRecords();
    forgetLongAbsent();
    // While answers are out the write is left for later, which saves one write per answer.
    if (fileDirty_ && !anyOutstanding())
        writeFile();
}

// Separates the device's own values from the echo of our silencing; returns whether `s` changed. A
// device captured muted at 0.8 and then reported unmuted at 0.5 gets mute 0 and the volumes of
// that report, so a restore returns it to the later state.
bool MicMuter::takeReported(Saved& s, const AudioInput& device) {
    bool taken = false;
    // This muter only ever switches the mute on: a report of it off is the device's own.
    if (!device.muted && s.mute && *s.mute != 0) {
        s.mute = 0u;
        taken = true;
    }
    // And it only ever sets the volumes to zero.
    const bool silent = std::all_of(device.volumes.begin(), device.volumes.end(),
                                    [](float v) { return v <= kReportedVolumeSlack; });
    // Zero volumes may be our own write coming back, so the saved ones stay.
    if (silent)
        return taken;
    const auto reported = capture(device);
    const bool same = reported->volumes.size() == s.volumes.size() &&
                      std::equal(s.volumes.begin(), s.volumes.end(), reported->volumes.begin(),
                                 [](const Volume& a, const Volume& b) { return a.element == b.element && a.value == b.value; });
    if (!same)
        s.volumes = reported->volumes;
    return taken || !same;
}

void MicMuter::takeSettledValues() {
    if (settling_.empty())
        return;
    const auto devices = byUID(audio_.inputs());
    bool taken = false;
    for (Saved& s : saved_) {
        const auto device = devices.find(s.uid);
        // Reports are taken only while the device's timer from reassert() runs; later changes
        // leave the saved values alone.
        if (!settling_.count(s.uid) || device == devices.end() || !takeReported(s, device->second))
            continue;
        taken = true;
        // The report showed the device unmuted or with some volume, so it has to be silenced once
        // more.
        silence(s, device->second);
    }
    if (!taken)
        return;
    fileDirty_ = true;
    writeFile();
}

bool MicMuter::newDeviceListed() const {
    std::set<std::string> known;
    for (const Saved& s : saved_)
        known.insert(s.uid);
    const auto inputs = audio_.inputs();
    // Inputs without a uid are passed over: capture() doesn't save them, so they would look new at
    // every change and start a reassert() each time.
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const AudioInput& in) { return !in.uid.empty() && !known.count(in.uid); });
}

// `it` and every reference to its Restore are invalid afterwards, so callers must not touch them
// again.
void MicMuter::dropRestore(std::map<std::uint64_t, Restore>::iterator it) {
    scheduler_.cancel(it->second.settleTimer);
    scheduler_.cancel(it->second.recheckTimer);
    restores_.erase(it);
}

bool MicMuter::reportsRestored(const Restore& r, const AudioInput& device) {
    if (r.wantMuted && device.muted != *r.wantMuted)
        return false;
    if (!r.wantChannels)
        return true;
    const std::vector<float>& want = *r.wantChannels;
    // Two wanted channels need three reported entries, compared from index 1 on; the whole volume
    // at index 0 isn't compared. A device whose channel count has changed doesn't match.
    if (device.volumes.size() != want.size() + 1)
        return false;
    for (std::size_t c = 0; c < want.size(); ++c)
        if (std::abs(device.volumes[c + 1] - want[c]) > kReportedVolumeSlack)
            return false;
    return true;
}

void MicMuter::settleEnded(std::uint64_t id) {
    auto it = restores_.find(id);
    if (it == restores_.end())
        return;
    Restore& r = it->second;
    // Zero tells finished() that no timer is left to end the watch, so it drops the entry rather
    // than marking it confirmed and keeping it.
    r.settleTimer = 0;
    if (r.confirmed) {
        dropRestore(it); // settled
        return;
    }
    if (!r.sent || r.failed)
        return; // refused or not sent: tried again when the device or the server comes back
    if (acknowledged(r)) {
        const auto devices = byUID(audio_.inputs());
        if (auto device = devices.find(r.values.uid);
            device != devices.end() && reportsRestored(r, device->second)) {
            finished(id);
            return;
        }
    }
    // From here applyRestores() sends again only when this device's report changes, and
    // reportRecovery() no longer waits for it.
    r.unsettled = true;
    Log::action().error("%{public}s did not come back to its saved mute and volume; its record is kept and it is "
                        "tried again when it changes",
                        r.values.uid);
    if (fileDirty_ && !anyOutstanding())
        writeFile();
    reportRecovery();
}

void MicMuter::recheck(std::uint64_t id) {
    auto it = restores_.find(id);
    if (it == restores_.end())
        return;
    Restore& r = it->second;
    r.recheckTimer = 0;
    // An acknowledged send without a matching report schedules another check, so this can repeat,
    // but only until the settle time ends and settleTimer is 0.
    if (holding_ || !audio_.ready() || !acknowledged(r) || r.confirmed || r.settleTimer == 0)
        return;
    const auto devices = byUID(audio_.inputs());
    if (auto device = devices.find(r.values.uid); device != devices.end() && !reportsRestored(r, device->second))
        send(id, device->second);
}

void MicMuter::addRestore(Saved values, bool fromFile) {
    Restore r;
    r.values = std::move(values);
    r.fromFile = fromFile;
    // Ids only grow, so the map keeps the order of adding, and a callback holding an old id finds
    // nothing rather than another device's entry.
    restores_.emplace(++lastRestoreID_, std::move(r));
}

void MicMuter::applyRestores() {
    // While the microphones are held muted a restore waits: the next capture takes its values over.
    if (holding_ || !audio_.ready())
        return;
    const auto devices = byUID(audio_.inputs());
    // Collected here and handled after the loop, as finished() and send() can erase entries from
    // the map being walked.
    std::vector<std::uint64_t> due, confirmed;
    bool reopened = false;
    for (auto& [id, r] : restores_) {
        const auto device = devices.find(r.values.uid);
        if (!r.sent) {
            if (device != devices.end())
                due.push_back(id);
            continue;
        }
        if (!acknowledged(r))
            continue;
        if (device == devices.end()) {
            if (!r.confirmed)
                r.sent = false; // gone before it was confirmed: sent again when it comes back
            continue;
        }
        // Compared with this device's previous report, so a change of some other device doesn't
        // cause a new write to an unsettled one.
        const bool changed = r.lastSeen != device->second;
        r.lastSeen = device->second;
        if (reportsRestored(r, device->second)) {
            if (!r.confirmed)
                confirmed.push_back(id);
        } else if (r.settleTimer != 0 || (r.unsettled && changed)) {
            // Differs from what was sent: sent again while it settles, and back in the file until it is confirmed.
            reopened = reopened || r.confirmed;
            r.confirmed = false;
            due.push_back(id);
        }
    }
    for (std::uint64_t id : confirmed)
        finished(id);
    // Looked up again, since handling an earlier id may have dropped this one. Its device is in
    // `devices`, or it wouldn't have become due.
    for (std::uint64_t id : due)
        if (auto it = restores_.find(id); it != restores_.end())
            send(id, devices.at(it->second.values.uid));
    // These records left the file when they were confirmed, so they go back at once, without
    // waiting for answers; a crash in between would lose them.
    if (reopened) {
        fileDirty_ = true;
        writeFile();
    }
    reportRecovery();
}

void MicMuter::send(std::uint64_t id, const AudioInput& device) {
    Restore& r = restores_.at(id);
    r.sent = true;
    r.tried = true;
    r.failed = false;
    // A copy, so the uid and values stay valid even if finished() erases the entry behind `r`.
    const Saved values = r.values;
    // The saved volumes in their order, as the server would apply them one by one, go out as one write of every
    // channel; an element the device does not have is passed over.
    std::optional<std::vector<float>> channels;
    if (!values.volumes.empty() && device.volumes.size() > 1) {
        // Starts from the present channels, so one without a saved value isn't lost. On a silent
        // pair {0, 0}, saved element 0 at 0.8 gives {0.8, 0.8}, then element 2 at 0.4 gives {0.8,
        // 0.4}; an element 3 would be skipped.
        channels.emplace(device.volumes.begin() + 1, device.volumes.end());
        for (const Volume& v : values.volumes) {
            if (v.element == 0)
                scaleTo(*channels, v.value);
            else if (v.element <= channels->size())
                (*channels)[v.element - 1] = v.value;
        }
    }
    r.wantMuted.reset();
    if (values.mute)
        r.wantMuted = *values.mute != 0;
    r.wantChannels = channels;
    // The full number is set before the writes go out, so the first of two answers can't end the
    // restore.
    r.outstanding = (channels ? 1 : 0) + (values.mute ? 1 : 0);
    if (r.outstanding == 0) {
        finished(id);
        return;
    }
    auto answer = lifetime_.guarded([this, id](bool ok) { answered(id, ok); });
    r.unsettled = false;
    // A resend doesn't restart a running timer: the time counts from the first send, or a device
    // that keeps changing back would be written to without end.
    if (r.settleTimer == 0)
        r.settleTimer = scheduler_.after(kSettleSeconds, lifetime_.guarded([this, id] { settleEnded(id); }));
    if (channels)
        audio_.setVolumes(values.uid, *channels, answer);
    if (values.mute)
        audio_.setMute(values.uid, *values.mute != 0, answer);
}

void MicMuter::answered(std::uint64_t id, bool ok) {
    auto it = restores_.find(id);
    // Answers for a restore that was dropped, for instance because a new mute took it over, end
    // here.
    if (it == restores_.end() || it->second.outstanding == 0)
        return;
    // One refusal marks the whole restore as failed, but that is judged only when the last answer
    // is in.
    it->second.failed = it->second.failed || !ok;
    if (--it->second.outstanding > 0)
        return;
    if (!it->second.failed) {
        // Confirmed once the server reports the saved values, which may already be the case.
        const auto devices = byUID(audio_.inputs());
        if (auto device = devices.find(it->second.values.uid);
            device != devices.end() && reportsRestored(it->second, device->second)) {
            finished(id);
        } else {
            // Sent again unless a report shows it soon: the server may have skipped it.
            scheduler_.cancel(it->second.recheckTimer);
            it->second.recheckTimer = scheduler_.after(kRecheckSeconds, lifetime_.guarded([this, id] { recheck(id); }));
            reportRecovery();
        }
        return;
    }
    it->second.sent = false; // tried again when the device or the server comes back, or at the next change
    if (fileDirty_ && !anyOutstanding())
        writeFile();
    reportRecovery();
}

void MicMuter::finished(std::uint64_t id) {
    auto it = restores_.find(id);
    if (it == restores_.end())
        return;
    // A restore can be confirmed, reopened and confirmed again; `counted` keeps it from being
    // added twice.
    if (it->second.fromFile && !it->second.counted)
        ++recovered_;
    it->second.counted = true;
    // Confirmed: the record leaves the file, but the device is watched until its settle time ends, as a session
    // manager may still put back what it remembers, and a report just in may predate some of the writes.
    if (it->second.settleTimer != 0)
        it->second.confirmed = true;
    else
        dropRestore(it);
    fileDirty_ = true;
    // One write for a batch of answers.
    if (!anyOutstanding())
        writeFile();
    reportRecovery();
}

bool MicMuter::anyOutstanding() const {
    return std::any_of(restores_.begin(), restores_.end(),
                       [](const auto& entry) { return entry.second.outstanding > 0; });
}

void MicMuter::reportRecovery() {
    if (!recoveryDone_)
        return;
    const bool ready = audio_.ready();
    const auto devices = byUID(audio_.inputs());
    for (const auto& [id, r] : restores_) {
        if (!r.fromFile)
            continue;
        // Still under way, or due for a device that is there: wait. Devices not listed are reported later.
        const bool present = devices.count(r.values.uid) > 0;
        // With two records and one device plugged in, the callback gets 1 as soon as that device
        // is restored, and another 1 when the second is plugged in and restored.
        if (!ready || r.outstanding > 0 || (acknowledged(r) && !r.unsettled && !r.confirmed && present) ||
            (!r.tried && !holding_ && present))
            return;
    }
    // The first report goes out even with 0, so the caller learns that recovery is over; later
    // ones need something newly restored.
    if (recoveryReported_ && recovered_ == 0)
        return;
    // All state is updated before the callback, so a call it makes back into this object can't
    // report the same restores again.
    recoveryReported_ = true;
    const int count = recovered_;
    recovered_ = 0;
    recoveryDone_(count);
}

void MicMuter::recoverAfterCrash(std::function<void(int)> done) {
    if (!recoveryURL_) {
        done(0);
        return;
    }
    const FileRead read = readWholeFile(*recoveryURL_);
    if (read.status == FileRead::Status::Missing) {
        done(0);
        return;
    }
    if (read.status == FileRead::Status::Failed) {
        // Stops all later writes: overwriting the file would destroy records that merely couldn't
        // be read this time.
        fileKept_ = true;
        Log::action().error("Couldn't read %{public}s: %{public}s; it is kept and not overwritten",
                            recoveryURL_->filename().string(), read.error);
        setFileProblem(read.error);
        done(0);
        return;
    }
    // Marks this content as known, so absorbForeignFile() doesn't take it for another process's.
    lastWritten_ = read.data;
    lastWriteTime_ = wallClock_();
    MicRestoreFile::Decoded decoded = MicRestoreFile::decode(read.data, lastWriteTime_);
    if (decoded.problem)
        setAside(*decoded.problem);
    // Usable records are taken even when the file had a problem and was moved aside.
    takeRecords(std::move(decoded.usable), true);
    recoveryDone_ = std::move(done);
    recoveryReported_ = false;
    recovered_ = 0;
    fileDirty_ = true;
    // Before the restores are sent: if the old file was set aside, the records would otherwise
    // exist in memory alone.
    writeFile();
    applyRestores();
    reportRecovery();
}

void MicMuter::takeRecords(std::vector<MicRestoreFile::Record> records, bool onlyUnknown) {
    std::set<std::string> known;
    if (onlyUnknown) {
        for (const Saved& s : saved_)
            known.insert(s.uid);
        for (const auto& [id, r] : restores_)
            known.insert(r.values.uid);
    }
    // insert() refuses a uid already there, so values in hand win over the file's, and the first
    // of two records for one device wins.
    for (MicRestoreFile::Record& record : records)
        if (known.insert(record.uid).second)
            addRestore(Saved{std::move(record)}, true);
}

void MicMuter::dateRecords() {
    if (!audio_.ready())
        return; // nothing is known of the devices
    const double now = wallClock_();
    std::set<std::string> listed;
    for (const AudioInput& in : audio_.inputs())
        listed.insert(in.uid);
    bool anyListed = false;
    auto date = [&](Saved& s) {
        // A device listed at the last look and gone now was there until about now.
        if (listed.count(s.uid) || listed_.count(s.uid))
            s.seen = now;
        anyListed = anyListed || listed.count(s.uid);
    };
    for (Saved& s : saved_)
        date(s);
    for (auto& [id, r] : restores_)
        if (!r.confirmed)
            date(r.values);
    // New dates alone make the file due once it is old enough; otherwise, after a crash, a device
    // in regular use could look long absent.
    if (anyListed && now - lastWriteTime_ >= kSeenRefreshSeconds)
        fileDirty_ = true;
    listed_ = std::move(listed);
}

// Works on listed_, so dateRecords() has to run just before it, as both callers see to.
void MicMuter::forgetLongAbsent() {
    if (!audio_.ready())
        return;
    const double now = wallClock_();
    std::set<std::string> held;
    for (const Saved& s : saved_)
        held.insert(s.uid);
    // Records not held muted of devices not listed, those seen most recently first (ties in the file's order).
    std::vector<std::pair<double, std::uint64_t>> absent;
    for (const auto& [id, r] : restores_)
        if (!r.confirmed && !listed_.count(r.values.uid) && !held.count(r.values.uid))
            absent.emplace_back(r.values.seen, id);
    std::stable_sort(absent.begin(), absent.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> stale, surplus;
    std::size_t kept = 0;
    // The order is newest first, so the limit falls on those seen longest ago. Records that are
    // too old are dropped without using up a place.
    for (const auto& [seen, id] : absent) {
        auto it = restores_.find(id);
        if (now - seen > kAbsentSeconds)
            stale.push_back(it->second.values.uid);
        else if (kept < kMaxAbsentRecords) {
            ++kept;
            continue;
        } else
            surplus.push_back(it->second.values.uid);
        dropRestore(it);
    }
    auto names = [](const std::vector<std::string>& uids) {
        // Ten uids give eight names followed by "and 2 more".
        constexpr std::size_t kNamed = 8;
        std::string out;
        for (std::size_t i = 0; i < uids.size() && i < kNamed; ++i)
            out += (i ? ", " : "") + loggedName(uids[i]);
        if (uids.size() > kNamed)
            out += " and " + std::to_string(uids.size() - kNamed) + " more";
        return out;
    };
    if (!stale.empty())
        Log::action().notice("Forgot the saved mute and volume of %ld microphone(s) not seen for more than %ld days: "
                             "%{public}s",
                             stale.size(), static_cast<long>(kAbsentSeconds / (24 * 3600)), names(stale));
    if (!surplus.empty())
        Log::action().notice("Forgot the saved mute and volume of %ld microphone(s) seen longest ago, as at most %ld "
                             "absent ones are kept: %{public}s",
                             surplus.size(), kMaxAbsentRecords, names(surplus));
    if (!stale.empty() || !surplus.empty())
        fileDirty_ = true;
}

void MicMuter::setAside(const std::string& reason) {
    const std::filesystem::path& file = *recoveryURL_;
    const std::time_t now = std::time(nullptr);
    std::optional<std::string> error;
    // The time stays fixed, so only the attempt number changes the name. A failure with the target
    // present means the name was taken, and the next one is tried.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto target = file.parent_path() / Store::quarantineName(file, now, attempt);
        error = moveWithoutReplacing(file, target);
        if (!error) {
            Log::action().error("Unusable %{public}s moved to %{public}s: %{public}s", file.filename().string(),
                                target.filename().string(), reason);
            lastWritten_.reset();
            return;
        }
        std::error_code ec;
        if (!std::filesystem::exists(target, ec))
            break; // failed for another reason than a taken name
    }
    // With the file still in place, this makes writeFile() refuse to replace it.
    fileKept_ = true;
    Log::action().error("Couldn't move unusable %{public}s aside (%{public}s): %{public}s; it is kept and not "
                        "overwritten",
                        file.filename().string(), reason, error.value_or("no free name"));
}

std::vector<MicRestoreFile::Record> MicMuter::fileContent() const {
    std::vector<MicRestoreFile::Record> content(saved_.begin(), saved_.end());
    std::set<std::string> listed;
    for (const Saved& s : saved_)
        listed.insert(s.uid);
    // One record per uid, with held devices first. Leaving confirmed restores out is what removes
    // them from the file.
    for (const auto& [id, r] : restores_)
        if (!r.confirmed && listed.insert(r.values.uid).second)
            content.push_back(r.values);
    return content;
}

void MicMuter::writeFile() {
    if (!recoveryURL_) {
        fileDirty_ = false;
        return;
    }
    if (fileKept_) {
        setFileProblem("a file that could not be read or set aside is in its place");
        return;
    }
    // Another process's records are merged in before the file is replaced. If that isn't possible
    // nothing is written, and fileDirty_ stays set for a later try.
    if (!absorbForeignFile())
        return;
    // The order counts: the dates decide which records are forgotten, and the content is gathered
    // from what remains.
    dateRecords();
    forgetLongAbsent();
    const auto content = fileContent();
    // No file at all means nothing to restore, which is how recoverAfterCrash() reads it at the
    // next start.
    if (content.empty()) {
        std::error_code ignored;
        std::filesystem::remove(*recoveryURL_, ignored);
        lastWriteTime_ = wallClock_();
        lastWritten_.reset();
        fileDirty_ = false;
        setFileProblem(std::nullopt);
        return;
    }
    const std::string text = MicRestoreFile::encode(content);
    // A failed write stays due and is tried again at the next re-mute.
    if (auto error = writeFileAtomically(*recoveryURL_, text)) {
        setFileProblem(*error);
        return;
    }
    lastWritten_ = text;
    lastWriteTime_ = wallClock_();
    fileDirty_ = false;
    setFileProblem(std::nullopt);
    // Absorbed records are sent to their devices only now that our file holds them. The flag is
    // cleared first, as applyRestores() can lead back into writeFile().
    if (absorbed_) {
        absorbed_ = false;
        applyRestores();
    }
}

bool MicMuter::absorbForeignFile() {
    // Another process may have written the file since we last did: its records are taken in as restores (a
    // capture takes them over), never dropped unrestored; a file that cannot be used is set aside first.
    const FileRead current = readWholeFile(*recoveryURL_);
    if (current.status == FileRead::Status::Failed) {
        setFileProblem(current.error);
        return false;
    }
    // When lastWritten_ is empty any readable file counts as foreign, including one that appeared
    // after ours was removed.
    if (current.status != FileRead::Status::Ok || (lastWritten_ && current.data == *lastWritten_))
        return true;
    MicRestoreFile::Decoded foreign = MicRestoreFile::decode(current.data, wallClock_());
    if (foreign.problem)
        setAside(*foreign.problem);
    if (fileKept_) {
        setFileProblem("a file that could not be set aside is in its place");
        return false;
    }
    // After a problem the file has been moved away, so the cleared lastWritten_ is left as
    // setAside() set it.
    if (!foreign.problem)
        lastWritten_ = current.data;
    fileDirty_ = true;
    absorbed_ = absorbed_ || !foreign.usable.empty();
    takeRecords(std::move(foreign.usable), true);
    return true;
}

void MicMuter::setFileProblem(std::optional<std::string> problem) {
    // Retries that fail with the same text are logged and announced once, not each time.
    if (problem == fileProblem_)
        return;
    if (problem)
        Log::action().error("Couldn't write %{public}s: %{public}s", recoveryURL_->filename().string(), *problem);
    fileProblem_ = std::move(problem);
    if (onStateChanged_)
        onStateChanged_();
}

} // namespace pelmix
