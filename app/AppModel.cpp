/*
 * Builds the parts of the program, hands them shared pointers to one another and to `config_`, and
 * passes their signals on as its own. The constructor loads the config and then the active
 * profile's samples, while `start` sets the tap detection, input and status going, once. A
 * detected tap goes from `taps_` to `road_`. Config changes made here after loading go through
 * `setConfig`, which announces and saves them, then passes them to the detector, the guard and,
 * where needed, the training. A failed save is tried again through `configRetry_` and a last time
 * in `flushSave`.
 */
#include "app/AppModel.h"
#include "engine/Log.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pelmix {

// The parts receive the address of `config_` before it is loaded. The body and `setConfig`
// therefore assign into that same object, so the pointers stay valid and lead to the current
// values.
AppModel::AppModel(Services services)
    : services_(std::move(services)), scheduler_(*services_.scheduler), background_(*services_.background),
      clock_(*services_.clock), configRetry_(scheduler_, [this] { saveConfig(); }),
      input_(std::make_unique<InputMonitor>(*services_.inputSource, clock_)), imu_(std::move(services_.imu)),
      samples_(scheduler_, background_, services_.store, config_),
      training_(scheduler_, background_, samples_, config_),
      calibration_({.scheduler = &scheduler_,
                    .wallClock = services_.wallClock,
                    .samples = &samples_,
                    .training = &training_,
                    .window = services_.presentsUI ? services_.calibrationWindow : nullptr,
                    .gridChanged =
                        [this](const Grid& grid) {
                            // Actions are keyed by zone label, so those of the old grid need not
                            // fit the new one and are replaced by defaults. The edit is made on a
                            // copy because `setConfig` finds changes by comparing with `config_`.
                            AppConfig next = config_;
                            next.actions = ZoneAction::defaults(grid);
                            setConfig(next);
                        }}),
      road_({.scheduler = &scheduler_,
             .clock = &clock_,
             .wallClock = services_.wallClock,
             .config = &config_,
             .samples = &samples_,
             .training = &training_,
             .calibration = &calibration_,
             .input = input_.get(),
             .guard = services_.privacyGuard,
             .actions = services_.actions,
             .feedback = services_.presentsUI ? services_.tapFeedback : nullptr,
             .sounds = services_.presentsUI ? services_.sounds : nullptr}),
      profiles_({.config = &config_,
                 .setConfig = [this](const AppConfig& next) { setConfig(next); },
                 .samples = &samples_,
                 .training = &training_,
                 .calibration = &calibration_,
                 .road = &road_}),
      offers_({.updater = services_.updater,
               .updateWindow = services_.updateWindow,
               .settingsWindow = services_.settingsWindow,
               .defaults = services_.defaults,
               .presentsUI = services_.presentsUI,
               .automaticChecksAllowed = services_.presentsUI && !services_.dataDirFromEnvironment,
               .busy = [this] { return privacyGuard().isActive() || calibration_.isRunning(); }}),
      loginItem_(services_.loginItem), taps_(scheduler_, detector_, *imu_),
      status_({.scheduler = &scheduler_,
               .detector = &detector_,
               .imu = imu_.get(),
               .permissions = services_.permissions,
               .guard = services_.privacyGuard,
               .statusFile = services_.store.statusURL(),
               .wallClock = services_.wallClock,
               .pid = services_.pid,
               .config = &config_,
               .samples = &samples_,
               .training = &training_,
               .calibration = &calibration_,
               .road = &road_}) {
    connect(&status_, &StatusPublisher::statusChanged, this, &AppModel::statusChanged);
    connect(&offers_, &UpdateOffers::settingsFocusZoneChanged, this, &AppModel::settingsFocusZoneChanged);
    connect(&offers_, &UpdateOffers::settingsFocusChoiceChanged, this, &AppModel::settingsFocusChoiceChanged);
    connect(&samples_, &Samples::datasetChanged, this, &AppModel::datasetChanged);
    connect(&training_, &Training::reportChanged, this, &AppModel::reportChanged);
    connect(&training_, &Training::activeKindChanged, this, &AppModel::activeKindChanged);
    connect(&training_, &Training::isTrainingChanged, this, &AppModel::isTrainingChanged);
    // `clearData` makes the same two calls itself for a training it drops.
    connect(&training_, &Training::finished, this, [this] {
        profiles_.noteSummary();
        calibration_.trainingFinished();
    });
    connect(&calibration_, &CalibrationFlow::stateChanged, this, &AppModel::calibrationChanged);
    connect(&road_, &TapRoad::recentChanged, this, &AppModel::recentChanged);
    connect(&road_, &TapRoad::tapFlashChanged, this, &AppModel::tapFlashChanged);
    connect(&road_, &TapRoad::rippleChanged, this, &AppModel::rippleChanged);
    connect(&road_, &TapRoad::replayIDChanged, this, &AppModel::replayIDChanged);
    connect(&loginItem_, &LoginItemSwitch::launchAtLoginChanged, this, &AppModel::launchAtLoginChanged);

    // Assigned directly rather than through `setConfig`, so loading neither announces a change nor
    // writes the file back. It has to come before the samples, which are loaded for the profile
    // named in it.
    config_ = services_.store.loadConfig();
    samples_.load(config_.activeProfileID);

    // An empty set of actions counts as never chosen: it is filled with defaults at each launch
    // that finds it empty.
    if (config_.actions.empty()) {
        AppConfig next = config_;
        next.actions = ZoneAction::defaults(grid());
        setConfig(next);
    }
    // Raises a low saved value to the floor: 0.3 becomes 0.5 and is saved, while 0.5 or 0.8 stays
    // as it is.
    if (config_.detector.refractory < 0.5) {
        AppConfig next = config_;
        next.detector.refractory = 0.5;
        setConfig(next);
    }
    // Needed even after the corrections above: when the loaded config required none, `setConfig`
    // has not run and the detector and guard still have their initial settings.
    detector_.setSettings(config_.detector);
    privacyGuard().setMuteMic(config_.guardMutesMic);
    privacyGuard().setStopCamera(config_.guardStopsCamera);
}

