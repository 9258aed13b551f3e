// What the keys show on the offscreen platform, 500 x 300 with a 16-pixel line and a 13-pixel
// widest character: a key pressed with the mouse, keys lit by the notes the device has played
// (the sounding map is set here as the output thread would), repaints confined to the keys that
// changed, outlines one pixel thick at any size, and the band's spin fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "mpu/sounding_keys.h"
#include "panel/general_midi.h"
#include "panel/key_looks.h"
#include "panel/keyboard_panel.h"
#include "panel/led.h"
#include "panel/position_layout.h"
#include "panel/spin_field_style.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace panel;

constexpr QRgb FACE = 0xFFFFFF;
constexpr QRgb OUTLINE = 0xCCCCCC;
constexpr QRgb BLACK = 0x000000;

void Sound(mpu::SoundingKeys& keys, int channel, int note, bool on) {
    const uint8_t message[] = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note),
                               static_cast<uint8_t>(on ? 100 : 0)};
    mpu::RecordSounded(keys, mpu::SoundingChangeOf(message, 3));
}

// Every region the panel is asked to paint.
class PaintLog : public QObject {
  public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

class KeyLooksTest : public paneltest::PanelFixture {
  protected:
    mpu::SoundingKeys& Sounding() { return queue->soundingKeys; }

    // The colour at client coordinates with the origin bottom-left.
    QRgb At(int x, int y) {
        const QImage image = panel.grab().toImage();
        return image.pixel(panel.ToQt(x, y)) & 0xFFFFFF;
    }
    void Press(int x, int y) { QTest::mousePress(&panel, Qt::LeftButton, {}, panel.ToQt(x, y)); }
    void Release(int x, int y) {
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, panel.ToQt(x, y));
    }
};

// Key 0 (C) stands at x 0..9, key 1 (C sharp) at x 7..10 from y 117, key 2 (D) at 10..19, key 4
// (E) at 20..29; (5, 50), (8, 200), (15, 50) and (25, 50) lie on their faces.
TEST_F(KeyLooksTest, APressedKeyIsDrawnPressedUntilReleasedAndItsNeighboursStayAtRest) {
    Press(5, 50);
    EXPECT_EQ(At(5, 50), PRESSED_WHITE_KEY);
    EXPECT_EQ(At(15, 50), FACE);
    EXPECT_EQ(At(8, 200), BLACK) << "the black key over the pressed one";
    Release(5, 50);
    EXPECT_EQ(At(5, 50), FACE);
    Press(8, 200);
    EXPECT_EQ(At(8, 200), PRESSED_BLACK_KEY);
    Release(8, 200);
    EXPECT_EQ(At(8, 200), BLACK);
}

TEST_F(KeyLooksTest, PlayedNotesLightTheirKeysInTheirChannelsColourUntilStop) {
    Sound(Sounding(), 0, 24, true);             // key 0
    Sound(Sounding(), 1, 25, true);             // key 1, black
    Sound(Sounding(), DRUM_CHANNEL, 26, true);  // key 2: the drums light nothing
    Sound(Sounding(), 15, 28, true);            // key 4
    EXPECT_EQ(At(5, 50), FACE) << "nothing is lit while no song plays";
    EXPECT_FALSE(panel.PollingSoundingKeys());
    panel.SetPlaybackLed(LedState::Red);
    EXPECT_TRUE(panel.PollingSoundingKeys());
    EXPECT_EQ(At(5, 50), CHANNEL_COLOURS[0]);
    EXPECT_EQ(At(8, 200), CHANNEL_COLOURS[1]);
    EXPECT_EQ(At(15, 50), FACE);
    EXPECT_EQ(At(25, 50), CHANNEL_COLOURS[15]);
    EXPECT_EQ(At(0, 50), OUTLINE) << "a lit key keeps its outline";
    panel.SetPlaybackLed(LedState::Dark);
    EXPECT_FALSE(panel.PollingSoundingKeys());
    EXPECT_EQ(At(5, 50), FACE);
    EXPECT_EQ(At(8, 200), BLACK);
    EXPECT_EQ(At(25, 50), FACE);
}

