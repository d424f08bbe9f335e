/*
 * Supplies the pickers with the desktop's applications and the names of the Shortcuts, and holds
 * the name search that both use. The system source only forwards to objects it does not own, so
 * these have to outlive it.
 */
#include "ui/settings/pickers/PickerSources.h"

#include "actions/Shortcuts.h"

#include <QDesktopServices>
#include <QDir>
#include <QString>
#include <QUrl>

namespace pelmix {
namespace {

class SystemPickerSources final : public PickerSources {
public:
    SystemPickerSources(Workspace& workspace, Applications& apps, Shortcuts& shortcuts, std::string ownID)
        : workspace_(workspace), apps_(apps), shortcuts_(shortcuts), ownID_(std::move(ownID)) {}

    std::function<std::vector<AppInfo>()> catalogue() override {
        // The running applications are read now, on the caller's thread, and travel with the
        // function. It captures no this, so it does not depend on this object, only on apps.
        return [running = workspace_.running(), &apps = apps_, ownID = ownID_] {
            return AppCatalog::load(running, apps, ownID);
        };
    }
    std::vector<std::string> shortcuts() override { return shortcuts_.list(); }
    void openShortcutsFolder() override {
        const QString folder = QString::fromStdString(shortcuts_.folder());
        QDir().mkpath(folder); // a first Shortcut needs somewhere to go
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

private:
    Workspace& workspace_;
    Applications& apps_;
    Shortcuts& shortcuts_;
    std::string ownID_;
};

} // namespace

std::unique_ptr<PickerSources> makeSystemPickerSources(Workspace& workspace, Applications& apps, Shortcuts& shortcuts,
                                                       std::string ownID) {
    return std::make_unique<SystemPickerSources>(workspace, apps, shortcuts, std::move(ownID));
}

// Returns positions, not texts, so callers can index their own parallel lists: "mail" in {"Mail",
// "Files", "Email"} gives {0, 2}. The query is not trimmed, so a single space finds only texts
// containing a space.
std::vector<std::size_t> matchingItems(const std::vector<std::string>& texts, const std::string& query) {
    const QString q = QString::fromStdString(query);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (q.isEmpty() || QString::fromStdString(texts[i]).contains(q, Qt::CaseInsensitive))
            out.push_back(i);
    return out;
}

} // namespace pelmix
