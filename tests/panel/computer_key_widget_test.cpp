// The computer keys on the keyboard panel (offscreen, its own active window): a held key sounds
// once through the system's repeats, Space holds as mouse button 2 does and lights "SUS", a
// spin button's field keeps the keys while it has the focus, the option turned off plays nothing,
// the octave keys move the band's octave, and keys held live are drawn pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <thread>
#include <vector>

#include "panel/key_looks.h"
#include "panel/keyboard_panel.h"
#include "panel/led.h"
#include "tests/panel/lane_entries.h"
#include "tests/panel/panel_fixture.h"

namespace {

using namespace panel;
using Entry = std::vector<int>;

Entry NoteOn(int note, int velocity = 127, int channel = 0) {
    return {0, 0x90 | channel, note, velocity};
}
Entry NoteOff(int note, int channel = 0) {
    return {0, 0x90 | channel, note, 0};
}

class ComputerKeyWidget : public paneltest::PanelFixture {
  protected:
    void SetUp() override {
        PanelFixture::SetUp();
        panel.activateWindow();
        panel.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    }
    std::vector<Entry> Sent() const { return paneltest::LaneEntries(*queue); }

    // As the window system sends them: to the widget with the focus.
    void Send(QEvent::Type type, Qt::Key key, bool repeat = false) {
        QWidget* focus = QApplication::focusWidget();
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(focus != nullptr ? focus : &panel, &event);
    }
    void Down(Qt::Key key, bool repeat = false) { Send(QEvent::KeyPress, key, repeat); }
    void Up(Qt::Key key, bool repeat = false) { Send(QEvent::KeyRelease, key, repeat); }

    QRgb At(int x, int y) {
        const QImage image = panel.grab().toImage();
        return image.pixel(panel.ToQt(x, y)) & 0xFFFFFF;
    }
    int SustainLed() const { return panel.SustainLed()->State(); }
};

TEST_F(ComputerKeyWidget, AHeldKeySoundsOnceThroughTheSystemsRepeats) {
    Down(Qt::Key_Z);
    for (int repeat = 0; repeat < 5; ++repeat) {
        Up(Qt::Key_Z, true);
        Down(Qt::Key_Z, true);
    }
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(48)}));
    Up(Qt::Key_Z);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(48), NoteOff(48)}));
    // The octave keys repeat no more than the notes.
    Down(Qt::Key_PageUp);
    Down(Qt::Key_PageUp, true);
    Down(Qt::Key_PageUp, true);
    Up(Qt::Key_PageUp);
    EXPECT_EQ(panel.Computer().octave, DEFAULT_OCTAVE + 1);
}

TEST_F(ComputerKeyWidget, SpaceHoldsAsButton2DoesAndLightsSusUntilBothHoldsAreUp) {
    Down(Qt::Key_Space);
    EXPECT_EQ(SustainLed(), 1);
    Down(Qt::Key_X);
    Up(Qt::Key_X);
    QTest::mousePress(&panel, Qt::LeftButton, {}, panel.ToQt(5, 50));  // key 0, note 24
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, panel.ToQt(5, 50));
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(50), NoteOn(24)})) << "both held";
    QTest::mousePress(&panel, Qt::RightButton, {}, panel.ToQt(400, 290));
    Up(Qt::Key_Space);
    EXPECT_EQ(SustainLed(), 1) << "button 2 still holds";
    EXPECT_EQ(Sent().size(), 2u);
    QTest::mouseRelease(&panel, Qt::RightButton, {}, panel.ToQt(400, 290));
    EXPECT_EQ(SustainLed(), 0);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(50), NoteOn(24), NoteOff(24), NoteOff(50)}));
}

TEST_F(ComputerKeyWidget, ASpinButtonsFieldKeepsTheKeysWhileItHasTheFocus) {
    panel.ChannelSpin()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.ChannelSpin()->hasFocus(); }, 2000));
    panel.ChannelSpin()->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5, Qt::NoModifier);  // a piano key
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(SustainLed(), 0);
    EXPECT_EQ(panel.ChannelSpin()->value(), 15) << "the field took the 5, and Page Up added 10";
    // A click on the keys takes the focus back, and the keys play on the channel typed.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.ToQt(5, 50));
    ASSERT_TRUE(panel.hasFocus());
    Down(Qt::Key_Z);
    Up(Qt::Key_Z);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(24, 127, 14), NoteOff(24, 14), NoteOn(48, 127, 14),
                                          NoteOff(48, 14)}));
}

