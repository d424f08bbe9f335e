#include "ui/update/UpdateView.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/update/ReleaseNotes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pelmix {
namespace {

constexpr int kMargin = 20;
constexpr int kIconSide = 64;
constexpr int kIconSpacing = 16;
// What the row leaves for the column: the view's width less its margins, the icon and the space after it.
constexpr int kColumnWidth = UpdateView::kWidth - 2 * kMargin - kIconSide - kIconSpacing;

QLabel* wrapped(const QString& text, const QFont& font, const QColor& color, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QProgressBar* indeterminate() {
    auto* bar = new QProgressBar;
    bar->setObjectName("updateProgress");
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

QPixmap applicationIcon(const QWidget& widget) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(kIconSide, kIconSide);
    return symbolPixmap("hand.tap.fill", accentColor(widget.palette()), kIconSide, widget.devicePixelRatioF());
}

// Qt's line breaking takes time that grows with the square of a word's length: a word longer than this gets a
// zero-width space after every this many characters, where a line may break, so hostile notes of one endless word
// lay out in linear time. Nothing shows of it.
constexpr int kLongestUnbrokenWord = 128;
constexpr char16_t kZeroWidthSpace = 0x200B;

// `text` with those break opportunities; `wordLength` carries the length of the word in progress from one run to
// the next.
QString withBreakOpportunities(const QString& text, int& wordLength) {
    QString out;
    out.reserve(text.size() + text.size() / kLongestUnbrokenWord + 1);
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(kZeroWidthSpace)) {
            wordLength = 0;
        } else if (++wordLength > kLongestUnbrokenWord) {
            out += QChar(kZeroWidthSpace);
            wordLength = 1;
        }
        out += c;
    }
    return out;
}

} // namespace

void fillNotes(QTextDocument& document, const std::string& notes, const QColor& linkColor) {
    // One edit for the whole fill: the view lays the document out once at its end, not after every run (which
    // made notes of many short runs quadratic), and no undo history of the runs is kept.
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto formatOf = [&](const NoteRun& run) {
        QTextCharFormat format;
        if (run.style & NoteRun::bold)
            format.setFontWeight(QFont::Bold);
        if (run.style & NoteRun::italic)
            format.setFontItalic(true);
        if (run.style & NoteRun::strike)
            format.setFontStrikeOut(true);
        if (run.style & NoteRun::code)
            format.setFontFamilies(fixed.families());
        if (!run.link.empty()) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(run.link));
            format.setFontUnderline(true);
            format.setForeground(linkColor);
        }
        return format;
    };
    // Past kMaxStyledRunsPerParagraph runs, the rest of a paragraph goes in plain, in one piece, up to its line
    // break.
    int runsInParagraph = 0;
    int wordLength = 0;
    QString plainRest;
    // insertText keeps the text as it is: nothing in it is read as HTML.
    for (const NoteRun& run : releaseNoteRuns(notes)) {
        const QString text = withBreakOpportunities(QString::fromStdString(run.text), wordLength);
        const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
        if (runsInParagraph < kMaxStyledRunsPerParagraph) {
            cursor.insertText(text, formatOf(run));
        } else if (lastBreak < 0) {
            plainRest += text;
            continue;
        } else {
            // The paragraph ends in this run: its rest in plain, and what follows the break as the run's own.
            plainRest += text.left(lastBreak + 1);
            cursor.insertText(plainRest, QTextCharFormat());
            plainRest.clear();
            if (lastBreak + 1 < text.size())
                cursor.insertText(text.mid(lastBreak + 1), formatOf(run));
        }
        runsInParagraph = lastBreak < 0 ? runsInParagraph + 1 : (lastBreak + 1 < text.size() ? 1 : 0);
    }
    if (!plainRest.isEmpty())
        cursor.insertText(plainRest, QTextCharFormat());
    cursor.endEditBlock();
}