TEST_F(KeyLooksTest, WhilePlayingKeysFollowTheMapAndAPressedKeyShowsPressed) {
    panel.SetPlaybackLed(LedState::Green);
    Sound(Sounding(), 3, 24, true);
    Sound(Sounding(), 2, 26, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return At(5, 50) == CHANNEL_COLOURS[3]; }, 2000));
    EXPECT_EQ(At(15, 50), CHANNEL_COLOURS[2]);
    Sound(Sounding(), 0, 26, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return At(15, 50) == CHANNEL_COLOURS[0]; }, 2000))
        << "the lowest channel sounding the note shows";
    Press(5, 50);
    EXPECT_EQ(At(5, 50), PRESSED_WHITE_KEY);
    Release(5, 50);
    EXPECT_EQ(At(5, 50), CHANNEL_COLOURS[3]);
    mpu::ClearSounding(Sounding());  // a jump or the song's end: the map empties first
    EXPECT_TRUE(QTest::qWaitFor([&] { return At(5, 50) == FACE && At(15, 50) == FACE; }, 2000));
}

TEST_F(KeyLooksTest, AChangeRepaintsOnlyItsKeyAndNothingIsPaintedWhileNothingChanges) {
    panel.SetPlaybackLed(LedState::Red);
    QApplication::processEvents();
    PaintLog log;
    panel.installEventFilter(&log);
    // Polls of the sounding keys, counted after the panel's own handler has run.
    int polls = 0;
    for (QTimer* timer : panel.findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == KeyboardPanel::SOUNDING_POLL_MS)
            QObject::connect(timer, &QTimer::timeout, [&polls] { ++polls; });
    }
    // A poll's repaint is handled before the event loop comes to the next poll.
    const auto pollsPass = [&polls](int count) {
        const int until = polls + count;
        return QTest::qWaitFor([&] { return polls >= until; }, 2000);
    };
    ASSERT_TRUE(pollsPass(4));
    EXPECT_TRUE(log.regions.empty()) << "no change, no paint";
    Sound(Sounding(), 4, BaseNote + 40, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.regions.empty(); }, 2000));
    ASSERT_TRUE(pollsPass(3));
    QRegion painted;
    for (const QRegion& region : log.regions) painted += region;
    EXPECT_EQ(painted, QRegion(panel.KeyRect(40)));
    panel.removeEventFilter(&log);
}

// The window's outermost pixels of the keys play the key the hit test gives them: a press and
// release there sends that key's note-on and note-off (no output thread runs here, so the lane
// keeps them).
TEST_F(KeyLooksTest, PressesOnTheEdgePixelsPlayTheirKeys) {
    const struct {
        int x, y;
        int note;
    } table[] = {
        {0, 0, 24},       // bottom-left corner
        {0, 50, 24},      // leftmost column, lower part
        {0, 200, 24},     // leftmost column, upper part
        {50, 0, 31},      // bottom row under white key 4 (G)
        {499, 0, 108},    // bottom-right corner
        {499, 267, 108},  // top row of the keys at the right edge
    };
    for (const auto& row : table) {
        const uint32_t before = queue->lane.written.load();
        Press(row.x, row.y);
        Release(row.x, row.y);
        ASSERT_EQ(queue->lane.written.load(), before + 2) << row.x << "," << row.y;
        const mpu::ImmediateMessage& on = queue->lane.messages[before % mpu::ImmediateLaneCapacity];
        EXPECT_EQ(on.bytes[1], row.note) << row.x << "," << row.y;
        EXPECT_EQ(on.bytes[2], 127);
    }
}

// One pixel of outline per edge whatever the key size: a row across the lower part of a white
// key and a column down the middle of key 0 from the band to the bottom.
class OutlineThickness : public testing::TestWithParam<int> {};

