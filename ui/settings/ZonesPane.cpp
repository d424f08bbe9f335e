/*
 * Draws the selected zone, its action, the Privacy Guard options and the layout from the model,
 * and sends edits back to it. The model's signals return through modelChanged or refresh, which
 * rewrites the widgets from selected_ and the model's present values. Applications and Shortcuts
 * are chosen in a sheet and a new layout is confirmed in an alert; modelChanged closes either one
 * when the zone, grid or profile it was opened for has changed. A request to focus a zone waits in
 * the model until the pane is visible, then consumeFocus selects the zone and may open a sheet.
 */
#include "ui/settings/ZonesPane.h"

#include "platform/scheduler/Scheduler.h"
#include "ui/common/ActionGlyph.h"
#include "ui/common/Colors.h"
#include "ui/common/Confirmation.h"
#include "ui/common/DisplayMap.h"
#include "ui/common/Form.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/menu/ZoneActionMenu.h"
#include "ui/settings/ConfigBinding.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/pickers/AppPicker.h"
#include "ui/settings/pickers/ShortcutPicker.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmix {
namespace {

// The parent must not be null, as its palette gives the colour.
QLabel* secondaryNote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondaryColor(parent->palette()));
    label->setPalette(p);
    return label;
}

void setSecondary(QLabel* label, bool secondary) {
    QPalette p = label->palette();
    // The colour is worked out from the parent's palette, since the label's own WindowText may
    // hold the secondary colour from an earlier call and could not give the primary one back.
    const QPalette base = label->parentWidget()->palette();
    p.setColor(QPalette::WindowText, secondary ? secondaryColor(base) : primaryColor(base));
    label->setPalette(p);
}

// One section of the grouped form: an optional header, a rounded card with the rows, an optional footer.
QWidget* section(QWidget* parent, const QString& name, const QString& header, QWidget* card, const QString& footer,
                 bool centredFooter = false) {
    auto* box = new QWidget(parent);
    // The names of the parts are built from this one: "zones.layout" gives "zones.layout.card".
    // buildZoneSection finds its header label this way.
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = formSectionHeader(header, box);
        title->setObjectName(name + ".header");
        column->addWidget(title);
    }
    // card() makes the box without a parent; from here on the section owns it, together with the
    // rows already built on it.
    card->setParent(box);
    card->setObjectName(name + ".card");
    column->addWidget(card);
    if (!footer.isEmpty()) {
        auto* note = secondaryNote(footer, box);
        note->setObjectName(name + ".footer");
        note->setFont(styledFont(TextStyle::footnote));
        note->setWordWrap(true);
        if (centredFooter)
            note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);
    }
    return box;
}

// Only direct children are searched, so the column must be a child of the pane itself. The
// constructor makes it before calling the build methods, which use the result unchecked.
PaneColumn* formOf(QWidget* pane) {
    return pane->findChild<PaneColumn*>(QString(), Qt::FindDirectChildrenOnly);
}

// The rounded box of a section, as every pane draws it.
QFrame* card() {
    return formSectionBox();
}

} // namespace

