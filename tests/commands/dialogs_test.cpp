// The Velocity, Filters and About dialogs, opened from the menu and driven while they are open:
// what Ok/OK, Cancel, Enter, Esc and Help do, and what reaches the profile; and the help of the
// MIDI Output dialog's audio settings.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "panel/window_id.h"
#include "sequencer/playback_control.h"
#include "shell/command_ids.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/about_dialog.h"
#include "shell/dialogs/dialog_units.h"
#include "shell/dialogs/filters_dialog.h"
#include "shell/dialogs/midi_output_dialog.h"
#include "shell/dialogs/velocity_dialog.h"
#include "shell/resources.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"

namespace commandstest {
namespace {

// Gives the first child of type W with this id, or null when there is none, also when the id
// belongs to a widget of another type.
template <class W = QWidget>
W* Control(QWidget* dialog, int id) {
    for (W* widget : dialog->findChildren<W*>()) {
        if (panel::WindowIdOf(widget) == id) return widget;
    }
    return nullptr;
}

// Where a key typed into the dialog goes.
QWidget* Focus(QDialog* dialog) {
    // With no focused child the key goes to the dialog itself, which still handles Enter and Esc.
    return dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
}

void Click(QWidget* dialog, int id) {
    QPushButton* button = Control<QPushButton>(dialog, id);
    // A failed assertion leaves only this function: the caller's handler goes on with its next
    // line.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

class DialogTest : public CommandTest {
  protected:
    // Opens the dialog from the menu and runs inside while it is open; inside closes it.
    template <class T>
    void WithDialog(int command, std::function<void(T*)> inside) {
        // The handler is queued before the menu item is chosen and runs inside the dialog's own
        // event loop. It has finished when WithDialog returns, so callers may capture locals by
        // reference and read them afterwards.
        modal_.OnNext<T>(std::move(inside));
        Choose(command);
        EXPECT_TRUE(modal_.AllHandled());
    }
    // The flags are the sequencer's own atomic value, not a copy in the shell's state, so these
    // two see and set what playback uses.
    uint16_t Filters() { return sequencer::FilterFlags(*sequencer_).load(); }
    void SetFilters(uint16_t flags) { sequencer::FilterFlags(*sequencer_).store(flags); }
    bool ProfileHas(const char* key) {
        uint8_t buffer[16];
        // A key counts as present when a read at one of these sizes succeeds: 2 bytes fit the
        // uint16_t filter flags, 4 the int32_t velocity, and 16 the four fields of a window
        // position.
        for (const size_t size : {2u, 4u, 16u}) {
            if (profile_->QueryData(key, buffer, size)) return true;
        }
        return false;
    }
};

// --- Velocity ---

TEST_F(DialogTest, TheVelocitySliderOpensAtTheVelocity) {
    // Each pair is the velocity in the state and the slider value expected for it. 300 lies past
    // the slider's end, so the arm stands at 127.
    for (const auto& [velocity, arm] : {std::pair{127, 127}, {40, 40}, {0, 0}, {300, 127}}) {
        state_.velocity = velocity;
        // No slider position is -1, so a dialog that never opened cannot pass.
        int shown = -1;
        WithDialog<shell::VelocityDialog>(shell::IDM_VELOCITY, [&](shell::VelocityDialog* d) {
            shown = d->Slider()->value();
            Click(d, shell::DID_CANCEL);
        });
        EXPECT_EQ(shown, arm) << velocity;
        // Cancel must leave even 300 as it was, not cut to the 127 shown.
        EXPECT_EQ(state_.velocity, velocity);
    }
}

TEST_F(DialogTest, TheNumberBesideTheSliderFollowsTheArm) {
    state_.velocity = 100;
    WithDialog<shell::VelocityDialog>(shell::IDM_VELOCITY, [](shell::VelocityDialog* d) {
        QLabel* value = Control<QLabel>(d, shell::IDC_VELOCITY_VALUE);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), "100");
        for (const int arm : {0, 7, 127}) {
            d->Slider()->setValue(arm);
            EXPECT_EQ(value->text(), QString::number(arm));
        }
        // Both rectangles are mapped to the dialog's coordinates, since the two widgets need not
        // share a parent.
        const QRect slider(d->Slider()->mapTo(d, QPoint(0, 0)), d->Slider()->size());
        const QRect number(value->mapTo(d, QPoint(0, 0)), value->size());
        EXPECT_FALSE(slider.intersects(number)) << "beside the shaft, not over it";
        EXPECT_TRUE(d->rect().contains(number));
        // 127 is the longest number the slider can show; a narrower label would cut it.
        EXPECT_GE(number.width(), value->fontMetrics().horizontalAdvance("127"));
        Click(d, shell::DID_CANCEL);
    });
}

TEST_F(DialogTest, TheLeftEndAndOkStoreVelocityZero) {
    WithDialog<shell::VelocityDialog>(shell::IDM_VELOCITY, [](shell::VelocityDialog* d) {
        EXPECT_EQ(d->Slider()->value(), d->Slider()->maximum());
        // Home moves the arm to the slider's minimum, from the maximum it was just seen at.
        QTest::keyClick(d->Slider(), Qt::Key_Home);
        Click(d, shell::DID_OK);
    });
    EXPECT_EQ(state_.velocity, 0);
    // The value expected is 0, so the variable starts at -1 to show that the query really filled
    // it in.
    int32_t stored = -1;
    EXPECT_TRUE(profile_->QueryVelocity(stored));
    EXPECT_EQ(stored, 0);
    // What the next start of the program reads, once the writer has written it.
    ASSERT_TRUE(profileWriter_->WaitUntilWritten(std::chrono::seconds(10)));
    stored = -1;
    // A second profile over the same path reads the file itself; asking profile_ again would not
    // show that anything was written to disk.
    EXPECT_TRUE(shell::SettingsProfile(profile_->Path()).QueryVelocity(stored));
    EXPECT_EQ(stored, 0);
}

TEST_F(DialogTest, VelocityCancelKeepsTheSetting) {
    WithDialog<shell::VelocityDialog>(shell::IDM_VELOCITY, [](shell::VelocityDialog* d) {
        d->Slider()->setValue(5);
        Click(d, shell::DID_CANCEL);
    });
    // 127 is the velocity a fresh state starts with, and the profile must not even have the key
    // after Cancel.
    EXPECT_EQ(state_.velocity, 127);
    EXPECT_FALSE(ProfileHas(shell::KEY_VELOCITY));
}

TEST_F(DialogTest, VelocityHelpShowsItsPanelAndTheDialogStaysOpen) {
    WithDialog<shell::VelocityDialog>(shell::IDM_VELOCITY, [this](shell::VelocityDialog* d) {
        Click(d, shell::IDC_VELOCITY_HELP);
        EXPECT_EQ(help_->ShownPanel(), 1500);
        EXPECT_TRUE(d->isVisible());
        Click(d, shell::DID_CANCEL);
    });
}

// --- Filters ---

class FilterBoxTest : public DialogTest, public ::testing::WithParamInterface<int> {};

// Opens the dialog twice. First only this box's bit is set, so this box alone must be checked, and
// clicking it off and cancelling must change nothing. Then the flags start at 0, and one click and
// OK must set exactly this bit in the sequencer and in the profile. For parameter 3 that is box
// 1410 with bit 0x20.
TEST_P(FilterBoxTest, EachBoxShowsAndSetsItsOwnBit) {
    const shell::FilterBox& box = shell::FILTER_BOXES[static_cast<size_t>(GetParam())];
    SetFilters(box.bit);
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [&](shell::FiltersDialog* d) {
        for (const shell::FilterBox& other : shell::FILTER_BOXES) {
            EXPECT_EQ(Control<QCheckBox>(d, other.id)->isChecked(), other.id == box.id)
                << other.text;
        }
        Control<QCheckBox>(d, box.id)->click();  // off
        Click(d, shell::DID_CANCEL);
    });
    EXPECT_EQ(Filters(), box.bit) << "Cancel kept the boxes";
    // Cleared so that the box opens unchecked and the click below turns it on.
    SetFilters(0);
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [&](shell::FiltersDialog* d) {
        Control<QCheckBox>(d, box.id)->click();
        Click(d, shell::DID_OK);
    });
    EXPECT_EQ(Filters(), box.bit);
    uint16_t stored = 0;
    EXPECT_TRUE(profile_->QueryFilter(stored));
    EXPECT_EQ(stored, box.bit);
}

