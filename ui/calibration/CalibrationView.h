// The root of the calibration window: the dark backdrop and, while a calibration runs, the stage of its phase.
// A change of phase cross-fades the cards (the tap stage comes and goes without a fade); changes within a stage
// are handed to it.
#pragma once

#include "ui/calibration/Stage.h"

#include <QPointer>

class QGraphicsOpacityEffect;

namespace pelmix {

class CalibrationView : public QWidget {
public:
    CalibrationView(StageContext context, QWidget* parent = nullptr);
    ~CalibrationView() override;

    const QString& phaseKey() const { return key_; }
    Stage* stage() const { return stage_; }
    // Presses the current stage's default button (Return), when it has one and it is enabled.
    bool pressDefault();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    Stage* makeStage(const CalibrationState& state);
    void applyFade();

    StageContext context_;
    QString key_ = "none";
    Stage* stage_ = nullptr;
    QPointer<Stage> leaving_;
    AnimatedValue fade_; // 0 → 1: the leaving stage fades out while the new one fades in
    QMetaObject::Connection frames_;
};

} // namespace pelmix
