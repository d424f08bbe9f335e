/*
 * Builds the dialog that creates a profile or edits an existing one, and hands the result to the
 * app model. Input handlers store the user's choice and then call one refresh step, which works
 * out the changing texts, check marks and enabled states from the stored choices and the current
 * config, and refits the height. Changes coming from the model either run that same step or close
 * the dialog when it no longer matches the config. Committing checks the name again, applies the
 * change and closes once the model shows the expected result; a new profile without copied taps
 * then goes on to calibration.
 */
#include "ui/profiles/ProfileEditor.h"
#include "engine/records/Names.h"

#include "app/AppModel.h"
#include "ui/common/Colors.h"
#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/common/WindowPlacement.h"
#include "ui/profiles/FlowLayout.h"
#include "ui/profiles/ProfileIcon.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmix {
namespace {

// The width without the scroll bar that fitHeight may add; between the paddings it leaves 460 - 2
// × 22 = 416 for the content.
constexpr int kSheetWidth = 460;
constexpr int kPadding = 22;
constexpr int kGap = 18; // between the sheet's parts
constexpr int kSymbolSide = 34;

// Falls back to the default name while the config has no active profile, so the sentences that
// quote it are never left without a name source.
QString activeName(const AppConfig& config) {
    const auto active = config.activeProfile();
    return active ? QString::fromStdString(shownName(*active)) : qtext(Profile::defaultName);
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(styledFont(TextStyle::subheadline, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

// A suggested name: a capsule with the name and its symbol, filled with the accent colour while selected.
class Chip : public QAbstractButton {
public:
    Chip(const QString& name, std::string symbol, QWidget* parent = nullptr)
        : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setText(name);
        // A click toggles the chip, but the click handler then runs refresh, which sets the check
        // from the name field. Clicking a selected chip therefore leaves it selected.
        setCheckable(true);
        setFont(styledFont(TextStyle::callout));
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the chip, but a click does not take the focus away from the name field.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(name);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int glyph = metrics.height();
        // Padding 9, a square as tall as the font for the symbol, a gap of 4, the text and 9
        // again: with a font height of 16 and a text 40 wide this gives 78 × 24. paintEvent
        // repeats these offsets, so the two have to change together.
        return {9 + glyph + 4 + metrics.horizontalAdvance(text()) + 9, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        const QColor accent = accentColor(palette());
        const QColor fill = isChecked() ? accent : withOpacity(primaryColor(palette()), 0.07);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QColor ink = isChecked() ? QColor(Qt::white) : primaryColor(palette());
        const QFontMetrics metrics(font());
        // The symbol fills 0.8 of the square reserved for it: at a font height of 20 it is 16
        // wide, while the text still starts at 9 + 20 + 4 = 33.
        const double glyph = metrics.height() * 0.8;
        paintSymbol(painter, QRectF(9, (box.height() - glyph) / 2, glyph, glyph), symbol_, ink);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(box.adjusted(9 + metrics.height() + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    std::string symbol_;
};

// One icon of the grid: the symbol on a rounded square, filled with the accent colour while selected.
class SymbolButton : public QAbstractButton {
public:
    explicit SymbolButton(std::string symbol, QWidget* parent = nullptr)
        : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setCheckable(true);
        setFixedSize(kSymbolSide, kSymbolSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The button shows no text, so the symbol's name serves both assistive technologies and
        // the tooltip.
        setAccessibleName(symbolAccessibleName(symbol_));
        setToolTip(symbolAccessibleName(symbol_));
    }
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        const QColor fill = isChecked() ? accentColor(palette()) : withOpacity(primaryColor(palette()), 0.06);
        painter.fillPath(continuousRoundedRect(box, 9), fill);
        const double glyph = 15;
        paintSymbol(painter, QRectF((box.width() - glyph) / 2, (box.height() - glyph) / 2, glyph, glyph), symbol_,
                    isChecked() ? QColor(Qt::white) : primaryColor(palette()));
    }

private:
    std::string symbol_;
};

// A choice under "Start with": a radio mark, a title with its symbol and a wrapped detail line, on a tinted card.
class OptionCard : public QAbstractButton {
public:
    OptionCard(std::string symbol, const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        radio_ = new QLabel;
        radio_->setFixedSize(16, 16);
        row->addWidget(radio_, 0, Qt::AlignTop);
        // The labels and inner layouts are created without a parent. They come to belong to the
        // card when row, already installed on it, takes them in.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(5);
        symbolLabel_ = new QLabel;
        symbolLabel_->setFixedSize(16, 16);
        symbol_ = std::move(symbol);
        titleRow->addWidget(symbolLabel_);
        title_ = new QLabel;
        title_->setObjectName("optionTitle");
        title_->setFont(styledFont(TextStyle::body, QFont::Medium));
        // The title can quote a profile name typed by the user, which plain text keeps from being
        // read as markup.
        title_->setTextFormat(Qt::PlainText);
        titleRow->addWidget(title_, 1);
        texts->addLayout(titleRow);
        detail_ = new QLabel;
        detail_->setObjectName("optionDetail");
        detail_->setWordWrap(true);
        detail_->setTextFormat(Qt::PlainText);
        detail_->setFont(styledFont(TextStyle::caption));
        QPalette palette = detail_->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(palette));
        detail_->setPalette(palette);
        texts->addWidget(detail_);
        row->addLayout(texts, 1);
        // Mouse events pass through the labels, so a click on the text or the radio mark counts as
        // a click on the card.
        for (QLabel* label : {radio_, symbolLabel_, title_, detail_})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setTitle(title);
        // toggled fires for clicks and for the setChecked calls in refresh alike. The direct call
        // after it draws the initial state, for which no signal has fired.
        connect(this, &QAbstractButton::toggled, this, [this] { refreshMarks(); });
        refreshMarks();
    }
    // The title is drawn by a label and the button's own text stays empty, so the accessible name
    // has to be set along with it.
    void setTitle(const QString& title) {
        title_->setText(title);
        setAccessibleName(title);
    }
    void setDetail(const QString& detail) {
        detail_->setText(detail);
        setAccessibleDescription(detail);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    // The detail line wraps, so a narrower card can need more height; the inner layout knows how
    // much.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inward on each side, so the outline of width 1 lies wholly inside the
        // widget instead of being cut at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent = accentColor(palette());
        const QColor primary = primaryColor(palette());
        const QPainterPath shape = continuousRoundedRect(box, 10);
        painter.fillPath(shape, isChecked() ? withOpacity(accent, 0.08) : withOpacity(primary, 0.03));
        painter.setPen(QPen(isChecked() ? withOpacity(accent, 0.6) : withOpacity(primary, 0.1), 1));
        painter.drawPath(shape);
    }
    // The marks are pixmaps with their colours already drawn in, so they have to be made again
    // when the palette changes. Enabling or disabling the card counts too, as it switches the
    // palette's colour group.
    void changeEvent(QEvent* event) override {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
            refreshMarks();
    }

private:
    void refreshMarks() {
        const qreal ratio = devicePixelRatioF();
        const QColor accent = accentColor(palette());
        radio_->setPixmap(symbolPixmap(isChecked() ? "largecircle.fill.circle" : "circle",
                                       isChecked() ? accent : secondaryColor(palette()), 14, ratio));
        symbolLabel_->setPixmap(symbolPixmap(symbol_, primaryColor(palette()), 14, ratio));
        // The card's own tint and outline depend on the check as well and are painted in
        // paintEvent.
        update();
    }

    std::string symbol_;
    QLabel* radio_;
    QLabel* symbolLabel_;
    QLabel* title_;
    QLabel* detail_;
};

} // namespace

EditorState editorState(const ProfileEditorMode& mode, std::string_view name, bool edited, bool copyTaps,
                        const std::vector<Profile>& profiles) {
    EditorState state;
    // While editing, the profile's own id is passed as the one to leave out of the name check; a
    // new profile has no id yet and leaves out none.
    const std::optional<std::string> excluding =
        mode.edited ? std::optional<std::string>(mode.edited->id) : std::nullopt;
    state.problem = Profile::problem(name, profiles, excluding);
    // A problem blocks committing at once, but its text waits for the first edit, so a sheet that
    // has just opened shows no error.
    state.showsProblem = edited && state.problem.has_value();
    state.canCommit = !state.problem.has_value();
    // copyTaps counts for a new profile alone. With copied taps no calibration follows, so the
    // button then promises just the creation.
    state.commitTitle = !mode.isNew() ? "Save" : copyTaps ? "Create Profile" : "Create and Calibrate";
    return state;
}

// Names are compared without regard to case: a profile called “sofa” takes away a suggestion
// “Sofa”. What remains keeps its order, and the result is empty once every suggestion is taken.
std::vector<ProfileSuggestion> offeredSuggestions(const std::vector<Profile>& profiles) {
    std::vector<ProfileSuggestion> offered;
    for (const ProfileSuggestion& suggestion : Profile::suggestions()) {
        const bool taken = std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) {
            return QString::fromStdString(p.name).compare(qtext(suggestion.name), Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            offered.push_back(suggestion);
    }
    return offered;
}

StartWithTexts startWithTexts(const AppConfig& config, std::int64_t zoneTaps) {
    const QString current = activeName(config);
    StartWithTexts texts;
    texts.copyTitle = "A copy of “" + current + "”";
    // A single zone tap is enough to offer the copy; at 0 the detail line gives the reason why the
    // card is disabled.
    texts.copyEnabled = zoneTaps >= 1;
    texts.copyDetail = texts.copyEnabled ? QString("Ready right away. Calibrate later if taps are misread.")
                                         : "“" + current + "” isn't calibrated yet.";
    texts.explanation =
        config.hasProfiles()
            ? "Zone actions and sensitivity start as a copy of “" + current + "”. Change them any time."
            : "Zone actions and sensitivity start as a copy of your current setup, which is kept as “" + current + "”.";
    return texts;
}

// Dots become spaces, so “doc.on.doc” is read as “doc on doc”.
QString symbolAccessibleName(std::string_view symbol) {
    return qtext(symbol).replace('.', ' ');
}

// openedForActive_ records which profile was active on opening; checkStillValid later compares the
// config with it or, when editing, with mode_.edited. The controls are built once here and get
// their changing state from refresh.
ProfileEditor::ProfileEditor(AppModel& app, ProfileEditorMode mode, QWidget* parent)
    : QDialog(parent), app_(app), mode_(std::move(mode)), openedForActive_(app.config().activeProfileID) {
    setObjectName("profileEditor");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(mode_.isNew() ? "New Profile" : "Edit Profile");
    setFixedWidth(kSheetWidth);
    if (mode_.edited)
        symbol_ = mode_.edited->symbol;

    // The sheet: its content above, scrolling when the screen is lower than it, and the buttons below, always in
    // view. Where it fits it reads as one column with padding 22 and spacing 18.
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);
    // The sheet keeps its width; its height follows what its wrapped lines need at that width (fitHeight), since
    // a layout's minimum size takes wrapped labels at their size hint and squeezes them.
    sheet->setSizeConstraint(QLayout::SetNoConstraint);
    scroll_ = new QScrollArea;
    scroll_->setObjectName("editorScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // fitHeight turns this bar on when the screen is too low for the sheet.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName("editorContent");
    auto* column = new QVBoxLayout(content);
    // The bottom margin is the gap between parts, not the padding: the button row follows with no
    // top margin of its own, so 18 separates it from the content.
    column->setContentsMargins(kPadding, kPadding, kPadding, kGap);
    column->setSpacing(kGap);
    scroll_->setWidget(content);
    sheet->addWidget(scroll_, 1);

    // Header: the preview badge, the title and what the sheet is for.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    preview_ = new ProfileIcon(symbol_, 52, true);
    preview_->setObjectName("editorPreview");
    header->addWidget(preview_);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(3);
    auto* title = new QLabel(mode_.isNew() ? "New Profile" : "Edit Profile");
    title->setObjectName("editorTitle");
    title->setFont(styledFont(TextStyle::title3, QFont::DemiBold));
    headings->addWidget(title);
    auto* subtitle =
        new QLabel(mode_.isNew() ? "A setup for one place you use your Mac." : "Rename it or pick another icon.");
    subtitle->setObjectName("editorSubtitle");
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(secondary));
    subtitle->setPalette(secondary);
    headings->addWidget(subtitle);
    header->addLayout(headings, 1);
    column->addLayout(header);

    // Name, with the suggestions of a new profile and the name's problem once the user has touched it.
    auto* nameBox = new QVBoxLayout;
    nameBox->setSpacing(8);
    nameField_ = new QLineEdit;
    nameField_->setObjectName("nameField");
    nameField_->setAccessibleName("Name");
    nameField_->setPlaceholderText("Lap, Sofa, Kitchen table…");
    nameField_->setFont(styledFont(TextStyle::body));
    nameField_->setMinimumHeight(30);
    if (mode_.edited)
        nameField_->setText(QString::fromStdString(mode_.edited->name));
    // textEdited fires for the user's typing but not for setText, so filling in the stored name
    // above does not count as an edit.
    connect(nameField_, &QLineEdit::textEdited, this, [this] {
        edited_ = true;
        refresh();
    });
    nameBox->addWidget(nameField_);
    if (mode_.isNew()) {
        chips_ = buildChips();
        nameBox->addWidget(chips_);
    }
    // Takes no room while hidden; refresh shows it when there is a problem to tell and refits the
    // sheet around it.
    message_ = new QLabel;
    message_->setObjectName("nameProblem");
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(styledFont(TextStyle::caption));
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, namedColor(NamedColor::red, isDark(red)));
    message_->setPalette(red);
    nameBox->addWidget(message_);
    column->addLayout(nameBox);

    auto* iconBox = new QVBoxLayout;
    iconBox->setSpacing(8);
    iconBox->addWidget(caption("Icon"));
    iconBox->addWidget(buildSymbols());
    column->addLayout(iconBox);

    if (mode_.isNew())
        column->addWidget(buildStartWith());

    // Kept in a member because fitHeight adds this row's height to the content's and widens its
    // right margin beside a scroll bar.
    buttons_ = new QHBoxLayout;
    auto* buttons = buttons_;
    buttons->setContentsMargins(kPadding, 0, kPadding, kPadding);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    // As an auto-default button, a focused Cancel would be pressed by Return. Without that, the
    // key travels on to keyPressEvent and commits.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    commitButton_ = new QPushButton;
    commitButton_->setObjectName("commitButton");
    commitButton_->setDefault(true);
    connect(commitButton_, &QPushButton::clicked, this, &ProfileEditor::commit);
    buttons->addWidget(commitButton_);
    sheet->addLayout(buttons);

    // A config change can make the sheet outdated and close it, while dataset and calibration
    // changes affect just its texts and whether it can be committed.
    connect(&app_, &AppModel::configChanged, this, &ProfileEditor::checkStillValid);
    connect(&app_, &AppModel::datasetChanged, this, &ProfileEditor::refresh);
    connect(&app_, &AppModel::calibrationChanged, this, &ProfileEditor::refresh);
    // Has to come after the controls are built, since refresh uses them without checking for null.
    refresh();
}

// The suggestions are chosen once, when the sheet is built. Picking one fills in both the name and
// the symbol, and either can still be changed afterwards.
QWidget* ProfileEditor::buildChips() {
    auto* holder = new QWidget;
    holder->setObjectName("suggestions");
    auto* flow = new FlowLayout(6, holder);
    for (const ProfileSuggestion& suggestion : offeredSuggestions(app_.config().profiles)) {
        auto* chip = new Chip(qtext(suggestion.name), std::string(suggestion.symbol));
        chip->setObjectName("chip:" + qtext(suggestion.name));
        // The click handler outlives this loop and its temporary list, so it captures its own
        // copies of the name and symbol.
        const QString name = qtext(suggestion.name);
        const std::string symbol(suggestion.symbol);
        connect(chip, &QAbstractButton::clicked, this, [this, name, symbol] {
            setName(name);
            setSymbol(symbol);
        });
        flow->addWidget(chip);
        // Holds the chip for refresh to update; the holder widget owns it through the layout.
        chipButtons_.push_back(chip);
    }
    return holder;
}

QWidget* ProfileEditor::buildSymbols() {
    auto* holder = new QWidget;
    holder->setObjectName("symbolGrid");
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int index = 0;
    for (std::string_view symbol : Profile::symbols()) {
        auto* button = new SymbolButton(std::string(symbol));
        button->setObjectName("symbol:" + qtext(symbol));
        connect(button, &QAbstractButton::clicked, this, [this, s = std::string(symbol)] { setSymbol(s); });
        // Ten to a row, so index 23 lands in row 2, column 3. Ten buttons of 34 and nine gaps of 8
        // take 412 of the 416 available; a change to either number has to stay within that.
        grid->addWidget(button, index / 10, index % 10, Qt::AlignLeft);
        symbolButtons_.push_back(button);
        ++index;
    }
    // The empty column after the ten takes up spare width, which keeps the buttons together on the
    // left.
    grid->setColumnStretch(10, 1);
    return holder;
}

// The two cards form no exclusive group. A click toggles its own card, then refresh sets both from
// copyTaps_, so one of them is always chosen and clicking the chosen one again leaves it chosen.
QWidget* ProfileEditor::buildStartWith() {
    auto* holder = new QWidget;
    holder->setObjectName("startWith");
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    box->addWidget(caption("Start with"));
    auto* calibrate = new OptionCard("scope", "Calibrate on the new surface");
    calibrate->setObjectName("calibrateCard");
    calibrate->setDetail("Recommended: taps feel different on each surface. About two minutes.");
    connect(calibrate, &QAbstractButton::clicked, this, [this] { setCopyTaps(false); });
    box->addWidget(calibrate);
    calibrateCard_ = calibrate;
    // Its title and detail depend on the active profile and the recorded taps, so refresh fills
    // them in.
    auto* copy = new OptionCard("doc.on.doc", {});
    copy->setObjectName("copyCard");
    connect(copy, &QAbstractButton::clicked, this, [this] { setCopyTaps(true); });
    box->addWidget(copy);
    copyCard_ = copy;
    explanation_ = new QLabel;
    explanation_->setObjectName("startExplanation");
    explanation_->setWordWrap(true);
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setFont(styledFont(TextStyle::caption));
    QPalette secondary = explanation_->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(secondary));
    explanation_->setPalette(secondary);
    box->addWidget(explanation_);
    return holder;
}

QString ProfileEditor::name() const {
    return nameField_->text();
}

// Counts as an edit, although setText does not emit textEdited, so a problem with the given name
// is shown at once.
void ProfileEditor::setName(const QString& name) {
    nameField_->setText(name);
    edited_ = true;
    refresh();
}

void ProfileEditor::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    refresh();
}

// The choice may not last: refresh turns it off again when there are no zone taps to copy.
void ProfileEditor::setCopyTaps(bool on) {
    copyTaps_ = on;
    refresh();
}

// Derives the state of the controls from the stored choices and the model, and may be called at
// any time after construction. The checks it sets emit toggled rather than clicked, so the
// handlers that call it are not set off again.
void ProfileEditor::refresh() {
    const AppConfig& config = app_.config();
    const std::string typed = name().toStdString();
    const EditorState state = editorState(mode_, typed, edited_, copyTaps_, config.profiles);
    message_->setText(state.showsProblem ? QString::fromStdString(*state.problem) : QString());
    message_->setVisible(state.showsProblem);
    commitButton_->setText(state.commitTitle);
    // A new profile cannot be added while a calibration runs; renaming can.
    commitButton_->setEnabled(state.canCommit && (!mode_.isNew() || app_.canChangeProfile()));
    preview_->setSymbol(symbol_);
    // A chip also lights up when its name is typed by hand, but here case counts: typing “sofa”
    // does not select “Sofa”.
    for (QAbstractButton* chip : chipButtons_)
        chip->setChecked(chip->text() == name());
    // buildSymbols puts nothing but SymbolButton objects in this list, which is what makes the
    // cast valid.
    for (QAbstractButton* button : symbolButtons_)
        button->setChecked(static_cast<SymbolButton*>(button)->symbol() == symbol_);
    // The cards and the explanation are built for a new profile alone, so their pointers must not
    // be used while editing.
    if (mode_.isNew()) {
        const StartWithTexts texts = startWithTexts(config, app_.dataset().zoneTapCount());
        // The copy cannot stay chosen once there is nothing to copy.
        if (!texts.copyEnabled)
            copyTaps_ = false;
        auto* copy = static_cast<OptionCard*>(copyCard_);
        copy->setTitle(texts.copyTitle);
        copy->setDetail(texts.copyDetail);
        copy->setEnabled(texts.copyEnabled);
        copy->setChecked(copyTaps_);
        calibrateCard_->setChecked(!copyTaps_);
        explanation_->setText(texts.explanation);
        // Set a second time because copyTaps_ may just have been cleared: when the last zone taps
        // disappear, “Create Profile” from above has to become “Create and Calibrate”.
        commitButton_->setText(editorState(mode_, typed, edited_, copyTaps_, config.profiles).commitTitle);
    }
    // Comes last because a problem line that appears or a text that wraps differently changes the
    // height needed.
    fitHeight();
}

void ProfileEditor::fitHeight() {
    QLayout& column = *scroll_->widget()->layout();
    // Brings both layouts up to date with the texts refresh has just set, before their sizes are
    // read.
    column.activate();
    buttons_->activate();
    // Without a wrapped line in the sheet (editing hides them all) the layout has no height for a width and
    // answers -1: its size hint is then the height.
    const int content = column.hasHeightForWidth() ? column.totalHeightForWidth(kSheetWidth)
                                                   : column.totalSizeHint().height();
    const int wanted = content + buttons_->totalSizeHint().height();
    // On a screen lower than the sheet, the sheet takes the room there is and its content scrolls, a scroll bar
    // beside it so the content keeps its width.
    const QSize room = roomOnScreen(*this);
    // If 500 is wanted and 700 is free, the sheet is 500 high without a bar. If 400 is free, it is
    // 400 high, and a bar 15 wide makes it 475 wide, as far as the screen allows.
    const bool scrolls = wanted > room.height();
    // Switched fully on or off instead of as needed, so that the bar is present exactly when its
    // width is counted below.
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    const int width = kSheetWidth + bar;
    // The buttons end where the content does, left of the scroll bar.
    buttons_->setContentsMargins(kPadding, 0, kPadding + bar, kPadding);
    setFixedSize(std::min(width, room.width()), std::min(wanted, room.height()));
    // Before the sheet is shown there is no position to correct yet; showEvent has it fitted again
    // once it is framed.
    if (isVisible())
        moveInsideScreen(*this);
}

// Return gets here even while the button is disabled, so the name and the permission to add a
// profile are tested again instead of relying on the button.
void ProfileEditor::commit() {
    // Trying to commit counts as an edit, so a name left untouched now shows its problem too.
    edited_ = true;
    refresh();
    const std::string typed = name().toStdString();
    const AppConfig& config = app_.config();
    if (Profile::problem(typed, config.profiles, mode_.edited ? std::optional(mode_.edited->id) : std::nullopt))
        return;
    // A configChanged arriving during the calls below would make checkStillValid find the edited
    // profile altered, or another profile active, and reject the sheet. The flag holds that off
    // until the result has been read.
    committing_ = true;
    bool done = false;
    if (mode_.edited) {
        app_.updateProfile(mode_.edited->id, typed, symbol_);
        // Read the stored profile back: closing is the sign that the change was made.
        const auto& profiles = app_.config().profiles;
        const auto stored =
            std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == mode_.edited->id; });
        // Compared with the trimmed name: after typing “ Desk ” the stored name has to be “Desk”,
        // and a comparison with the raw text would keep the sheet open.
        done = stored != profiles.end() && stored->name == trimmedName(typed) && stored->symbol == symbol_;
    } else if (app_.canChangeProfile()) {
        // Taken before the call because a datasetChanged during it runs refresh, which can clear
        // copyTaps_. The same choice then decides whether calibration follows.
        const bool copy = copyTaps_;
        const std::optional<Profile> added = app_.addProfile(typed, symbol_, copy);
        // A returned profile is not enough; it must also have become the active one, or the sheet
        // stays open.
        done = added && app_.config().activeProfileID == added->id;
        if (done) {
            // The sheet is closed before calibration starts, so the window it was modal to is free
            // again by then.
            committing_ = false;
            accept();
            if (!copy)
                app_.startCalibration(std::nullopt, 15, 5);
            return;
        }
    }
    // A new profile also ends up here when the model cannot change profiles at the moment: done is
    // still false, so the sheet stays open with the input kept.
    committing_ = false;
    if (done)
        accept();
    else
        refresh();
}

