// The small window that drops down from the tray icon: a header with the on/off switch and the status line, a
// notice when something needs the user, the profile switcher, the zone map (or the first-run card before any
// calibration) and the command rows, whose key equivalents act while the panel is open. It shows what the model,
// Privacy Guard and the updater hold now and keeps nothing of its own.
#pragma once

#include "actions/Permissions.h"
#include "app/AppModel.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/DisplayMap.h"
#include "ui/menu/MenuRules.h"
#include "ui/menu/MenuSources.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace pelmix {

class FadingLabel;
class MenuRow;
class ProfileSwitcher;
class PanelSwitch;
class WrapLabel;

struct MenuPanelServices {
    AppModel& app;
    MenuSources& sources;
    Permissions& permissions;
    AnimationClock& clock;
    std::function<void()> dismiss; // closes the panel
    std::function<void()> quit;    // asks the application to terminate
};

// What a command row does, in the panel or in the tray's menu: each but "Quit Pelmix" closes the panel first.
void runCommand(CommandRow::Command command, const MenuPanelServices& services);

class MenuPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    explicit MenuPanel(MenuPanelServices services, QWidget* parent = nullptr);
    ~MenuPanel() override;

    PanelFacts facts() const;
    QString statusLine() const;
    std::optional<Notice> notice() const;

    DisplayMap* map() const { return map_; }
    ProfileSwitcher* switcher() const { return switcher_; }
    const std::vector<MenuRow*>& rows() const { return rows_; }

Q_SIGNALS:
    // The panel's content changed its size.
    void contentChanged();

private:
    struct ShownNotice {
        Notice::Kind kind;
        std::string symbol;
        QString text;
        std::optional<QString> button;
        bool hasButton = false;
        bool operator==(const ShownNotice&) const = default;
    };
    // Everything the panel shows; the profile switcher follows the model on its own.
    struct Shown {
        QString status;
        bool enabled = true;
        std::optional<ShownNotice> notice;
        bool profiles = false;
        bool trained = false;
        Grid grid;
        std::vector<ZoneAction> actions; // per zone, while trained
        std::optional<DisplayMap::RippleMark> ripple;
        QString firstRun; // while untrained
        bool operator==(const Shown&) const = default;
    };

    Shown shownNow() const;
    QWidget* header();
    QWidget* noticeBlock();
    QWidget* firstRunCard();
    void rebuildRows();
    void refresh();

    MenuPanelServices context_;
    FadingLabel* status_ = nullptr;
    PanelSwitch* switch_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeSymbol_ = nullptr;
    WrapLabel* noticeText_ = nullptr;
    QPushButton* noticeButton_ = nullptr;
    std::optional<Notice::Kind> noticeKind_;
    QWidget* switcherBlock_ = nullptr;
    ProfileSwitcher* switcher_ = nullptr;
    QWidget* mapBlock_ = nullptr;
    DisplayMap* map_ = nullptr;
    QWidget* firstRun_ = nullptr;
    WrapLabel* firstRunText_ = nullptr;
    QWidget* rowsBlock_ = nullptr;
    std::vector<MenuRow*> rows_;
    std::vector<QShortcut*> keys_;
    std::optional<Shown> shown_;
};

} // namespace pelmix
