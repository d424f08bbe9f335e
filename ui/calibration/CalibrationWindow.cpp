#include "ui/calibration/CalibrationWindow.h"

#include "app/AppModel.h"
#include "ui/calibration/CalibrationView.h"
#include "ui/common/Screens.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace pelmix {

// Escape arrives twice: first as a shortcut override (which would fire the Stop button's Escape shortcut), then as
// the key press. The override is taken so no shortcut fires; the press ends the calibration. Every other key
// passes on unchanged.
class CalibrationWindow::KeyFilter : public QObject {
public:
    explicit KeyFilter(AppModel& app) : app_(app) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Taken here, the press goes no further (no button, no parent sees it).
        app_.endCalibration();
        return true;
    }

private:
    AppModel& app_;
};

CalibrationWindow::Environment CalibrationWindow::systemEnvironment(bool windowOpacity) {
    return {[] { return builtInScreen(); }, systemReduceMotion(),
            [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); },
            windowOpacity};
}

CalibrationWindow::CalibrationWindow(Scheduler& scheduler, AnimationClock& clock, Environment environment)
    : scheduler_(scheduler), clock_(clock), env_(std::move(environment)), alpha_(clock, 0) {}

CalibrationWindow::~CalibrationWindow() {
    if (filter_)
        qApp->removeEventFilter(filter_);
    delete filter_;
    if (fadeEnd_)
        scheduler_.cancel(fadeEnd_);
    QObject::disconnect(frames_);
}

void CalibrationWindow::attach(AppModel& app) {
    app_ = &app;
}

void CalibrationWindow::create() {
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setObjectName("CalibrationWindow");
    window_->setWindowTitle("Pelmix Calibration");
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette black = window_->palette();
    black.setColor(QPalette::Window, Qt::black);
    window_->setPalette(black);
    // The view fills the whole window; the window's own black is only for the moment before it draws, and would
    // not fade with the content.
    window_->setAutoFillBackground(env_.windowOpacity);
    if (!env_.windowOpacity)
        window_->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new CalibrationView({*app_, scheduler_, clock_, env_.wallClock, env_.reduceMotion}, window_.get());
    layout->addWidget(view_);
    if (!env_.windowOpacity) {
        contentFade_ = new QGraphicsOpacityEffect(view_);
        view_->setGraphicsEffect(contentFade_);
    }
    frames_ = QObject::connect(&clock_, &AnimationClock::frame, window_.get(), [this] {
        if (window_->isVisible())
            applyOpacity(std::clamp(alpha_.value(), 0.0, 1.0));
    });
    // A screen that goes away takes the window to whichever screen is now the right one.
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window_.get(), [this](QScreen*) {
        if (!window_->isVisible())
            return;
        if (QScreen* screen = env_.screen ? env_.screen() : nullptr)
            window_->setGeometry(screen->geometry());
    });
}

void CalibrationWindow::show() {
    QScreen* screen = env_.screen ? env_.screen() : nullptr;
    if (!screen || !app_)
        return;
    if (!window_)
        create();
    stopFadeOut();
    window_->setScreen(screen);
    window_->setGeometry(screen->geometry());
    alpha_.set(0);
    applyOpacity(0);
    window_->showFullScreen();
    window_->raise();
    window_->activateWindow();
    view_->setFocus();
    animateOpacity(1, kFadeIn);
    if (!filter_) {
        filter_ = new KeyFilter(*app_);
        qApp->installEventFilter(filter_);
    }
}

void CalibrationWindow::hide() {
    // Removed at once, deleted later: hide may run from inside the filter's own Escape handling.
    if (filter_) {
        qApp->removeEventFilter(filter_);
        filter_->deleteLater();
    }
    filter_ = nullptr;
    if (!window_)
        return;
    stopFadeOut();
    animateOpacity(0, kFadeOut);
    fadeEnd_ = scheduler_.after(kFadeOut, [this] {
        fadeEnd_ = 0;
        window_->hide();
    });
}

void CalibrationWindow::stopFadeOut() {
    // A show during a fade-out keeps the window: the pending hide is dropped.
    if (fadeEnd_)
        scheduler_.cancel(fadeEnd_);
    fadeEnd_ = 0;
}

void CalibrationWindow::applyOpacity(double opacity) {
    if (!contentFade_) {
        if (opacity != window_->windowOpacity())
            window_->setWindowOpacity(opacity);
        return;
    }
    if (opacity != contentFade_->opacity())
        contentFade_->setOpacity(opacity);
    // Drawn through the effect only while it fades: the stages' own partial repaints stay cheap once it is shown.
    contentFade_->setEnabled(opacity < 1);
}

void CalibrationWindow::animateOpacity(double target, double seconds) {
    alpha_.animate(target, Ease::inOut(seconds));
    clock_.runUntil(clock_.now() + seconds);
}

} // namespace pelmix