AppModel::~AppModel() {
    // The reader's thread calls into the detector; stop it before the detector goes.
    if (imu_)
        imu_->stop();
}

// Takes a complete config, not a difference: callers copy `config_`, edit the copy and pass it in.
// A request equal to the current config does nothing, so no signal is sent and no file written.
void AppModel::setConfig(const AppConfig& requested) {
    if (requested == config_)
        return;
    AppConfig next = requested;
    // Within one profile the live settings are the active profile's: copied in as part of the same assignment, so
    // the change is announced once and written once.
    if (next.activeProfileID == config_.activeProfileID)
        if (auto index = next.activeProfileIndex())
            next.profiles[*index].settings = next.profileSettings();
    // Compared again because the copy above can undo the request. If only the active profile's
    // stored settings were edited, the live ones overwrite them and nothing has changed.
    if (next == config_)
        return;
    // The new value is in place before the signal, so slots called directly already read it. The
    // old one is kept for the comparisons below.
    const AppConfig old = std::exchange(config_, std::move(next));
    Q_EMIT configChanged();

    saveConfig();
    detector_.setSettings(config_.detector);
    privacyGuard().setMuteMic(config_.guardMutesMic);
    privacyGuard().setStopCamera(config_.guardStopsCamera);

    // Only edits within one profile lead to new training here. Switching profiles replaces these
    // settings along with the profile, so a difference then is not an edit.
    if (config_.activeProfileID == old.activeProfileID) {
        if (config_.modelChoice != old.modelChoice || config_.rejectFactor != old.rejectFactor)
            training_.refit();
        // Independent of the test above: one assignment that changes both the model choice and a
        // tap strength calls both.
        if (config_.minTapStrength != old.minTapStrength || config_.autoTapStrength != old.autoTapStrength)
            training_.scheduleRetrain();
    }
    // Outside the profile test, so it is followed even when the same assignment switches profiles.
    if (config_.checkForUpdates != old.checkForUpdates)
        offers_.followAutomaticChecks(config_.checkForUpdates);
}

void AppModel::saveConfig() {
    // The flag records the outcome of the latest attempt, which `flushSave` relies on. The retry
    // calls this method again and so writes `config_` as it is by then, not as it was when the
    // save failed.
    configUnsaved_ = services_.store.save(config_) == SaveResult::failed;
    if (configUnsaved_)
        configRetry_.failed();
    else
        configRetry_.landed();
}

void AppModel::flushSave() {
    std::vector<std::string> unsaved = samples_.flush();
    // One last attempt, made only if the latest save failed.
    if (configUnsaved_)
        saveConfig();
    // Tested again because the attempt above clears the flag when it succeeds; only a config still
    // unsaved is named in the log.
    if (configUnsaved_)
        unsaved.push_back(services_.store.shownName(services_.store.configURL()));
    for (const auto& file : unsaved)
        Log::app().error("Couldn't save %{public}s before the exit: its changes since the last save are lost", file);
}

bool AppModel::actionPostsKeys(ActionKind kind) const {
    // Without an actions service the answer comes from the kind of action alone.
    return services_.actions ? services_.actions->postsKeys(kind) : needsAccessibility(kind);
}

