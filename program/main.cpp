// Wires the program together: the data directory and its lock, the platform services, the model and the delegate.
#include <QApplication>

#include "actions/DesktopActions.h"
#include "actions/Permissions.h"
#include "actions/PrivacyGuard.h"
#include "app/AppModel.h"
#include "app/PelmixApp.h"
#include "engine/Log.h"
#include "engine/sensor/Clock.h"
#include "pelmix/Deployment.h"
#include "platform/audio/AudioInputs.h"
#include "platform/desktop/FileManager.h"
#include "platform/desktop/LoginItem.h"
#include "platform/desktop/UserDefaults.h"
#include "platform/files/InstanceLock.h"
#include "platform/hid/Hid.h"
#include "platform/log/StandardError.h"
#include "platform/process/Heap.h"
#include "platform/process/TerminationSignals.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/session/Session.h"
#include "platform/session/SessionServices.h"
#include "platform/windowmanager/WindowManager.h"
#include "ui/calibration/CalibrationWindow.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/AppIcons.h"
#include "ui/common/LayerSurface.h"
#include "ui/common/WindowServices.h"
#include "ui/feedback/TapFeedback.h"
#include "ui/menu/MenuSources.h"
#include "ui/menu/Tray.h"
#include "ui/privacy/PrivacyOverlayController.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/pickers/PickerSources.h"
#include "ui/update/UpdateWindow.h"
#include "updater/AppVersion.h"
#include "updater/Updater.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

using namespace pelmix;

namespace {

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::filesystem::path executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("pelmix") : path;
}

} // namespace

