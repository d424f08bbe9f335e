// The frame both pickers share: a sheet of the window it is opened from, with a search field, a list with single
// selection, a message over the list, and a row of buttons ending in "Cancel" (Escape) and "Choose" (Return).
// The search field keeps the keyboard while Down and Up move the list's selection, so typing still filters.
// Escape, "Cancel" and closing the sheet all report a cancellation once; the sheet never closes itself on a choice.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // The id of the row the user selected last (an application's desktop-file id, a Shortcut's name); a new list
    // or query keeps it, also while its row is hidden.
    const std::optional<std::string>& selection() const { return selection_; }
    // Starts reading the list in the background; the sheet's first showing does it once.
    virtual void load() = 0;

protected:
    PickerSheet(const QString& title, const QString& prompt, std::function<void()> cancel, QWidget* parent);

    // Rows left of the flexible space ("Open Shortcuts", "Refresh").
    QHBoxLayout* leadingButtons() const { return leading_; }
    // The message over the list: none, a spinner, or a title with an optional description.
    void showNothing();
    void showSpinner();
    // `symbol` names a symbol image drawn above the title.
    void showMessage(const QString& title, const QString& description = {}, std::string_view symbol = {});
    static QString noResultsTitle(const QString& query);

    // Runs `read` on `background` and hands its result to `land` on the main thread through `scheduler`: only
    // while the sheet is still open, and only when no newer fetch was started since, so a slow old read never
    // replaces a newer list.
    template <class T>
    void fetch(Scheduler& scheduler, Background& background, std::function<T()> read, std::function<void(T)> land);

    // Filling the list: rows are added between beginFill and endFill (which lays them out at once and enables
    // "Choose" while there is a selection), and the row of the selection is selected again by keepSelection. A
    // fill that adds no rows ends with stopFilling.
    void beginFill();
    void keepSelection(QListWidgetItem* item, const std::string& id);
    void endFill();
    void stopFilling() { filling_ = false; }

    virtual void queryChanged() = 0;
    virtual void chooseSelected() = 0;
    virtual void chooseItem(QListWidgetItem* item) = 0;
    // The id a row stands for; none for a row that stands for nothing.
    virtual std::optional<std::string> idOf(const QListWidgetItem* item) const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void selectionChanged();
    // Selects the shown row `step` rows after the selected one, headings passed over; the first shown row when no
    // shown row is selected.
    void stepSelection(int step);

    QLineEdit* search_;
    QListWidget* list_;
    QWidget* overlay_;
    QProgressBar* spinner_;
    QLabel* messageSymbol_;
    QLabel* messageTitle_;
    QLabel* messageText_;
    QHBoxLayout* leading_;
    QPushButton* choose_;
    std::function<void()> cancel_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int newest_ = 0;
    bool loadStarted_ = false;
    std::optional<std::string> selection_;
    bool filling_ = false;
};

template <class T>
void PickerSheet::fetch(Scheduler& scheduler, Background& background, std::function<T()> read,
                        std::function<void(T)> land) {
    const int request = ++newest_;
    background.run([read = std::move(read), land = std::move(land), alive = std::weak_ptr<int>(alive_), request,
                    &scheduler, this] {
        T result = read();
        scheduler.post([alive, request, result = std::move(result), land, this]() mutable {
            // `this` is looked at only once the token says the sheet still exists.
            if (alive.lock() && request == newest_)
                land(std::move(result));
        });
    });
}

} // namespace pelmix