std::optional<TapEvent> AppModel::replayEvent(const std::string& label, std::optional<std::string> gated) {
    return road_.replayEvent(label, std::move(gated));
}

void AppModel::startCalibration(std::optional<Grid> grid, std::int64_t perZone, std::int64_t block) {
    calibration_.start(std::move(grid), perZone, block);
}

std::optional<Profile> AppModel::addProfile(const std::string& name, const std::string& symbol, bool copyTaps) {
    return profiles_.add(name, symbol, copyTaps);
}

void AppModel::updateProfile(const std::string& id, const std::string& name, const std::string& symbol) {
    profiles_.update(id, name, symbol);
}

void AppModel::showSettings(std::optional<std::string> pane, std::optional<std::int64_t> zone,
                            std::optional<ActionKind> choose) {
    offers_.showSettings(std::move(pane), zone, choose);
}

void AppModel::deleteSamples(const std::string& label) {
    samples_.remove(label);
    // The current model may have been fitted with the taps just removed.
    retrain();
}

// Unlike `deleteSamples`, this starts no training afterwards; it discards what training there was.
void AppModel::clearData() {
    samples_.clear();
    training_.discard();
    profiles_.noteSummary();
    // The training a calibration may wait for was just dropped: nothing newer will finish it.
    calibration_.trainingFinished();
}

void AppModel::start() {
    // A second call returns here, so the detection, input and status are not started twice.
    if (started_)
        return;
    started_ = true;
    Log::app().notice("Pelmix starting, data in %{public}s", dataDirectory().string());
    privacyGuard().recoverMicAfterCrash();
    taps_.start([this](const TapEvent& event) { road_.handle(event); });
    input_->start();
    status_.start();

    std::set<std::string> labels;
    for (const auto& sample : samples_.dataset().samples)
        labels.insert(sample.label);
    // Telling zones apart takes at least two labels. Forty taps that all carry one label start no
    // training, while one tap under each of two labels does.
    if (labels.size() >= 2)
        training_.retrain();
    // `setConfig` reacts only to a change of this setting, so one already on at launch has to be
    // followed from here.
    if (config_.checkForUpdates)
        offers_.followAutomaticChecks(true);

    // The hooks need both the argument and a data directory set by the environment, so that test
    // commands such as calibrating or switching profiles do not work on the user's usual data.
    const auto& args = services_.arguments;
    if (std::find(args.begin(), args.end(), "--test-hooks") != args.end()) {
        if (services_.dataDirFromEnvironment)
            installTestHooks();
        else
            Log::app().error("--test-hooks ignored: it needs PELMIX_DATA_DIR (a test data directory)");
    }
}

void AppModel::setAction(const ZoneAction& action, std::int64_t zone) {
    // Zones count from 0: with six of them, 0 to 5 are accepted and anything else is ignored
    // without a message.
    if (zone < 0 || zone >= samples_.grid().count())
        return;
    AppConfig next = config_;
    next.actions[zoneLabel(zone)] = action;
    setConfig(next);
}

void AppModel::installTestHooks() {
    std::string why;
    // The result is kept in a member and also tells success from failure; `why` is read only when
    // it is empty.
    testHooks_ = listenForTestHooks(Log::subsystem(),
                                    lifetime_.guarded([this](const std::string& command, const std::string& label) {
                                        runTestCommand(command, label);
                                    }),
                                    &why, [](const std::string& problem) { Log::app().error("%{public}s", problem); });
    if (testHooks_)
        Log::app().notice("Test hooks enabled");
    else
        Log::app().error("Test hooks could not be installed: %{public}s", why);
}

// Commands take the ordinary routes through the model. `label` matters only to "tap" and
// "profile"; the other commands ignore it.
void AppModel::runTestCommand(const std::string& command, const std::string& label) {
    if (command == "tap") {
        // A label that yields no event is passed over silently.
        if (auto event = replayEvent(label))
            handle(*event);
    } else if (command == "guard") {
        privacyGuard().toggle();
    } else if (command == "settings") {
        services_.settingsWindow->show();
    } else if (command == "calibrate") {
        startCalibration(std::nullopt, 15, 5);
    } else if (command == "endCalibration") {
        endCalibration();
    } else if (command == "profile") {
        // The first profile with this name is used, and an unknown name does nothing. The loop
        // must end after the switch, which can replace `config_` and with it the list being
        // walked.
        for (const auto& profile : config_.profiles) {
            if (profile.name == label) {
                switchProfile(profile.id);
                break;
            }
        }
    } else {
        Log::app().error("Unknown test command %{public}s", command);
    }
}

} // namespace pelmix
