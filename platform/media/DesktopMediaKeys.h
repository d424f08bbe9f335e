// Whether the desktop itself takes the keyboard's media keys in this session (and shows its own volume display).
#pragma once

#include "platform/session/Session.h"

namespace pelmix {

// KWin: KDE's global shortcut service (org.kde.kglobalaccel) runs on the session bus, through which Plasma's
// volume and media controls take the keys; GNOME: its settings daemon's media-key service
// (org.gnome.SettingsDaemon.MediaKeys) runs. Asks the bus each time (a desktop's services can start after us);
// false for any other family and without a session bus.
bool desktopHandlesMediaKeys(Session::Family family);

} // namespace pelmix
