#include "app/CalibrationFlow.h"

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

CalibrationFlow::CalibrationFlow(Services services) : services_(std::move(services)) {}

bool CalibrationFlow::takesTaps() const {
    return state_ && state_->phase.kind == CalibrationState::Phase::Kind::taps;
}

void CalibrationFlow::set(std::optional<CalibrationState> state) {
    assign(state_, std::move(state), this, &CalibrationFlow::stateChanged);
}

void CalibrationFlow::flash(CalibrationState::Flash verdict) {
    if (!state_)
        return;
    CalibrationState next = *state_;
    next.flash = std::move(verdict);
    ++next.flashID;
    set(next);
}

void CalibrationFlow::start(std::optional<Grid> grid, std::int64_t perZone, std::int64_t block) {
    // A block of 0 would never lower a need.
    block = std::max<std::int64_t>(block, 1);
    Samples& samples = *services_.samples;
    const Grid g = grid.value_or(samples.grid());

    if (g != samples.grid()) {
        samples.changeGrid(g);
        // A training still running was made for the old layout: its result must not land on the new one.
        services_.training->discard();
        if (services_.gridChanged)
            services_.gridChanged(g);
    }

    std::vector<std::pair<std::string, std::int64_t>> needs;
    for (std::int64_t i = 0; i < g.count(); ++i) {
        const std::string zone = zoneLabel(i);
        needs.emplace_back(zone, std::max<std::int64_t>(0, perZone - samples.usableCount(zone)));
    }
    // Every zone already has enough: a calibration still asks for one more block of each.
    if (std::all_of(needs.begin(), needs.end(), [](const auto& n) { return n.second == 0; }))
        for (auto& n : needs)
            n.second = std::min(perZone, block);

    CalibrationState state;
    state.grid = g;
    state.perZone = perZone;
    state.sequence = calibrationSequence(std::move(needs), block);
    set(std::move(state));
    if (services_.window)
        services_.window->show();
}

void CalibrationFlow::end() {
    const bool train = takesTaps() && state_->position > 0;
    set(std::nullopt);
    if (services_.window)
        services_.window->hide();
    if (train)
        services_.training->retrain();
}

void CalibrationFlow::undoLastTap() {
    if (!takesTaps() || state_->position <= 0 || state_->recordedIDs.empty())
        return;
    CalibrationState state = *state_;
    const std::int64_t id = state.recordedIDs.back();
    state.recordedIDs.pop_back();
    services_.samples->removeID(id);
    state.position -= 1;
    set(std::move(state));
}

void CalibrationFlow::startNoiseRecording(double seconds) {
    if (!state_)
        return;
    // A time that is not a positive number would end the recording before it began, or never.
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    const double until = services_.wallClock() + seconds;
    CalibrationState state = *state_;
    state.phase = CalibrationState::Phase::noise(until);
    set(std::move(state));
    services_.scheduler->after(seconds, lifetime_.guarded([this, until] {
        // Only the recording that set this time ends here; a later one, or an ended calibration, is left alone.
        if (state_ && state_->phase == CalibrationState::Phase::noise(until))
            finish();
    }));
}

void CalibrationFlow::finish() {
    if (!state_)
        return;
    CalibrationState state = *state_;
    state.phase = CalibrationState::Phase::training();
    set(std::move(state));
    // The calibration reaches done through trainingFinished(), when whichever training is the latest one
    // finishes: this one, or a newer one that overtook it.
    services_.training->retrain();
}

void CalibrationFlow::trainingFinished() {
    if (!state_ || state_->phase.kind != CalibrationState::Phase::Kind::training)
        return;
    CalibrationState state = *state_;
    state.phase = CalibrationState::Phase::done();
    set(std::move(state));
}

} // namespace pelmix
