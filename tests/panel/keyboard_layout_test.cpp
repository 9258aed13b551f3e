// The keyboard's geometry: the key table, the paint order and the layout formulas, checked
// against the numbers of a 500 x 300 client with a 16-pixel line and a 13-pixel widest character.
#include "panel/keyboard_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace panel;

// Key 0 is a C, so the remainder names the step within the octave: key 25 gives 25 % 12 = 1, a C
// sharp. The tests judge colour by this rule and not by the table they check.
bool IsBlack(int key) {
    const int step = key % 12;
    return step == 1 || step == 3 || step == 6 || step == 8 || step == 10;
}

class ExampleLayout : public testing::Test {
  protected:
    const PanelLayout layout = ComputeLayout(500, 300, FontMetrics{16, 13});
    const KeyTable keys = MakeKeyTable();
};

TEST_F(ExampleLayout, KeyUnitKeyboardHeightAndRowBottomMatchTheExample) {
    EXPECT_FLOAT_EQ(layout.keyUnit, 10.08461f);
    // The first check allows a few units in the last place, this one none: the quotient has to be
    // worked out in double and rounded to float once. 85 * 0.5833 is 49.5805, and 500 / 49.5805 is
    // about 10.0846.
    EXPECT_EQ(layout.keyUnit, static_cast<float>(500 / (85.0 * 0.5833)));
    // The band takes two 16-pixel lines, 300 - 32 = 268, and a 16-pixel row centred in it starts
    // at 268 + 8 = 276.
    EXPECT_EQ(layout.keyboardHeight, 268);
    EXPECT_EQ(layout.channelSpin.y, 276);
}

struct PlacedRect {
    const char* name;
    Rect PanelLayout::*member;
    Rect expected;
};

TEST_F(ExampleLayout, ControlsStandWhereTheFormulasPutThem) {
    // Widths are multiples of the 13-pixel character: 26, 39 and 65 are two, three and five of
    // them. The LEDs are 24 high, so 276 + 24 reaches the client's upper edge at 300.
    const PlacedRect table[] = {
        {"Ch: label", &PanelLayout::channelLabel, {2, 276, 39, 16}},
        {"Prog: label", &PanelLayout::programLabel, {80, 276, 65, 16}},
        {"channel spin", &PanelLayout::channelSpin, {45, 276, 26, 16}},
        {"program spin", &PanelLayout::programSpin, {149, 276, 39, 16}},
        {"SUS LED", &PanelLayout::sustainLed, {195, 276, 39, 24}},
        {"PB LED", &PanelLayout::playbackLed, {234, 276, 39, 24}},
    };
    for (const PlacedRect& row : table) {
        const Rect& actual = layout.*row.member;
        EXPECT_EQ(actual.x, row.expected.x) << row.name;
        EXPECT_EQ(actual.y, row.expected.y) << row.name;
        EXPECT_EQ(actual.cx, row.expected.cx) << row.name;
        EXPECT_EQ(actual.cy, row.expected.cy) << row.name;
    }
}

TEST_F(ExampleLayout, BitmapsAreStretchedToTheKeySize) {
    for (const KeyShape shape : {SHAPE_NOTCH_RIGHT, SHAPE_NOTCH_LEFT, SHAPE_NOTCH_BOTH}) {
        EXPECT_EQ(layout.keyBitmapSize[shape].cx, 10);
        EXPECT_EQ(layout.keyBitmapSize[shape].cy, 268);
    }
    EXPECT_EQ(layout.keyBitmapSize[SHAPE_BLACK].cx, 4);
    EXPECT_EQ(layout.keyBitmapSize[SHAPE_BLACK].cy, 150);
}

TEST_F(ExampleLayout, KeysStandAtTheExamplePositions) {
    struct Case {
        int key, x, y;
    };
    // Positions are truncated, not rounded. Key 3 stands at 1.8 units, 1.8 * 10.0846 = 18.15,
    // which gives 18, and a black key's y is 0.4375 * 268 = 117.25, which gives 117.
    const Case table[] = {
        {0, 0, 0}, {1, 7, 117}, {2, 10, 0}, {3, 18, 117}, {83, 484, 0}, {84, 494, 0},
    };
    for (const Case& row : table) {
        const KeyInfo& key = keys[static_cast<size_t>(row.key)];
        EXPECT_EQ(KeyX(key, layout.keyUnit), row.x) << "key " << row.key;
        EXPECT_EQ(KeyY(key, layout.keyboardHeight), row.y) << "key " << row.key;
    }
}

