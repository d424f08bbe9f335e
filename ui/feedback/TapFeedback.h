// The on-screen feedback of a tap: one borderless, click-through panel over the built-in screen that never takes
// focus. Each show replaces what the panel draws, brings it up at full opacity and restarts a 0.85 s countdown;
// when it runs out the panel fades out over 0.2 s and goes away. A show during that fade stops it.
//
// With a compositor the panel covers the whole screen and draws the ripple and the capsule translucently; without
// one it is a window the size of the capsule, shaped to it, drawing opaque glass.
#pragma once

#include "app/Presenters.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/AppIcons.h"
#include "ui/common/ReduceMotion.h"
#include "ui/feedback/FeedbackModel.h"

#include <QRect>

#include <functional>
#include <memory>

class QScreen;
class QWidget;

namespace pelmix {

class FeedbackView;
class LayerSurfaces;
class WindowManager;

class TapFeedback final : public TapFeedbackControl {
public:
    struct Environment {
        // The screen to show on: the built-in display, else the primary screen, else none.
        std::function<QScreen*()> screen;
        std::function<bool()> compositor;
        ReduceMotion reduceMotion;
        AppIcons* icons = nullptr;
        // The panel as a layer surface where the session's windows are those; none: a window of Qt's.
        LayerSurfaces* layers = nullptr;
    };
    // The desktop's own screens, reduce-motion setting and application icons, whether `windowManager` says a
    // compositor runs, and `layers`.
    static Environment systemEnvironment(WindowManager& windowManager, LayerSurfaces* layers);

    TapFeedback(Scheduler& scheduler, AnimationClock& clock, Environment environment);
    ~TapFeedback() override;

    void show(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action) override;

    FeedbackModel& model() { return model_; }
    // Absent until the first show with a screen.
    QWidget* panel() const;
    FeedbackView* view() const { return view_; }
    // Up and not yet faded away.
    bool isShowing() const;

    static constexpr double kHideAfter = 0.85;
    static constexpr double kFade = 0.2;

private:
    void createPanel();
    void place(QScreen* screen, bool compositor);
    void startFade();
    void stopFade();

    Scheduler& scheduler_;
    AnimationClock& clock_;
    Environment env_;
    FeedbackModel model_;
    std::unique_ptr<QWidget> panel_;
    FeedbackView* view_ = nullptr;
    Scheduler::TimerID hideWork_ = 0;
    Scheduler::TimerID fadeEnd_ = 0;
    AnimatedValue alpha_;
    bool fading_ = false;
    bool compositor_ = false; // at the latest show
    QMetaObject::Connection fadeFrames_;
};

} // namespace pelmix
