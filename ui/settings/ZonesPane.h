// The first pane of the settings window: a large zone map to pick a zone, the zone's action with its application
// or Shortcut, "Try It", the Privacy Guard options for a Privacy Guard zone, and the zone layout, whose change
// starts a new calibration once confirmed. It keeps only what is on screen; every change goes through the model.
#pragma once

#include "app/AppModel.h"
#include "ui/common/AnimationClock.h"
#include "ui/settings/ZonesPaneRules.h"
#include "ui/settings/pickers/AppPicker.h"
#include "ui/settings/pickers/PickerSources.h"
#include "ui/settings/pickers/ShortcutPicker.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace pelmix {

class ActionGlyph;
class DisplayMap;

class ZonesPane final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        AppModel& app;
        AnimationClock& clock;
        PickerServices pickers;
    };
    explicit ZonesPane(Services services, QWidget* parent = nullptr);
    ~ZonesPane() override;

    std::int64_t selected() const { return selected_; }
    // What a click on the map's zone does.
    void select(std::int64_t zone);
    // The open sheets and the open alert, if any.
    AppPicker* appPicker() const { return appPicker_; }
    ShortcutPicker* shortcutPicker() const { return shortcutPicker_; }
    QMessageBox* gridAlert() const { return gridAlert_; }
    const std::optional<Grid>& pendingGrid() const { return pendingGrid_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a sheet or the alert was opened for; when any of it changes the dialog closes as cancelled.
    struct OpenedFor {
        std::int64_t zone;
        Grid grid;
        std::string profile;
        bool operator==(const OpenedFor&) const = default;
    };
    OpenedFor now() const;

    void buildMapSection();
    void buildZoneSection();
    void buildPrivacyGuardSection();
    void buildLayoutSection();
    void refresh();
    void modelChanged();
    void consumeFocus();
    void openSheet(PickerSheetKind sheet);
    void closeSheets();
    void closeAlert();
    void actionChosen(int index);
    void gridChosen(const Grid& grid);
    void alertFinished(QAbstractButton* clicked);

    Services context_;
    std::int64_t selected_ = 0;
    std::optional<Grid> pendingGrid_;
    Grid shownGrid_;
    std::string shownProfile_;
    bool focusPosted_ = false;
    bool refreshing_ = false;

    DisplayMap* map_ = nullptr;
    QLabel* zoneHeader_ = nullptr;
    QComboBox* action_ = nullptr;
    QWidget* appRow_ = nullptr;
    ActionGlyph* appGlyph_ = nullptr;
    QLabel* appName_ = nullptr;
    QWidget* shortcutRow_ = nullptr;
    QLabel* shortcutName_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* tryIt_ = nullptr;
    QWidget* accessibilityNote_ = nullptr;
    QWidget* privacyGuard_ = nullptr;
    QAbstractButton* mutesMic_ = nullptr;
    QAbstractButton* stopsCamera_ = nullptr;
    QButtonGroup* gridButtons_ = nullptr;

    QPointer<AppPicker> appPicker_;
    QPointer<ShortcutPicker> shortcutPicker_;
    std::optional<OpenedFor> sheetFor_;
    QPointer<QMessageBox> gridAlert_;
    std::optional<OpenedFor> alertFor_;
};

} // namespace pelmix
