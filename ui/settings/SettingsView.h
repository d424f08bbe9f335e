// The settings window's content: the sidebar of panes and the detail column with the chosen pane under its title,
// and the profile picker at the trailing end of the title bar on the per-profile panes.
//
// The shown pane lives only in the user default "settingsPane": the view follows every write of it (the sidebar's
// own and AppModel::showSettings's), and a missing or unknown value shows the zones pane without rewriting it.
// Each switch to another pane builds that pane afresh.
#pragma once

#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsPane.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pelmix {

class SettingsSidebar;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(SettingsContext context, QWidget* parent = nullptr);

    SettingsPane pane() const { return pane_; }
    // The shown pane's view.
    QWidget* paneView() const { return paneView_; }
    SettingsSidebar* sidebar() const { return sidebar_; }
    // The picker in the title bar, or none.
    QWidget* profilePicker() const { return picker_; }

private:
    // Shows the stored pane, building it when it is not the one on screen.
    void follow();
    void updateToolbar();
    void picked(std::optional<SettingsPane> pane);

    SettingsContext context_;
    SettingsSidebar* sidebar_;
    QLabel* title_;
    QHBoxLayout* toolbar_;
    QVBoxLayout* detail_;
    SettingsPane pane_ = SettingsPane::zones;
    QWidget* paneView_ = nullptr;
    QWidget* picker_ = nullptr;
};

} // namespace pelmix
