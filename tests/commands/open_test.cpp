// The Open command through the real file dialog: a good file, refused files, a cancelled
// dialog, the title and the remembered directory.
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QWindow>

#include "sequencer/user_messages.h"
#include "shell/command_ids.h"
#include "shell/commands/open_command.h"
#include "shell/settings_profile.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"

namespace commandstest {
namespace {

using smf::operator+;

class OpenTest : public CommandTest {
  protected:
    // The remembered directory is stored with its trailing slash, so the expected value needs one
    // too.
    std::string FolderWithSlash() const { return folder_.path().toStdString() + "/"; }
};

TEST_F(OpenTest, AGoodFileBecomesTheSongAndNamesTheWindowAndItsFolderIsRemembered) {
    OpenThroughDialog(WriteFile("jig.mid", ShortSong()));
    EXPECT_NE(state_.songFile, nullptr);
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - jig.mid");
    EXPECT_EQ(ProfileString(shell::KEY_OPEN_DIRECTORY), FolderWithSlash());
    EXPECT_EQ(state_.openDirectory, FolderWithSlash());
}

using testsupport::PrintTo;

// One file that Open must refuse: the bytes are written under the name, and the text is the exact
// message expected in the box.
struct RefusedFile {
    const char* name;
    smf::Bytes bytes;
    const char* text;
};

class RefusedFileTest : public OpenTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFileTest, ClosesTheOldSongAndKeepsTheTitleAndTheFolder) {
    OpenThroughDialog(WriteFile("good.mid", ShortSong()));
    // Both files lie in the same folder, so the stored value is replaced with another one first.
    // Otherwise a refused file that wrongly stored its folder would leave the same string and go
    // unnoticed.
    profile_->WriteString(shell::KEY_OPEN_DIRECTORY, "/elsewhere/");
    OpenThroughDialog(WriteFile(GetParam().name, GetParam().bytes), true);
    ASSERT_EQ(modal_.Boxes().size(), 1u);
    const ShownBox& box = modal_.Boxes()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, GetParam().text);
    EXPECT_TRUE(box.warningIcon);
    EXPECT_TRUE(box.onlyOk);
    // The two results differ on purpose: the old song is gone, yet the title still names good.mid,
    // because a refused file closes the song without renaming the window.
    EXPECT_EQ(state_.songFile, nullptr);
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - good.mid");
    EXPECT_EQ(ProfileString(shell::KEY_OPEN_DIRECTORY), "/elsewhere/");
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(RefusedFile{"notes.txt",
                                  {'h', 'e', 'l', 'l', 'o', '\n'},
                                  "Bad File format - missing or invalid header"},
                      RefusedFile{"empty.mid", {}, "Bad File format - missing or invalid header"},
                      // A good header that announces no tracks.
                      RefusedFile{"none.mid", smf::Header(1, 0, 96),
                                  "Strange File format - no tracks!"}),
    [](const testing::TestParamInfo<RefusedFile>& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores in a case name, so a file name
        // such as notes.txt cannot be used as it is.
        return testsupport::CaseName(caseInfo.param.name);
    });

TEST_F(OpenTest, ACancelledDialogChangesNothingAndLetsTheSongPlayOn) {
    OpenThroughDialog(WriteFile("long.mid", HeldNoteSong(4000)));
    Choose(shell::IDM_PLAY);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED));
    // The handler is queued before the command is chosen, because the dialog runs its own event
    // loop and the test gets no turn until it closes.
    modal_.OnNext<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Choose(shell::IDM_OPEN);
    EXPECT_EQ(Playing(), 1);
    EXPECT_NE(state_.songFile, nullptr);
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - long.mid");
}

TEST_F(OpenTest, TheDialogStartsInTheRememberedFolderAndListsMidiFilesOfAnyCase) {
    QDir(folder_.path()).mkdir("songs");
    const std::string songs = FolderWithSlash() + "songs/";
    // Five of the six files have a MIDI extension in some mix of cases; notes.txt is there to be
    // filtered out.
    for (const char* name : {"a.mid", "B.MID", "c.Midi", "d.kar", "e.smf", "notes.txt"}) {
        WriteFile("songs/" + std::string(name), ShortSong());
    }
    profile_->WriteString(shell::KEY_OPEN_DIRECTORY, songs);
    QString title;
    QString directory;
    QStringList listed;
    modal_.OnNext<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath() + "/";
        auto* view = dialog->findChild<QListView*>("listView");
        // The folder is read in the background.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 5; }, 3000));
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
        // The dialog is rejected once its contents are copied, so the checks below work on the
        // copies and no song is opened.
        dialog->reject();
    });
    Choose(shell::IDM_OPEN);
    EXPECT_EQ(title, "Open MIDI File");
    EXPECT_EQ(directory.toStdString(), songs);
    // The view's order is not under test. This sort is case-sensitive, which is why B.MID comes
    // before a.mid in the expected list.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"B.MID", "a.mid", "c.Midi", "d.kar", "e.smf"}));
}

TEST_F(OpenTest, AFolderLongerThan255CharactersIsNotRemembered) {
    OpenThroughDialog(WriteFile("first.mid", ShortSong()));
    std::string deep;
    // Adds segments of 61 characters until the folder exceeds the limit, with each name short
    // enough for the file system. With a limit of 255 and a base of 20 characters, three segments
    // give 203 and the fourth gives 264, which ends the loop.
    while (FolderWithSlash().size() + deep.size() <= shell::OPEN_DIRECTORY_MAX) {
        deep += std::string(60, 'd') + "/";
    }
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QString::fromStdString(deep)));
    OpenThroughDialog(WriteFile(deep + "deep.mid", ShortSong()));
    // The long folder does not stop the song from opening; it is just not stored, so the profile
    // and the state both keep the folder of first.mid.
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - deep.mid");
    EXPECT_EQ(ProfileString(shell::KEY_OPEN_DIRECTORY), FolderWithSlash());
    EXPECT_EQ(state_.openDirectory, FolderWithSlash());
}

TEST_F(OpenTest, ANameWithTheModifiedMarkerShowsAsWritten) {
    OpenThroughDialog(WriteFile("odd[*].mid", ShortSong()));
    // Qt reads "[*]" in a widget's title as the place for its modified marker and removes it when
    // the window is unmodified. The native window's title is read here because the widget's own
    // windowTitle returns the string before that replacement.
    EXPECT_EQ(frame_->windowHandle()->title(), "Quenbry - odd[*].mid");
}

// The slash stays with the directory, so the two parts joined give the path again. Without a slash
// the directory is empty, and with a trailing slash the file name is.
TEST(SplitAtLastSeparator, CutsAfterTheLastSlash) {
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
    };
    for (const Case& c :
         {Case{"/midi/songs/jig.mid", "/midi/songs/", "jig.mid"}, Case{"/jig.mid", "/", "jig.mid"},
          Case{"jig.mid", "", "jig.mid"}, Case{"/midi/", "/midi/", ""}}) {
        const shell::SplitPath split = shell::SplitAtLastSeparator(c.path);
        EXPECT_EQ(split.directory, c.directory) << c.path;
        EXPECT_EQ(split.fileName, c.fileName) << c.path;
    }
}

}  // namespace
}  // namespace commandstest