// Rejects the sheet when the config has moved on beneath it: the edited profile was removed,
// renamed or given another symbol, or a different profile became active while a new one was being
// set up.
void ProfileEditor::checkStillValid() {
    if (committing_ || !isVisible())
        return;
    const AppConfig& config = app_.config();
    bool valid = true;
    if (mode_.edited) {
        const auto stored = std::find_if(config.profiles.begin(), config.profiles.end(),
                                         [&](const Profile& p) { return p.id == mode_.edited->id; });
        valid = stored != config.profiles.end() && stored->name == mode_.edited->name &&
                stored->symbol == mode_.edited->symbol;
    } else {
        // The texts under “Start with” name the active profile as the source, so a switch would
        // change what the user had chosen to copy.
        valid = config.activeProfileID == openedForActive_;
    }
    if (!valid) {
        reject();
        return;
    }
    // Other changes leave the sheet open, but they can still affect the name check, for example
    // when another profile takes the typed name.
    refresh();
}

void ProfileEditor::keyPressEvent(QKeyEvent* event) {
    // Return and Enter always commit, even while the default button is disabled, so a first Return on an invalid
    // name shows why; this is the one path for both (the dialog's own default-button handling is not used).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        return;
    }
    // The remaining keys keep the dialog's usual behaviour, such as Escape to cancel.
    QDialog::keyPressEvent(event);
}

void ProfileEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    nameField_->setFocus(Qt::OtherFocusReason);
    // Fitted again once the window manager has framed and placed the sheet: its title bar takes room too, and a
    // sheet centred on a window near the screen's edge may stick out.
    QPointer<ProfileEditor> self = this;
    // The callback may run after the sheet has been destroyed; the guarded pointer is null by then
    // and the call is skipped.
    whenFramed(*this, [self] {
        if (self)
            self->fitHeight();
    });
}

} // namespace pelmix
