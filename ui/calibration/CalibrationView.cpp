/*
 * Keeps the window's content in step with the model's calibration: three model signals lead to
 * sync, which compares the phase key with the last one and either refreshes the current stage or
 * swaps it for a new one. A swap can leave two stages showing, one coming in and one fading out,
 * and applyFade sets both opacities from one animated value on the clock's frames. The stages are
 * child widgets placed by hand, as no layout holds them.
 */
#include "ui/calibration/CalibrationView.h"

#include "ui/calibration/CalibrationText.h"
#include "ui/calibration/CardStages.h"
#include "ui/calibration/TapStage.h"
#include "ui/common/Design.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>

namespace pelmix {

// fade_ is built from context_.clock because the parameter has been moved from by then, so
// context_ has to stay declared before fade_.
CalibrationView::CalibrationView(StageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), fade_(context_.clock, 1) {
    setObjectName("CalibrationView");
    setFocusPolicy(Qt::StrongFocus);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, design::screen());
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(60, 60, 66));
    dark.setColor(QPalette::Base, QColor(40, 40, 46));
    // Disabled controls (Undo at the first tap) draw their text dimmed, as everywhere else.
    const QColor dimmed(255, 255, 255, 90);
    // Has to follow the colours above: setColor without a group sets all colour groups and would
    // overwrite these disabled entries.
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(QPalette::Disabled, role, dimmed);
    setPalette(dark);
    auto& app = context_.app;
    for (auto signal : {&AppModel::calibrationChanged, &AppModel::datasetChanged, &AppModel::configChanged})
        QObject::connect(&app, signal, this, [this] { sync(); });
    frames_ = QObject::connect(&context_.clock, &AnimationClock::frame, this, [this] { applyFade(); });
    sync();
}

CalibrationView::~CalibrationView() {
    // Members such as fade_ are destroyed before the QObject base drops its connections, so the
    // frame callback that reads them is cut first.
    QObject::disconnect(frames_);
}

Stage* CalibrationView::makeStage(const CalibrationState& state) {
    using Kind = CalibrationState::Phase::Kind;
    switch (state.phase.kind) {
    case Kind::taps:
        return new TapStage(context_, state, this);
    case Kind::noisePrompt:
        return new NoisePromptStage(context_, state, this);
    case Kind::noise:
        return new NoiseStage(context_, state.phase.until, this);
    case Kind::training:
        return new TrainingStage(context_, this);
    case Kind::done:
        return new DoneStage(context_, this);
    }
    return nullptr;
}

void CalibrationView::sync() {
    const auto& calibration = context_.app.calibration();
    const QString key = pelmix::phaseKey(calibration);
    // Within a phase the stage stays and takes the new state itself, so a change in the dataset
    // does not restart the fade. With no calibration the key stays "none" and there is nothing to
    // refresh.
    if (key == key_) {
        if (stage_ && calibration)
            stage_->refresh(*calibration);
        return;
    }
    key_ = key;
    // The stage that leaves stops reacting at once: only the stage of the current phase takes keys and clicks.
    // Stages go with deleteLater: the change may come from a click on one of their own buttons.
    if (leaving_)
        leaving_->deleteLater();
    if (stage_) {
        stage_->setEnabled(false);
        if (stage_->fades()) {
            leaving_ = stage_;
        } else {
            stage_->hide();
            stage_->deleteLater();
        }
    }
    // Without a calibration no stage follows, and a leaving card fades out over the bare backdrop.
    stage_ = calibration ? makeStage(*calibration) : nullptr;
    if (stage_) {
        stage_->setGeometry(rect());
        stage_->show();
        stage_->raise();
    }
    fade_.set(0);
    fade_.animate(1, design::Motion::overlayIn);
    // applyFade moves on by the clock's frames, so the clock is asked to run for as long as the
    // curve lasts.
    context_.clock.runUntil(context_.clock.now() + curveDuration(design::Motion::overlayIn));
    // Applied before the first frame, so that a fading card starts at opacity 0 instead of
    // flashing up opaque.
    applyFade();
    update();
}

void CalibrationView::applyFade() {
    const double p = std::clamp(fade_.value(), 0.0, 1.0);
    const bool done = !fade_.isAnimating();
    auto setOpacity = [](QWidget* widget, double opacity) {
        if (opacity >= 1) {
            // Removing the effect also deletes it, and the widget is then painted directly again,
            // not through an offscreen picture.
            widget->setGraphicsEffect(nullptr);
            return;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(widget);
            widget->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    };
    // At p = 0.3 an incoming card has opacity 0.3 and the leaving one 0.7. A stage that does not
    // fade is opaque from the start.
    if (stage_)
        setOpacity(stage_, stage_->fades() && !done ? p : 1.0);
    if (leaving_) {
        if (done) {
            leaving_->hide();
            leaving_->deleteLater();
            leaving_ = nullptr;
        } else
            setOpacity(leaving_, 1 - p);
    }
}

bool CalibrationView::pressDefault() {
    auto* button = stage_ ? stage_->defaultButton() : nullptr;
    // False lets keyPressEvent pass the key on to the base class, so Return is swallowed only when
    // a button was really clicked.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void CalibrationView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && pressDefault())
        return;
    QWidget::keyPressEvent(event);
}

void CalibrationView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), design::screen());
}

void CalibrationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (stage_)
        stage_->setGeometry(rect());
    // The leaving card is resized too, so it stays centred while it fades.
    if (leaving_)
        leaving_->setGeometry(rect());
}

} // namespace pelmix
