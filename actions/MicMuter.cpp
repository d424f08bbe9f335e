#include "actions/MicMuter.h"

#include "platform/files/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

namespace pelmix {
namespace {

using Json = nlohmann::json;

const AudioInput* find(const std::vector<AudioInput>& inputs, const std::string& uid) {
    auto it = std::find_if(inputs.begin(), inputs.end(), [&](const AudioInput& in) { return in.uid == uid; });
    return it == inputs.end() ? nullptr : &*it;
}

// A whole number in 0…4294967295, or nullopt when `value` is anything else.
std::optional<std::uint32_t> asUInt32(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

} // namespace

MicMuter::MicMuter(AudioInputs& audio, std::optional<std::filesystem::path> recoveryURL)
    : audio_(audio), recoveryURL_(std::move(recoveryURL)) {
    audio_.setOnChange([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            onAudioChange();
    });
}

MicMuter::~MicMuter() {
    const bool waiting =
        std::any_of(restores_.begin(), restores_.end(), [](const Restore& r) { return r.outstanding; });
    if (waiting)
        audio_.drain(kDrainSeconds);
    if (fileDirty_)
        writeFile();
    *alive_ = false;
    audio_.setOnChange({});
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
    if (input.uid.empty())
        return std::nullopt;
    Saved s;
    s.uid = input.uid;
    s.mute = input.muted ? 1u : 0u;
    for (unsigned e = 0; e <= kLastElement && e < input.volumes.size(); ++e)
        s.volumes.push_back({e, input.volumes[e]});
    return s;
}

void MicMuter::reassert() {
    // Restores still due go out first, so a device captured again is read with its own values.
    applyRestores();
    std::set<std::string> known;
    for (const Saved& s : saved_)
        known.insert(s.uid);
    bool grew = false;
    for (const AudioInput& in : audio_.inputs()) {
        if (known.count(in.uid))
            continue;
        // A device whose restore is still out keeps the values it had before the earlier engagement muted it.
        auto pending =
            std::find_if(restores_.begin(), restores_.end(), [&](const Restore& r) { return r.values.uid == in.uid; });
        std::optional<Saved> s;
        if (pending != restores_.end()) {
            s = pending->values;
            restores_.erase(pending);
        } else {
            s = capture(in);
        }
        if (!s)
            continue;
        known.insert(s->uid);
        saved_.push_back(std::move(*s));
        grew = true;
    }
    if (grew)
        contentChanged();
    if (fileDirty_)
        writeFile();
    for (const Saved& s : saved_)
        silence(s);
    mutedCount_ = countMuted();
}

void MicMuter::silence(const Saved& s) {
    if (s.mute)
        audio_.setMute(s.uid, true);
    for (const Volume& v : s.volumes)
        audio_.setVolume(s.uid, v.element, 0.0f);
}

int MicMuter::countMuted() const {
    const auto inputs = audio_.inputs();
    int count = 0;
    for (const Saved& s : saved_) {
        const AudioInput* in = find(inputs, s.uid);
        if (!in || (s.mute && !in->muted))
            continue;
        const bool silent = std::all_of(s.volumes.begin(), s.volumes.end(), [&](const Volume& v) {
            return v.element >= in->volumes.size() || in->volumes[v.element] == 0.0f;
        });
        if (silent)
            ++count;
    }
    return count;
}

void MicMuter::restore() {
    for (Saved& s : saved_) {
        std::erase_if(restores_, [&](const Restore& r) { return r.values.uid == s.uid; });
        addRestore(std::move(s), false);
    }
    saved_.clear();
    mutedCount_ = 0;
    contentChanged();
    applyRestores();
    if (fileDirty_)
        writeFile();
}

void MicMuter::onAudioChange() {
    applyRestores();
}

void MicMuter::addRestore(Saved values, bool fromFile) {
    Restore r;
    r.id = ++lastRestoreID_;
    r.values = std::move(values);
    r.fromFile = fromFile;
    restores_.push_back(std::move(r));
}

void MicMuter::applyRestores() {
    if (!audio_.ready())
        return;
    const auto inputs = audio_.inputs();
    std::vector<std::uint64_t> due;
    for (const Restore& r : restores_)
        if (!r.sent)
            due.push_back(r.id);
    for (std::uint64_t id : due) {
        auto it = std::find_if(restores_.begin(), restores_.end(), [&](const Restore& r) { return r.id == id; });
        if (it == restores_.end())
            continue;
        const AudioInput* device = find(inputs, it->values.uid);
        if (!device)
            finished(id, false); // the device is not there: nothing to restore it to
        else
            send(id, *device);
    }
}

void MicMuter::send(std::uint64_t id, const AudioInput& device) {
    auto it = std::find_if(restores_.begin(), restores_.end(), [&](const Restore& r) { return r.id == id; });
    Restore& r = *it;
    r.sent = true;
    r.failed = false;
    const Saved values = r.values;
    std::vector<Volume> volumes;
    for (const Volume& v : values.volumes)
        if (v.element < device.volumes.size())
            volumes.push_back(v);
    r.outstanding = static_cast<int>(volumes.size()) + (values.mute ? 1 : 0);
    if (r.outstanding == 0) {
        finished(id, true);
        return;
    }
    auto answer = [this, id, alive = std::weak_ptr<bool>(alive_)](bool ok) {
        if (alive.lock())
            answered(id, ok);
    };
    for (const Volume& v : volumes)
        audio_.setVolume(values.uid, v.element, v.value, answer);
    if (values.mute)
        audio_.setMute(values.uid, *values.mute != 0, answer);
}

void MicMuter::answered(std::uint64_t id, bool ok) {
    auto it = std::find_if(restores_.begin(), restores_.end(), [&](const Restore& r) { return r.id == id; });
    if (it == restores_.end() || it->outstanding == 0)
        return;
    it->failed = it->failed || !ok;
    if (--it->outstanding > 0)
        return;
    if (it->failed)
        it->sent = false; // tried again when the server is back or at the next re-mute
    else
        finished(id, true);
}

void MicMuter::finished(std::uint64_t id, bool restored) {
    auto it = std::find_if(restores_.begin(), restores_.end(), [&](const Restore& r) { return r.id == id; });
    if (it == restores_.end())
        return;
    if (it->fromFile && restored)
        ++recovered_;
    restores_.erase(it);
    contentChanged();
    writeFile();
    maybeFinishRecovery();
}

void MicMuter::maybeFinishRecovery() {
    if (!recoveryDone_)
        return;
    if (std::any_of(restores_.begin(), restores_.end(), [](const Restore& r) { return r.fromFile; }))
        return;
    auto done = std::move(recoveryDone_);
    recoveryDone_ = {};
    done(recovered_);
}

void MicMuter::recoverAfterCrash(std::function<void(int)> done) {
    if (!recoveryURL_) {
        done(0);
        return;
    }
    const FileRead read = readWholeFile(*recoveryURL_);
    if (read.status != FileRead::Status::Ok) {
        done(0);
        return;
    }
    std::optional<std::vector<Saved>> records;
    if (read.data.size() <= kMaxFileBytes)
        records = decode(read.data);
    if (!records) {
        std::error_code ignored;
        std::filesystem::remove(*recoveryURL_, ignored);
        done(0);
        return;
    }
    std::set<std::string> seen;
    for (const Saved& s : saved_)
        seen.insert(s.uid);
    for (const Restore& r : restores_)
        seen.insert(r.values.uid);
    for (Saved& s : *records) {
        if (!seen.insert(s.uid).second || !inRange(s))
            continue; // the first record of a device wins; a record with impossible values is dropped
        addRestore(std::move(s), true);
    }
    recoveryDone_ = std::move(done);
    recovered_ = 0;
    contentChanged();
    writeFile();
    applyRestores();
    maybeFinishRecovery();
}

bool MicMuter::inRange(const Saved& s) const {
    if (s.uid.empty() || (s.mute && *s.mute > 1))
        return false;
    const float max = audio_.maxVolume();
    return std::all_of(s.volumes.begin(), s.volumes.end(), [&](const Volume& v) {
        return v.element <= kLastElement && std::isfinite(v.value) && v.value >= 0 && v.value <= max;
    });
}

std::optional<std::vector<MicMuter::Saved>> MicMuter::decode(const std::string& text) {
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    std::vector<Saved> out;
    for (const Json& item : json) {
        if (!item.is_object())
            return std::nullopt;
        auto uid = item.find("uid");
        auto volumes = item.find("volumes");
        if (uid == item.end() || !uid->is_string() || volumes == item.end() || !volumes->is_array())
            return std::nullopt;
        Saved s;
        s.uid = uid->get<std::string>();
        if (auto mute = item.find("mute"); mute != item.end() && !mute->is_null()) {
            s.mute = asUInt32(*mute);
            if (!s.mute)
                return std::nullopt;
        }
        for (const Json& v : *volumes) {
            if (!v.is_object())
                return std::nullopt;
            auto element = v.find("element");
            auto value = v.find("value");
            if (element == v.end() || value == v.end() || !value->is_number())
                return std::nullopt;
            const auto e = asUInt32(*element);
            if (!e)
                return std::nullopt;
            s.volumes.push_back({*e, static_cast<float>(value->get<double>())});
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::string MicMuter::encode(const std::vector<Saved>& records) {
    Json out = Json::array();
    for (const Saved& s : records) {
        Json item = {{"uid", s.uid}};
        if (s.mute)
            item["mute"] = *s.mute;
        Json volumes = Json::array();
        for (const Volume& v : s.volumes)
            volumes.push_back({{"element", v.element}, {"value", static_cast<double>(v.value)}});
        item["volumes"] = std::move(volumes);
        out.push_back(std::move(item));
    }
    return out.dump();
}

std::vector<MicMuter::Saved> MicMuter::fileContent() const {
    std::vector<Saved> content = saved_;
    for (const Restore& r : restores_)
        if (std::none_of(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.uid == r.values.uid; }))
            content.push_back(r.values);
    return content;
}

void MicMuter::contentChanged() {
    fileDirty_ = true;
}

void MicMuter::writeFile() {
    if (!recoveryURL_) {
        fileDirty_ = false;
        return;
    }
    const auto content = fileContent();
    if (content.empty()) {
        std::error_code ignored;
        std::filesystem::remove(*recoveryURL_, ignored);
        fileDirty_ = false;
        return;
    }
    // A failed write stays due and is tried again at the next re-mute.
    fileDirty_ = writeFileAtomically(*recoveryURL_, encode(content)).has_value();
}

} // namespace pelmix
