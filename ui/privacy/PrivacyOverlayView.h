// The content of one window of the Privacy Guard overlay: the card on the main screen, the symbol elsewhere.
#pragma once

#include "actions/PrivacyGuard.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/common/AnimationClock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pelmix {

class PrivacyOverlayView : public QWidget {
public:
    enum class Tone { done, working, warning, off };
    struct Row {
        std::string symbol;
        std::string text;
        Tone tone = Tone::done;
        bool operator==(const Row&) const = default;
    };

    static constexpr const char* kTitle = "Privacy Guard is on";
    static constexpr const char* kFooter = "Tap your Privacy Guard zone again, or click anywhere, to come back.";

    static Row micRow(const PrivacyGuard::MicState& mic);
    static Row cameraRow(const PrivacyGuard::CameraState& camera);
    static Row screensRow();
    // "for " and the minutes, a colon and two-digit seconds (no hours): 75 s is "for 1:15".
    static std::string elapsedLine(double seconds);

    PrivacyOverlayView(PrivacyGuard& guardState, bool isPrimary, AnimationClock& clock, Scheduler& scheduler,
                       std::function<double()> wallClock, QWidget* parent = nullptr);
    ~PrivacyOverlayView() override;

    bool isPrimary() const { return isPrimary_; }
    // The texts on screen, top to bottom (the symbol-only view has none).
    std::vector<std::string> texts() const;
    // What assistive technologies read inside the view, top to bottom: the elapsed line while the guard's start is
    // known, then each status row as one element (its text; the symbol and indicator only decorate it), each with
    // where it was last drawn (empty before the first paint).
    struct Line {
        std::string text;
        QRectF rect;
    };
    std::vector<Line> accessibleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void paintColumn(QPainter& p);
    void paintRow(QPainter& p, const QRectF& box, const Row& row);
    void scheduleElapsedTick();

    QPointer<PrivacyGuard> guard_;
    bool isPrimary_;
    AnimationClock& clock_;
    Scheduler& scheduler_;
    std::function<double()> wallClock_;
    AnimatedValue shown_;
    double shownAt_ = -1;
    QRectF columnRect_; // where the card and its texts were last drawn
    QRectF elapsedRect_;
    std::vector<QRectF> rowRects_;
    bool spinning_ = false;
    Scheduler::TimerID elapsedTimer_ = 0;
};

} // namespace pelmix
