// Labels of the menu panel: text that wraps at word boundaries, or anywhere inside a word too long for a line, so
// no text is ever cut; and a one-line label that cross-fades from its old text to a new one.
#pragma once

#include "ui/common/AnimationClock.h"

#include <QWidget>

namespace pelmix {

class WrapLabel : public QWidget {
    Q_OBJECT
public:
    explicit WrapLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

class FadingLabel : public QWidget {
    Q_OBJECT
public:
    FadingLabel(AnimationClock& clock, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // A new text fades in while the old one fades out, on the state animation.
    void setText(const QString& text);
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimationClock& clock_;
    QString text_, old_;
    QColor color_;
    AnimatedValue progress_;
};

} // namespace pelmix
