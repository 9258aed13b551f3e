// The LED control on the offscreen platform: what it shows for each state, its label, and the
// strip bitmap that all LEDs share.
#include "panel/led.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <memory>

namespace {

using panel::Led;

// Renders the widget into an image and reads one pixel of the lamp. The lamp is 8 rows high and
// stands on the bottom edge, so four rows up is its middle: in a 39 x 24 LED, column 19 and row
// 20.
QColor LampCentre(Led& led) {
    const QImage image = led.grab().toImage();
    return image.pixelColor(led.width() / 2, led.height() - 4);
}

TEST(Led, ShowsTheFrameOfItsStateCentredOnItsBottomEdge) {
    const struct {
        int state;
        QColor face;
        const char* picture;
    } table[] = {
        {0, QColor(0x00, 0x80, 0x80), "dark"},
        {1, QColor(0xFF, 0x00, 0x00), "red"},
        {2, QColor(0x00, 0xFF, 0x00), "green"},
        {3, QColor(0x00, 0xFF, 0x00), "green for any other state"},
    };
    Led led(QStringLiteral("PB "));
    led.resize(39, 24);
    EXPECT_EQ(led.State(), 0);
    for (const auto& row : table) {
        led.SetState(row.state);
        EXPECT_EQ(led.State(), row.state);
        EXPECT_EQ(LampCentre(led), row.face) << row.picture;
    }
    // Above the lamp and beside it lies the pale grey ground.
    const QImage image = led.grab().toImage();
    // Row 22 runs through the lamp, but column 2 is left of column 9, where the lamp begins.
    EXPECT_EQ(image.pixelColor(2, 22), QColor(0xCC, 0xCC, 0xCC));
    // Column 19 is over the lamp's middle, and row 24 - 8 - 1 = 15 is the last one above it.
    EXPECT_EQ(image.pixelColor(9 + 10, 24 - 8 - 1), QColor(0xCC, 0xCC, 0xCC));
}

TEST(Led, OnlyTheLowSixteenBitsOfAStateCount) {
    Led led(QStringLiteral("SUS"));
    // 0x10001 is 65537; without its upper bits it is 1, the red state.
    led.SetState(0x10001);
    EXPECT_EQ(led.State(), 1);
}

TEST(Led, TheLabelIsTheFirstThreeCharactersOfItsText) {
    EXPECT_EQ(Led(QStringLiteral("ABCDE")).Label(), QStringLiteral("ABC"));
    EXPECT_EQ(Led(QStringLiteral("X")).Label(), QStringLiteral("X"));
    EXPECT_EQ(Led(QStringLiteral("PB ")).Label(), QStringLiteral("PB "));
}

TEST(Led, DrawsItsLabelAboveTheLamp) {
    Led led(QStringLiteral("SUS"));
    led.resize(39, 24);
    const QImage image = led.grab().toImage();
    int darkAbove = 0;
    // Only rows 0 to 14 are searched, so no lamp pixel can count. The ground's brightness is 0xCC,
    // well above the 0x60 limit, which leaves the label's strokes as the dark pixels.
    for (int y = 0; y < 24 - 9; ++y) {
        for (int x = 0; x < 39; ++x) darkAbove += image.pixelColor(x, y).value() < 0x60 ? 1 : 0;
    }
    EXPECT_GT(darkAbove, 0);
}

TEST(LedStrip, IsLoadedByTheFirstLedAndDeletedWithTheLast) {
    // The count and the strip belong to the class, not to one LED, so an LED still alive from
    // elsewhere would spoil every check below.
    ASSERT_EQ(Led::InstanceCount(), 0);
    EXPECT_EQ(Led::SharedStrip(), nullptr);
    auto first = std::make_unique<Led>(QStringLiteral("SUS"));
    const QPixmap* strip = Led::SharedStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->size(), QSize(60, 8));
    auto second = std::make_unique<Led>(QStringLiteral("PB "));
    EXPECT_EQ(Led::SharedStrip(), strip) << "the second LED must not load it again";
    EXPECT_EQ(Led::InstanceCount(), 2);
    // The LED that caused the loading goes first: the strip must last as long as any LED lives,
    // not as long as its loader.
    first.reset();
    EXPECT_EQ(Led::SharedStrip(), strip);
    second.reset();
    EXPECT_EQ(Led::InstanceCount(), 0);
    EXPECT_EQ(Led::SharedStrip(), nullptr);
    Led again(QStringLiteral("SUS"));
    EXPECT_NE(Led::SharedStrip(), nullptr);
}

}  // namespace
