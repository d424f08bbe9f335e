#include "app/AppModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace pelmix {
namespace {

// A uniform draw from 0…bound−1 off the system's random source, without the bias of a plain modulo.
std::size_t drawBelow(std::random_device& source, std::size_t bound) {
    using Word = std::random_device::result_type;
    const Word range = std::numeric_limits<Word>::max();
    const Word limit = range - (range % bound + 1) % bound; // largest draw that keeps every residue equally likely
    for (;;) {
        const Word draw = source();
        if (draw <= limit)
            return draw % bound;
    }
}

// Fisher–Yates: every order equally likely, never reproducible.
void shuffle(std::vector<std::string>& items) {
    std::random_device source;
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[drawBelow(source, i)]);
}

// Passes of at most `block` taps per zone, each pass in a fresh random order, until every need is met.
std::vector<std::string> calibrationSequence(std::vector<std::pair<std::string, std::int64_t>> needs,
                                             std::int64_t block) {
    std::vector<std::string> sequence;
    for (;;) {
        std::vector<std::string> pass;
        for (const auto& [zone, need] : needs)
            if (need > 0)
                pass.push_back(zone);
        if (pass.empty())
            return sequence;
        shuffle(pass);
        for (const auto& zone : pass) {
            auto& need =
                std::find_if(needs.begin(), needs.end(), [&](const auto& n) { return n.first == zone; })->second;
            const std::int64_t n = std::min(need, block);
            sequence.insert(sequence.end(), static_cast<std::size_t>(n), zone);
            need -= n;
        }
    }
}

} // namespace

void AppModel::setCalibration(std::optional<CalibrationState> calibration) {
    assign(calibration_, std::move(calibration), &AppModel::calibrationChanged);
}

void AppModel::startCalibration(std::optional<Grid> grid, std::int64_t perZone, std::int64_t block) {
    // A block of 0 would never lower a need.
    block = std::max<std::int64_t>(block, 1);
    const Grid g = grid.value_or(samples_.grid());

    if (g != samples_.grid()) {
        samples_.changeGrid(g);
        // A training still running was made for the old layout: its result must not land on the new one.
        training_.discard();
        AppConfig config = config_;
        config.actions = ZoneAction::defaults(g);
        setConfig(config);
    }

    std::vector<std::pair<std::string, std::int64_t>> needs;
    for (std::int64_t i = 0; i < g.count(); ++i) {
        const std::string zone = zoneLabel(i);
        needs.emplace_back(zone, std::max<std::int64_t>(0, perZone - samples_.usableCount(zone)));
    }
    // Every zone already has enough: a calibration still asks for one more block of each.
    if (std::all_of(needs.begin(), needs.end(), [](const auto& n) { return n.second == 0; }))
        for (auto& n : needs)
            n.second = std::min(perZone, block);

    CalibrationState state;
    state.grid = g;
    state.perZone = perZone;
    state.sequence = calibrationSequence(std::move(needs), block);
    setCalibration(std::move(state));
    if (services_.presentsUI && services_.calibrationWindow)
        services_.calibrationWindow->show();
}

void AppModel::endCalibration() {
    const bool train =
        calibration_ && calibration_->phase.kind == CalibrationState::Phase::Kind::taps && calibration_->position > 0;
    setCalibration(std::nullopt);
    if (services_.presentsUI && services_.calibrationWindow)
        services_.calibrationWindow->hide();
    if (train)
        retrain();
}

void AppModel::undoLastCalibrationTap() {
    if (!calibration_ || calibration_->phase.kind != CalibrationState::Phase::Kind::taps ||
        calibration_->position <= 0 || calibration_->recordedIDs.empty())
        return;
    CalibrationState state = *calibration_;
    const std::int64_t id = state.recordedIDs.back();
    state.recordedIDs.pop_back();
    samples_.removeID(id);
    state.position -= 1;
    setCalibration(std::move(state));
}

void AppModel::startNoiseRecording(double seconds) {
    if (!calibration_)
        return;
    // A time that is not a positive number would end the recording before it began, or never.
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    const double until = services_.wallClock() + seconds;
    CalibrationState state = *calibration_;
    state.phase = CalibrationState::Phase::noise(until);
    setCalibration(std::move(state));
    std::weak_ptr<AppModel*> weak = self_;
    scheduler_.after(seconds, [weak, until] {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        AppModel& app = **self;
        // Only the recording that set this time ends here; a later one, or an ended calibration, is left alone.
        if (app.calibration_ && app.calibration_->phase == CalibrationState::Phase::noise(until))
            app.finishCalibration();
    });
}

void AppModel::finishCalibration() {
    if (!calibration_)
        return;
    CalibrationState state = *calibration_;
    state.phase = CalibrationState::Phase::training();
    setCalibration(std::move(state));
    // The calibration reaches done through calibrationTrainingFinished(), when whichever training is the latest
    // one finishes: this one, or a newer one that overtook it.
    retrain();
}

void AppModel::calibrationTrainingFinished() {
    if (!calibration_ || calibration_->phase.kind != CalibrationState::Phase::Kind::training)
        return;
    CalibrationState state = *calibration_;
    state.phase = CalibrationState::Phase::done();
    setCalibration(std::move(state));
}

} // namespace pelmix
