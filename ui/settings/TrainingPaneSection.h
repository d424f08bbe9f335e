// The grouped form of the training and detection panes: a scrolling column of sections, each with an optional
// header above, its rows in one framed box, and an optional footer below. A row shows a title with an optional
// second line under it on the leading side and its value on the trailing side.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace pelmix {

class PaneSection : public QWidget {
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
    QLabel* header() const { return header_; }

private:
    QLabel* header_;
    QFrame* box_;
    QVBoxLayout* rows_;
    QVBoxLayout* layout_;
};

// The column the sections stack in, inside a scroll area that fills the pane.
class PaneColumn : public QScrollArea {
    Q_OBJECT

public:
    explicit PaneColumn(QWidget* parent = nullptr);
    PaneSection* addSection(const QString& header = {});
    // A holder whose sections are replaced together (the report part, the recorded-taps rows).
    QWidget* addGroup();

private:
    QVBoxLayout* column_;
};

// Swaps what `holder` shows for a new, empty column, which it gives back; the old one is deleted later, so a
// button may replace the sections it sits in.
QVBoxLayout* replaceGroup(QWidget* holder);

// A text in the secondary colour, wrapped.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);

} // namespace pelmix