UpdateView::UpdateView(Updater& updater, Hooks hooks, QWidget* parent)
    : QWidget(parent), updater_(updater), hooks_(std::move(hooks)) {
    setObjectName("updateView");
    setFixedWidth(kWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(kIconSpacing);
    auto* icon = new QLabel;
    icon->setObjectName("updateIcon");
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setScaledContents(true);
    icon->setPixmap(applicationIcon(*this));
    row->addWidget(icon, 0, Qt::AlignTop);
    outer_ = new QVBoxLayout;
    outer_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(outer_, 1);
    // Outside a content the notes view has no parent, so only a content that shows notes holds one.
    notes_ = new QTextBrowser;
    notes_->setObjectName("releaseNotes");
    notes_->setOpenLinks(false);
    notes_->setOpenExternalLinks(false);
    notes_->setFixedHeight(kNotesHeight);
    notes_->setFont(styledFont(TextStyle::callout));
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notes_->setFrameShape(QFrame::NoFrame);
    notes_->document()->setDocumentMargin(10);
    // The quaternary style (the text colour at 18 %) at half opacity, in a rounded rectangle.
    const QColor fill = withOpacity(primaryColor(palette()), 0.18 * 0.5);
    notes_->setStyleSheet(QString("QTextBrowser { background: rgba(%1, %2, %3, %4); border-radius: 8px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alpha()));
    connect(notes_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const std::string address = url.toString().toStdString();
        if (isHttpsLink(address) && hooks_.openURL)
            hooks_.openURL(address);
    });
    connect(&updater_, &Updater::stateChanged, this, &UpdateView::refresh);
    connect(&updater_, &Updater::availableChanged, this, &UpdateView::refresh);
    refresh();
}

UpdateView::~UpdateView() {
    if (!notes_->parent())
        delete notes_;
}

void UpdateView::refresh() {
    showContent(updateContent(updater_.state(), updater_.available(), updater_.current()));
}

void UpdateView::showContent(const UpdateContent& content) {
    content_ = content;
    buttons_.clear();
    if (column_) {
        // The notes view outlives the content it is shown in, with the notes it holds.
        notes_->setParent(nullptr);
        outer_->removeWidget(column_);
        // A button of the old content may be the one being clicked: out of the window now, deleted later.
        column_->hide();
        column_->setParent(nullptr);
        column_->deleteLater();
    }
    column_ = new QWidget;
    column_->setObjectName("updateColumn");
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor secondary = secondaryColor(palette());
    if (!content.headline.isEmpty())
        column->addWidget(
            wrapped(content.headline, styledFont(TextStyle::headline), primaryColor(palette()), "updateHeadline"));
    if (!content.secondary.isEmpty())
        column->addWidget(wrapped(content.secondary, font(), secondary, "updateSecondary"));
    if (content.progress)
        column->addWidget(indeterminate());
    if (content.release) {
        if (!content.release->notes.empty()) {
            column->addSpacing(4);
            column->addWidget(wrapped("Release notes", styledFont(TextStyle::subheadline, QFont::DemiBold),
                                      primaryColor(palette()), "releaseNotesLabel"));
            shownNotes_ = content.release->notes;
            fillNotesWhenShown();
            column->addWidget(notes_);
            notes_->show();
        }
        column->addWidget(wrapped(kUpdateCaption, styledFont(TextStyle::caption), secondary, "updateCaption"));
    }
    if (!content.buttons.empty()) {
        column->addSpacing(6);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        bool stretched = false;
        for (const UpdateButton& spec : content.buttons) {
            if (spec.role != UpdateButton::Role::leading && !stretched) {
                buttons->addStretch(1);
                stretched = true;
            }
            auto* button = new QPushButton(spec.title);
            button->setObjectName(QString("updateButton") + QString(spec.title).remove(' ').remove("…"));
            button->setAutoDefault(false);
            button->setDefault(spec.role == UpdateButton::Role::defaultAction);
            connect(button, &QPushButton::clicked, this, [this, action = spec.action] { run(action); });
            buttons->addWidget(button);
            buttons_.push_back({spec, button});
        }
        column->addLayout(buttons);
    }
    outer_->addWidget(column_);
    // A child added to a shown window is otherwise shown by a queued call, after the sizes below were taken.
    column_->show();
    // A fixed-size window asks its content for a size hint, never a height for its width: each wrapped text is
    // given the height it needs at the column's width, so no line is cut and the window grows with them.
    for (QLabel* label : column_->findChildren<QLabel*>())
        if (label->wordWrap())
            label->setMinimumHeight(label->heightForWidth(kColumnWidth));
    if (QPushButton* preferred = button(UpdateButton::Role::defaultAction))
        preferred->setFocus();
    adjustSize();
    if (window() != this)
        window()->adjustSize();
}

void UpdateView::fillNotesWhenShown() {
    // Notes are filled once for each release shown, and only into a window on screen: a change of the update
    // state, or notes that arrive while the window is hidden, fill nothing.
    if (!isVisible() || filledNotes_ == shownNotes_)
        return;
    fillNotes(*notes_->document(), shownNotes_, accentColor(palette()));
    // Filling leaves the view's cursor, and so its scroll position, at the end: the notes open at the top.
    notes_->moveCursor(QTextCursor::Start);
    filledNotes_ = shownNotes_;
}

void UpdateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fillNotesWhenShown();
}

QPushButton* UpdateView::button(UpdateButton::Role role) const {
    for (const auto& [spec, button] : buttons_)
        if (spec.role == role)
            return button;
    return nullptr;
}

void UpdateView::keyPressEvent(QKeyEvent* event) {
    // Return answers the default button, Escape the cancel button.
    const bool accept = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool cancel = event->key() == Qt::Key_Escape;
    if (QPushButton* target = button(accept ? UpdateButton::Role::defaultAction : UpdateButton::Role::cancel);
        target && (accept || cancel)) {
        target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateView::run(UpdateAction action) {
    auto close = [this] {
        if (hooks_.close)
            hooks_.close();
    };
    const std::optional<Release> release = content_.release;
    switch (action) {
    case UpdateAction::close:
        close();
        return;
    case UpdateAction::skip:
        if (release)
            updater_.skip(*release);
        close();
        return;
    case UpdateAction::remindLater:
        updater_.remindLater();
        close();
        return;
    case UpdateAction::install:
        // The window stays open and follows the install through downloading and installing, or its failure.
        if (release)
            updater_.install(*release);
        return;
    case UpdateAction::openPage:
        if (hooks_.openURL)
            hooks_.openURL(failurePage(updater_.available(), updater_.settings().releasesPage));
        close();
        return;
    }
}

} // namespace pelmix
