// The settings window's toolbar menu of the active profile: one item per stored profile (symbol and name), in
// stored order; choosing one makes it active. Disabled while a calibration runs.
#pragma once

#include "app/AppModel.h"

#include <QComboBox>

namespace pelmix {

class ProfilePicker : public QComboBox {
    Q_OBJECT
public:
    explicit ProfilePicker(AppModel& app, QWidget* parent = nullptr);

    // The profile id an item stands for.
    std::string idAt(int index) const;

private:
    void refresh();

    AppModel& app_;
};

} // namespace pelmix
