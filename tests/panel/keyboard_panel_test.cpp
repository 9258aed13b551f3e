// The keyboard panel widget on the offscreen platform, 500 x 300 with a 16-pixel line and a
// 13-pixel widest character: where its children stand, what it paints, and the notes its mouse
// events queue (no output thread runs, so the queue keeps them).
#include "panel/keyboard_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "panel/led.h"
#include "sequencer/playback_control.h"
#include "tests/panel/lane_entries.h"
#include "tests/panel/panel_fixture.h"

namespace {

using namespace panel;
using Entry = std::vector<int>;

// The tests drive the real widget with synthetic events and read back the MIDI it queues. Nothing
// drains the queue, so Queued() returns the whole run of messages since the test began and the
// expected sizes are running totals.
class PanelWidget : public paneltest::PanelFixture {
  protected:
    // An entry is the timing byte, 0 in these tests, then the message bytes: {0, 0x90, 25, 127}
    // starts note 25 on channel 1, and the same with a last byte of 0 ends it.
    std::vector<Entry> Queued() const { return paneltest::LaneEntries(*queue); }

    // Mouse events at client coordinates with the origin bottom-left.
    void Press(Qt::MouseButton button, int x, int y) {
        // ToQt turns the y axis over, since Qt counts rows from the top: in a 300-pixel panel y 0
        // is Qt's row 299.
        QTest::mousePress(&panel, button, {}, panel.ToQt(x, y));
    }
    void Release(Qt::MouseButton button, int x, int y) {
        QTest::mouseRelease(&panel, button, {}, panel.ToQt(x, y));
    }
    // A move after Press glides with the button still down, so it can play further keys.
    void Move(int x, int y) { QTest::mouseMove(&panel, panel.ToQt(x, y)); }
};

// The rectangles are in Qt's own coordinates, from the top left. The keys take 268 of the 300
// rows, which leaves a band of 32 at the top; the spin fields fill rows 8 to 23 of it, and the
// second LED starts where the first ends, at 195 + 39 = 234.
TEST_F(PanelWidget, ChildrenStandWhereTheLayoutPutsThemInQtCoordinates) {
    const struct {
        QWidget* child;
        int id;
        QRect geometry;
    } table[] = {
        {panel.ChannelSpin(), ID_CHANNEL_SPIN, QRect(45, 8, 26, 16)},
        {panel.ProgramSpin(), ID_PROGRAM_SPIN, QRect(149, 8, 39, 16)},
        {panel.SustainLed(), ID_SUSTAIN_LED, QRect(195, 0, 39, 24)},
        {panel.PlaybackLed(), ID_PLAYBACK_LED, QRect(234, 0, 39, 24)},
    };
    for (const auto& row : table) {
        ASSERT_NE(row.child, nullptr) << row.id;
        EXPECT_EQ(row.child->geometry(), row.geometry) << row.id;
        EXPECT_EQ(row.child->property(WINDOW_ID_PROPERTY).toInt(), row.id);
        EXPECT_TRUE(row.child->isVisible()) << row.id;
    }
    EXPECT_EQ(panel.SustainLed()->Label(), QStringLiteral("SUS"));
    EXPECT_EQ(panel.PlaybackLed()->Label(), QStringLiteral("PB "));
}

// The fields count from 1 as a user does, while the MIDI bytes count from 0, so program 128 goes
// out as 127.
TEST_F(PanelWidget, SpinButtonsStartAtOneWithTheirLimits) {
    EXPECT_EQ(panel.ChannelSpin()->minimum(), 1);
    EXPECT_EQ(panel.ChannelSpin()->maximum(), 16);
    EXPECT_EQ(panel.ProgramSpin()->minimum(), 1);
    EXPECT_EQ(panel.ProgramSpin()->maximum(), 128);
    EXPECT_EQ(panel.ChannelSpin()->value(), 1);
    EXPECT_EQ(panel.ProgramSpin()->value(), 1);
}

// Notes 24 to 108 hold 50 white keys, so a width of 500 gives 10 pixels a key and 640 gives 640 /
// 50 = 12.8, cut to 12. The height of the bitmaps stays, as the panel's height does.
TEST_F(PanelWidget, KeyBitmapsAreReloadedAtTheNewKeySizeOnEveryResize) {
    EXPECT_EQ(panel.KeyBitmap(SHAPE_NOTCH_RIGHT).size(), QSize(10, 268));
    EXPECT_EQ(panel.KeyBitmap(SHAPE_BLACK).size(), QSize(4, 150));
    // The count so far is taken first because showing the panel has loaded bitmaps already; one
    // resize must add exactly one load.
    const int loads = panel.KeyBitmapLoads();
    panel.resize(640, 300);
    EXPECT_EQ(panel.KeyBitmapLoads(), loads + 1);
    EXPECT_EQ(panel.KeyBitmap(SHAPE_NOTCH_BOTH).size(), QSize(12, 268));
    EXPECT_EQ(panel.KeyBitmap(SHAPE_BLACK).size(), QSize(5, 150));
    // The LEDs keep the size they were created with.
    EXPECT_EQ(panel.SustainLed()->size(), QSize(39, 24));
}

TEST_F(PanelWidget, PaintsWhiteKeysBlackKeysOverThemAndTheLabelsInTheBand) {
    const QImage image = panel.grab().toImage();
    auto at = [&](int x, int y) { return image.pixelColor(panel.ToQt(x, y)); };
    EXPECT_EQ(at(5, 50), QColor(Qt::white)) << "face of C";
    EXPECT_EQ(at(8, 200), QColor(Qt::black)) << "C sharp, drawn over C and D";
    EXPECT_EQ(at(19, 200), QColor(Qt::black)) << "D sharp";
    EXPECT_EQ(at(497, 50), QColor(Qt::white)) << "the top C, cut by the right edge";
    const QColor band = panel.palette().color(QPalette::Window);
    // This point is clear of the children: y 290 is above the keys' top row, 267, and x 400 is
    // right of the playback LED, which ends at 273.
    EXPECT_EQ(at(400, 290), band);
    int labelPixels = 0;
    // The area searched lies left of the channel field at x 45 and spans the text line: y 276 to
    // 291 is Qt's rows 23 to 8. Counting pixels that differ from the band keeps the check
    // independent of the font's shapes.
    for (int x = 2; x < 41; ++x) {
        for (int y = 276; y < 292; ++y) labelPixels += at(x, y) != band ? 1 : 0;
    }
    EXPECT_GT(labelPixels, 0) << "\"Ch:\" is drawn";
}

TEST_F(PanelWidget, MouseButtonsPlayHoldAndReleaseTheKeyUnderThePointer) {
    Press(Qt::LeftButton, 6, 200);
    Release(Qt::LeftButton, 6, 200);
    // The right button holds wherever it is pressed, here in the band, where there is no key to
    // play.
    Press(Qt::RightButton, 400, 290);
    EXPECT_EQ(panel.SustainLed()->State(), 1);
    Press(Qt::LeftButton, 10, 50);
    // The glide jumps from note 24 to note 108 and plays none of the keys between. Because of the
    // hold it sends no note-off for 24, and releasing the left button sends none for 108; both end
    // when the right button goes up, in the order they started.
    Move(499, 50);
    Release(Qt::LeftButton, 499, 50);
    Release(Qt::RightButton, 499, 50);
    EXPECT_EQ(panel.SustainLed()->State(), 0);
    EXPECT_EQ(Queued(), (std::vector<Entry>{{0, 0x90, 25, 127},
                                            {0, 0x90, 25, 0},
                                            {0, 0x90, 24, 127},
                                            {0, 0x90, 108, 127},
                                            {0, 0x90, 24, 0},
                                            {0, 0x90, 108, 0}}));
}

// Changing the channel sends nothing by itself, but later messages carry it: channel 3 gives the
// status bytes 0xC2 and 0x92.
TEST_F(PanelWidget, TheSpinButtonsSetTheChannelAndSendProgramChangesUnlessFiltered) {
    panel.ChannelSpin()->setValue(3);
    panel.ProgramSpin()->setValue(128);
    // With the filter bit set, the change to 7 is neither queued nor kept in the panel's state,
    // which still says 128. Once the bit is cleared, the next change goes out as 8 - 1 = 7.
    filter = sequencer::FILTER_PROGRAM_FROM_KEYBOARD;
    panel.ProgramSpin()->setValue(7);
    EXPECT_EQ(panel.State().program, 128);
    filter = 0;
    panel.ProgramSpin()->setValue(8);
    Press(Qt::LeftButton, 10, 50);
    EXPECT_EQ(Queued(), (std::vector<Entry>{{0, 0xC2, 127}, {0, 0xC2, 7}, {0, 0x92, 24, 127}}));
}

// State 0 is dark, 1 is shown when playback starts and 2 is green.
TEST_F(PanelWidget, ThePlaybackLedFollowsTheWorkersAndTheCommands) {
    panel.ShowPlaybackState(sequencer::UM_PLAYBACK_STARTED);
    EXPECT_EQ(panel.PlaybackLed()->State(), 1);
    panel.SetPlaybackLed(LedState::Green);
    EXPECT_EQ(panel.PlaybackLed()->State(), 2);
    panel.ShowPlaybackState(sequencer::UM_TOO_MANY_TRACKS);
    EXPECT_EQ(panel.PlaybackLed()->State(), 2) << "a warning leaves the LED as it is";
    panel.ShowPlaybackState(sequencer::UM_PLAYBACK_ENDED);
    EXPECT_EQ(panel.PlaybackLed()->State(), 0);
}

// The left button is up before SilenceKeys, so only the hold keeps note 25 sounding and the single
// note-off must come from that call. KeyBitmap may still be asked for a shape after the bitmaps
// are dropped and then gives a null one.
TEST_F(PanelWidget, ClosingSilencesTheHeldKeysAndDropsTheBitmaps) {
    Press(Qt::RightButton, 400, 290);
    Press(Qt::LeftButton, 6, 200);
    Release(Qt::LeftButton, 6, 200);
    panel.SilenceKeys();
    panel.DeleteKeyBitmaps();
    EXPECT_EQ(Queued(), (std::vector<Entry>{{0, 0x90, 25, 127}, {0, 0x90, 25, 0}}));
    for (int shape = 0; shape < KEY_SHAPE_COUNT; ++shape)
        EXPECT_TRUE(panel.KeyBitmap(shape).isNull());
}

// Every way the panel can lose the mouse while a key is held: the release never reaches it.
struct MouseLoss {
    // Also the suffix of the test's name, so it must be unique and made of letters and digits;
    // KeyLosses below picks by it too.
    std::string name;
    // Must not return until the panel has been told of the loss, since the tests read the queue
    // straight after it.
    std::function<void(KeyboardPanel&)> cause;
};

void PrintTo(const MouseLoss& loss, std::ostream* os) {
    *os << loss.name;
}

class LosingTheMouse : public PanelWidget, public testing::WithParamInterface<MouseLoss> {
  protected:
    // The point (400, 290) is in the band, away from the keys.
    void TearDown() override {
        // The loss may have left a button down in QTest's record; the next test starts clean.
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, panel.ToQt(400, 290));
        QTest::mouseRelease(&panel, Qt::RightButton, {}, panel.ToQt(400, 290));
    }
};

