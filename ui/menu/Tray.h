// The program's way in: the tray icon, and the menu panel that a click on it opens as a popup next to the icon
// (where the tray says the click was, else in the tray's corner), kept inside the screen's work area; a click
// outside or Escape
// closes it. A panel taller than the work area scrolls. Where it opened it stays while it is open: a change of its
// content only fits its size around the same place.
#pragma once

#include "app/Presenters.h"
#include "ui/common/WindowServices.h"
#include "ui/menu/MenuBarLabel.h"
#include "ui/menu/MenuPanel.h"
#include "ui/menu/TrayMenu.h"

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QSystemTrayIcon;

namespace pelmix {

class StatusNotifierItem;

// What the panel is placed against: the icon's geometry, or a point (where the tray says the click was, else its
// corner) when the tray gives none.
QRect panelAnchor(std::optional<QRect> icon, QPoint point);
// Where the panel goes: below the anchor (the icon, else the point) and centred on it, or above it when the anchor
// lies in the lower half of the work area; never larger than the work area and always inside it.
QRect panelGeometry(std::optional<QRect> icon, QPoint point, QSize panel, QRect available);
// How far, each way, a point a host passes with Activate may be a place in the icon rather than on the screen:
// larger than any tray icon, smaller than a screen.
inline constexpr int kIconExtent = 64;
// Whether a host's Activate(x, y) may be a place in the icon (waybar passes the click's place in the icon, a few
// pixels each way; others the place on the screen).
bool mayBeInTheIcon(QPoint given);
// Where a host's click was on the screen: the pointer's place, where it is known and `given` may be a place in the
// icon; else `given`.
QPoint clickPlace(QPoint given, std::optional<QPoint> pointer);
// The corner `corner` of `area`, as a point inside it.
QPoint cornerOf(QRect area, Qt::Corner corner);

class Tray final : public QObject, public TrayControl {
    Q_OBJECT
public:
    // `trayCorner`: the corner of the screen where the desktop shows the tray, for a panel that the compositor
    // places at a corner (a layer surface) rather than at the icon. `desktop`: the panel's layer surface and the
    // window manager asked for its keyboard.
    Tray(AppModel& app, MenuSources& sources, Permissions& permissions, AnimationClock& clock,
         std::function<void()> quit, Qt::Corner trayCorner = Qt::TopRightCorner, WindowServices desktop = {});
    ~Tray() override;

    // Puts the icon on the session bus as a StatusNotifierItem, whether or not a tray is there yet: it shows in every
    // tray that comes. Without a watcher on the bus, on an XEmbed tray (X11) where there is one, through Qt's icon.
    // False when the desktop has no tray at this moment; a watcher that comes later still takes the item.
    bool install() override;
    // Before install(): see StatusNotifierItem::answerActivationAsFailed.
    void answerActivationAsFailed(bool failed) { activationFails_ = failed; }
    // Before install(): whether the icon's menu has the panel's command rows (see menuRows), or none.
    void offerMenuRows(bool offered) { menuRowsOffered_ = offered; }
    // Before the panel is first shown: the panel is a window the window manager is asked to give the keyboard to,
    // closing when the keyboard leaves it, in place of Qt's popup.
    void openPanelAsFocusedWindow(bool focused) { focusedWindow_ = focused; }

    MenuBarLabel& label() { return *label_; }
    // Qt's icon on an XEmbed tray, while it is the way in; null elsewhere.
    QSystemTrayIcon* xembedIcon() const { return xembed_.get(); }
    // The rows of the tray's menu (a StatusNotifierItem host shows it on a right click): the panel's command rows,
    // those the panel does not show hidden.
    static std::vector<TrayMenuRow> menuRows(bool trained);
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
    // Opens the panel at the place on the screen `at` (see open), the pointer's place known or not.
    void openAt(std::optional<QPoint> at);
    // Sizes the panel to its content and places it against the anchor taken when it opened.
    void fit();
    void showXembedIcon();

    AppModel& app_;
    MenuSources& sources_;
    Permissions& permissions_;
    AnimationClock& clock_;
    std::function<void()> quit_;
    Qt::Corner trayCorner_;
    WindowServices desktop_;
    std::unique_ptr<MenuBarLabel> label_;
    // The icon on the session bus, for StatusNotifierItem hosts; Qt's tray icon on an XEmbed tray. Qt's is made only
    // where no watcher is on the bus: making one asks the watcher for its interface, waiting up to 25 s for it.
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QSystemTrayIcon> xembed_;
    std::unique_ptr<QWidget> window_;
    // With the focused-window panel: a press anywhere outside it closes it.
    std::unique_ptr<QWidget> catcher_;
    QScrollArea* scroll_ = nullptr;
    MenuPanel* panel_ = nullptr;
    QRect anchor_;
    // Counts the panel's openings and closings: a place on the screen still sought for an opening since overtaken
    // opens nothing.
    int openings_ = 0;
    bool locating_ = false;
    bool activationFails_ = false;
    bool menuRowsOffered_ = true;
    bool focusedWindow_ = false;
};

} // namespace pelmix
