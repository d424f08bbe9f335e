/*
 * Shows either an introduction or the list of stored profiles, and passes what the user chooses to
 * the model. Every model signal the pane listens to ends in `modelChanged`, which compares a fresh
 * `structure` with the one the page was built from: if they are equal, only the summary parts kept
 * in `rows_` are rewritten, otherwise `rebuild` replaces the whole page. Handlers do not update
 * the page themselves; they call the model and its signals bring the change back. The editor and
 * the delete confirmation are children of the pane, not of the page, so they survive a rebuild.
 */
#include "ui/settings/ProfilesPane.h"
#include "engine/records/Names.h"

#include "app/AppModel.h"
#include "ui/common/Buttons.h"
#include "ui/common/Colors.h"
#include "ui/common/Confirmation.h"
#include "ui/common/Form.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/profiles/ProfileEditor.h"
#include "ui/profiles/ProfileIcon.h"
#include "ui/profiles/ProfileSummary.h"
#include "ui/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace pelmix {
namespace {

QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color) {
    auto* label = new QLabel(text);
    // Profile names pass through here. Plain text keeps a name such as "<b>Desk</b>" as typed; a
    // label left to detect the format would take it for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Writes a colour for a style sheet, with red, green and blue from 0 to 255 and alpha from 0 to 1.
// The alpha has to be carried along, as the badge's background is a nearly transparent accent.
QString css(const QColor& color) {
    return QString("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// The result points into `config.profiles`, so it holds only while that list is unchanged; null
// when no profile has the id. Keep the id and look the profile up again instead of storing the
// pointer.
const Profile* storedProfile(const AppConfig& config, const std::string& id) {
    const auto found =
        std::find_if(config.profiles.begin(), config.profiles.end(), [&](const Profile& p) { return p.id == id; });
    return found == config.profiles.end() ? nullptr : &*found;
}

} // namespace

QString profilesFooter(std::size_t profileCount) {
    // Three profiles give "Ctrl+1–Ctrl+3", and twelve give "Ctrl+1–Ctrl+9", in step with the hints
    // that `rowHint` puts beside the rows.
    return "Switch from the Pelmix menu, or with Ctrl+1–Ctrl+" +
           QString::number(std::min<std::size_t>(profileCount, 9)) + " while it's open.";
}

QString introNote(const AppConfig& config) {
    // With no active profile to name, the note falls back to the default profile name.
    const auto active = config.activeProfile();
    const QString name = active ? QString::fromStdString(shownName(*active))
                                : QString::fromUtf8(Profile::defaultName.data(), Profile::defaultName.size());
    return "What you've set up so far is kept as your “" + name + "” profile.";
}

QString rowHint(std::size_t index) {
    // The index counts from zero: 0 gives "Ctrl+1", 8 gives "Ctrl+9", and 9 gives an empty text,
    // for which `row` adds no label.
    return index <= 8 ? "Ctrl+" + QString::number(index + 1) : QString();
}

QString deleteTitle(const std::optional<Profile>& profile) {
    return "Delete “" + (profile ? QString::fromStdString(shownName(*profile)) : QString()) + "”?";
}

ProfilesPane::ProfilesPane(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName("profilesPane");
    holder_ = new QVBoxLayout(this);
    holder_->setContentsMargins(0, 0, 0, 0);
    // The signals share one handler, and the braced list compiles only while they all have the
    // same pointer type, so a signal with other arguments needs a connect of its own.
    for (auto signal : {&AppModel::configChanged, &AppModel::calibrationChanged, &AppModel::isTrainingChanged,
                        &AppModel::datasetChanged, &AppModel::reportChanged, &AppModel::activeKindChanged})
        connect(&app_, signal, this, &ProfilesPane::modelChanged);
    connect(&app_, &AppModel::configChanged, this, &ProfilesPane::checkConfirmation);
    // A calibration that starts or ends can change whether profiles may be altered, which
    // `checkConfirmation` tests as well.
    connect(&app_, &AppModel::calibrationChanged, this, &ProfilesPane::checkConfirmation);
    rebuild();
}

ProfilesPane::Structure ProfilesPane::structure() const {
    const AppConfig& config = app_.config();
    // Whether profiles may be changed is part of the key because buttons and menu items are
    // enabled or disabled only while the page is built. Anything else that a build reads and
    // `refreshRows` does not rewrite belongs in the key too, or it would go stale on screen.
    Structure key{config.hasProfiles(), config.activeProfileID, app_.canChangeProfile(), {}};
    for (const Profile& p : config.profiles)
        key.profiles.emplace_back(p.id, p.name, p.symbol);
    return key;
}

void ProfilesPane::modelChanged() {
    // What only the summaries show (training starting or ending, new taps, a new report) is updated in place, so
    // an open menu stays open and the list stays where it was scrolled to.
    if (page_ && structure() == built_)
        refreshRows();
    else
        rebuild();
}

// Rewrites what depends on the summary in the rows that exist. On the introduction `rows_` is
// empty and nothing happens.
void ProfilesPane::refreshRows() {
    for (const RowParts& parts : rows_) {
        const Profile* profile = storedProfile(app_.config(), parts.id);
        if (!profile)
            continue;
        const ProfileSummary sum = summary(app_, *profile);
        // These lines repeat what `row` sets when it builds, so a change to the text, the mark's
        // rule or the accessible name has to be made in both places.
        parts.summary->setText(QString::fromStdString(sum.text));
        parts.mark->setVisible(sum.needsCalibration && !app_.isTraining());
        parts.calibrate->setText(calibrateTitle(sum.needsCalibration));
        parts.row->setAccessibleName(rowAccessibleName(*profile, parts.active, sum));
    }
}

void ProfilesPane::rebuild() {
    // The key is taken before building, so the next signal is compared with what this page shows.
    // The row records go first as well, since their pointers lead into the page about to be
    // removed.
    built_ = structure();
    rows_.clear();
    if (page_) {
        // The page may be running one of its own buttons' handlers: take it out of view now, delete it later.
        page_->hide();
        // The old page lives on until control returns to the event loop; without its name it
        // cannot be mistaken for the new one in the meantime.
        page_->setObjectName({});
        page_->setParent(nullptr);
        page_->deleteLater();
    }
    page_ = new FormPage;
    page_->setObjectName("profilesPage");
    if (app_.config().hasProfiles())
        buildList(*page_);
    else
        buildIntro(*page_);
    holder_->addWidget(page_);
}

void ProfilesPane::buildIntro(FormPage& page) {
    FormSection* section = page.addSection();
    auto* intro = new QWidget;
    intro->setObjectName("profilesIntro");
    auto* column = new QVBoxLayout(intro);
    column->setContentsMargins(0, 22, 0, 22);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(12);
    badges->addStretch(1);
    badges->addWidget(new ProfileIcon("table.furniture", 44, false), 0, Qt::AlignVCenter);
    badges->addWidget(new ProfileIcon("figure.seated.side", 54, true), 0, Qt::AlignVCenter);
    badges->addWidget(new ProfileIcon("sofa", 44, false), 0, Qt::AlignVCenter);
    badges->addStretch(1);
    badges->setContentsMargins(0, 0, 0, 4);
    column->addLayout(badges);

    const QPalette palette = intro->palette();
    auto* title = styledLabel("A setup for every place", TextStyle::title3, QFont::DemiBold, primaryColor(palette));
    title->setObjectName("introTitle");
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* text = styledLabel("Taps feel different on a desk, on your lap or on a sofa. A profile gives each place its "
                             "own calibration, zone actions and sensitivity. Switch between them from the tray.",
                             TextStyle::body, QFont::Normal, secondaryColor(palette));
    text->setObjectName("introText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(440);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred and at most 440 wide, but as wide as that allows, so the wrapped text keeps its full height.
    auto* centred = new QHBoxLayout;
    // The stretches share the width 1:10:1. Leaving spacing aside, a width of 480 gives the text
    // 400, while at 600 its share of 500 is cut to the maximum of 440 and the sides take the rest.
    centred->addStretch(1);
    centred->addWidget(text, 10);
    centred->addStretch(1);
    column->addLayout(centred);
    auto* add = new QPushButton("Add Profile…");
    add->setObjectName("addProfileButton");
    add->setAutoDefault(false);
    makeProminent(add);
    // Set once here. When the answer changes, the key changes with it, and the rebuilt page gets a
    // new button in the right state.
    add->setEnabled(app_.canChangeProfile());
    connect(add, &QPushButton::clicked, this, [this] { openEditor(ProfileEditorMode::newProfile()); });
    column->addWidget(add, 0, Qt::AlignHCenter);
    auto* note = styledLabel(introNote(app_.config()), TextStyle::caption, QFont::Normal, secondaryColor(palette));
    note->setObjectName("introNote");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    section->addWidget(intro);
}

void ProfilesPane::buildList(FormPage& page) {
    const AppConfig& config = app_.config();
    FormSection* list = page.addSection("Profiles");
    for (std::size_t i = 0; i < config.profiles.size(); ++i)
        list->addWidget(row(config.profiles[i], i));

    auto* footer = new QWidget;
    footer->setObjectName("profilesFooter");
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(12, 0, 0, 0);
    auto* text = secondaryLabel(profilesFooter(config.profiles.size()));
    text->setObjectName("profilesFooterText");
    text->setFont(styledFont(TextStyle::footnote));
    line->addWidget(text, 1, Qt::AlignTop);
    auto* add = new QPushButton("Add Profile…");
    add->setObjectName("addProfileButton");
    add->setAutoDefault(false);
    add->setEnabled(app_.canChangeProfile());
    connect(add, &QPushButton::clicked, this, [this] { openEditor(ProfileEditorMode::newProfile()); });
    line->addWidget(add, 0, Qt::AlignTop);
    // The footer goes straight into the section's layout and not through `addWidget`, which is how
    // the profile rows are added.
    list->layout()->addWidget(footer);

    FormSection* shared = page.addSection();
    for (const auto& [title, value] :
         {std::pair{"Each profile has its own", "Calibration, zone actions and sensitivity"},
          std::pair{"Shared by all profiles", "Privacy Guard, feedback, sounds and updates"}}) {
        QLabel* label = secondaryLabel(value);
        label->setWordWrap(false);
        shared->addRow(title)->addValue(label);
    }
}

// Builds one row and records in `rows_` the parts that `refreshRows` rewrites later. The active
// profile gets a badge, each other one a Switch button; the badge and the button need no updating,
// as a change of the active profile rebuilds the page.
QWidget* ProfilesPane::row(const Profile& profile, std::size_t index) {
    const bool active = profile.id == app_.config().activeProfileID;
    const ProfileSummary sum = summary(app_, profile);
    const QString id = QString::fromStdString(profile.id);

    auto* row = new QWidget;
    row->setObjectName("profileRow:" + id);
    const QPalette palette = row->palette();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(12);
    line->addWidget(new ProfileIcon(profile.symbol, 32, active), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name =
        styledLabel(QString::fromStdString(shownName(profile)), TextStyle::body, QFont::Medium, primaryColor(palette));
    name->setObjectName("profileName");
    nameLine->addWidget(name);
    if (active) {
        const QColor accent = accentColor(palette);
        auto* badge = new QLabel("In Use");
        badge->setObjectName("inUseBadge");
        badge->setFont(styledFont(TextStyle::caption, QFont::DemiBold));
        badge->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 6px; }")
                                 .arg(css(accent), css(withOpacity(accent, 0.14))));
        nameLine->addWidget(badge);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    auto* summaryLine = new QHBoxLayout;
    summaryLine->setSpacing(4);
    auto* mark = new QLabel(row); // in the row before it is made visible, or it shows as a window of its own
    mark->setObjectName("needsCalibrationMark");
    mark->setPixmap(symbolPixmap("exclamationmark.circle.fill", namedColor(NamedColor::orange, isDark(palette)), 12,
                                 row->devicePixelRatioF()));
    // The mark stays hidden while training runs, even for a profile that needs calibration, and
    // comes back through `refreshRows` when training ends.
    mark->setVisible(sum.needsCalibration && !app_.isTraining());
    summaryLine->addWidget(mark);
    auto* summaryText =
        styledLabel(QString::fromStdString(sum.text), TextStyle::caption, QFont::Normal, secondaryColor(palette));
    summaryText->setObjectName("profileSummary");
    summaryLine->addWidget(summaryText);
    summaryLine->addStretch(1);
    texts->addLayout(summaryLine);
    line->addLayout(texts, 1);
    line->addSpacing(8);

    const QString hint = rowHint(index);
    if (!hint.isEmpty()) {
        auto* label = styledLabel(hint, TextStyle::caption, QFont::Normal, withOpacity(primaryColor(palette), 0.3));
        label->setObjectName("shortcutHint");
        line->addWidget(label);
    }
    if (!active) {
        auto* switchButton = new QPushButton("Switch");
        switchButton->setObjectName("switchButton");
        switchButton->setAutoDefault(false);
        switchButton->setEnabled(app_.canChangeProfile());
        // The id is copied, because `profile` refers into the model's list, which may have changed
        // by the time of the click.
        connect(switchButton, &QPushButton::clicked, this, [this, id = profile.id] { app_.switchProfile(id); });
        line->addWidget(switchButton);
    }
    auto* more = new QToolButton;
    more->setObjectName("moreButton");
    more->setToolTip("More");
    more->setAccessibleName("More");
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    // A tool button with an instant popup draws a small arrow next to its icon; this removes it
    // and the space it takes.
    more->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    more->setIcon(QIcon(symbolPixmap("ellipsis.circle", primaryColor(palette), 16, row->devicePixelRatioF())));
    auto* menu = new QMenu(more);
    menu->setObjectName("profileActions");
    // This menu lives as long as the row, so its calibrate item is kept and retitled by
    // `refreshRows`.
    QAction* calibrate = fillActions(*menu, profile, sum.needsCalibration);
    more->setMenu(menu);
    line->addWidget(more);

    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The right-click menu is made anew for each request and deletes itself on closing. It works
    // out the summary at that moment, so its calibrate title is right without being recorded in
    // `rows_`.
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, profile](const QPoint& at) {
        auto* context = new QMenu(row);
        context->setAttribute(Qt::WA_DeleteOnClose);
        fillActions(*context, profile, summary(app_, profile).needsCalibration);
        context->popup(row->mapToGlobal(at));
    });
    row->setAccessibleName(rowAccessibleName(profile, active, sum));
    // These are plain pointers to objects inside the page. They stay valid until `rebuild`, which
    // clears the list before it lets the page go.
    rows_.push_back({profile.id, active, row, summaryText, mark, calibrate});
    return row;
}

QString ProfilesPane::calibrateTitle(bool needs) {
    return needs ? "Calibrate…" : "Calibrate Again…";
}

QString ProfilesPane::rowAccessibleName(const Profile& profile, bool active, const ProfileSummary& sum) {
    return QString::fromStdString(shownName(profile)) + (active ? ", In Use" : "") + ", " +
           QString::fromStdString(sum.text);
}

// Fills both the button's menu and the right-click menu, so the two offer the same items. The
// handlers hold copies of the profile or its id and do not depend on the model's list staying in
// place.
QAction* ProfilesPane::fillActions(QMenu& menu, const Profile& profile, bool needs) {
    // Renaming is allowed while a calibration runs; the rest is not.
    QAction* edit = menu.addAction("Edit…");
    edit->setObjectName("editAction");
    connect(edit, &QAction::triggered, this, [this, profile] { openEditor(ProfileEditorMode::edit(profile)); });
    QAction* calibrate = menu.addAction(calibrateTitle(needs));
    calibrate->setObjectName("calibrateAction");
    calibrate->setEnabled(app_.canChangeProfile());
    connect(calibrate, &QAction::triggered, this, [this, id = profile.id] { app_.calibrateProfile(id); });
    menu.addSeparator();
    QAction* remove = menu.addAction("Delete…");
    remove->setObjectName("deleteAction");
    remove->setEnabled(app_.canChangeProfile());
    connect(remove, &QAction::triggered, this, [this, profile] { confirmDelete(profile); });
    return calibrate;
}

void ProfilesPane::openEditor(const ProfileEditorMode& mode) {
    // At most one editor is open: an earlier one is closed as cancelled before the new one takes
    // its place. `editor_` is a guarded pointer and turns null once the dialog has deleted itself.
    if (editor_)
        editor_->reject();
    // Parented to the pane: the sheet goes when the pane goes.
    auto* editor = new ProfileEditor(app_, mode, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    // Returns at once instead of waiting for an answer, so model signals keep arriving while the
    // sheet is up.
    editor->open();
}

void ProfilesPane::confirmDelete(const Profile& profile) {
    // An earlier confirmation has to be rejected before `deleting_` is set: its finished handler
    // still sees itself as the current box and clears `deleting_`, which would otherwise wipe out
    // the profile just chosen.
    if (confirmation_)
        confirmation_->reject();
    deleting_ = profile;
    const auto [box, confirm, cancel] =
        makeConfirmation(this, deleteTitle(deleting_), kDeleteMessage, "Delete Profile", QMessageBox::DestructiveRole);
    box->setObjectName("deleteConfirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setObjectName("deleteProfileButton");
    cancel->setObjectName("cancelDeleteButton");
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* pressed) {
        // The pending profile is taken out before the model is called. Deleting it changes the
        // stored profiles, and `checkConfirmation` must then find nothing pending, or it would
        // reject a box that has already been answered. Cancel empties it too, without deleting.
        const std::optional<Profile> pending = std::exchange(deleting_, std::nullopt);
        if (pressed == confirm && pending)
            app_.deleteProfile(pending->id);
    });
    // Closed any other way (Escape, the window's close button): nothing is deleted.
    connect(box, &QDialog::finished, this, [this, box] {
        // The comparison keeps a box that finishes late from clearing the profile of a newer
        // confirmation.
        if (confirmation_ == box)
            deleting_.reset();
    });
    confirmation_ = box;
    box->open();
}

// Withdraws a question that no longer fits the model. The title names the profile, so if "Desk"
// becomes "Office" while the box is up, the user would be agreeing to a name that is gone. The box
// is also closed when profiles may not be changed at the moment, for the deletion could not go
// ahead.
void ProfilesPane::checkConfirmation() {
    if (!confirmation_ || !deleting_)
        return;
    const Profile* stored = storedProfile(app_.config(), deleting_->id);
    if (!stored || stored->name != deleting_->name || !app_.canChangeProfile()) {
        deleting_.reset();
        confirmation_->reject();
    }
}

QWidget* makeProfilesPane(const SettingsContext& context) {
    // The pane needs only the model from the context. It is returned without a parent, so the
    // caller has to place it in a layout or window that will own it.
    return new ProfilesPane(context.app);
}

} // namespace pelmix
