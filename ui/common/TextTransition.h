// A line of text that changes to another along a curve on the animation clock: cross-fading, or rolling the part
// that differs (digits counting up come in from below, counting down from above) while the rest stands still.
#pragma once

#include "ui/common/AnimationClock.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace pelmix {

enum class TextTransition { crossFade, countUp, countDown };

class TransitioningText {
public:
    TransitioningText(AnimationClock& clock, TextTransition kind);

    const QString& text() const { return to_; }
    const QColor& color() const { return toColor_; }
    // Shows `text` in `color`; with `animate` it changes from what is shown now along `curve`, else at once.
    void set(const QString& text, const QColor& color, bool animate, const Curve& curve);
    // 0 when a change starts, 1 at rest (a spring may pass beyond 1 on its way).
    double progress() const { return progress_.value(); }
    bool isAnimating() const { return changing_ && progress_.isAnimating(); }

    // Draws the line in `box`, aligned by `alignment` (horizontal flags; vertically centred).
    void paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font) const;

private:
    TextTransition kind_;
    QString from_, to_;
    QColor fromColor_, toColor_;
    AnimatedValue progress_;
    bool changing_ = false; // the last change animates
};

// A one-line label drawn with a transitioning text.
class TransitionLabel : public QWidget {
    Q_OBJECT

public:
    TransitionLabel(AnimationClock& clock, TextTransition kind, QWidget* parent = nullptr);

    QString text() const { return text_.text(); }
    QColor color() const { return text_.color(); }
    const TransitioningText& transition() const { return text_; }
    // Changes along `curve` when `animate`, else at once.
    void setText(const QString& text, const QColor& color, bool animate, const Curve& curve);
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransitioningText text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

} // namespace pelmix
