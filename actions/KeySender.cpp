#include "actions/KeySender.h"

#include "platform/keys/SentKeys.h"

namespace pelmix {
namespace {

struct KeyRow {
    KeySender::Key key;
    const char* keysym;
};
constexpr KeyRow kKeys[] = {
    {KeySender::Key::leftArrow, "Left"},
    {KeySender::Key::rightArrow, "Right"},
    {KeySender::Key::n, "n"},
    {KeySender::Key::v, "v"},
    {KeySender::Key::o, "o"},
    {KeySender::Key::e, "e"},
};

// The media keys of a keyboard's top row as XF86 keysyms; the desktop (or a media player) grabs these.
struct MediaRow {
    KeySender::MediaKey key;
    const char* keysym;
};
constexpr MediaRow kMediaKeys[] = {
    {KeySender::MediaKey::volumeUp, "XF86AudioRaiseVolume"},
    {KeySender::MediaKey::volumeDown, "XF86AudioLowerVolume"},
    {KeySender::MediaKey::mute, "XF86AudioMute"},
    {KeySender::MediaKey::play, "XF86AudioPlay"},
    {KeySender::MediaKey::next, "XF86AudioNext"},
    {KeySender::MediaKey::previous, "XF86AudioPrev"},
};

// Event flags → X modifiers. Command is Control on this desktop; numeric pad and secondary function have no
// modifier of their own.
struct FlagRow {
    KeyFlags flag;
    unsigned modifier;
};
constexpr FlagRow kFlags[] = {
    {KeyFlag::shift, kModShift},
    {KeyFlag::control, kModControl},
    {KeyFlag::alternate, kModAlt},
    {KeyFlag::command, kModControl},
};

} // namespace

std::optional<KeySender::Key> KeySender::keyFromRaw(std::uint16_t raw) {
    for (const auto& row : kKeys)
        if (static_cast<std::uint16_t>(row.key) == raw)
            return row.key;
    return std::nullopt;
}

std::optional<KeySender::MediaKey> KeySender::mediaKeyFromRaw(int raw) {
    for (const auto& row : kMediaKeys)
        if (static_cast<int>(row.key) == raw)
            return row.key;
    return std::nullopt;
}

KeyFlags KeySender::flagsToSend(Key key, KeyFlags flags) {
    if (key == Key::leftArrow || key == Key::rightArrow)
        return flags | KeyFlag::numericPad | KeyFlag::secondaryFn;
    return flags;
}

const char* KeySender::keysym(Key key) {
    for (const auto& row : kKeys)
        if (row.key == key)
            return row.keysym;
    return "";
}

const char* KeySender::keysym(MediaKey key) {
    for (const auto& row : kMediaKeys)
        if (row.key == key)
            return row.keysym;
    return "";
}

unsigned KeySender::modifiers(KeyFlags flags) {
    unsigned out = 0;
    for (const auto& row : kFlags)
        if (flags & row.flag)
            out |= row.modifier;
    return out;
}

// Each key is noted as it goes out and once it is out (a first key may wait for the route to be set up), so that
// the compositor's idle time can pass over the reset it causes.
bool KeySender::press(Key key, KeyFlags flags) {
    SentKeys::note();
    const bool sent = synthesizer_.tap(keysym(key), modifiers(flagsToSend(key, flags)));
    SentKeys::note();
    return sent;
}

bool KeySender::media(MediaKey key) {
    SentKeys::note();
    const bool sent = synthesizer_.tap(keysym(key), 0);
    SentKeys::note();
    return sent;
}

} // namespace pelmix
