// The synthetic keys that zone actions and the meeting camera send: a key with modifier flags, and the media
// keys. Callers check Accessibility trust first; nothing here checks or reports it.
//
// Keys and flags keep the numbering the stored actions and meeting tables use (virtual key codes, event flag
// masks); one table turns them into X keysyms and modifiers. Command is Control here.
#pragma once

#include "platform/keys/KeySynthesizer.h"

#include <cstdint>
#include <optional>

namespace pelmix {

using KeyFlags = std::uint64_t;

namespace KeyFlag {
inline constexpr KeyFlags shift = 0x20000;
inline constexpr KeyFlags control = 0x40000;
inline constexpr KeyFlags alternate = 0x80000;
inline constexpr KeyFlags command = 0x100000;
inline constexpr KeyFlags numericPad = 0x200000;
inline constexpr KeyFlags secondaryFn = 0x800000;
} // namespace KeyFlag

class KeySender {
public:
    enum class Key : std::uint16_t { leftArrow = 123, rightArrow = 124, n = 45, v = 9, o = 31, e = 14 };
    enum class MediaKey : int { volumeUp = 0, volumeDown = 1, mute = 7, play = 16, next = 17, previous = 18 };

    static std::optional<Key> keyFromRaw(std::uint16_t raw);
    static std::optional<MediaKey> mediaKeyFromRaw(int raw);

    // The flags a press carries: the arrows add numeric pad and secondary function.
    static KeyFlags flagsToSend(Key key, KeyFlags flags);
    // The X side of the table.
    static const char* keysym(Key key);
    static const char* keysym(MediaKey key);
    static unsigned modifiers(KeyFlags flags);

    explicit KeySender(KeySynthesizer& synthesizer) : synthesizer_(synthesizer) {}

    // Presses and releases `key` with `flags` held; false when nothing could be sent.
    bool press(Key key, KeyFlags flags);
    // Presses and releases a media key; false when nothing could be sent.
    bool media(MediaKey key);

private:
    KeySynthesizer& synthesizer_;
};

} // namespace pelmix
