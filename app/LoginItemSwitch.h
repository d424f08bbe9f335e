// Owns the settings window's "Open at login" switch, kept in step with the system's login item.
#pragma once

#include "platform/desktop/LoginItem.h"

#include <QObject>

namespace pelmix {

class LoginItemSwitch : public QObject {
    Q_OBJECT

public:
    // Reads the item's state now; none means no login item, always off.
    explicit LoginItemSwitch(LoginItem* item);

    bool launchAtLogin() const { return launchAtLogin_; }
    // Asks the system, logs a refusal, and then shows whatever state the system is in.
    void setLaunchAtLogin(bool on);

Q_SIGNALS:
    void launchAtLoginChanged();

private:
    LoginItem* item_;
    bool launchAtLogin_ = false;
};

} // namespace pelmix