ZonesPane::ZonesPane(Services services, QWidget* parent) : QWidget(parent), context_(services) {
    setObjectName("zonesPane");
    // The starting value modelChanged compares with, so a first signal that brings the same grid
    // keeps the selected zone.
    shownGrid_ = context_.app.grid();
    shownProfile_ = context_.app.config().activeProfileID;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new PaneColumn(this);
    page->widget()->setObjectName("zones.form");
    outer->addWidget(page);

    // The widgets have to exist before refresh runs, because it uses their pointers without
    // checking them; so the sections come before the signals and the first drawing.
    buildMapSection();
    buildZoneSection();
    buildPrivacyGuardSection();
    buildLayoutSection();

    AppModel& app = context_.app;
    connect(&app, &AppModel::configChanged, this, &ZonesPane::modelChanged);
    connect(&app, &AppModel::datasetChanged, this, &ZonesPane::modelChanged);
    // The status feeds the Accessibility note and is not part of what OpenedFor compares, so a
    // redraw is enough here.
    connect(&app, &AppModel::statusChanged, this, &ZonesPane::refresh);
    connect(&app, &AppModel::rippleChanged, this, [this] {
        if (const auto& r = context_.app.ripple())
            map_->setRipple(DisplayMap::RippleMark{static_cast<int>(r->zone), r->id});
    });
    // The model sets the zone and then the choice: carry the request out once both are in.
    auto focusArrived = [this] {
        // A hidden pane leaves the request in the model for showEvent. In a visible one the first
        // of the two signals posts a task and the second finds focusPosted_ set, so a single task
        // reads both values.
        if (!isVisible() || focusPosted_)
            return;
        focusPosted_ = true;
        // The pane may be destroyed before the task runs; the QPointer is null then, where a plain
        // pointer would dangle.
        context_.pickers.scheduler.post([self = QPointer<ZonesPane>(this)] {
            if (!self)
                return;
            // Cleared before the request is handled, so one that arrives from now on posts its own
            // task.
            self->focusPosted_ = false;
            // The pane may have been hidden in the meantime; the next showEvent then picks the
            // request up.
            if (self->isVisible())
                self->consumeFocus();
        });
    };
    connect(&app, &AppModel::settingsFocusZoneChanged, this, focusArrived);
    connect(&app, &AppModel::settingsFocusChoiceChanged, this, focusArrived);
    refresh();
}

ZonesPane::~ZonesPane() {
    closeSheets();
    closeAlert();
}

void ZonesPane::buildMapSection() {
    auto* body = card();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(12, 6, 12, 6);
    // The callbacks below capture the model itself through this reference, not the local name, so
    // they stay valid after the method returns for as long as the model lives.
    AppModel& app = context_.app;
    map_ = new DisplayMap(
        context_.clock, app.grid(), [&app](int zone) { return app.action(zone); }, MapStyle::large, body);
    map_->setObjectName("zones.map");
    map_->setMaximumWidth(560);
    map_->setMinimumSize(360, 234);
    // As wide as the row lets it be up to its maximum (a centred widget that does not expand keeps its size
    // hint), and as tall as the screen's shape asks for that width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    map_->setSizePolicy(policy);
    map_->setAppIcons(context_.pickers.icons);
    map_->setOnSelect([this](int zone) { select(zone); });
    map_->setContextMenu([&app](QMenu& menu, int zone) { ZoneActionMenu(app, zone).fill(menu); });
    // The signal reports only later changes, so a ripple already in the model is passed on here.
    if (const auto& r = app.ripple())
        map_->setRipple(DisplayMap::RippleMark{static_cast<int>(r->zone), r->id});
    // Centred by stretches: an aligned widget keeps its size hint and never grows.
    row->addStretch(1);
    // The factors 1, 100 and 1 give the map nearly all the width until it reaches its maximum.
    // With 400 to share it gets about 392; with 800 it stops at 560 and the stretches take about
    // 120 each.
    row->addWidget(map_, 100);
    row->addStretch(1);
    formOf(this)->insertSection(section(formOf(this)->widget(), "zones.mapSection", {}, body,
                                              "Click a zone to edit it. Zones are where you tap on your screen.",
                                              true));
}

