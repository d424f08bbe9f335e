// The tap stage: the whole screen becomes the zone grid with the target zone highlighted and a breathing dot on
// the spot to tap; a floating HUD shows the progress, the last tap's strength, Undo and Stop. Taps never pass
// through here: the model counts or refuses each one and the stage draws the calibration it is handed.
#pragma once

#include "ui/calibration/CalibrationText.h"
#include "ui/calibration/Stage.h"
#include "ui/common/TextTransition.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelmix {

class Ripple;

// The ring and dot that mark where to tap. The ring breathes (grows and fades, 1.1 s each way) from the moment
// it comes on screen, redrawn 30 times a second while on screen; with reduce motion it only fades.
// A dot that replaces another fades in, and the one it replaces fades out.
class TapTarget : public QWidget {
public:
    TapTarget(AnimationClock& clock, Scheduler& scheduler, ReduceMotion reduceMotion, QWidget* parent);
    ~TapTarget() override;
    // Seconds between the breathing ring's frames.
    static constexpr double kBreathingFrame = 1.0 / 30;
    // The ring's scale and opacity `t` seconds after the dot came on screen.
    static std::pair<double, double> ring(double t, bool reduceMotion);

    void fadeIn();
    void fadeOut();
    // The whole dot's opacity at the clock's time.
    double opacity() const { return opacity_.value(); }
    bool isFading() const { return opacity_.isAnimating(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopBreathing();

    AnimationClock& clock_;
    Scheduler& scheduler_;
    Scheduler::TimerID breathing_ = 0;
    ReduceMotion reduceMotion_;
    double start_ = 0;
    AnimatedValue opacity_;
};

// The tap-strength gauge: a word in its colour over a 130 × 6 bar with a tick where the fill reaches the minimum.
// A new measurement (a new `id`) moves the fill and cross-fades the word.
class StrengthMeter : public QWidget {
public:
    StrengthMeter(AnimationClock& clock, QWidget* parent);
    void setReading(std::optional<double> strength, double minimum, std::int64_t id);
    const StrengthReading& reading() const { return reading_; }
    // The fill's width and the word's change as drawn at the clock's time.
    double shownFill() const { return fill_.value(); }
    const TransitioningText& word() const { return word_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StrengthReading reading_;
    std::int64_t id_ = -1;
    AnimatedValue fill_;
    TransitioningText word_;
};

// One zone of the screen: its fill, the target's border and the text block.
// Becoming the target or leaving it moves the fill, the border and the text blocks from one look to the other.
class ZoneCell : public QWidget {
public:
    ZoneCell(AnimationClock& clock, std::int64_t index, QWidget* parent);
    // With `animate` the cell changes along the stage's curve, else at once.
    void set(const Grid& grid, bool isTarget, std::int64_t shown, std::int64_t perZone, std::int64_t remaining,
             bool animate);
    // 1 when drawn as the target, 0 as another zone, in between while it changes.
    double emphasis() const { return emphasis_.value(); }
    const TransitioningText& instruction() const { return instruction_; }
    void playRipple(std::int64_t id);
    // The lines of the text block, top to bottom.
    QStringList lines() const { return lines_; }
    bool isTarget() const { return target_; }
    BlockPlacement placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintBlock(QPainter& painter, bool target, double opacity, const QRectF& exposed);

    std::int64_t index_;
    bool target_ = false;
    bool full_ = false;
    BlockPlacement placement_ = BlockPlacement::middle;
    BlockPlacement targetPlacement_ = BlockPlacement::bottom;
    QStringList lines_;
    QStringList otherLines_; // the block of the look the cell is leaving or not in
    Ripple* ripple_;
    AnimatedValue emphasis_;
    TransitioningText instruction_;
};

class TapStage : public Stage {
public:
    TapStage(StageContext context, const CalibrationState& state, QWidget* parent);
    ~TapStage() override;
    void refresh(const CalibrationState& state) override;
    bool fades() const override { return false; }

    const std::optional<QString>& ignoredText() const { return ignoredText_; }
    ZoneCell* zone(int index) const;
    TapTarget* target() const { return target_; }
    // The dot of the previous target while it fades out.
    TapTarget* leavingTarget() const { return leaving_; }
    TransitionLabel* title() const { return title_; }
    TransitionLabel* counter() const { return counter_; }
    QWidget* hud() const { return hud_; }
    StrengthMeter* meter() const { return meter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildCells();
    void layoutChildren();
    void showRefusal(const CalibrationState& state);
    void updateHud();
    void updateCells();

    CalibrationState cal_;
    std::optional<QString> ignoredText_;
    std::vector<Scheduler::TimerID> clearings_;
    std::vector<ZoneCell*> cells_;
    TapTarget* target_ = nullptr;
    TapTarget* leaving_ = nullptr;
    std::optional<std::int64_t> targetIndex_;
    bool built_ = false; // changes after the stage was built animate
    QWidget* lines_ = nullptr;
    QWidget* hud_ = nullptr;
    TransitionLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    TransitionLabel* counter_ = nullptr;
    StrengthMeter* meter_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::optional<std::int64_t> lastRipple_;
};

} // namespace pelmix
