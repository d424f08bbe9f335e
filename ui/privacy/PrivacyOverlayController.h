// The Privacy Guard overlay: one frameless window above all others on every screen, showing a strong blur of that
// screen's own content (grabbed before the window appears) under a dark veil. The main screen's window carries a
// card saying what the guard did with the microphones, the camera and the screens; the others show a crossed-out
// eye. A left or right click anywhere switches the guard off; the keyboard focus stays with the application behind.
// The windows stay above every other window while the guard is on, whatever maps or raises itself later.
#pragma once

#include "actions/PrivacyGuard.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/workspace/WindowSystem.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/WindowServices.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QScreen;

namespace pelmix {

class PrivacyOverlayController final : public QObject, public PrivacyGuard::Overlay {
public:
    struct Services {
        Scheduler& scheduler;
        AnimationClock& clock;
        std::function<double()> wallClock; // seconds since 1970, for the elapsed line
        // The screen's content as it is now; a null image leaves the backdrop plain dark.
        std::function<QImage(QScreen*)> grab;
        // The screens in the system's order (QGuiApplication::screens() when empty).
        std::function<QList<QScreen*>()> screens;
        // Puts the windows on every desktop and keeps them on top; none: nothing does.
        WindowSystem* windows = nullptr;
        // The windows' layer surfaces, and the window manager that says whether a compositor runs.
        WindowServices desktop;
    };

    static constexpr double kFadeIn = 0.18;
    static constexpr double kFadeOut = 0.25;

    PrivacyOverlayController(PrivacyGuard& guardState, Services services);
    ~PrivacyOverlayController() override;

    // Replaces the windows that are up (at once, without fading) by a fresh one on every screen, fading in; a
    // screen attached while they are up gets one too.
    void show() override;
    // Fades every window out and then closes it.
    void hide() override;

    // The windows that are up, in the order of the screens; fading ones are not counted.
    std::vector<QWidget*> panels() const;

    // Told by the application when a screen comes or goes: a new screen is covered while the overlay is up, and
    // the window of a screen that went away is closed.
    void screenAdded(QScreen* screen);
    void screenRemoved(QScreen* screen);

    // A screen's content blurred beyond reading, at half its size.
    static QImage blurred(const QImage& image);
    static QImage grabScreen(QScreen* screen);

private:
    struct Fade;
    void addPanel(QScreen* screen, const QImage& content);
    // Hands the windows that are up to the window system to be kept above all others (none while hidden).
    void keepPanelsOnTop();
    void dropFades();

    PrivacyGuard& guard_;
    Services services_;
    bool showing_ = false;
    std::vector<QPointer<QWidget>> panels_;
    std::vector<std::unique_ptr<Fade>> fades_;
};

} // namespace pelmix