void ZonesPane::buildZoneSection() {
    auto* body = card();
    auto* rows = new QFormLayout(body);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(10);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    action_ = new QComboBox(body);
    action_->setObjectName("zones.action");
    // Each entry carries its kind as data, and refresh and actionChosen go by that, so the order
    // and the titles of the entries can change freely.
    for (ActionKind kind : allActionKinds())
        action_->addItem(
            QIcon(symbolPixmap(symbol(kind), tintColor(tint(kind), isDark(palette())), 16, devicePixelRatioF())),
            QString::fromUtf8(title(kind)), static_cast<int>(kind));
    // activated comes only from a choice by the user, so the setCurrentIndex in refresh does not
    // lead back into actionChosen.
    connect(action_, &QComboBox::activated, this, &ZonesPane::actionChosen);
    rows->addRow("Action", action_);

    // The parent has to be the widget that carries the form layout, because refresh reaches that
    // layout through the row's parent. The same holds for the Shortcut row and the Accessibility
    // note.
    appRow_ = new QWidget(body);
    appRow_->setObjectName("zones.appRow");
    auto* appLine = new QHBoxLayout(appRow_);
    appLine->setContentsMargins(0, 0, 0, 0);
    appLine->setSpacing(8);
    appGlyph_ = new ActionGlyph(ZoneAction{.kind = ActionKind::openApp}, 14, appRow_, context_.pickers.icons);
    appGlyph_->setObjectName("zones.appGlyph");
    appName_ = new QLabel(appRow_);
    appName_->setObjectName("zones.appName");
    auto* chooseApp = new QPushButton("Choose…", appRow_);
    chooseApp->setObjectName("zones.chooseApp");
    connect(chooseApp, &QPushButton::clicked, this, [this] { openSheet(PickerSheetKind::app); });
    appLine->addWidget(appGlyph_, 0, Qt::AlignVCenter);
    appLine->addWidget(appName_, 0, Qt::AlignVCenter);
    appLine->addWidget(chooseApp, 0, Qt::AlignVCenter);
    appLine->addStretch(1);
    rows->addRow("App", appRow_);

    shortcutRow_ = new QWidget(body);
    shortcutRow_->setObjectName("zones.shortcutRow");
    auto* shortcutLine = new QHBoxLayout(shortcutRow_);
    shortcutLine->setContentsMargins(0, 0, 0, 0);
    shortcutLine->setSpacing(8);
    shortcutName_ = new QLabel(shortcutRow_);
    shortcutName_->setObjectName("zones.shortcutName");
    // Plain text, because QLabel's automatic format could take a name that contains tags for
    // markup.
    shortcutName_->setTextFormat(Qt::PlainText);
    auto* chooseShortcut = new QPushButton("Choose…", shortcutRow_);
    chooseShortcut->setObjectName("zones.chooseShortcut");
    connect(chooseShortcut, &QPushButton::clicked, this, [this] { openSheet(PickerSheetKind::shortcut); });
    shortcutLine->addWidget(shortcutName_, 0, Qt::AlignVCenter);
    shortcutLine->addWidget(chooseShortcut, 0, Qt::AlignVCenter);
    shortcutLine->addStretch(1);
    rows->addRow("Shortcut", shortcutRow_);
    appName_->setTextFormat(Qt::PlainText);

    detail_ = secondaryNote({}, body);
    detail_->setObjectName("zones.detail");
    tryIt_ = new QPushButton("Try It", body);
    tryIt_->setObjectName("zones.tryIt");
    // selected_ is read at the click, so the zone tested is the one selected then, not the one
    // selected when the button was made.
    connect(tryIt_, &QPushButton::clicked, this, [this] { context_.app.testAction(selected_); });
    // The detail stands where a label would, but takes the row's whole width so a long one is not cut.
    detail_->setWordWrap(true);
    auto* tryLine = new QHBoxLayout;
    tryLine->setSpacing(12);
    tryLine->addWidget(detail_, 1, Qt::AlignVCenter);
    tryLine->addWidget(tryIt_, 0, Qt::AlignVCenter);
    rows->addRow(tryLine);

    accessibilityNote_ = new QWidget(body);
    accessibilityNote_->setObjectName("zones.accessibilityNote");
    auto* noteLine = new QHBoxLayout(accessibilityNote_);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(6);
    const QColor orange = namedColor(NamedColor::orange, isDark(palette()));
    auto* noteIcon = new QLabel(accessibilityNote_);
    noteIcon->setPixmap(symbolPixmap("exclamationmark.triangle.fill", orange, 14, devicePixelRatioF()));
    auto* noteText = new QLabel("Needs Accessibility. Allow it in Permissions.", accessibilityNote_);
    noteText->setObjectName("zones.accessibilityNote.text");
    QPalette p = noteText->palette();
    p.setColor(QPalette::WindowText, orange);
    noteText->setPalette(p);
    noteLine->addWidget(noteIcon);
    noteLine->addWidget(noteText);
    noteLine->addStretch(1);
    rows->addRow(accessibilityNote_);

    // The header must not be empty here: section makes no label for an empty one, and zoneHeader_
    // would be null when refresh writes the selected zone's number into it.
    auto* box = section(formOf(this)->widget(), "zones.zoneSection", "Zone 1", body, {});
    zoneHeader_ = box->findChild<QLabel*>("zones.zoneSection.header");
    formOf(this)->insertSection(box);
}

