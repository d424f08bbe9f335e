// The settings window's sidebar: one row per pane, in order, with the pane's symbol and title.
#pragma once

#include "ui/settings/SettingsPane.h"

#include <QListWidget>

namespace pelmix {

class SettingsSidebar : public QListWidget {
    Q_OBJECT

public:
    explicit SettingsSidebar(QWidget* parent = nullptr);

    // Highlights `pane` without reporting it as picked.
    void showPane(SettingsPane pane);
    // The row of `pane`.
    QListWidgetItem* row(SettingsPane pane) const;
    QSize sizeHint() const override;

    static constexpr int kMinimumWidth = 180;
    static constexpr int kIdealWidth = 190;
    static constexpr int kMaximumWidth = 220;

Q_SIGNALS:
    // The user picked a pane; none when the selection was cleared.
    void picked(std::optional<SettingsPane> pane);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbols();
};

} // namespace pelmix
