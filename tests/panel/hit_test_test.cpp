// Which key a press plays: the lower part of the keys by white ordinal, the upper part by 85
// equal slices that do not follow the drawn outlines. 500 x 300 client, 16-pixel line.
#include "panel/hit_test.h"

#include <gtest/gtest.h>

#include "panel/keyboard_layout.h"
#include "tests/support/case_name.h"

namespace {

using namespace panel;

// Checks which key a client point maps to and which points count as on the keys at all, with one
// layout shared by nearly all cases. Points have their origin at the bottom left, so a larger y is
// higher up the keys. IsInsideKeyboard is the gate and HitTestKey gives the key for a point that
// passes it.
const PanelLayout Example = ComputeLayout(500, 300, FontMetrics{16, 13});

struct Press {
    int x, y;
    // Counts semitones up from the lowest C, black keys included: C sharp is 1, D is 2 and the top
    // C, seven octaves up, is 84.
    int key;
    // Serves as the failure text and as the source of the test's name, so each row needs its own
    // wording.
    const char* why;
};
void PrintTo(const Press& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << "): " << c.why;
}

class HitTest : public testing::TestWithParam<Press> {};

TEST_P(HitTest, APressPlaysTheKeyOfItsSliceOrOrdinal) {
    const Press& press = GetParam();
    // A point off the keys ends the case here, before its key is looked up.
    ASSERT_TRUE(IsInsideKeyboard(press.x, press.y, Example.keyboardHeight, Example.keyUnit));
    EXPECT_EQ(HitTestKey(press.x, press.y, Example.keyboardHeight, Example.keyUnit), press.key)
        << press.why;
}

// Rows sit on both sides of a boundary. A slice is 500 / 85 = 5.88 pixels wide, so in the upper
// part x 5 gives key 0 and x 6 gives key 1. Ordinal 4 is the fifth white key, G, hence key 7.
INSTANTIATE_TEST_SUITE_P(
    ExamplePresses, HitTest,
    testing::Values(Press{6, 200, 1, "upper slice 1 although the drawn C sharp begins at x 7"},
                    Press{10, 50, 0, "ordinal 0 although the drawn D begins at x 10"},
                    Press{499, 50, 84, "the top C at the right edge"},
                    Press{5, 200, 0, "slice 0 ends at 5.88"},
                    Press{11, 117, 2, "y 117 is below 117.25: lower part"},
                    Press{6, 118, 1, "y 118 is in the upper part"},
                    Press{498, 267, 84, "the last slice at the top row of the keys"},
                    Press{0, 50, 0, "the leftmost column of the lower part"},
                    Press{0, 200, 0, "the leftmost column of the upper part"},
                    Press{0, 0, 0, "the bottom left corner"},
                    Press{50, 0, 7, "the bottom row under ordinal 4"},
                    Press{499, 0, 84, "the bottom right corner"}),
    [](const testing::TestParamInfo<Press>& caseInfo) {
        return testsupport::CaseName(caseInfo.param.why);
    });

TEST(InsideTest, TheBottomRowAndLeftColumnAreOnTheKeysTheBandAndBeyondAreNot) {
    struct Case {
        int x, y;
        bool inside;
    };
    // Each edge has a point on it or just inside and one beyond: y 267 and 268, x 499 and 501, 0
    // and -1.
    const Case table[] = {
        {1, 1, true},     {0, 50, true},   {50, 0, true},    {0, 0, true},    {50, 267, true},
        {50, 268, false}, {499, 50, true}, {501, 50, false}, {-1, 50, false}, {50, -1, false},
    };
    for (const Case& row : table) {
        EXPECT_EQ(IsInsideKeyboard(row.x, row.y, Example.keyboardHeight, Example.keyUnit),
                  row.inside)
            << "(" << row.x << ", " << row.y << ")";
    }
}

// Column 0 belongs to the keys in a normal window, so x 0 is tried as well as x 1.
TEST(InsideTest, AWindowWithNoWidthHasNoKeysToHit) {
    const PanelLayout empty = ComputeLayout(0, 300, FontMetrics{16, 13});
    EXPECT_FALSE(IsInsideKeyboard(0, 50, empty.keyboardHeight, empty.keyUnit));
    EXPECT_FALSE(IsInsideKeyboard(1, 50, empty.keyboardHeight, empty.keyUnit));
}

}  // namespace
