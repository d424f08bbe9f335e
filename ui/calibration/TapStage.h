// The tap stage: the whole screen becomes the zone grid with the target zone highlighted and a breathing dot on
// the spot to tap; a floating HUD shows the progress, the last tap's strength, Undo and Stop. Taps never pass
// through here: the model counts or refuses each one and the stage draws the calibration it is handed.
#pragma once

#include "ui/calibration/CalibrationText.h"
#include "ui/calibration/Stage.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelmix {

class Ripple;

// The ring and dot that mark where to tap. The ring breathes (grows and fades, 1.1 s each way) from the moment
// it comes on screen; with reduce motion it only fades.
class TapTarget : public QWidget {
public:
    TapTarget(AnimationClock& clock, ReduceMotion reduceMotion, QWidget* parent);
    // The ring's scale and opacity `t` seconds after the dot came on screen.
    static std::pair<double, double> ring(double t, bool reduceMotion);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AnimationClock& clock_;
    ReduceMotion reduceMotion_;
    double start_ = 0;
};

// The tap-strength gauge: a word in its colour over a 130 × 6 bar with a tick where the fill reaches the minimum.
class StrengthMeter : public QWidget {
public:
    explicit StrengthMeter(QWidget* parent);
    void setReading(std::optional<double> strength, double minimum, std::int64_t id);
    const StrengthReading& reading() const { return reading_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StrengthReading reading_;
    std::int64_t id_ = -1;
};

// One zone of the screen: its fill, the target's border and the text block.
class ZoneCell : public QWidget {
public:
    ZoneCell(AnimationClock& clock, std::int64_t index, QWidget* parent);
    void set(const Grid& grid, bool isTarget, std::int64_t shown, std::int64_t perZone, std::int64_t remaining);
    void playRipple(std::int64_t id);
    // The lines of the text block, top to bottom.
    QStringList lines() const { return lines_; }
    bool isTarget() const { return target_; }
    BlockPlacement placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::int64_t index_;
    bool target_ = false;
    bool full_ = false;
    BlockPlacement placement_ = BlockPlacement::middle;
    QStringList lines_;
    Ripple* ripple_;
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
    std::optional<std::int64_t> targetIndex_;
    QWidget* lines_ = nullptr;
    QWidget* hud_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* counter_ = nullptr;
    StrengthMeter* meter_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::optional<std::int64_t> lastRipple_;
};

} // namespace pelmix
