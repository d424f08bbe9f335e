#include "ui/feedback/TapFeedback.h"

#include "platform/windowmanager/WindowManager.h"
#include "ui/common/Glass.h"
#include "ui/common/LayerSurface.h"
#include "ui/common/Screens.h"
#include "ui/feedback/FeedbackView.h"

#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace pelmix {

TapFeedback::Environment TapFeedback::systemEnvironment(WindowManager& windowManager, LayerSurfaces* layers) {
    return {[] { return builtInScreen(); }, [&windowManager] { return windowManager.compositing(); },
            systemReduceMotion(), &systemAppIcons(), layers};
}

TapFeedback::TapFeedback(Scheduler& scheduler, AnimationClock& clock, Environment environment)
    : scheduler_(scheduler), clock_(clock), env_(std::move(environment)), alpha_(clock, 1) {
    if (!env_.icons)
        env_.icons = &systemAppIcons();
}

TapFeedback::~TapFeedback() {
    if (hideWork_)
        scheduler_.cancel(hideWork_);
    if (fadeEnd_)
        scheduler_.cancel(fadeEnd_);
    QObject::disconnect(fadeFrames_);
}

QWidget* TapFeedback::panel() const {
    return panel_.get();
}

bool TapFeedback::isShowing() const {
    return panel_ && panel_->isVisible();
}

void TapFeedback::createPanel() {
    // Above every normal window, outside the window manager's focus and stacking rules, and transparent for input
    // so every click reaches the window below.
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                    Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                                    Qt::X11BypassWindowManagerHint);
    panel_->setObjectName("TapFeedbackPanel");
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setFocusPolicy(Qt::NoFocus);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 34));
    dark.setColor(QPalette::WindowText, Qt::white);
    panel_->setPalette(dark);
    // Where the compositor offers it, a click-through layer surface that is never focused.
    if (env_.layers)
        env_.layers->mirror(panel_.get(), SurfaceRole::feedback, env_.screen ? env_.screen() : nullptr);
    view_ = new FeedbackView(model_, clock_, panel_.get(), *env_.icons);
    if (env_.reduceMotion)
        view_->setReduceMotion(env_.reduceMotion);
}

void TapFeedback::place(QScreen* screen, bool compositor) {
    const QRect frame = screen->geometry();
    view_->setCapsuleOnly(!compositor);
    if (compositor) {
        panel_->clearMask();
        panel_->setGeometry(frame);
        view_->setGeometry(QRect(QPoint(0, 0), frame.size()));
        return;
    }
    // No compositor: a window just the size of the capsule, cut to its outline, where the capsule would be.
    const FeedbackLayout layout = feedbackLayout(model_.zone(), model_.grid(), model_.action(), QSizeF(frame.size()));
    const QSizeF size = view_->capsuleSize();
    const QRect local(int(std::lround(layout.centre.x() - size.width() / 2)),
                      int(std::lround(layout.centre.y() - size.height() / 2)), int(std::ceil(size.width())),
                      int(std::ceil(size.height())));
    panel_->setGeometry(local.translated(frame.topLeft()));
    view_->setGeometry(QRect(QPoint(0, 0), local.size()));
    panel_->setMask(pixelMask(capsule(QRectF(QPoint(0, 0), local.size())), local.size()));
}

void TapFeedback::show(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action) {
    QScreen* screen = env_.screen ? env_.screen() : nullptr;
    if (!screen)
        return; // nothing to show on: the model is not touched and no hide is scheduled
    if (!panel_)
        createPanel();

    model_.setZone(zone);
    model_.setGrid(grid);
    model_.setAction(action);
    const bool compositor = env_.compositor && env_.compositor();
    compositor_ = compositor;
    const FeedbackLayout layout = feedbackLayout(zone, grid, action, QSizeF(screen->geometry().size()));
    if (!layout.drawable && !compositor) {
        // A zone the grid does not have cannot be placed; a capsule-sized window would have nowhere to go.
        panel_->hide();
        return;
    }
    place(screen, compositor);
    model_.bumpToken();

    stopFade();
    setSurfaceOpacity(panel_.get(), 1.0);
    panel_->show();
    panel_->raise();

    if (hideWork_)
        scheduler_.cancel(hideWork_);
    hideWork_ = scheduler_.after(kHideAfter, [this] {
        hideWork_ = 0;
        startFade();
    });
}

void TapFeedback::startFade() {
    if (!panel_)
        return;
    fading_ = true;
    // Frames only lower the opacity; the panel goes away on its own timer, so a slow frame rate never keeps it up.
    // Without a compositor a window's opacity shows nothing, so no frames run for it.
    if (compositor_) {
        alpha_.set(1);
        alpha_.animate(0, Ease::inOut(kFade));
        fadeFrames_ = QObject::connect(&clock_, &AnimationClock::frame, panel_.get(), [this] {
            if (fading_)
                setSurfaceOpacity(panel_.get(), std::max(0.0, alpha_.value()));
        });
    }
    fadeEnd_ = scheduler_.after(kFade, [this] {
        fadeEnd_ = 0;
        stopFade();
        panel_->hide();
    });
}

void TapFeedback::stopFade() {
    // A running fade and its ordering-out are dropped, so a newer show stays up for its own time.
    fading_ = false;
    QObject::disconnect(fadeFrames_);
    if (fadeEnd_)
        scheduler_.cancel(fadeEnd_);
    fadeEnd_ = 0;
    alpha_.set(1);
}

} // namespace pelmix
