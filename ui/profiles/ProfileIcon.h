// A profile's badge: its symbol on a rounded square of the accent colour, filled and white when active, a faint
// tint with an accent glyph otherwise. Hidden from assistive technologies; the row beside it names the profile.
#pragma once

#include <QWidget>

#include <string>

namespace pelmix {

class ProfileIcon : public QWidget {
public:
    explicit ProfileIcon(std::string symbol, double size = 28, bool active = false, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol);
    double badgeSize() const { return size_; }
    bool isActive() const { return active_; }
    void setActive(bool active);

    QSize sizeHint() const override;

    // Glyph size and corner radius of a badge of `size`.
    static double glyphSize(double size) { return size * 0.46; }
    static double cornerRadius(double size) { return size * 0.28; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    double size_;
    bool active_;
};

} // namespace pelmix
