/*
 * Connects the shared switches, the version row and the data row to the model, the updater and the
 * file manager. Four switches store a configuration flag directly, while the login switch and the
 * two buttons call actions whose outcome is read back or shown. Change signals lead to two
 * refreshes, one for the switches and one for the version row, and the constructor runs both once
 * to fill the page.
 */
#include "ui/settings/GeneralPane.h"

#include "app/AppModel.h"
#include "platform/desktop/FileManager.h"
#include "ui/settings/ConfigBinding.h"
#include "ui/settings/SettingsPanes.h"
#include "updater/Updater.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace pelmix {
namespace {

// Shows a stored value without the switch emitting signals, so that a refresh is not mistaken for
// a click and written back.
void showSwitch(ToggleSwitch* toggle, bool on) {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
}

} // namespace

// The title and the action come from the same decision, so the button cannot say one thing and do
// another as long as both callers ask here.
VersionButton versionButton(const std::optional<Release>& available) {
    if (available)
        return {"Update…", false};
    return {"Check Now", true};
}

GeneralPane::GeneralPane(const SettingsContext& context, QWidget* parent) : FormPage(parent), context_(context) {
    setObjectName("generalPane");
    AppModel& app = context_.app;

    FormSection* top = addSection();
    enabled_ = top->addSwitch("enabledSwitch", "Pelmix is on");
    login_ = top->addSwitch("loginSwitch", "Open at login");
    // The row is reached through the switch's parent, so the switch has to sit directly in its
    // FormRow. toggleLogin needs the row to show a failure under the switch.
    loginRow_ = qobject_cast<FormRow*>(login_->parentWidget());

    FormSection* feedback = addSection("Feedback");
    feedback_ = feedback->addSwitch("feedbackSwitch", "Show each tap on screen",
                                    "A ripple in the zone you tapped, with the action's name.");
    sounds_ = feedback->addSwitch("soundsSwitch", "Play sounds");

    FormSection* updates = addSection("Updates");
    FormRow* versionRow = updates->addRow("Version");
    versionRow->setObjectName("versionRow");
    version_ = new QLabel;
    version_->setObjectName("versionText");
    version_->setTextFormat(Qt::PlainText);
    // The desktop's sans fonts (DejaVu, Cantarell, Noto) draw digits of equal width by default.
    versionRow->addValue(version_);
    update_ = new QPushButton;
    update_->setObjectName("updateButton");
    // Inside a dialog, an auto-default button can be pressed by the Enter key; turning this off
    // leaves the button to deliberate presses.
    update_->setAutoDefault(false);
    versionRow->addValue(update_);
    automatic_ = updates->addSwitch("automaticUpdatesSwitch", "Check for updates automatically",
                                    "About once a day Pelmix asks GitHub for its latest release. Nothing is installed "
                                    "until you confirm, and only an update signed by Pelmix's developer.");

    FormSection* data = addSection({}, kGeneralFooter);
    dataRow_ = data->addRow("Data");
    dataRow_->setObjectName("dataRow");
    auto* show = new QPushButton("Show in Files");
    show->setObjectName("showDataButton");
    show->setAutoDefault(false);
    dataRow_->addValue(show);

    // These bindings keep a reference to the model, so it has to outlive the switches. The login
    // state is not a configuration flag and therefore gets its own handler below.
    bindSwitch(enabled_, app, &AppConfig::enabled);
    bindSwitch(feedback_, app, &AppConfig::showTapFeedback);
    bindSwitch(sounds_, app, &AppConfig::playSounds);
    bindSwitch(automatic_, app, &AppConfig::checkForUpdates);
    connect(login_, &ToggleSwitch::clicked, this, &GeneralPane::toggleLogin);
    connect(update_, &QPushButton::clicked, this, [this] {
        // The release is looked up at the moment of the click, not when the button was made. With
        // a release available, checks is false and the click shows the update; otherwise it starts
        // a check.
        if (versionButton(context_.updater.available()).checks)
            context_.app.checkForUpdates();
        else
            context_.app.showUpdate();
    });
    connect(show, &QPushButton::clicked, this, &GeneralPane::reveal);

    connect(&app, &AppModel::configChanged, this, &GeneralPane::refresh);
    connect(&app, &AppModel::launchAtLoginChanged, this, &GeneralPane::refresh);
    connect(&context_.updater, &Updater::availableChanged, this, &GeneralPane::refreshVersion);
    refresh();
    refreshVersion();
}

// Sets all five switches whichever signal arrived. The login state comes from the model's own
// getter, the other four from the configuration.
void GeneralPane::refresh() {
    const AppConfig& config = context_.app.config();
    showSwitch(enabled_, config.enabled);
    showSwitch(login_, context_.app.launchAtLogin());
    showSwitch(feedback_, config.showTapFeedback);
    showSwitch(sounds_, config.playSounds);
    showSwitch(automatic_, config.checkForUpdates);
}

void GeneralPane::refreshVersion() {
    version_->setText(QString::fromStdString(context_.updater.current().description()));
    update_->setText(versionButton(context_.updater.available()).title);
}

void GeneralPane::toggleLogin(bool on) {
    context_.app.setLaunchAtLogin(on);
    // The model re-reads the login item after every change: show what it found, and say so when the change did
    // not take.
    const bool now = context_.app.launchAtLogin();
    // The click has already moved the switch, so it must be set back if the change failed. If the
    // user asked for on and the model still reports off, the switch returns to off and the message
    // appears. When both agree, the empty text removes a message left by an earlier attempt.
    showSwitch(login_, now);
    loginRow_->setSubtitle(now == on ? QString() : tr("Couldn't change the login item. The log has the reason."));
}

void GeneralPane::reveal() {
    // The result holds a reason only on failure. A later success replaces the subtitle with an
    // empty text, so an old error does not linger.
    const auto failure = context_.files.reveal(context_.app.dataDirectory());
    dataRow_->setSubtitle(failure ? tr("Couldn't show the data folder. %1").arg(QString::fromStdString(*failure))
                                  : QString());
}

QWidget* makeGeneralPane(const SettingsContext& context) {
    return new GeneralPane(context);
}

} // namespace pelmix
