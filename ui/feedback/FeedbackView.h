// Draws the tap feedback over the screen: for a recognised zone a ripple in the zone's colour with a glass
// capsule of the action's glyph and title at the zone's centre; otherwise the neutral hint near the bottom edge.
// Each new token makes the capsule (or hint) pop in with the feedback spring and the ripple play again.
#pragma once

#include "ui/common/AnimationClock.h"
#include "ui/common/AppIcons.h"
#include "ui/common/ReduceMotion.h"
#include "ui/common/Ripple.h"
#include "ui/feedback/FeedbackModel.h"

#include <QWidget>

namespace pelmix {

// Texts and placement, from the model's values and the screen's size.
struct FeedbackLayout {
    bool hint = false;     // the neutral hint instead of a zone
    bool drawable = false; // false for a zone the grid does not have
    QString text;          // the capsule's title or the hint's text
    QPointF centre;        // of the capsule (or hint)
    QRectF rippleSquare;   // zone feedback only
};
FeedbackLayout feedbackLayout(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action,
                              QSizeF screen);

// The capsule's opacity and scale part-way through its pop (`shown` from 0 to 1, a little beyond on a spring's
// overshoot). The hint never scales, nor does anything while motion is reduced.
double capsuleOpacity(double shown);
double capsuleScale(double shown, bool hint, bool reduceMotion);

inline constexpr const char* kFeedbackHint = "Not sure which zone. Tap again";

class FeedbackView : public QWidget {
public:
    FeedbackView(FeedbackModel& model, AnimationClock& clock, QWidget* parent = nullptr,
                 AppIcons& icons = systemAppIcons());

    void setReduceMotion(ReduceMotion reduceMotion) { reduceMotion_ = std::move(reduceMotion); }
    // Without a compositor the panel is only as large as the capsule: no ripple, no scaling, opaque glass, and
    // the capsule fills the view.
    void setCapsuleOnly(bool capsuleOnly);
    bool capsuleOnly() const { return capsuleOnly_; }

    // The capsule's size for the model's current values.
    QSizeF capsuleSize() const;
    // How far the pop has come: 0 hidden, 1 shown (a spring, so a little beyond on its way).
    double shown() const { return shown_.value(); }
    double rippleProgress() const { return ripple_.progress(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void replay();
    // What the running animations change in this frame: the popping capsule and the ripple's reach; empty when
    // nothing moves.
    QRect movingRect() const;
    void paintCapsule(QPainter& painter, const QRectF& rect, bool hint);

    FeedbackModel& model_;
    AppIcons& icons_;
    AnimatedValue shown_;
    RipplePlayer ripple_;
    ReduceMotion reduceMotion_ = systemReduceMotion();
    bool reduce_ = false; // read at the latest show
    bool capsuleOnly_ = false;
};

} // namespace pelmix