// Range leaves out its end, so the parameters are 0 to 6, the indexes of FILTER_BOXES.
INSTANTIATE_TEST_SUITE_P(SevenBoxes, FilterBoxTest, ::testing::Range(0, 7));

// The bits do not rise with the ids: 1410 has 0x20 while 1413 has 0x08. Together the seven make
// 0x7F, so 0x80 and everything above it belong to no box.
TEST(FilterBoxes, AreInTemplateOrderWithTheirBits) {
    const std::pair<int, uint16_t> expected[] = {{1406, 0x01}, {1407, 0x02}, {1408, 0x04},
                                                 {1410, 0x20}, {1411, 0x40}, {1412, 0x10},
                                                 {1413, 0x08}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(shell::FILTER_BOXES[i].id, expected[i].first);
        EXPECT_EQ(shell::FILTER_BOXES[i].bit, expected[i].second);
    }
}

TEST_F(DialogTest, BitsAboveTheSevenBoxesSurviveOk) {
    // 0xFF81 is bit 0x01, which the Program Change box shows, plus 0xFF80, which no box shows.
    // Unchecking that box must take away 0x01 alone and leave 0xFF80, so OK may not build the
    // flags from the boxes only.
    SetFilters(0xFF81);
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [](shell::FiltersDialog* d) {
        Control<QCheckBox>(d, shell::IDC_FILTER_PROGRAM_CHANGE)->click();
        Click(d, shell::DID_OK);
    });
    EXPECT_EQ(Filters(), 0xFF80);
    uint16_t stored = 0;
    EXPECT_TRUE(profile_->QueryFilter(stored));
    EXPECT_EQ(stored, 0xFF80);
}

