/*
 * Mirrors the model's profiles in a combo box and passes the user's choice back to the model. The
 * model stays the authority: after each choice, and on each configuration or calibration change,
 * refresh() reads its state again and corrects items, selection and enabled state.
 */
#include "ui/profiles/ProfilePicker.h"
#include "engine/records/Names.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/common/Text.h"

#include <QIcon>
#include <QSignalBlocker>

namespace pelmix {

ProfilePicker::ProfilePicker(AppModel& app, QWidget* parent) : QComboBox(parent), app_(app) {
    setObjectName("profilePicker");
    setAccessibleName("Profile");
    setToolTip("Zones, training and detection settings belong to this profile");
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const std::string id = idAt(index);
        if (!id.empty())
            app_.switchProfile(id);
        // A refused switch leaves the menu showing the profile that is still active.
        refresh();
    });
    connect(&app_, &AppModel::configChanged, this, &ProfilePicker::refresh);
    connect(&app_, &AppModel::calibrationChanged, this, &ProfilePicker::refresh);
    refresh();
}

std::string ProfilePicker::idAt(int index) const {
    return itemData(index).toString().toStdString();
}

void ProfilePicker::refresh() {
    // Filling and selecting here is not a user's choice, so the combo box's own signals stay
    // silent until the function returns.
    const QSignalBlocker block(this);
    const AppConfig& config = app_.config();
    // Items are compared in order by id, shown name and symbol, and rebuilt only on a difference.
    bool same = count() == static_cast<int>(config.profiles.size());
    for (int i = 0; same && i < count(); ++i) {
        const Profile& p = config.profiles[static_cast<std::size_t>(i)];
        same =
            idAt(i) == p.id && itemText(i) == qtext(shownName(p)) && itemData(i, Qt::UserRole + 1) == qtext(p.symbol);
    }
    if (!same) {
        clear();
        for (const Profile& p : config.profiles) {
            QIcon icon;
            for (int side : {16, 32})
                icon.addPixmap(symbolPixmap(p.symbol, primaryColor(palette()), side));
            addItem(icon, qtext(shownName(p)), qtext(p.id));
            setItemData(count() - 1, qtext(p.symbol), Qt::UserRole + 1);
        }
    }
    // An id without an item gives -1, which leaves nothing selected.
    setCurrentIndex(findData(qtext(config.activeProfileID)));
    setEnabled(app_.canChangeProfile());
}

} // namespace pelmix