// The array is built before main runs, when no widget may exist yet, so the dialogs, menus and
// windows are created inside the functions.
const MouseLoss MouseLosses[] = {
    {"AModalDialogOpens",
     [](KeyboardPanel& panel) {
         // The dialog has to be on the heap, because WA_DeleteOnClose makes Qt delete it after
         // close().
         auto* dialog = new QDialog(&panel);
         dialog->setAttribute(Qt::WA_DeleteOnClose);
         dialog->setModal(true);
         dialog->show();
         QTest::qWait(10);
         dialog->close();
     }},
    {"AMenuPopsUp",
     [](KeyboardPanel& panel) {
         QMenu menu(&panel);
         menu.addAction(QStringLiteral("item"));
         // popup() returns at once, where exec() would block here until someone closed the menu.
         menu.popup(panel.mapToGlobal(QPoint(10, 10)));
         QTest::qWait(10);
         menu.close();
     }},
    {"TheWindowIsHidden", [](KeyboardPanel& panel) { panel.hide(); }},
    {"TheWindowIsMinimised", [](KeyboardPanel& panel) { panel.showMinimized(); }},
    {"AnotherWindowTakesTheFocus",
     [](KeyboardPanel& panel) {
         QWidget other;
         other.resize(100, 100);
         other.show();
         other.activateWindow();
         // The wait has to happen inside the function: the other window is destroyed on return,
         // and the focus could then come back before the panel had lost it.
         EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isActiveWindow(); }, 2000));
     }},
    {"AMoveArrivesWithoutTheButtons",
     [](KeyboardPanel& panel) {
         // Built by hand so that it reports no buttons down, as when the release happened
         // elsewhere. The point is over a key that is not yet sounding, and the expected queue
         // shows that this move must not play it.
         QMouseEvent move(QEvent::MouseMove, QPointF(panel.ToQt(60, 50)),
                          QPointF(panel.mapToGlobal(panel.ToQt(60, 50))), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(&panel, &move);
     }},
};