void ZonesPane::buildPrivacyGuardSection() {
    auto* body = card();
    auto* rows = new QFormLayout(body);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setVerticalSpacing(10);
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto addSwitch = [body, rows](const QString& title, const char* name) {
        auto* label = new QLabel(title, body);
        auto* toggle = new ToggleSwitch(body);
        toggle->setObjectName(name);
        // The visible title is a separate label, so the switch needs the name itself for assistive
        // tools to read.
        toggle->setAccessibleName(title);
        toggle->setText(title);
        // The switch at the row's trailing end, as in the other panes.
        auto* line = new QHBoxLayout;
        line->addWidget(label, 1, Qt::AlignVCenter);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        rows->addRow(line);
        return toggle;
    };
    mutesMic_ = addSwitch("Mute every microphone", "zones.guardMutesMic");
    stopsCamera_ = addSwitch("Turn the camera off in meetings", "zones.guardStopsCamera");
    // toggled also fires when refresh calls setChecked. Without the refreshing_ test, drawing a
    // value that changed in the model would write it back to the config.
    connect(mutesMic_, &QAbstractButton::toggled, this, [this](bool on) {
        if (refreshing_)
            return;
        storeConfig(context_.app, &AppConfig::guardMutesMic, on);
    });
    connect(stopsCamera_, &QAbstractButton::toggled, this, [this](bool on) {
        if (refreshing_)
            return;
        storeConfig(context_.app, &AppConfig::guardStopsCamera, on);
    });
    // Kept as a member so that refresh can hide the whole section, header and footer included,
    // when the zone has another action.
    privacyGuard_ = section(formOf(this)->widget(), "zones.privacyGuard", "Privacy Guard", body,
                            "Hides every screen until you tap this zone again or click. Turns the camera off in "
                            "Zoom, Microsoft Teams, Webex and Google Meet (Chrome, Edge, Brave or Firefox), and turns "
                            "it back on afterwards.");
    formOf(this)->insertSection(privacyGuard_);
}

void ZonesPane::buildLayoutSection() {
    auto* body = card();
    auto* rows = new QFormLayout(body);
    rows->setContentsMargins(14, 10, 14, 10);
    auto* segments = new QWidget(body);
    segments->setObjectName("zones.grid");
    auto* line = new QHBoxLayout(segments);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    gridButtons_ = new QButtonGroup(this);
    // In an exclusive group the checked button ignores setChecked(false). refresh moves the mark
    // through setChecked(true) on the matching button, which unchecks the other one whatever the
    // order of the calls.
    gridButtons_->setExclusive(true);
    int id = 0;
    for (const Grid& grid : Grid::presets()) {
        auto* button = new QToolButton(segments);
        button->setObjectName(QString("zones.grid.") + QString::fromStdString(grid.title()));
        // refresh finds the button to mark by comparing this text with the title of the model's
        // grid, so both have to come from title().
        button->setText(QString::fromStdString(grid.title()));
        button->setCheckable(true);
        button->setMinimumWidth(64);
        gridButtons_->addButton(button, id++);
        line->addWidget(button);
        // The grid is copied into the handler, which outlives the loop's reference. clicked,
        // unlike toggled, does not fire for setChecked, so a redraw never counts as a choice.
        connect(button, &QToolButton::clicked, this, [this, grid] { gridChosen(grid); });
    }
    line->addStretch(1);
    rows->addRow("Grid", segments);
    formOf(this)->insertSection(section(formOf(this)->widget(), "zones.layout", "Layout", body,
                                              "Fewer zones are more reliable. A new layout needs a new calibration."));
}