TEST_F(DialogTest, FiltersCancelChangesNeitherTheFlagsNorTheProfile) {
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [](shell::FiltersDialog* d) {
        // Every box is switched on first, so if Cancel let anything through the flags would no
        // longer be 0.
        for (QCheckBox* box : d->findChildren<QCheckBox*>()) box->click();
        Click(d, shell::DID_CANCEL);
    });
    EXPECT_EQ(Filters(), 0);
    EXPECT_FALSE(ProfileHas(shell::KEY_FILTER));
}

TEST_F(DialogTest, FiltersOpenWithTheFocusOnProgramChangeAndTabInTemplateOrder) {
    std::vector<int> order;
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [&](shell::FiltersDialog* d) {
        QWidget* focus = d->focusWidget();
        // Ten steps visit the seven boxes and the three buttons once each; an eleventh would be
        // back at the start. The null check ends the walk early if the dialog has no focus widget.
        for (int i = 0; i < 10 && focus != nullptr; ++i) {
            order.push_back(panel::WindowIdOf(focus));
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = d->focusWidget();
        }
        Click(d, shell::DID_CANCEL);
    });
    EXPECT_EQ(order, (std::vector<int>{1406, 1407, 1408, 1410, 1411, 1412, 1413, 1, 2, 1409}));
}