TEST_P(LosingTheMouse, EndsTheKeyAndTheHoldAtOnceAndTheLateReleasesSendNothing) {
    // The panel has to be active first, or it would have no focus to lose.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    Press(Qt::RightButton, 400, 290);
    Press(Qt::LeftButton, 10, 50);  // key 0, note 24
    Move(30, 50);                   // key 2, note 28; the hold keeps note 24
    ASSERT_EQ(panel.SustainLed()->State(), 1);

    GetParam().cause(panel);
    // Note 24 sounds through the hold alone and note 28 through the left button, so the two
    // note-offs show that both were let go.
    EXPECT_EQ(Queued(),
              (std::vector<Entry>{
                  {0, 0x90, 24, 127}, {0, 0x90, 28, 127}, {0, 0x90, 24, 0}, {0, 0x90, 28, 0}}));
    EXPECT_EQ(panel.SustainLed()->State(), 0);
    EXPECT_FALSE(panel.State().holding);
    EXPECT_FALSE(panel.State().button1Down);

    // Brings the panel back after the causes that hid or minimised it.
    panel.show();
    Release(Qt::LeftButton, 30, 50);
    Release(Qt::RightButton, 30, 50);
    EXPECT_EQ(Queued().size(), 4u) << "a release that comes after all sends nothing more";
    // A total of 6 also proves the hold is gone: were it still on, the release would send no
    // note-off and the total would be 5.
    Press(Qt::LeftButton, 10, 50);
    Release(Qt::LeftButton, 10, 50);
    EXPECT_EQ(Queued().size(), 6u) << "the next press plays as ever";
}

