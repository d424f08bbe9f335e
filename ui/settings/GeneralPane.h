// The General pane: the switches every profile shares (on/off, login item, tap feedback, sounds, automatic update
// checks), the running version with its update button, and the way to the data folder.
//
// Every control shows the model and is set with its signals blocked, so opening the pane or a change made
// elsewhere writes nothing; only the user's own change goes through the model's setter, once.
#pragma once

#include "ui/common/Form.h"
#include "ui/settings/SettingsContext.h"

#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace pelmix {

struct Release;

// The version row's button: "Check Now" (a check the user asked for) until a newer release is known, then
// "Update…" (shows that release).
struct VersionButton {
    QString title;
    bool checks; // true: checkForUpdates(); false: showUpdate()
};
VersionButton versionButton(const std::optional<Release>& available);

inline const QString kGeneralFooter = "Tap gently with a fingertip. Pelmix feels the whole laptop move, so there's "
                                      "never a need to press: pressing hard on a display can leave marks.";

class GeneralPane : public FormPage {
    Q_OBJECT

public:
    explicit GeneralPane(const SettingsContext& context, QWidget* parent = nullptr);

private:
    void refresh();
    void refreshVersion();
    void toggleLogin(bool on);
    void reveal();

    const SettingsContext context_;
    ToggleSwitch* enabled_;
    ToggleSwitch* login_;
    FormRow* loginRow_;
    ToggleSwitch* feedback_;
    ToggleSwitch* sounds_;
    QLabel* version_;
    QPushButton* update_;
    ToggleSwitch* automatic_;
    FormRow* dataRow_;
};

} // namespace pelmix
