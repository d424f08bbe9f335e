// The sheet in which the user picks the application an Open App zone launches or brings forward: the catalogue,
// loaded in the background once per opening, running applications under "Running" and the others under
// "Applications", searchable by name.
#pragma once

#include "ui/settings/pickers/PickerSheet.h"
#include "ui/settings/pickers/PickerSources.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

class AppPicker final : public PickerSheet {
    Q_OBJECT

public:
    AppPicker(PickerServices services, std::function<void(const AppInfo&)> choose, std::function<void()> cancel,
              QWidget* parent);

    const std::vector<AppInfo>& apps() const { return apps_; }
    // Starts loading the catalogue; showing the sheet does it once.
    void load() override;

protected:
    void queryChanged() override;
    void chooseSelected() override;
    void chooseItem(QListWidgetItem* item) override;
    std::optional<std::string> idOf(const QListWidgetItem* item) const override;

private:
    void setApps(std::vector<AppInfo> apps);
    void fill();

    PickerServices context_;
    std::function<void(const AppInfo&)> choose_;
    std::vector<AppInfo> apps_;
};

} // namespace pelmix
