/*
 * Checks how KeySender turns a key and its flags into one named keysym with modifiers, and which
 * raw numbers it accepts. Each test that sends hands the sender a FakeKeySynthesizer, which
 * records taps instead of typing them, so the result can be read from synth.taps. A fresh fake for
 * each case keeps the taps of one case out of the next.
 */
#include "actions/KeySender.h"
#include "fakes/FakeKeySynthesizer.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

using Key = KeySender::Key;
using MediaKey = KeySender::MediaKey;
using Tap = test::FakeKeySynthesizer::Tap;

TEST(KeySender, KeysAndFlagsBecomeKeysymsAndModifiers) {
    struct Case {
        const char* name;
        Key key;
        KeyFlags flags;
        KeyFlags sentFlags;
        Tap tap;
    };
    const std::vector<Case> cases{
        {"Control with the left arrow", Key::leftArrow, 0x40000, 0xA40000, {"Left", kModControl}},
        {"Control with the right arrow", Key::rightArrow, 0x40000, 0xA40000, {"Right", kModControl}},
        {"Command-N is Control-N", Key::n, 0x100000, 0x100000, {"n", kModControl}},
        {"Command-Shift-V", Key::v, 0x120000, 0x120000, {"v", kModControl | kModShift}},
        {"Option-V is Alt-V", Key::v, 0x80000, 0x80000, {"v", kModAlt}},
        {"Control-Shift-O", Key::o, 0x60000, 0x60000, {"o", kModControl | kModShift}},
        {"a letter without flags", Key::e, 0, 0, {"e", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An arrow key gains the bits 0xA00000, so 0x40000 with the left arrow is sent as
        // 0xA40000, while the letters keep their flags as given. The tap below still carries
        // kModControl alone, so the added bits must not turn into a modifier.
        EXPECT_EQ(KeySender::flagsToSend(c.key, c.flags), c.sentFlags);
        test::FakeKeySynthesizer synth;
        KeySender sender(synth);
        EXPECT_TRUE(sender.press(c.key, c.flags));
        EXPECT_EQ(synth.taps, std::vector<Tap>{c.tap});
    }
}

TEST(KeySender, MediaKeysAreTheAudioKeysyms) {
    const std::vector<std::pair<MediaKey, Tap>> cases{
        {MediaKey::volumeUp, {"XF86AudioRaiseVolume", 0}},
        {MediaKey::volumeDown, {"XF86AudioLowerVolume", 0}},
        {MediaKey::mute, {"XF86AudioMute", 0}},
        {MediaKey::play, {"XF86AudioPlay", 0}},
        {MediaKey::next, {"XF86AudioNext", 0}},
        {MediaKey::previous, {"XF86AudioPrev", 0}},
    };
    for (const auto& [key, tap] : cases) {
        SCOPED_TRACE(tap.keysym);
        test::FakeKeySynthesizer synth;
        KeySender sender(synth);
        EXPECT_TRUE(sender.media(key));
        EXPECT_EQ(synth.taps, std::vector<Tap>{tap});
    }
}

TEST(KeySender, RawValuesOutsideTheTablesGiveNoKey) {
    EXPECT_EQ(KeySender::keyFromRaw(45), Key::n);
    EXPECT_EQ(KeySender::keyFromRaw(123), Key::leftArrow);
    // 46 lies between two accepted numbers but is in no table, so the answer is empty instead of a
    // neighbouring key.
    EXPECT_EQ(KeySender::keyFromRaw(46), std::nullopt);
    EXPECT_EQ(KeySender::mediaKeyFromRaw(7), MediaKey::mute);
    EXPECT_EQ(KeySender::mediaKeyFromRaw(18), MediaKey::previous);
    EXPECT_EQ(KeySender::mediaKeyFromRaw(2), std::nullopt);
}

TEST(KeySender, AKeyTheKeymapLacksReportsNothingSent) {
    test::FakeKeySynthesizer synth;
    // A keysym listed here can't be tapped, and the caller has to learn of it: media() returns
    // false and no tap is recorded.
    synth.missing = {"XF86AudioPlay"};
    KeySender sender(synth);
    EXPECT_FALSE(sender.media(MediaKey::play));
    EXPECT_TRUE(synth.taps.empty());
}

} // namespace
} // namespace pelmix
