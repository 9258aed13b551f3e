// The frame every dialog of the program asks for, read from the dialog while it is open: a title
// bar, a close button only where the dialog has a system menu, no minimise or maximise button,
// and a fixed size where its layout is fixed. What a window manager draws from these is checked
// on a real display (tests/monkey/dialog_frames_on_x11.cpp).
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>

#include "panel/window_id.h"
#include "shell/command_ids.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/midi_output_dialog.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"

namespace commandstest {
namespace {

using testsupport::PrintTo;

struct FrameCase {
    const char* name;
    int command;  // the menu item that opens it, or the dialog it is opened from
    // From the MIDI Output dialog: the button that opens it (0: the command's own dialog).
    int outputButton;
    bool refusedSong;  // the message box that refuses a song chosen with Open
    bool closeButton;
    bool fixedSize;
};

struct SeenFrame {
    std::string className;
    Qt::WindowFlags flags;
    bool fixedSize;
};

class DialogFrameTest : public CommandTest, public ::testing::WithParamInterface<FrameCase> {
  protected:
    std::optional<SeenFrame> seen_;

    // The MIDI Output dialog lists JACK's ports. This program tells ThreadSanitizer not to track
    // what uninstrumented libraries do (for Qt's sake), and then every thread a JACK client ends
    // from inside libjack is reported as ending with ignores enabled; the frame does not depend on
    // the ports listed, so the dialogs here find no JACK server (and start none). The dialog with
    // JACK's ports in it is tested by a program of its own.
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", "quenbry-frames-no-server", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        CommandTest::SetUp();
    }
    void TearDown() override {
        CommandTest::TearDown();
        unsetenv("JACK_NO_START_SERVER");
        unsetenv("JACK_DEFAULT_SERVER");
    }

    void Look(QDialog* dialog) {
        seen_ = SeenFrame{dialog->metaObject()->className(), dialog->windowFlags(),
                          dialog->minimumSize() == dialog->maximumSize()};
        dialog->reject();
    }
};

TEST_P(DialogFrameTest, AsksForItsTitleBarAndCloseButtonAndNoMinimiseOrMaximiseButton) {
    const FrameCase& c = GetParam();
    if (c.refusedSong) {
        const std::string path = WriteFile("notes.txt", {'h', 'i', '\n'});
        modal_.OnNext<QFileDialog>([path](QFileDialog* dialog) { ChooseFile(*dialog, path); });
        modal_.OnNext<QMessageBox>([this](QMessageBox* box) { Look(box); });
    } else if (c.outputButton != 0) {
        modal_.OnNext<shell::MidiOutputDialog>([&c](shell::MidiOutputDialog* dialog) {
            // The WAV file's choice enables both choosers.
            dialog->WavButton()->setChecked(true);
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                // From the dialog's own loop: the driver is not called again inside a handler.
                if (panel::WindowIdOf(button) == c.outputButton) {
                    QTimer::singleShot(0, button, &QPushButton::click);
                }
            }
        });
        modal_.OnNext<QFileDialog>([this](QFileDialog* dialog) { Look(dialog); });
        modal_.OnNext<shell::MidiOutputDialog>(
            [](shell::MidiOutputDialog* dialog) { dialog->reject(); });
    } else {
        modal_.OnNext<QDialog>([this](QDialog* dialog) { Look(dialog); });
    }
    Choose(c.command);
    EXPECT_TRUE(modal_.AllHandled());
    ASSERT_TRUE(seen_.has_value());
    const Qt::WindowFlags flags = seen_->flags;
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << seen_->className;
    // Without it Qt adds the buttons a window of the type has by default.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), c.closeButton);
    EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.closeButton);
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(seen_->fixedSize, c.fixedSize);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogFrameTest,
    ::testing::Values(FrameCase{"Velocity", shell::IDM_VELOCITY, 0, false, true, true},
                      // No system menu, so no close button.
                      FrameCase{"Filters", shell::IDM_FILTERS, 0, false, false, true},
                      FrameCase{"About", shell::IDM_ABOUT, 0, false, true, true},
                      FrameCase{"MIDI Output", shell::IDM_MIDI_OUTPUT, 0, false, true, false},
                      FrameCase{"SoundFont chooser", shell::IDM_MIDI_OUTPUT,
                                shell::IDC_OUTPUT_CHOOSE_SOUNDFONT, false, true, false},
                      FrameCase{"WAV file chooser", shell::IDM_MIDI_OUTPUT,
                                shell::IDC_OUTPUT_CHOOSE_WAV, false, true, false},
                      FrameCase{"Open", shell::IDM_OPEN, 0, false, true, false},
                      FrameCase{"Message box", shell::IDM_OPEN, 0, true, true, true}),
    [](const testing::TestParamInfo<FrameCase>& param) {
        return testsupport::CaseName(param.param.name);
    });

}  // namespace
}  // namespace commandstest
