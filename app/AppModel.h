// The program's one application model, a facade: what the views observe (each getter with its ...Changed signal),
// the one configuration setter through which every change of the configuration goes, and the operations the
// windows and the test hooks call. Each group of behaviour lives in a collaborator it owns. Main thread only;
// background work (training, saving) hands its results back through the scheduler before it touches a field.
#pragma once

#include "app/AppServices.h"
#include "app/CalibrationFlow.h"
#include "app/LoginItemSwitch.h"
#include "app/Profiles.h"
#include "app/Samples.h"
#include "app/StatusPublisher.h"
#include "app/TapRoad.h"
#include "app/TapSource.h"
#include "app/Training.h"
#include "app/UpdateOffers.h"
#include "platform/bus/TestHookBus.h"
#include "platform/scheduler/Lifetime.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class AppModel : public QObject {
    Q_OBJECT

public:
    using Services = AppServices;
    using Ripple = TapRoad::Ripple;

    // Strength above which the calibration meter asks for gentler taps, °/s.
    static constexpr double gentlerAbove = 30.0;

    explicit AppModel(Services services);
    ~AppModel() override;

    const AppConfig& config() const { return config_; }
    // The configuration setter: an equal value does nothing at all; otherwise the live settings are copied into
    // the active profile, "config.json" is written and the settings are pushed where they act.
    void setConfig(const AppConfig& config);
    const Dataset& dataset() const { return samples_.dataset(); }
    void setDataset(Dataset dataset) { samples_.set(std::move(dataset)); }
    const std::optional<ModelReport>& report() const { return training_.report(); }
    std::optional<ModelKind> activeKind() const { return training_.activeKind(); }
    bool isTraining() const { return training_.isTraining(); }
    const std::vector<TapRecord>& recent() const { return road_.recent(); }
    const SensorStatus& status() const { return status_.status(); }
    StatusPublisher& statusPublisher() { return status_; }
    const std::optional<CalibrationState>& calibration() const { return calibration_.state(); }
    bool tapFlash() const { return road_.tapFlash(); }
    const std::optional<Ripple>& ripple() const { return road_.ripple(); }
    std::optional<std::int64_t> settingsFocusZone() const { return offers_.settingsFocusZone(); }
    void setSettingsFocusZone(std::optional<std::int64_t> zone) { offers_.setSettingsFocusZone(zone); }
    std::optional<ActionKind> settingsFocusChoice() const { return offers_.settingsFocusChoice(); }
    void setSettingsFocusChoice(std::optional<ActionKind> kind) { offers_.setSettingsFocusChoice(kind); }
    bool launchAtLogin() const { return loginItem_.launchAtLogin(); }
    std::int64_t replayID() const { return road_.replayID(); }

    GuardControl& privacyGuard() const { return *services_.privacyGuard; }
    bool presentsUI() const { return services_.presentsUI; }
    TapDetector& detector() { return detector_; }
    InputMonitor& input() { return *input_; }
    IMUReader& imu() { return *imu_; }
    const Store& store() const { return services_.store; }
    UpdaterControl& updater() const { return *services_.updater; }
    const std::filesystem::path& dataDirectory() const { return services_.store.directory(); }
    const Grid& grid() const { return samples_.grid(); }
    bool isTrained() const { return training_.isTrained(); }
    std::optional<TapRecord> lastRecord() const { return road_.lastRecord(); }
    std::optional<double> accuracy() const { return training_.accuracy(); }
    std::optional<std::string> performAction(const ZoneAction& action) { return road_.performAction(action); }
    // Whether an action of `kind` posts keys in this session, and so needs the trust to send them.
    bool actionPostsKeys(ActionKind kind) const;

    // Wires sensor, detector and tap road, starts sensing, input monitoring and the status timer, trains, starts
    // the automatic update checks and, on request, the test hooks. Called once.
    void start();
    void handle(const TapEvent& event) { road_.handle(event); }

    ZoneAction action(std::int64_t zone) const { return road_.action(zone); }
    // Assigns the zone's action through the configuration setter; a zone outside the grid is ignored.
    void setAction(const ZoneAction& action, std::int64_t zone);
    void testAction(std::int64_t zone) { road_.testAction(zone); }
    std::optional<TapEvent> replayEvent(const std::string& label, std::optional<std::string> gated = std::nullopt);

    Samples& samples() { return samples_; }
    double minTapStrength() const { return samples_.minTapStrength(); }
    std::int64_t count(const std::string& label) const { return samples_.dataset().count(label); }
    std::int64_t usableCount(const std::string& label) const { return samples_.usableCount(label); }
    std::int64_t softTapCount() const { return samples_.softTapCount(); }
    void deleteSamples(const std::string& label);
    void clearData();
    // At the exit: writes the pending saves at once, with every save that failed once more; logs what did not land.
    void flushSave();
    Training& training() { return training_; }
    void retrain(std::function<void()> completion = nullptr) { training_.retrain(std::move(completion)); }
    CalibrationFlow& calibrationFlow() { return calibration_; }
    void startCalibration(std::optional<Grid> grid = std::nullopt, std::int64_t perZone = 15, std::int64_t block = 5);
    void endCalibration() { calibration_.end(); }
    void undoLastCalibrationTap() { calibration_.undoLastTap(); }
    void startNoiseRecording(double seconds = 20) { calibration_.startNoiseRecording(seconds); }
    void finishCalibration() { calibration_.finish(); }

    bool canChangeProfile() const { return profiles_.canChange(); }
    void switchProfile(const std::string& id) { profiles_.switchTo(id); }
    std::optional<Profile> addProfile(const std::string& name, const std::string& symbol, bool copyTaps);
    void updateProfile(const std::string& id, const std::string& name, const std::string& symbol);
    void deleteProfile(const std::string& id) { profiles_.remove(id); }
    void calibrateProfile(const std::string& id) { profiles_.calibrate(id); }

    void showUpdate() { offers_.showUpdate(); }
    void checkForUpdates() { offers_.checkForUpdates(); }
    void showSettings(std::optional<std::string> pane = std::nullopt, std::optional<std::int64_t> zone = std::nullopt,
                      std::optional<ActionKind> choose = std::nullopt);
    void setLaunchAtLogin(bool on) { loginItem_.setLaunchAtLogin(on); }

