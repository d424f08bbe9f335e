// Owns the road of one detected or replayed tap (gate, calibration, recognition, action, record) and what a tap
// changes on the way: the recent-taps list, the tap flash, the zone ripple and the replay ids.
#pragma once

#include "actions/ActionPerformer.h"
#include "actions/GuardControl.h"
#include "app/CalibrationFlow.h"
#include "app/Observed.h"
#include "app/Presenters.h"
#include "app/Samples.h"
#include "app/TapRecord.h"
#include "app/Training.h"
#include "engine/input/InputMonitor.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/sound/SoundPlayer.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class TapRoad : public QObject {
    Q_OBJECT

public:
    struct Ripple {
        std::int64_t zone = 0;
        std::int64_t id = 0;
        bool operator==(const Ripple&) const = default;
    };

    struct Services {
        Scheduler* scheduler = nullptr;
        const Clock* clock = nullptr;      // monotonic seconds
        std::function<double()> wallClock; // seconds since 1970
        const AppConfig* config = nullptr; // the model's live configuration
        Samples* samples = nullptr;
        const Training* training = nullptr;
        CalibrationFlow* calibration = nullptr;
        const InputMonitor* input = nullptr;
        GuardControl* guard = nullptr;
        ActionPerformer* actions = nullptr;
        // The tap feedback and the sounds; none without an interface.
        TapFeedbackControl* feedback = nullptr;
        SoundPlayer* sounds = nullptr;
    };

    explicit TapRoad(Services services);

    const std::vector<TapRecord>& recent() const { return recent_; }
    std::optional<TapRecord> lastRecord() const;
    void clearRecent();
    bool tapFlash() const { return tapFlash_; }
    const std::optional<Ripple>& ripple() const { return ripple_; }
    std::int64_t replayID() const { return replayID_; }

    void handle(const TapEvent& event);
    // The action hook: none on success, else the failure text.
    std::optional<std::string> performAction(const ZoneAction& action);
    // The zone's action; kind none for a zone without one or outside the grid.
    ZoneAction action(std::int64_t zone) const;
    // Performs the zone's action now, as a trial: ripple, action, feedback; no record.
    void testAction(std::int64_t zone);
    // A replayed stored tap of `label`, jittered, with the next replay id; none when no sample has the label.
    std::optional<TapEvent> replayEvent(const std::string& label, std::optional<std::string> gated);

Q_SIGNALS:
    void recentChanged();
    void tapFlashChanged();
    void rippleChanged();
    void replayIDChanged();

private:
    void record(const TapEvent& event, TapRecord::Outcome outcome, std::optional<std::string> label,
                std::optional<double> confidence, std::string detail,
                std::optional<std::string> gateDetail = std::nullopt);
    void handleCalibrationTap(const TapEvent& event);
    void bumpRipple(std::int64_t zone);
    // The zone index of a label when it names a zone of the current grid.
    std::optional<std::int64_t> zoneInGrid(const std::string& label) const;

    Services services_;
    const AppConfig& config_;
    Samples& samples_;
    CalibrationFlow& calibration_;
    std::vector<TapRecord> recent_;
    bool tapFlash_ = false;
    std::optional<Ripple> ripple_;
    std::int64_t replayID_ = 1000000;
    Lifetime lifetime_;
};

} // namespace pelmix