// Takes down what gives a sheet or the alert its meaning. The value is stored when one opens, and
// modelChanged compares it with a new one.
ZonesPane::OpenedFor ZonesPane::now() const {
    return {selected_, context_.app.grid(), context_.app.config().activeProfileID};
}

void ZonesPane::select(std::int64_t zone) {
    // A zone out of range is ignored and the selection stays: with 6 zones, 0 to 5 are accepted,
    // -1 and 6 are not.
    if (zone < 0 || zone >= context_.app.grid().count())
        return;
    selected_ = zone;
    refresh();
}

void ZonesPane::modelChanged() {
    const Grid grid = context_.app.grid();
    // A zone number can mean another place, or none, in a new layout, so the selection goes back
    // to the first zone. This has to come before the checks below, because now() reads selected_.
    if (!(grid == shownGrid_)) {
        shownGrid_ = grid;
        selected_ = 0;
        map_->setGrid(grid);
    }
    shownProfile_ = context_.app.config().activeProfileID;
    // A sheet or the alert opened for another zone, layout or profile no longer means what it says.
    if (sheetFor_ && !(*sheetFor_ == now()))
        closeSheets();
    if (alertFor_ && !(*alertFor_ == now()))
        closeAlert();
    refresh();
}

void ZonesPane::refresh() {
    // Tells the handlers of the two switches that the setChecked calls below do not come from the
    // user.
    refreshing_ = true;
    AppModel& app = context_.app;
    const ZoneAction action = app.action(selected_); // read once per drawing
    // What to show is decided in zoneEditorRows; the lines below mostly copy its answer into the
    // widgets.
    const ZoneEditorRows rows = zoneEditorRows(selected_, action, app.status().accessibility, app.actionPostsKeys(action.kind));

    map_->setActionFor([&app](int zone) { return app.action(zone); });
    map_->setSelected(static_cast<int>(selected_));
    zoneHeader_->setText(rows.header);
    // findData gives -1 for a kind that has no entry, which leaves the pop-up without a selection.
    action_->setCurrentIndex(action_->findData(static_cast<int>(action.kind)));

    appRow_->setVisible(rows.appRow);
    // Hiding the widget alone would leave its label standing in the form; setRowVisible takes the
    // label away with it.
    qobject_cast<QFormLayout*>(appRow_->parentWidget()->layout())->setRowVisible(appRow_, rows.appRow);
    qobject_cast<QFormLayout*>(shortcutRow_->parentWidget()->layout())->setRowVisible(shortcutRow_, rows.shortcutRow);
    appGlyph_->setVisible(rows.appGlyph);
    if (rows.appGlyph)
        appGlyph_->setAction(action);
    // rows.choice serves whichever of the two rows is shown, so the label of the other one is
    // emptied.
    appName_->setText(rows.appRow ? rows.choice : QString());
    setSecondary(appName_, !rows.choiceMade);
    shortcutName_->setText(rows.shortcutRow ? rows.choice : QString());
    setSecondary(shortcutName_, !rows.choiceMade);
    detail_->setText(rows.detail);
    tryIt_->setEnabled(rows.tryEnabled);
    qobject_cast<QFormLayout*>(accessibilityNote_->parentWidget()->layout())
        ->setRowVisible(accessibilityNote_, rows.accessibilityNote);
    privacyGuard_->setVisible(rows.privacyGuardSection);
    mutesMic_->setChecked(app.config().guardMutesMic);
    stopsCamera_->setChecked(app.config().guardStopsCamera);

    // The segments always show the model's layout; a chosen other one waits in the alert.
    for (QAbstractButton* button : gridButtons_->buttons())
        button->setChecked(button->text() == QString::fromStdString(app.grid().title()));
    refreshing_ = false;
}

