// How the media and volume actions take effect in a session.
#pragma once

namespace pelmix {

enum class MediaWay {
    keys,         // media keys (X11: the desktop's key bindings take them)
    direct,       // the media player (MPRIS) and the sound server's default output
    desktopsKeys, // keys while the desktop's media-key handler runs, else direct
};

} // namespace pelmix
