// The keyboard map our Wayland keyboards type with: which evdev key types each keysym the zone actions send, and
// which modifier bits the X-style modifiers become.
#include "platform/keys/KeySynthesizer.h"
#include "platform/keys/XkbKeymap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelmix {
namespace {

class XkbKeymapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop's defaults decide the layout: a US one here, whatever the machine's environment says.
        setenv("XKB_DEFAULT_RULES", "evdev", 1);
        setenv("XKB_DEFAULT_LAYOUT", "us", 1);
        keymap_ = XkbKeymap::compile();
        ASSERT_TRUE(keymap_);
    }
    std::unique_ptr<XkbKeymap> keymap_;
};

TEST_F(XkbKeymapTest, EveryKeysymTheActionsSendHasItsEvdevKey) {
    // The codes of linux/input-event-codes.h.
    struct Case {
        const char* keysym;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"Left", 105},  {"Right", 106}, {"n", 49}, {"v", 47}, {"o", 24}, {"e", 18},
        {"XF86AudioPlay", 164},        {"XF86AudioNext", 163},        {"XF86AudioPrev", 165},
        {"XF86AudioRaiseVolume", 115}, {"XF86AudioLowerVolume", 114}, {"XF86AudioMute", 113},
        {"Shift_L", 42},               {"Control_L", 29},             {"Alt_L", 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(keymap_->evdevCode(c.keysym), c.code);
    }
}

TEST_F(XkbKeymapTest, AKeysymNoKeyTypesWithoutModifiersOrNoKeysymAtAllHasNoKey) {
    EXPECT_EQ(keymap_->evdevCode("N"), std::nullopt); // Shift's level of the n key
    EXPECT_EQ(keymap_->evdevCode("NoSuchKeysym"), std::nullopt);
    EXPECT_EQ(keymap_->evdevCode(""), std::nullopt);
}

TEST_F(XkbKeymapTest, ModifiersBecomeTheKeymapsShiftControlAndMod1Bits) {
    struct Case {
        unsigned modifiers;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {0, 0},
        {kModShift, 0x1},
        {kModControl, 0x4},
        {kModAlt, 0x8},
        {kModControl | kModShift, 0x5},
        {kModShift | kModControl | kModAlt, 0xD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers);
        EXPECT_EQ(keymap_->modifierMask(c.modifiers), c.mask);
    }
}

TEST_F(XkbKeymapTest, TheUploadedTextIsAWholeKeymap) {
    const std::string text = keymap_->text();
    ASSERT_TRUE(text.starts_with("xkb_keymap {")) << text.substr(0, 80);
    EXPECT_NE(text.find("xkb_symbols"), std::string::npos);
}

} // namespace
} // namespace pelmix
