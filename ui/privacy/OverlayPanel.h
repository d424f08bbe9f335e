// One window of the Privacy Guard overlay: the blurred screen under the veil, the view on top. Clicks switch the
// guard off. It bypasses the window manager (on X11 an override-redirect window, which no window manager stacks
// below its own), so it stands above full-screen and always-on-top windows on every desktop, and it never takes
// the keyboard focus: that stays with the application behind.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

namespace pelmix {

class OverlayPanel final : public QWidget {
public:
    OverlayPanel(QImage backdrop, std::function<void()> onClick);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage backdrop_;
    std::function<void()> onClick_;
};

} // namespace pelmix
