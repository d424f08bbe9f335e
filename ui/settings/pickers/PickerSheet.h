// The frame both pickers share: a sheet of the window it is opened from, with a search field, a list with single
// selection, a message over the list, and a row of buttons ending in "Cancel" (Escape) and "Choose" (Return).
// Escape, "Cancel" and closing the sheet all report a cancellation once; the sheet never closes itself on a choice.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QHBoxLayout;

namespace pelmix {

class PickerSheet : public QDialog {
    Q_OBJECT

public:
    QLineEdit* search() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* chooseButton() const { return choose_; }

protected:
    PickerSheet(const QString& title, const QString& prompt, std::function<void()> cancel, QWidget* parent);

    // Rows left of the flexible space ("Open Shortcuts", "Refresh").
    QHBoxLayout* leadingButtons() const { return leading_; }
    // The message over the list: none, a spinner, or a title with an optional description.
    void showNothing();
    void showSpinner();
    void showMessage(const QString& title, const QString& description = {});
    static QString noResultsTitle(const QString& query);

    // The token a result loaded in the background must still find alive, and the number of the newest request:
    // a result lands only while the sheet is open and only when no newer request was made since.
    std::weak_ptr<int> aliveToken() const { return alive_; }
    int newRequest() { return ++newest_; }
    bool isNewest(int request) const { return request == newest_; }

    virtual void queryChanged() = 0;
    virtual void chooseSelected() = 0;
    virtual void chooseItem(QListWidgetItem* item) = 0;
    virtual void selectionChanged() = 0;

    void reject() override;

private:
    QLineEdit* search_;
    QListWidget* list_;
    QWidget* overlay_;
    QProgressBar* spinner_;
    QLabel* messageTitle_;
    QLabel* messageText_;
    QHBoxLayout* leading_;
    QPushButton* choose_;
    std::function<void()> cancel_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int newest_ = 0;
};

} // namespace pelmix