void ZonesPane::actionChosen(int index) {
    const auto kind = static_cast<ActionKind>(action_->itemData(index).toInt());
    const PickerSheetKind sheet = sheetForChosenKind(kind);
    if (sheet != PickerSheetKind::none) {
        // The pop-up keeps the zone's kind until something is chosen in the sheet.
        refresh();
        openSheet(sheet);
        return;
    }
    // The new action holds nothing but the kind, so an application or Shortcut set earlier for
    // this zone is not carried over.
    context_.app.setAction(ZoneAction{.kind = kind}, selected_);
    refresh();
}

void ZonesPane::openSheet(PickerSheetKind sheet) {
    // closeSheets also clears sheetFor_, so it has to run before the new value is stored.
    closeSheets();
    sheetFor_ = now();
    if (sheet == PickerSheetKind::app) {
        appPicker_ = new AppPicker(
            context_.pickers,
            [this](const AppInfo& chosen) {
                context_.app.setAction(
                    ZoneAction{.kind = ActionKind::openApp, .appBundleID = chosen.bundleID, .appName = chosen.name},
                    selected_);
                closeSheets();
            },
            [this] { closeSheets(); }, this);
        // open returns at once; the choice or the cancelling arrives later through one of the two
        // callbacks.
        appPicker_->open();
    } else if (sheet == PickerSheetKind::shortcut) {
        shortcutPicker_ = new ShortcutPicker(
            context_.pickers,
            [this](const std::string& name) {
                context_.app.setAction(ZoneAction{.kind = ActionKind::runShortcut, .shortcutName = name}, selected_);
                closeSheets();
            },
            [this] { closeSheets(); }, this);
        shortcutPicker_->open();
    }
}

void ZonesPane::closeSheets() {
    sheetFor_.reset();
    // Deleted later: the sheet may be inside one of its own callbacks.
    for (QDialog* sheet : {static_cast<QDialog*>(appPicker_.data()), static_cast<QDialog*>(shortcutPicker_.data())})
        if (sheet) {
            sheet->hide();
            sheet->deleteLater();
        }
    // The pointers are dropped at once, although the dialogs live on until the event loop deletes
    // them, so appPicker() and shortcutPicker() no longer give out a sheet that is going away.
    appPicker_ = nullptr;
    shortcutPicker_ = nullptr;
}

void ZonesPane::gridChosen(const Grid& grid) {
    pendingGrid_ = pendingGridFor(grid, context_.app.grid());
    // The click has already checked the new button; this puts the mark back on the layout the
    // model still has.
    refresh();
    // Empty when the chosen layout is the current one, so there is nothing to confirm.
    if (!pendingGrid_)
        return;
    closeAlert();
    const GridAlertText text = gridAlertText(*pendingGrid_, context_.app.grid(), context_.app.dataset().zoneTapCount());
    pendingGrid_ = pendingGridFor(grid, context_.app.grid());
    alertFor_ = now();
    const auto [alert, confirm, cancel] =
        makeConfirmation(this, text.title, text.message, "Switch and Calibrate", QMessageBox::AcceptRole);
    alert->setObjectName("zones.gridAlert");
    cancel->setObjectName("zones.gridAlert.cancel");
    confirm->setObjectName("zones.gridAlert.switch");
    connect(alert, &QMessageBox::buttonClicked, this, &ZonesPane::alertFinished);
    // An alert that closeAlert has already let go of fails the comparison below, so a late signal
    // from it cannot clear the state of a newer one.
    connect(alert, &QDialog::finished, this, [this, alert] {
        // Any way out of the alert forgets the pending layout.
        if (gridAlert_ == alert) {
            pendingGrid_.reset();
            alertFor_.reset();
            gridAlert_ = nullptr;
            alert->deleteLater();
        }
    });
    gridAlert_ = alert;
    alert->open();
}

