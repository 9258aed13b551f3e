// File > Record and File > Save Recording... on real widgets: a take recorded and saved as a song,
// the offer to save an unsaved take before Open or a new take loses it, and a file that cannot be
// written.
#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <filesystem>
#include <string>
#include <vector>

#include "live/live_recorder.h"
#include "panel/window_id.h"
#include "shell/command_ids.h"
#include "shell/dialog_ids.h"
#include "shell/settings_profile.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/song_events.h"
#include "tests/support/whole_file.h"

namespace commandstest {
namespace {

using Bytes = std::vector<uint8_t>;

class RecordingTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The main window points the live notes at the device; this rig has no main window.
        state_.liveNotes->SetQueue(&stack_->output.queue);
    }
    void TearDown() override {
        state_.liveNotes->SetQueue(nullptr);
        CommandTest::TearDown();
    }

    live::LiveRecorder& Recorder() { return *state_.recorder; }
    bool RecordChecked() {
        FileMenuItems();  // the items show the state as the menu opens
        return Action(shell::IDM_RECORD)->isChecked();
    }
    bool SaveEnabled() {
        FileMenuItems();
        return Action(shell::IDM_SAVE_RECORDING)->isEnabled();
    }
    // A take of one note, left unsaved.
    void RecordANote() {
        Choose(shell::IDM_RECORD);
        ASSERT_TRUE(Recorder().Recording());
        state_.liveNotes->Play(Bytes{0x90, 60, 100}, live::LiveSource::Mouse);
        state_.liveNotes->Play(Bytes{0x80, 60, 0}, live::LiveSource::Mouse);
        ASSERT_TRUE(Recorder().Unsaved());
    }
    std::string Path(const char* name) const { return folder_.filePath(name).toStdString(); }
    void AnswerTheOffer(int button) {
        modal_.OnNext<QMessageBox>([button](QMessageBox* box) {
            EXPECT_EQ(panel::WindowIdOf(box), shell::IDD_UNSAVED_RECORDING);
            for (QAbstractButton* candidate : box->buttons()) {
                if (panel::WindowIdOf(candidate) == button) {
                    candidate->click();
                    return;
                }
            }
            ADD_FAILURE() << "the offer has no button " << button;
            box->reject();
        });
    }
    void SaveAs(const std::string& path) {
        modal_.OnNext<QFileDialog>([path](QFileDialog* dialog) { ChooseFile(*dialog, path); });
    }
};

TEST_F(RecordingTest, RecordStartsAndEndsATakeAndSaveRecordingWritesItAsAMidiFile) {
    EXPECT_FALSE(RecordChecked());
    EXPECT_FALSE(SaveEnabled());
    Choose(shell::IDM_RECORD);
    EXPECT_TRUE(RecordChecked());
    EXPECT_FALSE(SaveEnabled()) << "nothing has been played yet";
    const std::vector<Bytes> played = {
        {0xC0, 40}, {0x90, 60, 100}, {0xB0, 64, 127}, {0xE0, 0, 0x50}, {0x80, 60, 0}};
    for (const Bytes& message : played)
        ASSERT_TRUE(state_.liveNotes->Play(message, live::LiveSource::Mouse));
    EXPECT_TRUE(SaveEnabled());

    // The default suffix is added; the take ends as it is saved, its held pedal let go.
    SaveAs(Path("take"));
    Choose(shell::IDM_SAVE_RECORDING);
    ASSERT_TRUE(modal_.AllHandled());
    EXPECT_FALSE(RecordChecked());
    EXPECT_FALSE(Recorder().Unsaved());
    const std::string text = testsupport::ReadWhole(Path("take.mid"));
    const testsupport::SongEvents file =
        testsupport::ReadSongEvents(Bytes(text.begin(), text.end()));
    EXPECT_EQ(file.header.format, 1);
    EXPECT_EQ(file.header.division, 960);
    std::vector<Bytes> written;
    for (const testsupport::SongEvent& event : file.messages) written.push_back(event.bytes);
    std::vector<Bytes> expected = played;
    expected.push_back({0xB0, 64, 0});
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ProfileString(shell::KEY_RECORDING_DIRECTORY), folder_.path().toStdString() + "/");
}