Q_SIGNALS:
    void configChanged();
    void datasetChanged();
    void reportChanged();
    void activeKindChanged();
    void isTrainingChanged();
    void recentChanged();
    void statusChanged();
    void calibrationChanged();
    void tapFlashChanged();
    void rippleChanged();
    void settingsFocusZoneChanged();
    void settingsFocusChoiceChanged();
    void launchAtLoginChanged();
    void replayIDChanged();

private:
    // Writes "config.json"; one that did not land is tried again on the retry timer, with the next change and at
    // the exit.
    void saveConfig();
    void installTestHooks();
    void runTestCommand(const std::string& command, const std::string& label);

    Services services_;
    Scheduler& scheduler_;
    Background& background_;
    const Clock& clock_;

    AppConfig config_;
    bool configUnsaved_ = false; // the last save of config_ failed and is worth another try
    RetryTimer configRetry_;
    TapDetector detector_;
    std::unique_ptr<InputMonitor> input_;
    std::unique_ptr<IMUReader> imu_;
    Samples samples_;
    Training training_;
    CalibrationFlow calibration_;
    TapRoad road_;
    Profiles profiles_;
    UpdateOffers offers_;
    LoginItemSwitch loginItem_;
    TapSource taps_;
    StatusPublisher status_;
    bool started_ = false;
    std::unique_ptr<TestHookListener> testHooks_;
    Lifetime lifetime_;
};

} // namespace pelmix
