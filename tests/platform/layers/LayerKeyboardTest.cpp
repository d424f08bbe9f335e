// Keys of the layer surfaces' keyboard as Qt names them: xkb key symbols (the X protocol's values) to Qt's keys.
#include "platform/layers/LayerKeyboard.h"

#include <QtCore/qnamespace.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(LayerKeyboard, KeySymbolsBecomeQtsKeys) {
    struct Case {
        uint32_t keysym;
        int key;
    };
    const Case cases[] = {
        {XKB_KEY_Escape, Qt::Key_Escape},   {XKB_KEY_Return, Qt::Key_Return},   {XKB_KEY_KP_Enter, Qt::Key_Enter},
        {XKB_KEY_Tab, Qt::Key_Tab},         {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab}, {XKB_KEY_Down, Qt::Key_Down},
        {XKB_KEY_space, Qt::Key_Space},     {XKB_KEY_comma, Qt::Key_Comma},     {XKB_KEY_q, Qt::Key_Q},
        {XKB_KEY_Q, Qt::Key_Q},             {XKB_KEY_1, Qt::Key_1},             {XKB_KEY_Control_L, Qt::Key_Control},
        {XKB_KEY_adiaeresis, Qt::Key_Adiaeresis},
        // Keys the panel has no use for and that type nothing.
        {XKB_KEY_F35, 0},                   {XKB_KEY_NoSymbol, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(qtKeyForKeysym(c.keysym), c.key);
    }
}

} // namespace
} // namespace pelmix
