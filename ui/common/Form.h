// The grouped form the settings panes lay themselves out as: sections stacked in a scrolling column, each with an
// optional header above, its rows in one rounded box with hairlines between them, and an optional footer below.
// A row carries an optional symbol, a title with an optional second line under it, and its controls at the
// trailing end, 10 apart. The denser panes (zones, training, detection, the training report) use the same page
// in its compact variant, `PaneColumn`, and the training, detection and report panes its compact sections,
// `PaneSection`: rows 8 apart without hairlines.
#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pelmix {

// An on/off switch drawn as a sliding knob in a track. Checkable; `clicked` reports only the user's changes, so a
// pane that sets it from the model (with its signals blocked) writes nothing.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FormRow : public QWidget {
    Q_OBJECT

public:
    FormRow(const QString& title, const QString& subtitle = {}, std::string_view symbol = {},
            QWidget* parent = nullptr);

    // Adds a control at the trailing end, after those already there.
    void addValue(QWidget* value);
    void setSubtitle(const QString& subtitle);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* values_;
};

class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

    FormRow* addRow(const QString& title, const QString& subtitle = {}, std::string_view symbol = {});
    // A row whose one control is a switch; the switch is named `objectName` and carries the title for
    // assistive technologies.
    ToggleSwitch* addSwitch(const QString& objectName, const QString& title, const QString& subtitle = {});
    // Any widget as a row of its own, across the whole width.
    void addWidget(QWidget* widget);
    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }

protected:
    // The section's column (header, box, footer) and the box's rows.
    QVBoxLayout* column() const { return column_; }
    QVBoxLayout* rows() const { return rows_; }

private:
    void addSeparatorIfNeeded();

    QVBoxLayout* column_;
    QLabel* header_;
    QLabel* footer_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

// The compact section: the same header and box, its rows 8 apart inside the box's margins with no hairlines, a
// row's second line in the footnote style, and a footer that may be any widget.
class PaneSection : public FormSection {
    Q_OBJECT

public:
    explicit PaneSection(const QString& header = {}, QWidget* parent = nullptr);

    // A row of a title (and second line) and a value widget; gives the row.
    QWidget* addRow(const QString& title, const QString& subtitle, QWidget* value, QWidget* icon = nullptr);
    // Any widget across the whole width of the box.
    void addWide(QWidget* widget);
    // The footer: a text in the secondary style, or any widget.
    QLabel* setFooterText(const QString& text);
    void setFooter(QWidget* footer);
};

class FormPage : public QScrollArea {
    Q_OBJECT

public:
    explicit FormPage(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, const QString& footer = {});
    // A holder whose sections are replaced together (the report part, the recorded-taps rows).
    QWidget* addGroup();
    // Adds `section`, built by the pane, at the end of the column, above the closing stretch.
    void insertSection(QWidget* section);

protected:
    // How the page sits in the pane: the margins around its sections and whether the pane's background shows
    // through it.
    struct Look {
        QMargins margins;
        bool seeThrough;
    };
    FormPage(const Look& look, QWidget* parent);

private:
    QVBoxLayout* sections_;
};

// The compact page of compact sections: 16 above its first section, its viewport drawn in the palette's colours.
class PaneColumn : public FormPage {
    Q_OBJECT

public:
    explicit PaneColumn(QWidget* parent = nullptr);
    PaneSection* addSection(const QString& header = {});
};

// Swaps what `holder` shows for a new, empty column, which it gives back; the old one is deleted later, so a
// button may replace the sections it sits in.
QVBoxLayout* replaceGroup(QWidget* holder);

// The look every pane's sections share, also for sections built outside FormSection: the header above a
// section, and the rounded box its rows sit in.
QLabel* formSectionHeader(const QString& text, QWidget* parent = nullptr);
QFrame* formSectionBox(QWidget* parent = nullptr);

// A text in the secondary colour, wrapped.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);
// Plain text as the form shows its second lines and footers: a secondary text in the subheadline style.
QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr);

} // namespace pelmix