TEST_F(DialogTest, F1InTheFiltersDialogShowsPanel1501) {
    // Two different boxes must lead to the same panel: in this dialog the help belongs to the
    // dialog and not to the control.
    for (int focused : {shell::IDC_FILTER_PROGRAM_CHANGE, shell::IDC_FILTER_PITCH_BEND}) {
        WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [&](shell::FiltersDialog* d) {
            Control(d, focused)->setFocus();
            QTest::keyClick(Control(d, focused), Qt::Key_F1);
            EXPECT_EQ(help_->ShownPanel(), 1501) << focused;
            EXPECT_TRUE(d->isVisible());
            Click(d, shell::DID_CANCEL);
        });
    }
}

// The MIDI Output dialog lists JACK's ports, and under this program's ThreadSanitizer settings
// every thread a JACK client ends inside libjack is reported as ending with ignores enabled; so
// here it finds no JACK server and starts none (the dialog with JACK's ports has its own program).
class NoJackServer {
  public:
    // The old values are saved in the initialiser list, before the body overwrites them. The
    // environment belongs to the whole process, so the object has to live as long as dialogs are
    // opened, and its destructor puts things back for the tests that follow.
    NoJackServer()
        : server_(Saved("JACK_DEFAULT_SERVER")), noStart_(Saved("JACK_NO_START_SERVER")) {
        setenv("JACK_DEFAULT_SERVER", "quenbry-dialogs-no-server", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    ~NoJackServer() {
        Restore("JACK_DEFAULT_SERVER", server_);
        Restore("JACK_NO_START_SERVER", noStart_);
    }
    // A copy would restore the environment a second time, at whatever moment it was destroyed.
    NoJackServer(const NoJackServer&) = delete;
    NoJackServer& operator=(const NoJackServer&) = delete;

  private:
    // Copies the text, because the pointer getenv returns may no longer be valid after setenv. An
    // empty optional means the variable was not set, which differs from set to an empty string.
    static std::optional<std::string> Saved(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            // A variable that did not exist before is removed again, not left behind with an empty
            // value.
            unsetenv(name);
        }
    }

    std::optional<std::string> server_, noStart_;
};

TEST_F(DialogTest, F1OnTheSynthesizersAudioSettingsShowsTheirPanelAndOnTheSoundFontTheDialogs) {
    const NoJackServer noJack;
    struct Case {
        int focused, panel;
    };
    for (const Case c :
         {Case{shell::IDC_OUTPUT_AUDIO_DRIVER, 1503}, Case{shell::IDC_OUTPUT_AUDIO_PERIODS, 1503},
          Case{shell::IDC_OUTPUT_SOUNDFONT, 1502}}) {
        WithDialog<shell::MidiOutputDialog>(
            shell::IDM_MIDI_OUTPUT, [&](shell::MidiOutputDialog* d) {
                // Done before the focus is set, since Qt gives no focus to a disabled control.
                d->SynthButton()->setChecked(true);
                // F1 asks the application for the focus, which only the active window has; the
                // offscreen platform does not always activate a dialog by itself.
                QApplication::setActiveWindow(d);
                QWidget* control = Control(d, c.focused);
                ASSERT_NE(control, nullptr) << c.focused;
                control->setFocus();
                // Typed where a key typed into the dialog goes.
                QTest::keyClick(Focus(d), Qt::Key_F1);
                EXPECT_EQ(help_->ShownPanel(), c.panel) << c.focused;
                EXPECT_TRUE(d->isVisible());
                Click(d, shell::DID_CANCEL);
            });
    }
}

TEST_F(DialogTest, TheHelpWindowOutlivesTheDialogItWasOpenedFrom) {
    WithDialog<shell::FiltersDialog>(shell::IDM_FILTERS, [](shell::FiltersDialog* d) {
        Click(d, shell::IDC_FILTERS_HELP);
        Click(d, shell::DID_OK);
    });
    // The dialog has been closed with OK by now, yet its panel must still be showing.
    EXPECT_EQ(help_->ShownPanel(), 1501);
    help_->KeysHelp();
    // 1223 is the number the fixture associated with the main frame, so the same help system now
    // answers for the frame.
    EXPECT_EQ(help_->ShownPanel(), 1223);
}

// --- what both option dialogs share ---

struct OptionDialogCase {
    // One row for each option dialog: the menu command that opens it, the profile key of its
    // setting and the key of its position. The setting key also serves as the name of the test
    // case.
    int command;
    const char* settingKey;
    const char* positionKey;
};
void PrintTo(const OptionDialogCase& c, std::ostream* os) {
    *os << c.settingKey;
}

class OptionDialogTest : public DialogTest,
                         public ::testing::WithParamInterface<OptionDialogCase> {};

TEST_P(OptionDialogTest, EnterIsOkAndEscIsCancel) {
    // Esc has to come first: both rounds share one profile, and once Return has stored the key,
    // the check that Esc stores nothing would fail.
    for (const auto& [key, stores] : {std::pair{Qt::Key_Escape, false}, {Qt::Key_Return, true}}) {
        // The key is copied under its own name because C++17 does not let a lambda capture a
        // structured binding directly.
        WithDialog<QDialog>(GetParam().command, [key = key](QDialog* d) {
            QTest::keyClick(Focus(d), key);
            EXPECT_FALSE(d->isVisible());
        });
        EXPECT_EQ(ProfileHas(GetParam().settingKey), stores) << key;
    }
}

TEST_P(OptionDialogTest, AMoveBeforeCancelIsSavedAndTheNextOpeningStartsThere) {
    QRect moved;
    WithDialog<QDialog>(GetParam().command, [&](QDialog* d) {
        d->setGeometry(QRect(QPoint(120, 70), d->size()));
        moved = d->geometry();
        Click(d, shell::DID_CANCEL);
    });
    shell::SavedWindowPos saved{};
    ASSERT_TRUE(profile_->QueryWindowPos(GetParam().positionKey, saved));
    const QRect desktop = shell::DesktopGeometry();
    EXPECT_EQ(saved.x, 120 - desktop.x());
    // The stored y is the distance from the bottom of the desktop up to the dialog's bottom edge.
    // On a desktop 600 high that starts at 0, a dialog 200 high moved to y 70 ends at 270 and is
    // stored as 330.
    EXPECT_EQ(saved.y, desktop.y() + desktop.height() - (70 + moved.height()));
    EXPECT_EQ(saved.cx, moved.width());
    EXPECT_EQ(saved.cy, moved.height());
    QRect reopened;
    WithDialog<QDialog>(GetParam().command, [&](QDialog* d) {
        reopened = d->geometry();
        Click(d, shell::DID_CANCEL);
    });
    // Opening turns the stored position back into Qt's top-down coordinates, so an error in either
    // direction shows up here.
    EXPECT_EQ(reopened, moved);
}

TEST_P(OptionDialogTest, APositionStoredOffEveryScreenOpensOnThePrimaryScreen) {
    const QRect desktop = shell::DesktopGeometry();
    // Stored y values count upwards from the bottom: -5000 is far below the screen, and the
    // desktop's height plus 10 puts the dialog's bottom edge 10 pixels above the top.
    const struct {
        const char* where;
        shell::SavedWindowPos pos;
    } table[] = {
        {"far left", {-20000, 100, 300, 100}},
        {"far right", {desktop.width() + 500, 100, 300, 100}},
        {"below the screen", {100, -5000, 300, 100}},
        {"above the screen", {100, desktop.height() + 10, 300, 100}},
        {"near the ends of the range", {16000000, -16000000, 300, 100}},
    };
    for (const auto& row : table) {
        // Written anew for each row, so that what an earlier opening left in the profile has no
        // effect.
        ASSERT_TRUE(profile_->WriteWindowPos(GetParam().positionKey, row.pos));
        QRect opened;
        WithDialog<QDialog>(GetParam().command, [&](QDialog* d) {
            opened = d->geometry();
            Click(d, shell::DID_CANCEL);
        });
        // The whole dialog must be on the desktop, not just a corner of it.
        EXPECT_TRUE(desktop.contains(opened)) << row.where;
    }
    // One that still shows a corner on the screen stays where it was put, as the main window
    // does.
    const shell::SavedWindowPos partly{desktop.width() - 40, 100, 300, 100};
    // On a desktop 800 wide this is x 760, which leaves a strip of 40 pixels in view; the dialog
    // must not be pulled back in.
    ASSERT_TRUE(profile_->WriteWindowPos(GetParam().positionKey, partly));
    WithDialog<QDialog>(GetParam().command, [&](QDialog* d) {
        EXPECT_EQ(d->geometry().x(), desktop.x() + desktop.width() - 40);
        Click(d, shell::DID_CANCEL);
    });
}

TEST_F(DialogTest, NeitherTheOpeningPlacementNorMovesAfterClosingAreSaved) {
    // The dialogs are made here and not through the menu, because they have to exist after closing
    // to be moved once more.
    shell::VelocityDialog velocity(frame_.get(), state_);
    shell::FiltersDialog filters(frame_.get(), state_);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&velocity, &filters}) {
        // show does not block as exec does, so the dialog is placed, accepted and moved without a
        // modal loop or a queued handler.
        dialog->show();
        dialog->accept();
        dialog->setGeometry(QRect(QPoint(200, 150), dialog->size()));
    }
    EXPECT_FALSE(ProfileHas(shell::KEY_VELOCITY_DIALOG_POS));
    EXPECT_FALSE(ProfileHas(shell::KEY_FILTERS_DIALOG_POS));
}