// What each answer to the offer does when Open would lose the take.
struct OfferCase {
    const char* name;
    int button;
    bool saved;   // the take is in the file
    bool opened;  // the song was opened
};

using testsupport::PrintTo;

class OfferOnOpen : public RecordingTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(OfferOnOpen, AnUnsavedTakeIsOfferedForSavingBeforeAnotherSongOpens) {
    RecordANote();
    const std::string song = WriteFile("song.mid", ShortSong());
    modal_.OnNext<QFileDialog>([song](QFileDialog* dialog) { ChooseFile(*dialog, song); });
    AnswerTheOffer(GetParam().button);
    if (GetParam().saved) SaveAs(Path("take.mid"));
    Choose(shell::IDM_OPEN);
    ASSERT_TRUE(modal_.AllHandled());
    EXPECT_EQ(std::filesystem::exists(Path("take.mid")), GetParam().saved);
    EXPECT_EQ(state_.songFile != nullptr, GetParam().opened);
    // An opened song takes the place of the take, which lined up with the song before.
    EXPECT_EQ(Recorder().HasTake(), !GetParam().opened);
    EXPECT_EQ(Recorder().Unsaved(), !GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OfferOnOpen,
    testing::Values(OfferCase{"Save", shell::IDC_UNSAVED_SAVE, true, true},
                    OfferCase{"Discard", shell::IDC_UNSAVED_DISCARD, false, true},
                    OfferCase{"Cancel", shell::IDC_UNSAVED_CANCEL, false, false}),
    [](const testing::TestParamInfo<OfferCase>& c) { return std::string(c.param.name); });

TEST_F(RecordingTest, ANewTakeOffersTheUnsavedOneFirstAndCancelKeepsIt) {
    RecordANote();
    Choose(shell::IDM_RECORD);
    EXPECT_FALSE(RecordChecked());
    AnswerTheOffer(shell::IDC_UNSAVED_CANCEL);
    Choose(shell::IDM_RECORD);
    ASSERT_TRUE(modal_.AllHandled());
    EXPECT_FALSE(RecordChecked());
    EXPECT_TRUE(Recorder().Unsaved());

    AnswerTheOffer(shell::IDC_UNSAVED_DISCARD);
    Choose(shell::IDM_RECORD);
    ASSERT_TRUE(modal_.AllHandled());
    EXPECT_TRUE(RecordChecked());
    EXPECT_FALSE(Recorder().HasTake());
}

TEST_F(RecordingTest, AFileThatCannotBeWrittenIsReportedAndTheTakeIsKept) {
    RecordANote();
    const std::string unwritable = Path("gone") + "/take.mid";
    SaveAs(unwritable);
    modal_.CloseNextBox();
    Choose(shell::IDM_SAVE_RECORDING);
    ASSERT_TRUE(modal_.AllHandled());
    ASSERT_EQ(modal_.Boxes().size(), 1u);
    EXPECT_EQ(modal_.Boxes()[0].caption, "Error");
    EXPECT_EQ(modal_.Boxes()[0].text, "cannot save the recording as " + unwritable +
                                          ": No such file or directory\n"
                                          "The recording is kept; choose another place.");
    EXPECT_TRUE(Recorder().Unsaved());
    EXPECT_TRUE(SaveEnabled());

    // The offer on Open saves it then, and a save that fails again opens nothing.
    const std::string song = WriteFile("song.mid", ShortSong());
    modal_.OnNext<QFileDialog>([song](QFileDialog* dialog) { ChooseFile(*dialog, song); });
    AnswerTheOffer(shell::IDC_UNSAVED_SAVE);
    SaveAs(unwritable);
    modal_.CloseNextBox();
    Choose(shell::IDM_OPEN);
    ASSERT_TRUE(modal_.AllHandled());
    EXPECT_EQ(state_.songFile, nullptr);
    EXPECT_TRUE(Recorder().Unsaved());
}

}  // namespace
}  // namespace commandstest
