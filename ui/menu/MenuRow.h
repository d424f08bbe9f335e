// One command row of the menu panel: symbol, title and the text of its key equivalent, over the accent colour
// while the pointer is on it. The key itself is attached by the panel.
#pragma once

#include <QAbstractButton>

#include <optional>
#include <string>

namespace pelmix {

class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(QString title, std::string symbol, std::optional<QString> shortcut, QWidget* parent = nullptr);

    bool hover() const { return hover_; }
    const std::optional<QString>& shortcutText() const { return shortcut_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string symbol_;
    std::optional<QString> shortcut_;
    bool hover_ = false;
};

// The panel's on/off switch: a rounded track with a knob, accent-filled when on.
class PanelSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelmix
