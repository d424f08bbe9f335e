/*
 * Checks how rawEventType turns a raw XInput2 event's type, detail and axis flags into an
 * InputEventType, with one table of cases run by a single loop.
 */
#include "platform/input/XInputEvents.h"

#include <gtest/gtest.h>

#include <X11/extensions/XInput2.h>

namespace pelmix {
namespace {

using Type = InputEventType;

TEST(XInputRawEvents, MapToInputEventTypes) {
    struct Case {
        const char* name;
        int xiType;
        int detail;
        bool pointerAxes;
        bool otherAxes;
        std::optional<Type> expected;
    };
    // For button events the detail decides: 4 and 7 are expected as scroll, on press and release
    // alike, while 1, 3 and 8 stay buttons. Motion counts as scroll only when the other axes moved
    // alone: false, true gives scroll, but true, true gives motion. An empty optional means the
    // event has no mapping.
    const std::vector<Case> cases{
        {"key press", XI_RawKeyPress, 50, false, false, Type::keyPress},
        {"key release", XI_RawKeyRelease, 50, false, false, Type::keyRelease},
        {"left press", XI_RawButtonPress, 1, false, false, Type::buttonPress},
        {"right release", XI_RawButtonRelease, 3, false, false, Type::buttonRelease},
        {"back button", XI_RawButtonPress, 8, false, false, Type::buttonPress},
        {"wheel up", XI_RawButtonPress, 4, false, false, Type::scroll},
        {"wheel right release", XI_RawButtonRelease, 7, false, false, Type::scroll},
        {"pointer motion", XI_RawMotion, 0, true, false, Type::motion},
        {"pointer motion while scrolling", XI_RawMotion, 0, true, true, Type::motion},
        {"smooth scroll", XI_RawMotion, 0, false, true, Type::scroll},
        {"motion without axes", XI_RawMotion, 0, false, false, Type::motion},
        {"touch", XI_RawTouchBegin, 0, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawEventType(c.xiType, c.detail, c.pointerAxes, c.otherAxes), c.expected);
    }
}

} // namespace
} // namespace pelmix
