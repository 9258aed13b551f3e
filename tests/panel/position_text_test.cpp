// The position display's text and where it stands in the control band.
#include "panel/position_text.h"

#include <gtest/gtest.h>

#include <string>

#include "panel/keyboard_layout.h"
#include "panel/position_layout.h"
#include "tests/support/case_name.h"

namespace panel {
namespace {

using testsupport::PrintTo;

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct TimeCase {
    std::string name;
    int64_t micros;
    std::string text;
};

class MinutesSecondsText : public testing::TestWithParam<TimeCase> {};

// The fraction of a second is dropped, not rounded: 59'999'999 microseconds stay 0:59. A negative
// time shows as zero.
TEST_P(MinutesSecondsText, CutsToWholeSeconds) {
    EXPECT_EQ(MinutesSeconds(GetParam().micros), GetParam().text);
}

// Minutes do not carry into hours: 4'503'000'000 microseconds are 4503 seconds, or 75 x 60 + 3,
// hence 75:03. That value and the one for a day are also too large for 32 bits, so they fail if
// the time is narrowed on the way.
INSTANTIATE_TEST_SUITE_P(Times, MinutesSecondsText,
                         testing::Values(TimeCase{"Zero", 0, "0:00"},
                                         TimeCase{"Negative", -5'000'000, "0:00"},
                                         TimeCase{"JustUnderOneSecond", 999'999, "0:00"},
                                         TimeCase{"OneSecond", 1'000'000, "0:01"},
                                         TimeCase{"JustUnderAMinute", 59'999'999, "0:59"},
                                         TimeCase{"OneMinute", 60'000'000, "1:00"},
                                         TimeCase{"TenMinutesFiveSeconds", 605'000'000, "10:05"},
                                         TimeCase{"SeventyFiveMinutes", 4'503'000'000, "75:03"},
                                         TimeCase{"Days", 86'400'000'000, "1440:00"}),
                         [](const testing::TestParamInfo<TimeCase>& time) {
                             return time.param.name;
                         });

TEST(PositionText, ShowsElapsedAndLength) {
    // Both halves are cut alike: 65.4 seconds give 1:05, and 190 seconds give 3:10.
    EXPECT_EQ(PositionText(65'400'000, 190'000'000), "1:05 / 3:10");
    EXPECT_EQ(PositionText(0, 0), "0:00 / 0:00");
}

TEST(PositionLayout, StandsRightOfTheLedsOnTheRowOfTheSpinButtons) {
    const FontMetrics metrics{16, 13};
    // The band is laid out first, because the position's layout is worked out from the places of
    // its controls.
    const PanelLayout band = ComputeLayout(1000, 300, metrics);
    const PositionLayout position = ComputePositionLayout(band, metrics);
    // x + cx is the first column past a control, so equality means that the two touch without
    // overlapping.
    EXPECT_GE(position.text.x, band.playbackLed.x + band.playbackLed.cx);
    EXPECT_EQ(position.text.y, band.channelSpin.y);
    EXPECT_GE(position.slider.x, position.text.x + position.text.cx);
    EXPECT_LE(position.slider.x + position.slider.cx, band.clientWidth);
    EXPECT_GT(position.slider.cx, 0);
}

TEST(PositionLayout, ANarrowWindowLeavesNoRoomForTheSlider) {
    const FontMetrics metrics{16, 13};
    const PanelLayout band = ComputeLayout(300, 300, metrics);
    // A slider without room is reported by a width of exactly 0, not by a negative one.
    EXPECT_EQ(ComputePositionLayout(band, metrics).slider.cx, 0);
}

}  // namespace
}  // namespace panel
