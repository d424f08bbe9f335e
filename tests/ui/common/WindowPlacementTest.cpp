// Where the program's ordinary windows go on a screen: never past its available area.
#include "ui/common/WindowPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmix {
namespace {

// A window never extends past its screen's available area: a size that fits is kept, one that does not takes the
// room there is (its frame included), and the frame is centred, or kept where it was and moved inside.
TEST(WindowPlacement, TheWindowAndItsFrameStayInsideTheAvailableArea) {
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        QSize wanted;
        QRect available;
        const QPoint* at;
        QRect content;
    };
    const QPoint offLeftTop(-19, -140);
    const QPoint offRight(1200, 10);
    const std::vector<Case> cases = {
        {{980, 700}, {0, 0, 1920, 1080}, nullptr, {470, 201, 980, 700}},
        {{980, 700}, {0, 0, 1280, 720}, nullptr, {150, 24, 980, 695}},
        {{980, 700}, {0, 0, 960, 540}, nullptr, {1, 24, 958, 515}},
        {{980, 700}, {0, 30, 1280, 690}, nullptr, {150, 54, 980, 665}},
        {{500, 300}, {0, 0, 960, 540}, &offLeftTop, {1, 24, 500, 300}},
        {{500, 300}, {0, 0, 1280, 720}, &offRight, {779, 34, 500, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        const QRect placed = placedInside(c.wanted, frame, c.available, c.at);
        EXPECT_EQ(placed, c.content);
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame)));
    }
}

} // namespace
} // namespace pelmix