TEST_F(ComputerKeyWidget, WithTheOptionOffTheKeysPlayNothingAndTurningItOffEndsTheirNotes) {
    Down(Qt::Key_Space);
    Down(Qt::Key_Q);  // middle C
    options.computerKeys = false;
    panel.KeyOptionsChanged();
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(60), NoteOff(60)}));
    EXPECT_EQ(SustainLed(), 0);
    Up(Qt::Key_Q);
    Up(Qt::Key_Space);
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_U, Qt::Key_Space, Qt::Key_PageUp}) {
        Down(key);
        Up(key);
    }
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(SustainLed(), 0);
    EXPECT_EQ(panel.Computer().octave, DEFAULT_OCTAVE);
    EXPECT_TRUE(panel.OctaveText().isEmpty()) << "the band shows no octave";
    options.computerKeys = true;
    panel.KeyOptionsChanged();
    Down(Qt::Key_Z);
    EXPECT_EQ(Sent().back(), NoteOn(48));
}

TEST_F(ComputerKeyWidget, TheOctaveKeysMoveTheOctaveTheBandShows) {
    EXPECT_EQ(panel.OctaveText(), QStringLiteral("Oct: C3"));
    Down(Qt::Key_PageUp);
    Up(Qt::Key_PageUp);
    EXPECT_EQ(panel.OctaveText(), QStringLiteral("Oct: C4"));
    for (int i = 0; i < 9; ++i) {
        Down(Qt::Key_PageDown);
        Up(Qt::Key_PageDown);
    }
    EXPECT_EQ(panel.OctaveText(), QStringLiteral("Oct: C1")) << "no lower than the keyboard";
    Down(Qt::Key_Z);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(24)}));
    // The label stands in the band, left of "Prog:"'s text: some of its pixels are drawn.
    const QRect box(panel.ToQt(panel.Layout().octaveLabel.x,
                               panel.Layout().octaveLabel.y + panel.Layout().octaveLabel.cy - 1),
                    QSize(panel.Layout().octaveLabel.cx / 2, panel.Layout().octaveLabel.cy));
    const QImage band = panel.grab(box).toImage();
    const QRgb ground = band.pixel(band.width() - 1, band.height() - 1);
    int inked = 0;
    for (int y = 0; y < band.height(); ++y) {
        for (int x = 0; x < band.width(); ++x) inked += band.pixel(x, y) != ground ? 1 : 0;
    }
    EXPECT_GT(inked, 10);
}

// Key 0 (note 24) at x 0..9 and key 1 (note 25, black) at 7..10 from y 117: held live from another
// thread (a MIDI keyboard, on any channel) they are drawn pressed, over a song's colour too.
TEST_F(ComputerKeyWidget, KeysHeldLiveFromAnyThreadAreDrawnPressed) {
    const auto playElsewhere = [this](std::vector<uint8_t> message) {
        std::thread([this, message] { live.Play(message, live::LiveSource::MidiInput); }).join();
    };
    playElsewhere({0x94, 24, 90});
    playElsewhere({0x9F, 25, 90});
    EXPECT_TRUE(QTest::qWaitFor([&] { return At(5, 50) == PRESSED_WHITE_KEY; }, 2000));
    EXPECT_EQ(At(8, 200), PRESSED_BLACK_KEY);
    EXPECT_EQ(At(15, 50), 0xFFFFFFu) << "its neighbour stays at rest";
    playElsewhere({0x84, 24, 0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return At(5, 50) == 0xFFFFFFu; }, 2000));
    EXPECT_EQ(At(8, 200), PRESSED_BLACK_KEY);
    // A computer key's note (C3, key 24) is drawn so too.
    Down(Qt::Key_Z);
    const QPoint c3 = panel.KeyRect(24).center() + QPoint(0, panel.KeyRect(24).height() / 3);
    EXPECT_EQ(panel.grab().toImage().pixel(c3) & 0xFFFFFF, PRESSED_WHITE_KEY);
    Up(Qt::Key_Z);
    EXPECT_EQ(panel.grab().toImage().pixel(c3) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
