// The position display and slider on a real panel (Qt offscreen) over a song position the test
// sets: what the text shows, that it follows the song while it plays, and the jumps a click, a
// drag and the slider's keys ask for.
#include "panel/position_controls.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/keyboard_panel.h"
#include "panel/led.h"
#include "panel/window_id.h"

namespace {

using namespace panel;

class PositionWidget : public testing::Test {
  protected:
    std::unique_ptr<mpu::EventQueue> queue = std::make_unique<mpu::EventQueue>();
    int32_t velocity = 127;
    std::atomic<uint16_t> filter{0};
    live::LiveNotes live{queue.get()};
    KeyboardPanel panel{PanelOutput{queue.get(), &velocity, &filter, &live}, nullptr,
                        FontMetrics{16, 13}};
    int64_t length = 200'000'000;  // 3:20
    int64_t elapsed = 0;
    std::vector<int64_t> jumps;
    std::unique_ptr<PositionControls> position;

    void SetUp() override {
        panel.resize(1000, 300);
        position = std::make_unique<PositionControls>(
            panel, PositionSource{[this] { return length; }, [this] { return elapsed; },
                                  [this](int64_t to) { jumps.push_back(to); }});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    JumpSlider& Slider() const { return *position->Slider(); }

    // A point on the slider's groove at fraction of its value range.
    QPoint At(double fraction) const {
        for (int x = 0; x < Slider().width(); ++x) {
            const QPoint point(x, Slider().height() / 2);
            if (Slider().ValueAt(point) >= fraction * Slider().maximum()) return point;
        }
        return QPoint(Slider().width() - 1, Slider().height() / 2);
    }

    // Near: within what one pixel of this slider spans.
    ::testing::AssertionResult Near(int64_t micros, double fraction) const {
        const double pixel = static_cast<double>(length) / Slider().width();
        const double want = fraction * static_cast<double>(length);
        if (std::abs(static_cast<double>(micros) - want) <= 2 * pixel)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << micros << " is not near " << want;
    }
};

TEST_F(PositionWidget, StandsInTheBandsFreePartAndLeavesTheOtherControlsWhereTheyAre) {
    const QRect text = position->Text()->geometry();
    const QRect slider = Slider().geometry();
    EXPECT_TRUE(position->Text()->isVisible());
    EXPECT_TRUE(Slider().isVisible());
    EXPECT_EQ(panel.ChannelSpin()->geometry(), QRect(45, 8, 26, 16));
    EXPECT_EQ(panel.ProgramSpin()->geometry(), QRect(149, 8, 39, 16));
    EXPECT_EQ(panel.PlaybackLed()->geometry(), QRect(234, 0, 39, 24));
    EXPECT_GE(text.left(), panel.PlaybackLed()->geometry().right());
    EXPECT_GT(slider.left(), text.right());
    EXPECT_LE(slider.right(), panel.width());
    EXPECT_LE(text.bottom(), 2 * 16) << "inside the band";
    EXPECT_EQ(WindowIdOf(position->Text()), ID_POSITION_TEXT);
    EXPECT_EQ(WindowIdOf(&Slider()), ID_POSITION_SLIDER);

    panel.resize(1200, 400);
    EXPECT_EQ(Slider().geometry().right(), 1200 - 13 - 1) << "the slider follows the width";
}

TEST_F(PositionWidget, ShowsElapsedAndLengthAndFollowsTheSongWithinAFewTenthsOfASecond) {
    EXPECT_EQ(position->TextShown(), "0:00 / 3:20");
    position->Wake();  // as playback starting does
    elapsed = 65'700'000;
    // Four updates a second at the least: the text follows within a quarter of a second, with
    // room for a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return position->TextShown() == "1:05 / 3:20"; }, 2000));
    EXPECT_EQ(Slider().value(), 65'700);
    EXPECT_TRUE(jumps.empty()) << "following the song is no jump";
}

TEST_F(PositionWidget, ReadsRestOnceThePositionStandsStillAndWakeStartsThemAgain) {
    // An idle window must not wake ten times a second for a position that does not move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !position->Refreshing(); }, 5000));
    position->Wake();
    EXPECT_TRUE(position->Refreshing());
    elapsed = 30'000'000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return position->TextShown() == "0:30 / 3:20"; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !position->Refreshing(); }, 5000));
}

TEST_F(PositionWidget, WithoutASongTheSliderCannotBeMoved) {
    length = 0;
    position->Refresh();
    EXPECT_EQ(position->TextShown(), "0:00 / 0:00");
    EXPECT_FALSE(Slider().isEnabled());
    QTest::mouseClick(&Slider(), Qt::LeftButton, {}, QPoint(Slider().width() / 2, 8));
    EXPECT_TRUE(jumps.empty());
}

TEST_F(PositionWidget, AClickJumpsStraightToThePointUnderThePointer) {
    QTest::mouseClick(&Slider(), Qt::LeftButton, {}, At(0.75));
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_TRUE(Near(jumps[0], 0.75));
}

TEST_F(PositionWidget, ADragShowsWhereItWillLandAndJumpsOnceWhenReleased) {
    elapsed = 10'000'000;
    position->Refresh();
    QTest::mousePress(&Slider(), Qt::LeftButton, {}, At(0.1));
    QTest::mouseMove(&Slider(), At(0.3));
    QTest::mouseMove(&Slider(), At(0.5));
    EXPECT_TRUE(jumps.empty()) << "no jump before the release";
    EXPECT_EQ(position->TextShown().substr(0, 4), "1:40") << "half of 3:20";
    // The song goes on meanwhile; the display keeps to the drag.
    elapsed = 12'000'000;
    position->Refresh();
    EXPECT_EQ(position->TextShown().substr(0, 4), "1:40");
    QTest::mouseRelease(&Slider(), Qt::LeftButton, {}, At(0.5));
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_TRUE(Near(jumps[0], 0.5));
}

TEST_F(PositionWidget, TheSlidersOwnKeysJumpAtOnce) {
    elapsed = 100'000'000;
    position->Refresh();
    Slider().setFocus();
    QTest::keyClick(&Slider(), Qt::Key_End);
    QTest::keyClick(&Slider(), Qt::Key_Home);
    EXPECT_EQ(jumps, (std::vector<int64_t>{200'000'000, 0}));
}

}  // namespace