TEST_P(OutlineThickness, StaysOnePixelAtAnyWidth) {
    auto queue = std::make_unique<mpu::EventQueue>();
    int32_t velocity = 127;
    std::atomic<uint16_t> filter{0};
    live::LiveNotes live{queue.get()};
    KeyboardPanel panel{PanelOutput{queue.get(), &velocity, &filter, &live}, nullptr,
                        FontMetrics{16, 13}};
    const int width = GetParam();
    panel.resize(width, width / 2);
    panel.show();
    const QImage image = panel.grab().toImage();
    for (const int key : {0, 2, 4, 83}) {
        const QRect rect = panel.KeyRect(key);
        int across = 0;
        for (int x = rect.left(); x <= rect.right(); ++x)
            across += (image.pixel(x, rect.bottom() - 2) & 0xFFFFFF) == OUTLINE ? 1 : 0;
        EXPECT_EQ(across, 2) << "key " << key;
    }
    const QRect c = panel.KeyRect(0);
    int down = 0;
    for (int y = c.top(); y <= c.bottom(); ++y)
        down += (image.pixel(c.left() + c.width() / 3, y) & 0xFFFFFF) == OUTLINE ? 1 : 0;
    EXPECT_EQ(down, 2);
}

INSTANTIATE_TEST_SUITE_P(Widths, OutlineThickness, testing::Values(500, 640, 1280, 2560),
                         [](const testing::TestParamInfo<int>& caseInfo) {
                             return std::to_string(caseInfo.param) + "_pixels";
                         });

