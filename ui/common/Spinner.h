// A spinning progress indicator without a value: twelve spokes, the brightest one going round once a second,
// turned by the animation clock while it is on screen.
#pragma once

#include "ui/common/AnimationClock.h"

#include <QWidget>

namespace pelmix {

class Spinner : public QWidget {
    Q_OBJECT

public:
    // `side` in points: 32 is the large control size.
    Spinner(AnimationClock& clock, int side, QWidget* parent = nullptr);

    // The brightest spoke, 0…11, at the clock's time.
    int leadingSpoke() const;
    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AnimationClock& clock_;
    QColor color_ = Qt::white;
};

} // namespace pelmix
