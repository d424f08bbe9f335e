/*
 * Polls the detector, the motion sensor reader and the permissions four times a second and turns
 * the readings into one published sensor status. Each refresh compares the new values with those
 * published last, logs the transitions, then publishes. Every fourth refresh also writes a JSON
 * snapshot combining that status with the configuration, training and recent taps. The snapshot
 * takes its sensor values from the published status, so publishing has to come before writing.
 */
#include "app/StatusPublisher.h"
#include "engine/Log.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cmath>

namespace pelmix {
namespace {

// A value no JSON file may hold (not finite) is written as -1, like an absent one.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Rounds the peak to one decimal through tenths: 12.34 becomes 123.4, then 123, then 12.3. An
// absent label becomes an empty string, so the key is present in each entry.
Json recordJson(const TapRecord& record) {
    return Json{{"detail", record.detail},
                {"id", record.id},
                {"label", record.label.value_or("")},
                {"outcome", std::string(outcomeName(record.outcome))},
                {"peak", finiteOr(std::round(record.peakG * 10) / 10, -1)}};
}

} // namespace

StatusPublisher::StatusPublisher(Services services) : services_(std::move(services)) {}

// The timer's callback captures this object bare, so it must be cancelled before the object goes.
StatusPublisher::~StatusPublisher() {
    services_.scheduler->cancel(timer_);
}

void StatusPublisher::start() {
    timer_ = services_.scheduler->every(0.25, [this] { refresh(); });
}

void StatusPublisher::publish(SensorStatus status) {
    assign(status_, std::move(status), this, &StatusPublisher::statusChanged);
}

void StatusPublisher::refresh() {
    const DetectorStatus measured = services_.detector->currentStatus();
    const IMUReader& imu = *services_.imu;
    SensorStatus next;
    next.rate = publishedRate(measured.gyroRate, imu.lastSampleTime(), imu.now());
    next.noise = measured.noise;
    next.threshold = measured.threshold;
    next.lid = imu.lidAngle();
    next.error = imu.error();
    next.accessibility = services_.permissions->accessibility();

    // Logs only on the refresh that crosses the limit: the old rate must not have been above it.
    // The negated comparison also counts an old rate that is not a number as not streaming.
    if (next.rate > SensorStatus::kStreamingRate && !(status_.rate > SensorStatus::kStreamingRate))
        Log::sensor().notice("Motion sensor streaming at %ld Hz, lid %ld", static_cast<std::int64_t>(next.rate),
                             static_cast<std::int64_t>(next.lid.value_or(-1)));
    if (next.rate < SensorStatus::kStoppedRate && !(status_.rate < SensorStatus::kStoppedRate))
        Log::sensor().error("Motion sensor stopped streaming");
    // An error that clears is not logged but is published, so the same text returning later counts
    // as new and is logged again.
    if (next.error && next.error != status_.error)
        Log::sensor().error("Sensor error: %{public}s", *next.error);
    if (next.accessibility != status_.accessibility)
        Log::app().notice("Accessibility %{public}s",
                          next.accessibility ? services_.permissions->accessibilityState() : "not granted");
    // Comes after the comparisons above, which need the previous values still in status_.
    publish(next);

    ++heartbeat_;
    // Four refreshes of 0.25 s make one write a second; the first comes on the fourth refresh.
    if (heartbeat_ % 4 == 0)
        writeStatusFile();
}

void StatusPublisher::writeStatusFile() const {
    const AppConfig& config = *services_.config;
    const Training& training = *services_.training;
    const auto& records = services_.road->recent();
    const GuardControl& guard = *services_.guard;
    Json recent = Json::array();
    // The list is newest first, so these are the ten latest taps, or fewer when it is shorter.
    for (std::size_t i = 0; i < std::min<std::size_t>(10, records.size()); ++i)
        recent.push_back(recordJson(records[i]));
    const auto profile = config.activeProfile();
    Json status = {
        {"accessibility", status_.accessibility},
        {"accuracy", finiteOr(training.accuracy().value_or(-1), -1)},
        {"calibrating", services_.calibration->isRunning()},
        {"enabled", config.enabled},
        {"grid", services_.samples->grid().title()},
        {"guardActive", guard.isActive()},
        {"lid", status_.lid.value_or(-1)},
        // Why the microphones' recovery file cannot be written; empty while it can.
        {"micRecoveryProblem", guard.recoveryProblem().value_or("")},
        {"model", training.activeKind() ? std::string(modelKindID(*training.activeKind())) : std::string()},
        {"noise", finiteOr(status_.noise, -1)},
        {"pid", services_.pid},
        {"profile", profile ? profile->name : std::string()},
        {"profiles", config.profiles.size()},
        {"rate", finiteOr(std::round(status_.rate), -1)},
        {"recent", recent},
        {"samples", services_.samples->dataset().samples.size()},
        {"taps", records.size()},
        {"threshold", finiteOr(status_.threshold, -1)},
        {"time", services_.wallClock()},
        {"trained", training.isTrained()},
    };
    // With no recent tap the "last" key is left out altogether.
    if (auto last = services_.road->lastRecord()) {
        status["last"] = Json{{"confidence", finiteOr(last->confidence.value_or(-1), -1)},
                              {"detail", last->detail},
                              {"id", last->id},
                              {"label", last->label.value_or("")},
                              {"outcome", std::string(outcomeName(last->outcome))}};
    }
    // A once-a-second snapshot that nothing reads back: replaced atomically, never synced, failures dropped.
    try {
        // The replace handler substitutes bytes that are not valid UTF-8 instead of throwing, so
        // one bad name or label does not cost the whole snapshot.
        writeFileAtomically(services_.statusFile, status.dump(-1, ' ', false, Json::error_handler_t::replace), false);
    } catch (...) {
    }
}

} // namespace pelmix
