/*
 * Brings the model up once and then keeps its published status current. start() connects the
 * motion reader to the tap detector, starts the reader and the input monitor, and sets a 0.25 s
 * timer. Each tick runs refreshStatus(), which compares fresh readings with status_ to log changes
 * before replacing it, and every fourth tick has writeStatusFile() turn the model's state into a
 * JSON snapshot.
 */
#include "app/AppModel.h"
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

Json recordJson(const TapRecord& record) {
    // The peak keeps one decimal: 1.26 becomes 12.6, rounds to 13 and is written as 1.3.
    return Json{{"detail", record.detail},
                {"id", record.id},
                {"label", record.label.value_or("")},
                {"outcome", std::string(outcomeName(record.outcome))},
                {"peak", finiteOr(std::round(record.peakG * 10) / 10, -1)}};
}

} // namespace

void AppModel::start() {
    // A second call must not add another timer or start the reader again.
    if (started_)
        return;
    started_ = true;
    Log::app().notice("Pelmix starting, data in %{public}s", dataDirectory().string());
    privacyGuard().recoverMicAfterCrash();

    // The detector gets a bare pointer, so the reader must outlive every use of this callback.
    detector_.lidAngle = [imu = imu_.get()] { return imu->lidAngle(); };
    std::weak_ptr<AppModel*> weak = self_;
    // The tap is handled in a scheduler task, not inside the detector's callback. The task may run
    // after the model has gone, so it checks both that the shared holder exists and that the
    // pointer in it is set.
    detector_.onTap = [weak, &scheduler = scheduler_](const TapEvent& event) {
        scheduler.post([weak, event] {
            if (auto self = weak.lock(); self && *self)
                (*self)->handle(event);
        });
    };
    imu_->onSample = [this](IMUReader::Kind kind, double time, const Vec3& value) {
        detector_.process(kind, time, value);
    };
    // The callbacks are set first, so the first sample already finds them.
    imu_->start();
    input_->start();
    statusTimer_ = scheduler_.every(0.25, [this] { refreshStatus(); });

    std::set<std::string> labels;
    for (const auto& sample : dataset().samples)
        labels.insert(sample.label);
    // A classifier needs two classes: thirty samples that all share one label give a set of size 1
    // and no training.
    if (labels.size() >= 2)
        retrain();
    if (config_.checkForUpdates)
        offers_.followAutomaticChecks(true);

    const auto& args = services_.arguments;
    if (std::find(args.begin(), args.end(), "--test-hooks") != args.end()) {
        if (services_.dataDirFromEnvironment)
            installTestHooks();
        else
            Log::app().error("--test-hooks ignored: it needs PELMIX_DATA_DIR (a test data directory)");
    }
}

void AppModel::refreshStatus() {
    const DetectorStatus measured = detector_.currentStatus();
    SensorStatus next;
    next.rate = publishedRate(measured.gyroRate, imu_->lastSampleTime(), imu_->now());
    next.noise = measured.noise;
    next.threshold = measured.threshold;
    next.lid = imu_->lidAngle();
    next.error = imu_->error();
    next.accessibility = services_.permissions->accessibility();

    // Logs only the crossing, not every tick above the limit. The negated comparison also counts
    // an old rate of NaN as not streaming, which <= would not.
    if (next.rate > SensorStatus::kStreamingRate && !(status_.rate > SensorStatus::kStreamingRate))
        Log::sensor().notice("Motion sensor streaming at %ld Hz, lid %ld", static_cast<std::int64_t>(next.rate),
                             static_cast<std::int64_t>(next.lid.value_or(-1)));
    if (next.rate < SensorStatus::kStoppedRate && !(status_.rate < SensorStatus::kStoppedRate))
        Log::sensor().error("Motion sensor stopped streaming");
    // An error that persists is logged once; a different text is logged again.
    if (next.error && next.error != status_.error)
        Log::sensor().error("Sensor error: %{public}s", *next.error);
    if (next.accessibility != status_.accessibility)
        Log::app().notice("Accessibility %{public}s", next.accessibility ? "granted" : "not granted");
    // Must follow the comparisons above, which need the previous status_.
    assign(status_, next, &AppModel::statusChanged);

    ++heartbeat_;
    if (heartbeat_ % 4 == 0)
        writeStatusFile();
}

void AppModel::writeStatusFile() {
    Json recent = Json::array();
    // Three records give three entries, twenty-five give ten; "taps" below still reports the full
    // size.
    for (std::size_t i = 0; i < std::min<std::size_t>(10, road_.recent().size()); ++i)
        recent.push_back(recordJson(road_.recent()[i]));
    const auto profile = config_.activeProfile();
    Json status = {
        {"accessibility", status_.accessibility},
        {"accuracy", finiteOr(accuracy().value_or(-1), -1)},
        {"calibrating", calibration_.isRunning()},
        {"enabled", config_.enabled},
        {"grid", grid().title()},
        {"guardActive", privacyGuard().isActive()},
        {"lid", status_.lid.value_or(-1)},
        // Why the microphones' recovery file cannot be written; empty while it can.
        {"micRecoveryProblem", privacyGuard().recoveryProblem().value_or("")},
        {"model", activeKind() ? std::string(modelKindID(*activeKind())) : std::string()},
        {"noise", finiteOr(status_.noise, -1)},
        {"pid", services_.pid},
        {"profile", profile ? profile->name : std::string()},
        {"profiles", config_.profiles.size()},
        {"rate", finiteOr(std::round(status_.rate), -1)},
        {"recent", recent},
        {"samples", dataset().samples.size()},
        {"taps", road_.recent().size()},
        {"threshold", finiteOr(status_.threshold, -1)},
        {"time", services_.wallClock()},
        {"trained", isTrained()},
    };
    // Without a last record the "last" key is absent, unlike the keys above, which fall back to -1
    // or empty text.
    if (auto last = lastRecord()) {
        status["last"] = Json{{"confidence", finiteOr(last->confidence.value_or(-1), -1)},
                              {"detail", last->detail},
                              {"id", last->id},
                              {"label", last->label.value_or("")},
                              {"outcome", std::string(outcomeName(last->outcome))}};
    }
    // A once-a-second snapshot that nothing reads back: replaced atomically, never synced, failures dropped.
    try {
        // Indent -1 keeps the JSON on one line. The replace handler substitutes invalid UTF-8,
        // where the default would throw and lose the snapshot.
        writeFileAtomically(services_.store.statusURL(), status.dump(-1, ' ', false, Json::error_handler_t::replace),
                            false);
    } catch (...) {
    }
}

} // namespace pelmix
