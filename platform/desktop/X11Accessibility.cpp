// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "platform/desktop/Accessibility.h"
#include "platform/x11/XConnection.h"

#include <optional>

#include <chrono>

namespace pelmix {
namespace {

// Desktop settings applications, in the order they are tried, with the page that holds privacy settings.
struct SettingsApp {
    const char* program;
    QStringList arguments;
};

const std::vector<SettingsApp>& settingsApps() {
    static const std::vector<SettingsApp> apps = {
        {"gnome-control-center", {"privacy"}},
        {"systemsettings", {}},
        {"xfce4-settings-manager", {}},
        {"mate-control-center", {}},
    };
    return apps;
}

class X11Accessibility final : public AccessibilityTrust {
public:
    explicit X11Accessibility(std::string displayName) : displayName_(std::move(displayName)) {}

    bool trusted() override {
        if (!connection_ || !connection_->alive()) {
            // A display that is not there is asked again every few seconds, not at every question.
            const auto now = std::chrono::steady_clock::now();
            if (triedAt_ && now - *triedAt_ < std::chrono::seconds(5))
                return false;
            triedAt_ = now;
            connection_ = XConnection::open(displayName_);
            if (!connection_)
                return false;
            int opcode = 0, event = 0, error = 0;
            hasXTest_ = XQueryExtension(connection_->display(), "XTEST", &opcode, &event, &error) != 0;
        }
        return connection_->alive() && hasXTest_;
    }

    void prompt() override {}

    void openSettings(const std::string&) override {
        for (const auto& app : settingsApps()) {
            if (QStandardPaths::findExecutable(app.program).isEmpty())
                continue;
            QProcess::startDetached(app.program, app.arguments);
            return;
        }
    }

private:
    std::string displayName_;
    std::unique_ptr<XConnection> connection_;
    std::optional<std::chrono::steady_clock::time_point> triedAt_;
    bool hasXTest_ = false;
};

} // namespace

std::unique_ptr<AccessibilityTrust> makeX11AccessibilityTrust(const std::string& displayName) {
    return std::make_unique<X11Accessibility>(displayName);
}

} // namespace pelmix
