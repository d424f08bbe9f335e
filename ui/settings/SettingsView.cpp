/*
 * Lays out the sidebar beside a detail column and keeps both in step with the stored pane name. A
 * pick in the sidebar is written to the user defaults, and follow() reads it back, moves the
 * highlight and swaps the pane view. updateToolbar() then adds or removes the profile picker, on a
 * pane switch and on each config change.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppModel.h"
#include "platform/desktop/UserDefaults.h"
#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/TextStyles.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SettingsSidebar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmix {

SettingsView::SettingsView(SettingsContext context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("settingsView");
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    sidebar_ = new SettingsSidebar;
    columns->addWidget(sidebar_);
    auto* divider = new QFrame;
    divider->setObjectName("settingsDivider");
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, withOpacity(primaryColor(line), 0.12));
    divider->setPalette(line);
    columns->addWidget(divider);

    auto* detail = new QWidget;
    detail->setObjectName("settingsDetail");
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(0);
    auto* bar = new QWidget;
    bar->setObjectName("settingsTitleBar");
    toolbar_ = new QHBoxLayout(bar);
    toolbar_->setContentsMargins(int(design::space::l), int(design::space::m), int(design::space::l),
                                 int(design::space::s));
    title_ = new QLabel;
    title_->setObjectName("settingsTitle");
    title_->setFont(styledFont(TextStyle::title2, QFont::Bold));
    toolbar_->addWidget(title_);
    // The stretch takes the free width, so a picker that updateToolbar appends later lands at the
    // trailing end.
    toolbar_->addStretch(1);
    detail_->addWidget(bar);
    columns->addWidget(detail, 1);

    connect(sidebar_, &SettingsSidebar::picked, this, &SettingsView::picked);
    // The observer may outlive the view (user defaults have no way to forget one).
    context_.defaults.observe([view = QPointer<SettingsView>(this)](const std::string& key) {
        // The observer hears of other keys too, so it filters by name.
        if (view && key == kSettingsPaneKey)
            view->follow();
    });
    // The picker also depends on whether there are profiles, which can change while the same pane
    // stays on screen.
    connect(&context_.app, &AppModel::configChanged, this, &SettingsView::updateToolbar);
    follow();
}

void SettingsView::picked(std::optional<SettingsPane> pane) {
    // Clearing the selection stores the zones pane.
    const SettingsPane chosen = pane.value_or(SettingsPane::zones);
    context_.defaults.set(kSettingsPaneKey, std::string(rawValue(chosen)));
    // A value that did not change is not announced by every store; make sure the view follows.
    follow();
}

void SettingsView::follow() {
    const SettingsPane pane = shownPane(context_.defaults.string(kSettingsPaneKey));
    sidebar_->showPane(pane);
    // pane_ starts as zones before a view exists, so the paneView_ test is what lets the first
    // call build the zones pane. Later calls for the same pane stop here, which makes the repeated
    // follow() from picked() cheap.
    if (paneView_ && pane == pane_)
        return;
    pane_ = pane;
    title_->setText(title(pane));
    if (paneView_) {
        // Later, not now: the old pane may be the one whose control asked for the switch.
        paneView_->hide();
        detail_->removeWidget(paneView_);
        paneView_->setParent(nullptr);
        paneView_->deleteLater();
    }
    paneView_ = makePane(pane, context_);
    paneView_->setParent(this);
    detail_->addWidget(paneView_, 1);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    paneView_->show();
    updateToolbar();
}

void SettingsView::updateToolbar() {
    const bool wanted = showsProfilePicker(context_.app.config().hasProfiles(), pane_);
    // Acts only when the need changes: going from zones to training with profiles present keeps
    // the same picker, while going on to general removes it.
    if (wanted && !picker_) {
        picker_ = makeProfilePicker(context_);
        if (picker_) {
            picker_->setObjectName(picker_->objectName().isEmpty() ? "profilePicker" : picker_->objectName());
            toolbar_->addWidget(picker_);
        }
    } else if (!wanted && picker_) {
        toolbar_->removeWidget(picker_);
        picker_->deleteLater();
        picker_ = nullptr;
    }
}

} // namespace pelmix
