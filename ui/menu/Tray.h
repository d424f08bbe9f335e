// The program's way in: the tray icon, and the menu panel that a click on it opens as a popup next to the icon
// (where the tray says the click was, else in the tray's corner), kept inside the screen's work area; a click
// outside or Escape
// closes it. A panel taller than the work area scrolls. Where it opened it stays while it is open: a change of its
// content only fits its size around the same place.
#pragma once

#include "app/Presenters.h"
#include "ui/menu/MenuBarLabel.h"
#include "ui/menu/MenuPanel.h"

#include <QRect>

#include <memory>
#include <optional>

class QScrollArea;

namespace pelmix {

class StatusNotifierItem;

// What the panel is placed against: the icon's geometry, or a point (where the tray says the click was, else its
// corner) when the tray gives none.
QRect panelAnchor(std::optional<QRect> icon, QPoint point);
// Where the panel goes: below the anchor (the icon, else the point) and centred on it, or above it when the anchor
// lies in the lower half of the work area; never larger than the work area and always inside it.
QRect panelGeometry(std::optional<QRect> icon, QPoint point, QSize panel, QRect available);
// The corner `corner` of `area`, as a point inside it.
QPoint cornerOf(QRect area, Qt::Corner corner);

class Tray final : public QObject, public TrayControl {
    Q_OBJECT
public:
    // `trayCorner`: the corner of the screen where the desktop shows the tray, for a panel that the compositor
    // places at a corner (a layer surface) rather than at the icon.
    Tray(AppModel& app, MenuSources& sources, Permissions& permissions, AnimationClock& clock,
         std::function<void()> quit, Qt::Corner trayCorner = Qt::TopRightCorner);
    ~Tray() override;

    // False, and nothing shown, when the desktop has no tray.
    bool install() override;
    // Before install(): see StatusNotifierItem::answerActivationAsFailed.
    void answerActivationAsFailed(bool failed) { activationFails_ = failed; }
    // Before the panel is first shown: the panel is a window the window manager is asked to give the keyboard to,
    // closing when the keyboard leaves it, in place of Qt's popup.
    void openPanelAsFocusedWindow(bool focused) { focusedWindow_ = focused; }

    MenuBarLabel& label() { return *label_; }
    // The popup window, made on first use.
    QWidget& window();
    MenuPanel& panel();
    bool isOpen() const;
    // Opens the panel at `at` (where the tray says the click was), else at the icon, else in the tray's corner; or
    // closes it when open.
    void toggle(std::optional<QPoint> at = std::nullopt);
    void open(std::optional<QPoint> at = std::nullopt);
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the panel to its content and places it against the anchor taken when it opened.
    void fit();

    AppModel& app_;
    MenuSources& sources_;
    Permissions& permissions_;
    AnimationClock& clock_;
    std::function<void()> quit_;
    Qt::Corner trayCorner_;
    std::unique_ptr<MenuBarLabel> label_;
    // The icon on a StatusNotifierItem host; Qt's tray icon elsewhere (an XEmbed tray).
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QWidget> window_;
    // With the focused-window panel: a press anywhere outside it closes it.
    std::unique_ptr<QWidget> catcher_;
    QScrollArea* scroll_ = nullptr;
    MenuPanel* panel_ = nullptr;
    QRect anchor_;
    bool activationFails_ = false;
    bool focusedWindow_ = false;
};

} // namespace pelmix
