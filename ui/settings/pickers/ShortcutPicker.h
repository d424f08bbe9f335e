// The sheet in which the user picks the Shortcut a Run Shortcut zone runs: the names in the Shortcuts folder,
// read in the background when the sheet comes on screen and on "Refresh"; the newest read decides the list.
#pragma once

#include "ui/settings/pickers/PickerSheet.h"
#include "ui/settings/pickers/PickerSources.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class ShortcutPicker final : public PickerSheet {
    Q_OBJECT

public:
    ShortcutPicker(PickerServices services, std::function<void(const std::string&)> choose,
                   std::function<void()> cancel, QWidget* parent);

    const std::optional<std::vector<std::string>>& names() const { return names_; }
    // Starts one read of the names; the old list stays on screen until it lands.
    void load() override;

protected:
    void queryChanged() override;
    void chooseSelected() override;
    void chooseItem(QListWidgetItem* item) override;
    std::optional<std::string> idOf(const QListWidgetItem* item) const override;

private:
    void fill();
    bool listed(const std::string& name) const;

    PickerServices context_;
    std::function<void(const std::string&)> choose_;
    std::optional<std::vector<std::string>> names_;
};

} // namespace pelmix
