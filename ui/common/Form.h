// The grouped form the settings panes lay themselves out as: sections stacked in a scrolling column, each with an
// optional header above, its rows in one rounded box with hairlines between them, and an optional footer below.
// A row carries an optional symbol, a title with an optional second line under it, and its controls at the
// trailing end, 10 apart.
#pragma once

#include <QAbstractButton>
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

private:
    void addSeparatorIfNeeded();

    QLabel* header_;
    QLabel* footer_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

class FormPage : public QScrollArea {
    Q_OBJECT

public:
    explicit FormPage(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, const QString& footer = {});

private:
    QVBoxLayout* sections_;
};

// The look every pane's sections share, also for sections built outside FormSection: the header above a
// section, and the rounded box its rows sit in.
QLabel* formSectionHeader(const QString& text, QWidget* parent = nullptr);
QFrame* formSectionBox(QWidget* parent = nullptr);

// Plain text as the form shows its second lines and footers: the secondary colour, wrapped.
QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr);

} // namespace pelmix