int main(int argc, char** argv) {
    // Answers and ends before anything of the session, the data folder or the microphones is touched: the updater
    // runs a new version so to see that it starts on this machine.
    if (std::find(argv + 1, argv + argc, std::string_view("--version")) != argv + argc) {
        std::printf("Pelmix %s\n", AppVersion::current().description().c_str());
        return 0;
    }
    keepLargeBlocksOutOfTheHeap();
    writeQtMessagesSafely();
    // The session, once: X11, or Wayland and its compositor, and from it how the windows reach the screen. Without
    // a display there are no windows, but sensing, the status file and the test hooks still work.
    std::string waylandProblem;
    const Session session = probeSession(&waylandProblem);
    const char* givenPlatform = std::getenv("QT_QPA_PLATFORM");
    if (givenPlatform && !*givenPlatform)
        givenPlatform = nullptr; // set empty: Qt's own choice, as when unset
    const WindowChoices windows = chooseWindows(session, givenPlatform ? givenPlatform : "");
    const bool hasDisplay = givenPlatform || windows.qtPlatform != "offscreen";
    if (!windows.qtPlatform.empty())
        setenv("QT_QPA_PLATFORM", windows.qtPlatform.c_str(), 1);
    QApplication application(argc, argv);
    // Qt's platform, read here once: the windows are handed what it implies. Layer surfaces only on Qt's own Wayland
    // plugin; the X window manager asked over Qt's own X connection; a window's opacity on X11 only.
    const QString qtPlatform = QApplication::platformName();
    const bool onX11 = qtPlatform == QLatin1String("xcb");
    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    const std::unique_ptr<WindowManager> windowManager =
        onX11 ? makeX11WindowManager(x11 ? x11->display() : nullptr) : makeWindowManagerOffX11();
    // Declared before every window it mirrors: it outlives them.
    const std::unique_ptr<LayerSurfaces> layers =
        windows.layerSurfaces && qtPlatform == QLatin1String("wayland")
            ? std::make_unique<LayerSurfaces>(
                  makeWaylandLayerShell([](const std::string& problem) { Log::app().error("%{public}s", problem); }))
            : nullptr;
    const WindowServices windowServices{.windowManager = windowManager.get(), .layers = layers.get()};
    // The overlay's windows kept on top of every other, on Qt's X display.
    const std::unique_ptr<WindowSystem> overlayWindows = onX11 ? makeWindowSystem() : nullptr;
    // QApplication sets the C library's whole locale from the environment; printf-style formatting would then write
    // "3,2" on a desktop whose numbers use a decimal comma. Every text uses the decimal point, in every locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    Log::app().notice("Session: %{public}s; windows through %{public}s%{public}s", session.describe(),
                      qtPlatform.toStdString(), std::string(windows.layerSurfaces ? ", layer shell" : ""));
    if (!waylandProblem.empty())
        Log::app().error("Couldn't reach the Wayland display: %{public}s; Pelmix goes on without it", waylandProblem);
    if (!hasDisplay)
        Log::app().error("No display: Pelmix runs without windows");

    std::vector<std::string> arguments(argv + 1, argv + argc);
    Store store;
    std::string lockError;
    auto lock = InstanceLock::acquire(store.directory(), &lockError);
    if (!lock && lockError.empty()) {
        Log::app().error("Pelmix is already running with data in %{public}s", store.directory().string());
        return 1;
    }
    // A leftover temporary may belong to a save still running in another instance: only the lock's holder sweeps.
    if (lock)
        removeLeftoverTemporaries(store.directory());
    else
        Log::app().error("Couldn't lock the data directory %{public}s: %{public}s", store.directory().string(),
                         lockError);

    auto scheduler = makeMainScheduler();
    MonotonicClock clock;
    const auto executable = executablePath();
    // Every facility that differs between sessions, chosen once.
    SessionServices chosen = chooseSessionServices(
        session, {.scheduler = *scheduler,
                  .executable = executable,
                  .bundleID = deployment::kBundleID,
                  .layerSurfaces = windows.layerSurfaces,
                  .notice = [](const std::string& text) { Log::app().notice("%{public}s", text); },
                  .error = [](const std::string& text) { Log::app().error("%{public}s", text); },
                  .keysReport = [](const std::string& what) { Log::action().notice("Keys: %{public}s", what); },
                  .windowsProblem =
                      [](const std::string& problem) {
                          Log::action().error("Windows and desktops: %{public}s", problem);
                      }});
    const std::unique_ptr<InputSource> inputSource = std::move(chosen.input);
    Permissions permissions(std::move(chosen.trust), session.wayland());
    auto loginItem = makeLoginItem(deployment::kBundleID, executable);
    std::string defaultsError;
    auto defaults = makeUserDefaults(&defaultsError);
    if (!defaultsError.empty())
        Log::app().error("Couldn't read %{public}s: %{public}s; it is kept and not overwritten", "Pelmix.conf",
                         defaultsError);
    DesktopActions actions(permissions, *scheduler, std::move(chosen.keys), std::move(chosen.windows), chosen.media,
                           chosen.desktopHandlesMediaKeys);
    auto pickerSources = makeSystemPickerSources(actions.workspace(), actions.applications(), actions.shortcuts(),
                                                 deployment::kBundleID);
    // Declared after what its tasks read (the pickers' lists, the data directory): its end waits for them.
    auto background = makeBackground([](const std::string& what) {
        Log::app().error("A background task failed: %{public}s", what);
    });
    auto audio = makePulseAudioInputs(*scheduler);
    PrivacyGuard::Services guardServices{
        .scheduler = *scheduler,
        .permissions = permissions,
        .cameras = actions.cameras(),
        .meetings = actions.meetings(),
        .frontmost = [&actions] { return actions.workspace().frontmost(); },
        .activate = [&actions](const RunningApp& app) { actions.workspace().activate(app); },
        .wallClock = wallClock,
        .makeOverlay =
            [&scheduler, &overlayWindows, &windowServices](PrivacyGuard& guard) {
                return std::make_unique<PrivacyOverlayController>(
                    guard, PrivacyOverlayController::Services{.scheduler = *scheduler,
                                                              .clock = systemAnimationClock(),
                                                              .wallClock = wallClock,
                                                              .windows = overlayWindows.get(),
                                                              .desktop = windowServices});
            }};
    // Destroyed after the model: its end waits (briefly) for the sound server to confirm the restores.
    PrivacyGuard privacyGuard(true, store.micRecoveryURL(), *audio, guardServices);
    // Qt's X11 plugin ends the process with exit() when the display connection breaks: the microphones go back
    // first, as on every other end the program sees.
    ExitHook restoreOnExit([&privacyGuard] { privacyGuard.restoreForExit(); });
    QObject::connect(&privacyGuard, &PrivacyGuard::isActiveChanged, &privacyGuard, [&] {
        if (privacyGuard.isActive())
            restoreOnExit.rearm();
    });
    // Installing an update ends the program through QCoreApplication::quit, the same way as a termination signal.
    // A swap that fails after this process has quit leaves its line in the data directory for the next start.
    Updater updater({.scheduler = *scheduler, .background = *background, .defaults = *defaults, .wallClock = wallClock},
                    {.swapLog = store.directory() / "update.log"});
    auto sounds = makeSoundPlayer();
    TapFeedback tapFeedback(*scheduler, systemAnimationClock(),
                            TapFeedback::systemEnvironment(*windowManager, layers.get()));
    auto fileManager = makeFileManager([](const std::string& problem) { Log::app().error("%{public}s", problem); });
    SettingsWindow settingsWindow;
    UpdateWindow updateWindow(updater, {}, windowManager.get());
    CalibrationWindow calibrationWindow(*scheduler, systemAnimationClock(), CalibrationWindow::systemEnvironment(onX11));

    AppModel::Services services{
        .store = store,
        .presentsUI = true,
        .scheduler = scheduler.get(),
        .background = background.get(),
        .clock = &clock,
        .wallClock = wallClock,
        .imu = std::make_unique<IMUReader>(
            hid::makeHost([](const std::string& problem) { Log::sensor().error("%{public}s", problem); }), clock),
        .inputSource = inputSource.get(),
        .privacyGuard = &privacyGuard,
        .actions = &actions.runner(),
        .updater = &updater,
        .permissions = &permissions,
        .loginItem = loginItem.get(),
        .defaults = defaults.get(),
        .sounds = sounds.get(),
        .calibrationWindow = &calibrationWindow,
        .tapFeedback = &tapFeedback,
        .settingsWindow = &settingsWindow,
        .updateWindow = &updateWindow,
        .arguments = arguments,
        .dataDirFromEnvironment = std::getenv("PELMIX_DATA_DIR") != nullptr,
        .pid = static_cast<long>(::getpid()),
    };
    int status = 0;
    {
        AppModel model(std::move(services));
        calibrationWindow.attach(model);
        settingsWindow.attach(SettingsContext{.app = model,
                                              .defaults = *defaults,
                                              .permissions = permissions,
                                              .updater = updater,
                                              .files = *fileManager,
                                              .scheduler = scheduler.get(),
                                              .clock = &systemAnimationClock(),
                                              .background = background.get(),
                                              .pickers = pickerSources.get(),
                                              .icons = &systemAppIcons(),
                                              .input = inputSource.get()});
        // The tray is the way in; without one the delegate opens the settings window instead.
        LiveMenuSources menuSources(privacyGuard, updater);
        Tray tray(model, menuSources, permissions, systemAnimationClock(), [] { QCoreApplication::quit(); },
                  chosen.trayEdge == TrayEdge::bottom ? Qt::BottomRightCorner : Qt::TopRightCorner, windowServices);
        tray.answerActivationAsFailed(chosen.trayActivationAnsweredAsFailed);
        tray.offerMenuRows(chosen.trayMenuHasRows);
        tray.openPanelAsFocusedWindow(chosen.trayPanelAsFocusedWindow);
        PelmixApp delegate(model, tray, arguments);
        handleTerminationSignals([] { QCoreApplication::quit(); });
        QMetaObject::invokeMethod(
            &application, [&] { delegate.didFinishLaunching(); }, Qt::QueuedConnection);
        status = QApplication::exec();
        delegate.willTerminate();
        // The window's views watch the model: they go first.
        settingsWindow.attach(std::nullopt);
    }
    return status;
}