INSTANTIATE_TEST_SUITE_P(Both, OptionDialogTest,
                         ::testing::Values(OptionDialogCase{shell::IDM_VELOCITY,
                                                            shell::KEY_VELOCITY,
                                                            shell::KEY_VELOCITY_DIALOG_POS},
                                           OptionDialogCase{shell::IDM_FILTERS, shell::KEY_FILTER,
                                                            shell::KEY_FILTERS_DIALOG_POS}),
                         [](const testing::TestParamInfo<OptionDialogCase>& caseInfo) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants them unique, which the setting keys have to
                             // satisfy.
                             return std::string(caseInfo.param.settingKey);
                         });

// --- About ---

TEST_F(DialogTest, AboutShowsThePictureAndTheProductLineAndOkOrEscCloseIt) {
    shell::InitResources();
    // The dialog is opened once for each way of closing it, so everything it shows is checked
    // twice.
    for (bool useEscape : {false, true}) {
        WithDialog<shell::AboutDialog>(shell::IDM_ABOUT, [&](shell::AboutDialog* d) {
            EXPECT_EQ(d->windowTitle(), "About");
            EXPECT_EQ(Control<QLabel>(d, shell::IDC_ABOUT_PRODUCT)->text(), "Quenbry v 1.01");
            EXPECT_FALSE(Control<QLabel>(d, shell::IDC_ABOUT_LINE2)->text().isEmpty());
            EXPECT_FALSE(Control<QLabel>(d, shell::IDC_ABOUT_LINE3)->text().isEmpty());
            const QLabel* picture = Control<QLabel>(d, shell::IDB_ABOUT_PICTURE);
            // A picture that failed to load would give an empty pixmap of size 0 by 0 and fail
            // here.
            EXPECT_EQ(picture->pixmap().size(), QSize(179, 158));
            EXPECT_TRUE(d->rect().contains(picture->geometry())) << "the picture is cut off";
            if (useEscape) {
                QTest::keyClick(Focus(d), Qt::Key_Escape);
            } else {
                Click(d, shell::DID_OK);
            }
            // Checked inside the handler: the key or click must have closed the dialog by the time
            // it returns.
            EXPECT_FALSE(d->isVisible());
        });
    }
}

}  // namespace
}  // namespace commandstest
