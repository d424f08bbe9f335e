// The full-screen calibration window: one managed window over the built-in screen (else the primary one), kept
// above others and activated so it has the keyboard. Created by the first show that finds a screen and reused;
// every show frames it anew and fades it in over 0.25 s, every hide fades it out over 0.2 s and then hides it
// (the window's opacity, or its content's where the platform has no window opacity).
// While shown, a key filter lets Escape end the calibration, exactly once per press.
#pragma once

#include "app/Presenters.h"
#include "ui/calibration/Stage.h"

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QScreen;

namespace pelmix {

class AppModel;
class CalibrationView;

class CalibrationWindow final : public CalibrationWindowControl {
public:
    struct Environment {
        std::function<QScreen*()> screen; // the built-in display, else the primary screen, else none
        ReduceMotion reduceMotion;
        std::function<double()> wallClock;
        // Whether the platform sets a window's opacity (X11 does; Qt's Wayland plugin has none and warns at every
        // try): without it the window is translucent and its content fades in its place, which looks the same.
        bool windowOpacity = true;
    };
    // The desktop's own screens and reduce-motion setting, the wall clock, and `windowOpacity` as the session's
    // windows have it.
    static Environment systemEnvironment(bool windowOpacity);

    CalibrationWindow(Scheduler& scheduler, AnimationClock& clock, Environment environment);
    ~CalibrationWindow() override;
    // The model is made after the window (it is handed this window), so it is attached before the first show.
    void attach(AppModel& app);

    void show() override;
    void hide() override;

    // Absent until the first show with a screen.
    QWidget* window() const { return window_.get(); }
    CalibrationView* view() const { return view_; }
    bool hasKeyFilter() const { return filter_ != nullptr; }
    bool isFadingOut() const { return fadeEnd_ != 0; }

    static constexpr double kFadeIn = 0.25;
    static constexpr double kFadeOut = 0.2;

private:
    class KeyFilter;
    void create();
    void stopFadeOut();
    void animateOpacity(double target, double seconds);
    void applyOpacity(double opacity);

    Scheduler& scheduler_;
    AnimationClock& clock_;
    Environment env_;
    AppModel* app_ = nullptr;
    std::unique_ptr<QWidget> window_;
    CalibrationView* view_ = nullptr;
    QGraphicsOpacityEffect* contentFade_ = nullptr; // without window opacity
    KeyFilter* filter_ = nullptr;
    AnimatedValue alpha_;
    Scheduler::TimerID fadeEnd_ = 0;
    QMetaObject::Connection frames_;
};

} // namespace pelmix