double Luminance(uint32_t rgb) {
    auto channel = [](uint32_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
           0.0722 * channel(rgb & 0xFF);
}

double Distance(uint32_t a, uint32_t b) {
    double sum = 0;
    for (const int shift : {16, 8, 0}) {
        const double d = static_cast<double>((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}

TEST(ChannelColours, StandOutOnWhiteAndOnBlackAndFromEachOther) {
    std::vector<uint32_t> shown;
    for (int channel = 0; channel < 16; ++channel)
        if (channel != DRUM_CHANNEL) shown.push_back(CHANNEL_COLOURS[static_cast<size_t>(channel)]);
    for (const uint32_t colour : shown) {
        const double luminance = Luminance(colour);
        EXPECT_GE(1.05 / (luminance + 0.05), 2.0) << std::hex << colour << " on a white key";
        EXPECT_GE((luminance + 0.05) / 0.05, 3.0) << std::hex << colour << " on a black key";
        for (const uint32_t pressed : {PRESSED_WHITE_KEY, PRESSED_BLACK_KEY, 0xCCCCCCu})
            EXPECT_GE(Distance(colour, pressed), 60.0) << std::hex << colour;
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_GE(Distance(shown[i], shown[j]), 60.0)
                << std::hex << shown[i] << " " << shown[j];
}

// The spin fields at the band's size: the digits' ink lies whole inside the edit part, and the
// arrows take the field's whole height.
struct SpinCase {
    const char* name;
    int program;
};

void PrintTo(const SpinCase& spinCase, std::ostream* out) {
    *out << spinCase.program;
}

class SpinField : public KeyLooksTest, public testing::WithParamInterface<SpinCase> {};

TEST_P(SpinField, ShowsItsDigitsWholeInsideTheField) {
    // A window font as tall as the band's line, as the panel's metrics say it is.
    QFont tall = panel.font();
    tall.setPixelSize(16);
    panel.setFont(tall);
    panel.resize(501, 300);
    QSpinBox* spin = panel.ProgramSpin();
    spin->setValue(GetParam().program);
    const QImage image = spin->grab().toImage();
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    const QRect edit = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                     QStyle::SC_SpinBoxEditField, spin);
    const QRgb base = spin->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
    // Only the edit part is searched: ink cut off at its edges would be missing from it.
    QRect ink;
    for (int y = edit.top(); y <= edit.bottom(); ++y)
        for (int x = edit.left(); x <= edit.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != base) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    const QString text = QString::number(GetParam().program);
    const QFontMetrics metrics(spin->font());
    const QRect tight = metrics.tightBoundingRect(text);
    EXPECT_LE(tight.height(), edit.height());
    EXPECT_LE(metrics.horizontalAdvance(text), edit.width());
    // Antialiasing may leave a faint edge row or column out of either count.
    EXPECT_GE(ink.height(), tight.height() - 1) << "the digits' tops or feet are cut";
    EXPECT_GE(ink.width(), tight.width() - 1) << "the digits are cut at a side";
}

INSTANTIATE_TEST_SUITE_P(Programs, SpinField,
                         testing::Values(SpinCase{"one", 1}, SpinCase{"two", 2},
                                         SpinCase{"eighty eight", 88},
                                         SpinCase{"one hundred twenty eight", 128}),
                         [](const testing::TestParamInfo<SpinCase>& caseInfo) {
                             return testsupport::CaseName(caseInfo.param.name);
                         });

TEST_F(KeyLooksTest, TheArrowsTakeTheFieldsHeightAndAClickAnywhereOnThemSteps) {
    for (QSpinBox* spin : {panel.ChannelSpin(), panel.ProgramSpin()}) {
        spin->setValue(5);
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.rect = spin->rect();
        const QRect up =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
        const QRect down = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                         QStyle::SC_SpinBoxDown, spin);
        EXPECT_EQ(up.height() + down.height(), spin->height());
        EXPECT_GE(up.width(), 9);
        // The corners of each arrow area, a pixel in from the field's edge.
        const struct {
            QPoint at;
            int step;
        } clicks[] = {
            {QPoint(up.left() + 1, up.top() + 1), +1},
            {QPoint(up.right() - 1, up.bottom()), +1},
            {QPoint(down.left() + 1, down.top()), -1},
            {QPoint(down.right() - 1, down.bottom() - 1), -1},
        };
        for (const auto& click : clicks) {
            const int before = spin->value();
            QTest::mouseClick(spin, Qt::LeftButton, {}, click.at);
            EXPECT_EQ(spin->value(), before + click.step)
                << spin->maximum() << " at " << click.at.x() << "," << click.at.y();
        }
    }
}

// At its minimum width the band still shows both LEDs and the position display whole.
TEST_F(KeyLooksTest, AtTheMinimumWidthTheLedsAndThePositionDisplayStayInside) {
    const int minimum = KeyboardPanel::MinimumClientWidth(FontMetrics{16, 13});
    EXPECT_EQ(panel.minimumWidth(), minimum);
    panel.resize(100, 300);
    EXPECT_EQ(panel.width(), minimum) << "no narrower than its minimum";
    for (const Led* led : {panel.SustainLed(), panel.PlaybackLed()})
        EXPECT_TRUE(panel.rect().contains(led->geometry()));
    const PanelLayout band = ComputeLayout(panel.width(), panel.height(), FontMetrics{16, 13});
    const Rect text = ComputePositionLayout(band, FontMetrics{16, 13}).text;
    EXPECT_LE(text.x + text.cx, panel.width());
}

TEST_F(KeyLooksTest, TheProgramFieldsTooltipNamesTheInstrument) {
    const struct {
        int program;
        const char* name;
    } table[] = {{1, "Acoustic Grand Piano"}, {41, "Violin"}, {74, "Flute"}, {128, "Gunshot"}};
    for (const auto& row : table) {
        panel.ProgramSpin()->setValue(row.program);
        EXPECT_TRUE(panel.ProgramSpin()->toolTip().contains(QString::fromUtf8(row.name)))
            << row.program << ": " << panel.ProgramSpin()->toolTip().toStdString();
        EXPECT_STREQ(GeneralMidiProgramName(row.program), row.name);
    }
    EXPECT_STREQ(GeneralMidiProgramName(0), "");
    EXPECT_STREQ(GeneralMidiProgramName(129), "");
}

}  // namespace