INSTANTIATE_TEST_SUITE_P(Causes, LosingTheMouse, testing::ValuesIn(MouseLosses),
                         [](const testing::TestParamInfo<MouseLoss>& loss) {
                             return loss.param.name;
                         });

// The same losses with computer keys down and Space holding: their releases go elsewhere or
// nowhere, so every computer-key note and the hold end at once, and the late releases send
// nothing. (A move without the buttons is the mouse's own loss: the keys do not care.)
class LosingTheComputerKeys : public LosingTheMouse {
  protected:
    // Sends the event to the widget with the focus, as real typing would go, or to the panel if
    // there is none. The event carries no native scan code, so the key is known by its Qt name.
    void Key(QEvent::Type type, Qt::Key key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        QApplication::sendEvent(focus != nullptr ? focus : &panel, &event);
    }
};

TEST_P(LosingTheComputerKeys, EndsTheirNotesAndTheHoldAtOnceAndTheLateReleasesSendNothing) {
    panel.activateWindow();
    panel.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Space goes down first so that the release of E is held: note 48 then sounds through its key
    // and note 64, 48 + 16, through the hold alone. The loss has to end both kinds.
    Key(QEvent::KeyPress, Qt::Key_Space);
    Key(QEvent::KeyPress, Qt::Key_Z);  // note 48
    Key(QEvent::KeyPress, Qt::Key_E);  // note 64
    Key(QEvent::KeyRelease, Qt::Key_E);
    ASSERT_EQ(panel.SustainLed()->State(), 1);

    GetParam().cause(panel);
    EXPECT_EQ(Queued(),
              (std::vector<Entry>{
                  {0, 0x90, 48, 127}, {0, 0x90, 64, 127}, {0, 0x90, 48, 0}, {0, 0x90, 64, 0}}));
    EXPECT_EQ(panel.SustainLed()->State(), 0);
    EXPECT_FALSE(panel.State().keyHolding);

    panel.show();
    // The offscreen platform activates a window shown again only when asked.
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isActiveWindow(); }, 2000));
    Key(QEvent::KeyRelease, Qt::Key_Z);
    Key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(Queued().size(), 4u) << "a release that comes after all sends nothing more";
    Key(QEvent::KeyPress, Qt::Key_Z);
    Key(QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_EQ(Queued().size(), 6u) << "the next press plays as ever";
}

std::vector<MouseLoss> KeyLosses() {
    std::vector<MouseLoss> losses;
    for (const MouseLoss& loss : MouseLosses) {
        // Matched by text, so renaming that entry of MouseLosses means changing it here too;
        // otherwise the move would join the computer-key cases, where it ends nothing.
        if (loss.name != "AMoveArrivesWithoutTheButtons") losses.push_back(loss);
    }
    return losses;
}

INSTANTIATE_TEST_SUITE_P(Causes, LosingTheComputerKeys, testing::ValuesIn(KeyLosses()),
                         [](const testing::TestParamInfo<MouseLoss>& loss) {
                             return loss.param.name;
                         });

// The counterpart of the loss tests: the total stays at the press and its release, so a loss must
// not send note-offs for keys that have already ended.
TEST_F(PanelWidget, WithNothingHeldLosingTheFocusSendsNothing) {
    Press(Qt::LeftButton, 10, 50);
    Release(Qt::LeftButton, 10, 50);
    panel.hide();
    panel.show();
    EXPECT_EQ(Queued().size(), 2u);
}

}  // namespace
