/*
 * Decides what becomes of each tap and keeps the short history that shows it. A tap first passes
 * the input gate, then goes either to a running calibration, which stores it as a sample, or to
 * recognition, where the model's prediction is looked up in the configured actions and performed
 * if it is confident enough. The order of these checks decides which message the user gets, and
 * each check that ends a tap's way returns at once. Replayed taps are built here from stored
 * samples as ordinary events, and a zone's action can be tried without any tap.
 */
#include "app/TapRoad.h"
#include "app/Formatted.h"
#include "app/InputGate.h"
#include "engine/Log.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/TapStrength.h"

#include <random>

namespace pelmix {
namespace {

constexpr std::size_t kRecentLimit = 50;

} // namespace

// The references are bound through services_, which is declared first and so already filled. The
// configuration, samples and calibration must therefore be set, and must outlive this object.
TapRoad::TapRoad(Services services)
    : services_(std::move(services)), config_(*services_.config), samples_(*services_.samples),
      calibration_(*services_.calibration) {}

// Returns a copy, so the caller's record survives later changes to the list.
std::optional<TapRecord> TapRoad::lastRecord() const {
    if (recent_.empty())
        return std::nullopt;
    return recent_.front();
}

void TapRoad::clearRecent() {
    assign(recent_, {}, this, &TapRoad::recentChanged);
}

std::optional<std::string> TapRoad::performAction(const ZoneAction& action) {
    return services_.actions->perform(action, *services_.guard);
}

// A label can name a zone the current grid lacks: with four zones, indices 0 to 3 pass and 4 gives
// none.
std::optional<std::int64_t> TapRoad::zoneInGrid(const std::string& label) const {
    auto index = zoneIndex(label);
    if (!index || *index < 0 || *index >= samples_.grid().count())
        return std::nullopt;
    return index;
}

void TapRoad::bumpRipple(std::int64_t zone) {
    // The id grows with each ripple, so two taps in a row on the same zone still compare as
    // different ripples.
    ripple_ = Ripple{zone, ripple_ ? ripple_->id + 1 : 1};
    Q_EMIT rippleChanged();
}

void TapRoad::record(const TapEvent& e, TapRecord::Outcome outcome, std::optional<std::string> label,
                     std::optional<double> confidence, std::string detail, std::optional<std::string> gateDetail) {
    // A detail passed by the caller wins over the event's own. It goes to the log line only and is
    // not kept in the record.
    const auto gate = gateDetail ? gateDetail : e.gateDetail;
    Log::sensor().notice("Tap %ld: %{public}s °/s, %{public}s %{public}s %{public}s%{public}s", e.id,
                         formatted("%.1f", e.peakG), std::string(outcomeName(outcome)), label.value_or("-"), detail,
                         gate ? " [" + *gate + "]" : std::string());
    // Label and detail are moved from here on, so the log line above has to come first.
    TapRecord entry{.id = e.id,
                    .date = e.date,
                    .outcome = outcome,
                    .label = std::move(label),
                    .confidence = confidence,
                    .detail = std::move(detail),
                    .peakG = e.peakG,
                    .peakA = e.peakA,
                    .lid = e.lid,
                    .gyro = e.g};
    // Newest first, which lastRecord() and the status file rely on. The 51st entry pushes the
    // oldest one off the end.
    recent_.insert(recent_.begin(), std::move(entry));
    if (recent_.size() > kRecentLimit)
        recent_.resize(kRecentLimit);
    // A new record always changes the ids by position, so the list always announces.
    Q_EMIT recentChanged();
}

void TapRoad::handle(const TapEvent& e) {
    using Outcome = TapRecord::Outcome;
    using Phase = CalibrationState::Phase::Kind;

    // Flashes for every tap, even one that is then gated or ignored because recognition is off.
    // The guarded callback does nothing once this object is gone.
    assign(tapFlash_, true, this, &TapRoad::tapFlashChanged);
    services_.scheduler->after(
        0.5, lifetime_.guarded([this] { assign(tapFlash_, false, this, &TapRoad::tapFlashChanged); }));

    const auto& calibration = calibration_.state();
    // The noise phase skips the gate because it collects not-a-tap examples, and taps the gate
    // would turn away are wanted there.
    if (!(calibration && calibration->phase.kind == Phase::noise)) {
        if (auto verdict = inputGate(e, config_.detector, *services_.input, calibration_.takesTaps())) {
            record(e, Outcome::ignored, std::nullopt, std::nullopt, "Ignored: " + verdict->reason, verdict->detail);
            if (calibration_.takesTaps())
                calibration_.flash({CalibrationState::Flash::Kind::ignored, verdict->reason});
            return;
        }
    }
    // Comes before the enabled check, so calibration works while recognition is switched off.
    if (calibration) {
        handleCalibrationTap(e);
        return;
    }
    if (!config_.enabled)
        return;

    const double strength = e.peakG;
    // The same minimum that training applies to zone samples, so the model is not asked about taps
    // softer than those it learned from.
    if (strength < samples_.minTapStrength()) {
        record(e, Outcome::rejected, std::nullopt, std::nullopt,
               formatted("Too soft (%.1f °/s). Tap a little crisper", strength));
        return;
    }
    const auto& model = services_.training->model();
    if (!model) {
        record(e, Outcome::untrained, std::nullopt, std::nullopt, "Tap detected. Calibrate to map it to a zone");
        return;
    }

    const Prediction p = model->predict(Features::extract(e.g, e.a), config_.rejectFactor);
    // A label without a configured action gets a default one, so the tap can still be recognised
    // and recorded.
    auto entry = config_.actions.find(p.label);
    const ZoneAction action = entry != config_.actions.end() ? entry->second : ZoneAction();

    if (services_.guard->isActive()) {
        // While the guard is on only its own zone acts, at any confidence: the same action that switched it on,
        // through the same runner, now switches it off.
        if (!p.rejected && action.kind == ActionKind::privacyGuard) {
            performAction(action);
            record(e, Outcome::acted, p.label, p.confidence, "Privacy Guard off");
        } else {
            record(e, Outcome::guarded, p.label, p.confidence, "Ignored while Privacy Guard is on");
        }
        return;
    }

    // Switching the guard on takes a confidence of at least 0.85. With a configured minimum of 0.6
    // the guard needs 0.85 and other actions 0.6; with 0.9 both need 0.9.
    const double threshold =
        action.kind == ActionKind::privacyGuard ? std::max(0.85, config_.minConfidence) : config_.minConfidence;
    const auto zone = zoneInGrid(p.label);
    if (!p.rejected && p.confidence >= threshold) {
        // A failed action still counts as acted and still ripples; its failure text takes the
        // place of the title in the record.
        const std::optional<std::string> failure = performAction(action);
        record(e, Outcome::acted, p.label, p.confidence, failure.value_or(action.title()));
        if (zone)
            bumpRipple(*zone);
        Log::action().notice("Zone %{public}s (%ld%%) -> %{public}s%{public}s", p.label,
                             static_cast<std::int64_t>(p.confidence * 100), action.title(),
                             failure ? " failed: " + *failure : std::string());
        if (services_.feedback && config_.showTapFeedback && action.kind != ActionKind::privacyGuard)
            services_.feedback->show(zone ? std::optional<int>(static_cast<int>(*zone)) : std::nullopt, samples_.grid(),
                                     action);
        // The sound is held back for an empty action, a failed one, and one for which the system
        // gave its own feedback.
        if (services_.sounds && config_.playSounds && action.kind != ActionKind::none &&
            !services_.actions->hadSystemFeedback(action.kind) && !failure)
            services_.sounds->play("Pop");
        return;
    }
    // Without a reason from the model, the tap got here because its confidence was below the
    // threshold.
    record(e, Outcome::rejected, p.label, p.confidence, p.rejected.value_or("Not sure which zone"));
    if (services_.feedback && config_.showTapFeedback)
        services_.feedback->show(std::nullopt, samples_.grid(), std::nullopt);
}

// Needs a calibration in progress, since the state is dereferenced unchecked; handle() calls it
// only then. A tap that arrives in a phase with no target leaves no record.
void TapRoad::handleCalibrationTap(const TapEvent& e) {
    using Outcome = TapRecord::Outcome;
    using Phase = CalibrationState::Phase::Kind;
    // A tap the samples did not store: one with values that are not finite goes silently, one past the most taps
    // a profile keeps says so.
    const auto notStored = [&] {
        if (samples_.isFull())
            record(e, Outcome::ignored, std::nullopt, std::nullopt,
                   "Not recorded: this profile holds " + std::to_string(samples_.dataset().samples.size()) +
                       " taps, the most it keeps");
    };
    if (calibration_.state()->phase.kind == Phase::noise) {
        if (samples_.add(e, std::string(noiseLabel)))
            record(e, Outcome::recorded, std::string(noiseLabel), std::nullopt, "Recorded as a not-a-tap example");
        else
            notStored();
        return;
    }
    const auto target = calibration_.state()->target();
    if (!target)
        return;

    const double strength = e.peakG;
    // Works on a copy that is published in one piece by set(). If the sample cannot be stored, the
    // copy is dropped and the calibration stays as it was.
    CalibrationState next = *calibration_.state();
    next.lastStrength = strength;
    // Changes with each stored tap, so two taps of equal strength still give different states.
    ++next.strengthID;
    double need = config_.minTapStrength;
    // The learned limit replaces the configured one. This tap is not among the samples yet, so its
    // strength is appended by hand; adding the sample first would count it twice.
    if (config_.autoTapStrength) {
        auto peaks = samples_.zoneStrengths();
        peaks.push_back(strength);
        need = TapStrength::learned(peaks);
    }
    // Stored before its strength is judged, so a tap found too soft stays among the samples, but
    // it is not listed in recordedIDs and does not advance the position.
    const auto id = samples_.add(e, *target);
    if (!id)
        return notStored();
    if (strength >= need) {
        next.recordedIDs.push_back(*id);
        ++next.position;
        // With a sequence of six, the tap that moves the position from 5 to 6 ends the zone taps
        // and brings up the noise prompt.
        if (next.position >= static_cast<std::int64_t>(next.sequence.size()))
            next.phase = CalibrationState::Phase::noisePrompt();
        calibration_.set(next);
        calibration_.flash({CalibrationState::Flash::Kind::recorded, *target});
        const auto zone = zoneIndex(*target);
        if (zone)
            bumpRipple(*zone);
        if (config_.playSounds && services_.sounds)
            services_.sounds->play("Tink");
        record(e, Outcome::recorded, *target, std::nullopt,
               "Recorded for Zone " + std::to_string(zone.value_or(0) + 1));
        return;
    }
    // Publishes the new strength with the position unchanged, so the same target is asked for
    // again.
    calibration_.set(next);
    record(e, Outcome::ignored, std::nullopt, std::nullopt,
           formatted("Too soft (%.1f °/s, this Mac needs %.1f)", strength, need));
    calibration_.flash({CalibrationState::Flash::Kind::ignored, "too soft"});
}

ZoneAction TapRoad::action(std::int64_t zone) const {
    auto entry = config_.actions.find(zoneLabel(zone));
    return entry != config_.actions.end() ? entry->second : ZoneAction();
}

void TapRoad::testAction(std::int64_t zone) {
    if (zone < 0 || zone >= samples_.grid().count())
        return;
    // A trial skips the enabled, strength and confidence checks and ignores a failure text. As
    // with a real tap, the guard's action shows no tap feedback.
    const ZoneAction a = action(zone);
    bumpRipple(zone);
    performAction(a);
    if (services_.feedback && config_.showTapFeedback && a.kind != ActionKind::privacyGuard)
        services_.feedback->show(static_cast<int>(zone), samples_.grid(), a);
}

std::optional<TapEvent> TapRoad::replayEvent(const std::string& label, std::optional<std::string> gated) {
    std::vector<const TapSample*> matching;
    for (const auto& sample : samples_.dataset().samples)
        if (sample.label == label)
            matching.push_back(&sample);
    // Returning here keeps size() - 1 below from wrapping around, and leaves the replay id unused
    // when nothing matches.
    if (matching.empty())
        return std::nullopt;
    static std::mt19937_64 random{std::random_device{}()};
    const TapSample& sample = *matching[std::uniform_int_distribution<std::size_t>(0, matching.size() - 1)(random)];
    ++replayID_;
    Q_EMIT replayIDChanged();

    auto jittered = [](const StoredRows& rows, double spread) {
        Window window = normalizedWindow(rows);
        // The distribution excludes its upper bound; moving that bound to the next larger double
        // lets the full spread occur, so the offsets are symmetric. Each value gets its own
        // offset, on a copy, so the stored sample is unchanged.
        std::uniform_real_distribution<double> offset(-spread, std::nextafter(spread, 1.0));
        for (auto& row : window)
            for (double& v : row)
                v += offset(random);
        return window;
    };
    TapEvent e;
    e.id = replayID_;
    e.time = services_.clock->now();
    e.date = services_.wallClock();
    e.g = jittered(sample.g, 0.02);
    e.a = jittered(sample.a, 0.0002);
    // The peaks are the stored ones, not measured again from the jittered rows, so a replay meets
    // the strength check with its original strength.
    e.peakG = sample.peakG;
    e.peakA = sample.peakA;
    if (sample.lid)
        e.lid = static_cast<int>(*sample.lid);
    e.threshold = 1.0;
    e.noise = 0.1;
    e.gated = std::move(gated);
    return e;
}

} // namespace pelmix