// The button is recognised by the object name given in gridChosen. Cancel changes nothing in the
// model.
void ZonesPane::alertFinished(QAbstractButton* clicked) {
    if (!gridAlert_ || clicked->objectName() != "zones.gridAlert.switch")
        return;
    // Taken out of the member before the calibration starts, so the same choice cannot start it
    // twice.
    const std::optional<Grid> grid = std::exchange(pendingGrid_, std::nullopt);
    if (grid)
        context_.app.startCalibration(*grid, 15, 5);
}

void ZonesPane::closeAlert() {
    pendingGrid_.reset();
    alertFor_.reset();
    if (QMessageBox* alert = gridAlert_) {
        // Cleared before the alert is hidden, so that a finished signal from it no longer matches
        // gridAlert_ and is ignored.
        gridAlert_ = nullptr;
        alert->hide();
        alert->deleteLater();
    }
}

void ZonesPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Carries out a request that came in while the pane was hidden, which the signal handler
    // passed over.
    consumeFocus();
}

void ZonesPane::consumeFocus() {
    AppModel& app = context_.app;
    const auto handOff = focusHandOff(app.settingsFocusZone(), app.settingsFocusChoice(), app.grid(),
                                      [&app](std::int64_t zone) { return app.action(zone).kind; });
    // Nothing comes back when no zone is asked for or the zone is outside the grid; the values in
    // the model are then left as they are.
    if (!handOff)
        return;
    // Both are cleared before the request is acted on, so a later call does not carry it out
    // again.
    app.setSettingsFocusZone(std::nullopt);
    app.setSettingsFocusChoice(std::nullopt);
    // The callbacks of a sheet write to selected_, so one left open from the previous zone would
    // store its choice in the new one.
    closeSheets();
    select(handOff->zone);
    if (handOff->sheet != PickerSheetKind::none)
        openSheet(handOff->sheet);
}

namespace {

// Lists nothing: the pickers of a window built without the desktop's lists.
class NoPickerSources final : public PickerSources {
public:
    // Gives a function that returns an empty list, not an empty std::function, which would throw
    // when called.
    std::function<std::vector<AppInfo>()> catalogue() override {
        return [] { return std::vector<AppInfo>{}; };
    }
    std::vector<std::string> shortcuts() override { return {}; }
    void openShortcutsFolder() override {}
};

} // namespace

QWidget* makeZonesPane(const SettingsContext& context) {
    // Made once and kept, like the program's own timers and pool.
    static Scheduler* mainScheduler = nullptr;
    static Background* pool = nullptr;
    // Static, so that it outlives the panes that are given it.
    static NoPickerSources noSources;
    // Made only when the context brings none, then shared by later panes. release gives up the
    // ownership, so nothing here destroys the scheduler or the pool.
    if (!context.scheduler && !mainScheduler)
        mainScheduler = makeMainScheduler().release();
    if (!context.background && !pool)
        pool = makeBackground().release();
    PickerServices pickers{
        context.scheduler ? *context.scheduler : *mainScheduler, context.background ? *context.background : *pool,
        context.pickers ? *context.pickers : noSources, context.icons ? *context.icons : systemAppIcons()};
    // The pane is made without a parent, so the caller has to take ownership of it.
    return new ZonesPane({context.app, context.clock ? *context.clock : systemAnimationClock(), pickers});
}

} // namespace pelmix