TEST(KeyTable, OffsetsAreTheDecimalNumbersRoundedOnceToSinglePrecision) {
    const KeyTable keys = MakeKeyTable();
    // These comparisons are exact on purpose: adding an octave offset to a fraction in single
    // precision could round twice and land on a neighbouring float.
    EXPECT_EQ(keys[25].xUnits, 14.7f);  // 7 * 2 + 0.7
    EXPECT_EQ(keys[27].xUnits, 15.8f);
    EXPECT_EQ(keys[30].xUnits, 17.7f);
    EXPECT_EQ(keys[84].xUnits, 49.0f);
    EXPECT_EQ(keys[84].shape, SHAPE_NOTCH_RIGHT);
    for (int i = 0; i < KEY_COUNT; ++i) {
        const KeyInfo& key = keys[static_cast<size_t>(i)];
        EXPECT_EQ(key.pressed, 0);
        EXPECT_EQ(key.shape == SHAPE_BLACK, IsBlack(i)) << "key " << i;
        EXPECT_EQ(key.yFraction, IsBlack(i) ? 0.4375f : 0.0f) << "key " << i;
    }
}

TEST(KeyTable, WhiteKeyShapesFollowTheNotches) {
    const KeyTable keys = MakeKeyTable();
    // A notch lies where a black key adjoins: C and F have one on the right only, E and B on the
    // left only, D, G and A on both sides.
    const KeyShape byStep[12] = {SHAPE_NOTCH_RIGHT, SHAPE_BLACK,      SHAPE_NOTCH_BOTH,
                                 SHAPE_BLACK,       SHAPE_NOTCH_LEFT, SHAPE_NOTCH_RIGHT,
                                 SHAPE_BLACK,       SHAPE_NOTCH_BOTH, SHAPE_BLACK,
                                 SHAPE_NOTCH_BOTH,  SHAPE_BLACK,      SHAPE_NOTCH_LEFT};
    for (int i = 0; i < KEY_COUNT; ++i) {
        EXPECT_EQ(keys[static_cast<size_t>(i)].shape, byStep[i % 12]) << "key " << i;
    }
}

TEST(KeyOrder, ListsTheWhiteKeysByOrdinalThenTheBlackKeysEachAscending) {
    const KeyTable keys = MakeKeyTable();
    // The set drops repeats, so a full count proves that no key is listed twice.
    std::set<int> seen(keyOrder.begin(), keyOrder.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(KEY_COUNT));
    for (int ordinal = 0; ordinal < WHITE_KEY_COUNT; ++ordinal) {
        const int key = keyOrder[static_cast<size_t>(ordinal)];
        EXPECT_FALSE(IsBlack(key)) << "entry " << ordinal;
        // A white key's offset equals its ordinal, so this also fixes the left-to-right order.
        EXPECT_EQ(keys[static_cast<size_t>(key)].xUnits, static_cast<float>(ordinal));
    }
    EXPECT_TRUE(std::is_sorted(keyOrder.begin() + WHITE_KEY_COUNT, keyOrder.end()));
    for (int i = WHITE_KEY_COUNT; i < KEY_COUNT; ++i) {
        EXPECT_TRUE(IsBlack(keyOrder[static_cast<size_t>(i)])) << "entry " << i;
    }
}

TEST(Layout, WhiteKeysTruncatedSeparatelyLeaveABackgroundColumnWhereFractionsAddUp) {
    const PanelLayout layout = ComputeLayout(640, 300, FontMetrics{16, 13});
    const KeyTable keys = MakeKeyTable();
    EXPECT_EQ(layout.keyBitmapSize[SHAPE_NOTCH_BOTH].cx, 12);
    EXPECT_EQ(KeyX(keys[2], layout.keyUnit), 12);
    // The unit is 640 / 49.5805 = 12.9. Key 2 covers columns 12 to 23, and key 4 starts at 2 *
    // 12.9 = 25.8, cut to 25.
    EXPECT_EQ(KeyX(keys[4], layout.keyUnit), 25);  // column 24 stays empty
}

TEST(Layout, AClientNoHigherThanTheBandLeavesNoKeyboard) {
    const PanelLayout layout = ComputeLayout(500, 32, FontMetrics{16, 13});
    EXPECT_EQ(layout.keyboardHeight, 0);
    EXPECT_EQ(layout.keyBitmapSize[SHAPE_BLACK].cy, 0);
}

}  // namespace
