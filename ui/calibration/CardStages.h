// The stages after the last zone tap, each a card on the black screen: the not-a-tap prompt, the not-a-tap
// countdown, training, and the result with its reliability map and advice.
#pragma once

#include "ui/calibration/Stage.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace pelmix {

class DisplayMap;
class TransitionLabel;

inline constexpr int kStagePanelWidth = 500;
// The spinner's side at the large control size.
inline constexpr int kLargeSpinner = 32;

// The shared glass card of the prompt, countdown and training: 500 wide, 36 padding, 18 between items.
QWidget* stagePanel(QWidget* content, QWidget* parent);
// Makes the card's content as tall as its lines need at its width; again after a text changed.
void fitStagePanel(QWidget* content);

class NoisePromptStage : public Stage {
public:
    NoisePromptStage(StageContext context, const CalibrationState& state, QWidget* parent);
    void refresh(const CalibrationState& state) override;
    QAbstractButton* defaultButton() const override;

private:
    QLabel* title_;
    QPushButton* record_;
};

class NoiseStage : public Stage {
public:
    NoiseStage(StageContext context, double until, QWidget* parent);
    ~NoiseStage() override;
    void refresh(const CalibrationState& state) override;
    // Redraws the countdown, the bar and the count from the wall clock (every 0.1 s while on screen).
    void tick();

private:
    double until_;
    Scheduler::TimerID timer_ = 0;
    TransitionLabel* countdown_;
    QProgressBar* bar_;
    QLabel* bumps_;
};

class TrainingStage : public Stage {
public:
    TrainingStage(StageContext context, QWidget* parent);
    void refresh(const CalibrationState& state) override;

private:
    QLabel* text_;
};

class DoneStage : public Stage {
public:
    DoneStage(StageContext context, QWidget* parent);
    void refresh(const CalibrationState& state) override;
    QAbstractButton* defaultButton() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // The map keeps the screen's shape at 520 wide where the card fits the stage, and is made smaller where it
    // does not (a small or dense screen), so nothing of the card is cut or drawn over.
    void fitMap();

    QWidget* card_;
    QVBoxLayout* items_;
    QPushButton* done_ = nullptr;
    DisplayMap* map_ = nullptr;
};

} // namespace pelmix
