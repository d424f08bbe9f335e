// Whether the desktop itself takes the keyboard's media keys in this session (and shows its own volume display).
#pragma once

#include <string>

namespace pelmix {

class BusTypeCheck;

enum class MediaKeyGroup { playback, volume };
// The desktops whose own media-key handler can run: KDE (under KWin) and GNOME (under mutter).
enum class MediaKeysDesktop { none, kde, gnome };

// KDE: its global shortcut service (org.kde.kglobalaccel, inside KWin on Wayland) has the component that takes
// these keys active: "kmix" for the volume keys (Plasma's volume control registers under that name), "mediacontrol"
// for play, next and previous. KWin alone, as on a bare or test desktop, has neither. GNOME: its settings daemon's
// media-key service (org.gnome.SettingsDaemon.MediaKeys) runs, which takes both groups. Asks the bus each time (a
// desktop's services can start after us) without starting any service; false for other families and without a
// session bus, and for an answer of the wrong type (which `types`, when given, reports).
bool desktopHandlesMediaKeys(MediaKeysDesktop desktop, MediaKeyGroup group, const BusTypeCheck* types = nullptr);

// X11: whether another client holds a key of the group (playback: XF86AudioPlay, XF86AudioNext, XF86AudioPrev;
// volume: XF86AudioRaiseVolume, XF86AudioLowerVolume, XF86AudioMute) without modifiers, as a desktop's media-key
// daemon, a panel's volume plugin or a window manager's binding does: the X server refuses our own passive grab of
// it on the root window (BadAccess) while one does. A grab that succeeds is released at once. Asks the display
// `displayName` (empty: $DISPLAY) each time, on a connection of its own; false when it cannot be opened.
bool x11ClientHoldsMediaKeys(MediaKeyGroup group, const std::string& displayName = {});

} // namespace pelmix
