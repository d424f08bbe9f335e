// Owns the profile operations: switch, add, rename, delete and calibrate a profile, and the summary (grid, counted
// taps, accuracy) kept in the active profile's stored record.
#pragma once

#include "app/CalibrationFlow.h"
#include "app/Samples.h"
#include "app/TapRoad.h"
#include "app/Training.h"

#include <functional>
#include <optional>
#include <string>

namespace pelmix {

class Profiles {
public:
    struct Services {
        const AppConfig* config = nullptr;               // the model's live configuration
        std::function<void(const AppConfig&)> setConfig; // the model's one configuration setter
        Samples* samples = nullptr;
        Training* training = nullptr;
        CalibrationFlow* calibration = nullptr;
        TapRoad* road = nullptr;
    };

    explicit Profiles(Services services);

    // False while a calibration runs: no profile can then be switched to, added or deleted.
    bool canChange() const { return !services_.calibration->isRunning(); }
    void switchTo(const std::string& id);
    // The added profile as stored, active now; none when refused.
    std::optional<Profile> add(const std::string& name, const std::string& symbol, bool copyTaps);
    void update(const std::string& id, const std::string& name, const std::string& symbol);
    void remove(const std::string& id);
    void calibrate(const std::string& id);
    // Stores the active profile's grid, counted taps and accuracy when they differ from its record.
    void noteSummary();

private:
    Services services_;
    const AppConfig& config_;
    Samples& samples_;
    Training& training_;
};

} // namespace pelmix
