// The sheet in which the user creates a profile, or renames an existing one and picks its icon: the name with its
// rules, the suggested names, the icon grid and, for a new profile, whether to calibrate or copy the current taps.
//
// The editor acts on the model and then reads it back: it closes only when the profile was added or changed, and
// closes as cancelled when the profile it was opened for changes elsewhere (renamed, deleted, or, for a new one,
// another profile made active).
#pragma once

#include "engine/records/Profile.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractButton;
class QHBoxLayout;
class QScrollArea;

namespace pelmix {

class AppModel;
class ProfileIcon;
struct AppConfig;

// What the editor is for: a stored profile to change, or a new one.
struct ProfileEditorMode {
    std::optional<Profile> edited;

    static ProfileEditorMode newProfile() { return {}; }
    static ProfileEditorMode edit(Profile profile) { return {std::move(profile)}; }
    bool isNew() const { return !edited.has_value(); }
    // The profile's id when editing, "new" otherwise.
    std::string id() const { return edited ? edited->id : std::string("new"); }
};

// What the name, the flags and the stored profiles make of the editor's message and default button.
struct EditorState {
    std::optional<std::string> problem; // the name's problem, shown or not
    bool showsProblem = false;          // only once the user changed the name or tried to commit
    bool canCommit = false;
    QString commitTitle; // "Save", "Create Profile" or "Create and Calibrate"
};
EditorState editorState(const ProfileEditorMode& mode, std::string_view name, bool edited, bool copyTaps,
                        const std::vector<Profile>& profiles);

// The suggestions offered: those whose name no stored profile has, compared ignoring case only.
std::vector<ProfileSuggestion> offeredSuggestions(const std::vector<Profile>& profiles);

// The "Start with" texts: the copy card's title and detail, whether it can be chosen, and the line under the
// cards. `zoneTaps` is the active profile's recorded zone taps.
struct StartWithTexts {
    QString copyTitle;
    QString copyDetail;
    bool copyEnabled = false;
    QString explanation;
};
StartWithTexts startWithTexts(const AppConfig& config, std::int64_t zoneTaps);

// "cup and saucer" for "cup.and.saucer": what assistive technologies read for an icon button.
QString symbolAccessibleName(std::string_view symbol);

class ProfileEditor : public QDialog {
    Q_OBJECT

public:
    ProfileEditor(AppModel& app, ProfileEditorMode mode, QWidget* parent = nullptr);

    const ProfileEditorMode& mode() const { return mode_; }
    QString name() const;
    const std::string& symbol() const { return symbol_; }
    bool copyTaps() const { return copyTaps_; }
    bool edited() const { return edited_; }

    // Validates and hands the profile to the model; closes when the model took it.
    void commit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildChips();
    QWidget* buildSymbols();
    QWidget* buildStartWith();
    void setName(const QString& name);
    void setSymbol(std::string symbol);
    void setCopyTaps(bool on);
    void refresh();
    void fitHeight();
    // Closes as cancelled when what the editor was opened for no longer holds.
    void checkStillValid();

    AppModel& app_;
    const ProfileEditorMode mode_;
    const std::string openedForActive_; // the active profile when it opened
    std::string symbol_ = "figure.seated.side";
    bool copyTaps_ = false;
    bool edited_ = false;
    bool committing_ = false;

    ProfileIcon* preview_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* chips_ = nullptr;
    std::vector<QAbstractButton*> chipButtons_;
    std::vector<QAbstractButton*> symbolButtons_;
    QAbstractButton* calibrateCard_ = nullptr;
    QAbstractButton* copyCard_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* commitButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace pelmix
