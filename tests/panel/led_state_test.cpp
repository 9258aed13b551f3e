// The LED's rules: frames in the strip's order, the three-character label, lamp placement.
#include "panel/led_state.h"

#include <gtest/gtest.h>

namespace {

using namespace panel;

TEST(LedFrame, StateOneIsTheLeftFrameStateZeroTheMiddleAndEveryOtherStateTheRight) {
    // The state is a 16-bit value, so 0xFFFF is the largest there is; it shows that the right
    // frame also takes the far end of the range.
    const struct {
        uint16_t state;
        int frame;
    } table[] = {{1, 0}, {0, 1}, {2, 2}, {3, 2}, {0xFFFF, 2}};
    for (const auto& row : table) EXPECT_EQ(LedFrameForState(row.state), row.frame) << row.state;
}

TEST(LedLabel, KeepsTheFirstThreeCharactersTrailingBlankIncluded) {
    EXPECT_EQ(LedLabel("PB "), "PB ");
    EXPECT_EQ(LedLabel("SUSTAIN"), "SUS");
    EXPECT_EQ(LedLabel("ABCDE"), "ABC");
    // A text shorter than three characters comes back as it is, without padding.
    EXPECT_EQ(LedLabel("X"), "X");
    EXPECT_EQ(LedLabel(""), "");
}

TEST(LedLamp, ALampOfTwentyColumnsInThirtyNineStandsAtNineWithTheLabelOnRowNine) {
    // The spare width is 39 - 20 = 19 columns; half of it, cut to a whole number, gives 9.
    const LedLamp lamp = PlaceLedLamp(39, 20, 8);
    EXPECT_EQ(lamp.x, 9);
    EXPECT_EQ(lamp.y, 0);
    EXPECT_EQ(lamp.labelBottom, 9);
}

}  // namespace
