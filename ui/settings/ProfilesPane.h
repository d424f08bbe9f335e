// The settings window's profiles pane: an introduction while fewer than two profiles are stored, else the list of
// profiles with switching, editing, calibrating and deleting, and what belongs to a profile and what is shared.
// The editor opens as a sheet and deleting asks first; every operation is the model's. The pane is rebuilt from
// the model when its profiles or what may be done with them change; summaries alone are updated in place.
#pragma once

#include "engine/records/AppConfig.h"
#include "ui/profiles/ProfileEditor.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace pelmix {

class AppModel;
class FormPage;
struct ProfileSummary;

// The footer under the list: the digits run up to the number of profiles, at most 9.
QString profilesFooter(std::size_t profileCount);
// The introduction's note naming the profile that keeps the current setup.
QString introNote(const AppConfig& config);
// The shortcut hint beside a row, "Ctrl+1" … "Ctrl+9"; empty from the tenth row on.
QString rowHint(std::size_t index);
// The delete confirmation's title.
QString deleteTitle(const std::optional<Profile>& profile);
inline const QString kDeleteMessage = "Its recorded taps are moved to the Trash. Other profiles aren't affected.";

class ProfilesPane : public QWidget {
    Q_OBJECT

public:
    explicit ProfilesPane(AppModel& app, QWidget* parent = nullptr);

    // The sheet or the confirmation showing, if any.
    ProfileEditor* editor() const { return editor_; }
    QMessageBox* confirmation() const { return confirmation_; }

    void openEditor(const ProfileEditorMode& mode);
    void confirmDelete(const Profile& profile);

private:
    // What the page is built from: a change of any of it builds the page anew.
    struct Structure {
        bool hasProfiles = false;
        std::string activeID;
        bool canChange = false;
        std::vector<std::tuple<std::string, std::string, std::string>> profiles; // id, name, symbol
        bool operator==(const Structure&) const = default;
    };
    // The parts of a row that follow the summary.
    struct RowParts {
        std::string id;
        bool active = false;
        QWidget* row = nullptr;
        QLabel* summary = nullptr;
        QLabel* mark = nullptr;
        QAction* calibrate = nullptr;
    };

    Structure structure() const;
    void modelChanged();
    void refreshRows();
    void rebuild();
    void buildIntro(FormPage& page);
    void buildList(FormPage& page);
    QWidget* row(const Profile& profile, std::size_t index);
    // Gives the calibrate item.
    QAction* fillActions(QMenu& menu, const Profile& profile, bool needs);
    static QString calibrateTitle(bool needs);
    static QString rowAccessibleName(const Profile& profile, bool active, const ProfileSummary& sum);
    // Closes the confirmation as cancelled when its profile is gone or renamed.
    void checkConfirmation();

    AppModel& app_;
    QVBoxLayout* holder_;
    FormPage* page_ = nullptr;
    Structure built_;
    std::vector<RowParts> rows_;
    QPointer<ProfileEditor> editor_;
    QPointer<QMessageBox> confirmation_;
    std::optional<Profile> deleting_;
};

} // namespace pelmix
