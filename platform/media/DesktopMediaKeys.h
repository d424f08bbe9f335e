// Whether the desktop itself takes the keyboard's media keys in this session (and shows its own volume display).
#pragma once

namespace pelmix {

enum class MediaKeyGroup { playback, volume };
// The desktops whose own media-key handler can run: KDE (under KWin) and GNOME (under mutter).
enum class MediaKeysDesktop { none, kde, gnome };

// KDE: its global shortcut service (org.kde.kglobalaccel, inside KWin on Wayland) has the component that takes
// these keys active: "kmix" for the volume keys (Plasma's volume control registers under that name), "mediacontrol"
// for play, next and previous. KWin alone, as on a bare or test desktop, has neither. GNOME: its settings daemon's
// media-key service (org.gnome.SettingsDaemon.MediaKeys) runs, which takes both groups. Asks the bus each time (a
// desktop's services can start after us) without starting any service; false for other families and without a
// session bus.
bool desktopHandlesMediaKeys(MediaKeysDesktop desktop, MediaKeyGroup group);

} // namespace pelmix
