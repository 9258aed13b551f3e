// Songs that reach the window from outside the Open dialog: the command line, the recent songs of
// the File menu, and Exit and Ctrl+Q next to them. Opened as Open does, then played.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "panel/window_id.h"
#include "sequencer/user_messages.h"
#include "shell/command_ids.h"
#include "shell/recent_songs.h"
#include "shell/settings_profile.h"
#include "shell/song_argument.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"

namespace commandstest {
namespace {

using testsupport::PrintTo;

// One command line with the program's own name first, as Qt passes it. An empty song means that no
// argument names a file.
struct ArgumentCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> song;
};

class SongArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// An option does not take the word after it: "-style jig.mid" still gives jig.mid. After "--" a
// leading dash no longer marks an option, so "-a.mid" is a file, and a file URL is turned into a
// local path with %20 decoded to a space.
TEST_P(SongArgumentTest, PicksTheFirstFileThatIsNotAnOption) {
    EXPECT_EQ(shell::SongArgument(GetParam().arguments), GetParam().song);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SongArgumentTest,
    ::testing::Values(
        ArgumentCase{"none", {"quenbry"}, std::nullopt},
        ArgumentCase{"one file", {"quenbry", "jig.mid"}, QString("jig.mid")},
        ArgumentCase{"options before it", {"quenbry", "-style", "jig.mid"}, QString("jig.mid")},
        ArgumentCase{"only the first", {"quenbry", "a.mid", "b.mid"}, QString("a.mid")},
        ArgumentCase{"after the end of options", {"quenbry", "--", "-a.mid"}, QString("-a.mid")},
        ArgumentCase{"a file URL", {"quenbry", "file:///tmp/a%20b.mid"}, QString("/tmp/a b.mid")},
        ArgumentCase{"only options", {"quenbry", "-x", "--y"}, std::nullopt}),
    [](const ::testing::TestParamInfo<ArgumentCase>& testCase) {
        return testsupport::CaseName(testCase.param.name);
    });

class SongSourceTest : public CommandTest {
  protected:
    // Reads the list as stored in the profile, apart from what the menu shows, so a test can check
    // the two separately.
    std::vector<std::string> Recent() const { return shell::ReadRecentSongs(*profile_); }
    // The recent songs' submenu as the user sees it, refreshed by opening the File menu.
    QList<QAction*> RecentItems() {
        QMenu* file = Menu(shell::IDM_FILE);
        // Unlike exec, popup returns at once, and it emits aboutToShow, so the menu can be
        // refreshed and closed again without a modal loop. The actions returned belong to the
        // submenu, so ask again after a change instead of keeping them.
        file->popup(frame_->mapToGlobal(QPoint(0, 0)));
        file->close();
        QAction* anchor = Action(shell::IDM_RECENT_SONGS);
        return anchor != nullptr && anchor->menu() != nullptr ? anchor->menu()->actions()
                                                              : QList<QAction*>();
    }
};

TEST_F(SongSourceTest, ASongNamedFromOutsideIsOpenedRememberedAndPlayed) {
    const std::string path = WriteFile("jig.mid", HeldNoteSong(400));
    controller_->OpenAndPlay(QString::fromStdString(path));
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED));
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - jig.mid");
    EXPECT_EQ(ProfileString(shell::KEY_OPEN_DIRECTORY), folder_.path().toStdString() + "/");
    // The list holds the full path, while the title shows just the file name.
    EXPECT_EQ(Recent(), std::vector<std::string>{path});
}

TEST_F(SongSourceTest, ARelativeNameIsTakenFromTheCurrentFolder) {
    const std::string path = WriteFile("here.mid", ShortSong());
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    controller_->OpenAndPlay("here.mid");
    // The current folder belongs to the whole process, so it is put back before any check can end
    // the test early. The song must therefore be resolved to a full path inside the call, which
    // the recent list confirms.
    QDir::setCurrent(before);
    EXPECT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED));
    EXPECT_EQ(Recent(), std::vector<std::string>{path});
}

TEST_F(SongSourceTest, AFileWithoutAHeaderGetsOpensOwnMessageAndIsNotRemembered) {
    // Queued first, because the box opens inside the call below and would block it until closed.
    modal_.CloseNextBox();
    controller_->OpenAndPlay(QString::fromStdString(WriteFile("notes.txt", {'h', 'i'})));
    ASSERT_EQ(modal_.Boxes().size(), 1u);
    EXPECT_EQ(modal_.Boxes()[0].text, "Bad File format - missing or invalid header");
    EXPECT_EQ(state_.songFile, nullptr);
    EXPECT_TRUE(Recent().empty());
    EXPECT_EQ(Playing(), 0);
}

// The name also chooses the setup: "folder" is created as a directory, "locked.mid" as a file
// without read permission, and another name is left missing. The reason is the end of the expected
// message.
struct UnreadableCase {
    const char* name;
    const char* reason;
};

class UnreadableSongTest : public SongSourceTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

// A name that cannot be read at all is not a file without a header: the box says why, and the
// open song stays.
TEST_P(UnreadableSongTest, SaysWhyAndKeepsTheOpenSong) {
    // A long song is used so that it is still playing when the unreadable name has been reported.
    controller_->OpenAndPlay(QString::fromStdString(WriteFile("kept.mid", HeldNoteSong(4000))));
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED));
    const std::string path = folder_.filePath(GetParam().name).toStdString();
    if (std::string(GetParam().name) == "folder") QDir(folder_.path()).mkdir("folder");
    if (std::string(GetParam().name) == "locked.mid") {
        WriteFile("locked.mid", ShortSong());
        QFile::setPermissions(QString::fromStdString(path), QFileDevice::WriteOwner);
        // A user with full rights, such as root, can read the file despite its permissions. The
        // case cannot be set up then, so it is skipped instead of failing.
        if (QFile(QString::fromStdString(path)).open(QIODevice::ReadOnly)) {
            GTEST_SKIP() << "running with the right to read any file";
        }
    }
    modal_.CloseNextBox();
    controller_->OpenAndPlay(QString::fromStdString(path));
    ASSERT_EQ(modal_.Boxes().size(), 1u);
    EXPECT_EQ(modal_.Boxes()[0].caption, "Error");
    // The message carries the full path, so the path is built from the test folder instead of
    // written out in the table.
    EXPECT_EQ(modal_.Boxes()[0].text, "cannot open " + path + ": " + GetParam().reason);
    EXPECT_NE(state_.songFile, nullptr);
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - kept.mid");
    EXPECT_EQ(Playing(), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, UnreadableSongTest,
                         ::testing::Values(UnreadableCase{"missing.mid",
                                                          "No such file or directory"},
                                           UnreadableCase{"folder", "is a directory"},
                                           UnreadableCase{"locked.mid", "Permission denied"}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& testCase) {
                             return testsupport::CaseName(testCase.param.name);
                         });

TEST_F(SongSourceTest, TheRecentSongsAreTheLastEightOpenedNewestFirst) {
    EXPECT_FALSE(Action(shell::IDM_RECENT_SONGS)->isEnabled()) << "nothing opened yet";
    std::vector<std::string> paths;
    // One more than the list holds: song0 is the oldest and drops out when song8 is opened.
    for (int i = 0; i < 9; ++i) {
        paths.push_back(WriteFile("song" + std::to_string(i) + ".mid", ShortSong()));
        OpenThroughDialog(paths.back());
    }
    OpenThroughDialog(paths[3]);  // moves up, is not listed twice
    const QList<QAction*> items = RecentItems();
    ASSERT_EQ(items.size(), 8);
    // Opening song3 again moves it from its place between 4 and 2 to the front, and the others
    // keep their order: 3, 8, 7, 6, 5, 4, 2, 1.
    const std::vector<std::string> expected = {paths[3], paths[8], paths[7], paths[6],
                                               paths[5], paths[4], paths[2], paths[1]};
    for (int i = 0; i < 8; ++i) {
        // The numbering starts at 1 and the digit is the mnemonic, so the first item reads "&1 "
        // and then the path. The window ids run on from IDM_RECENT_FIRST in the same order,
        // starting at 0.
        EXPECT_EQ(items[i]->text().toStdString(),
                  "&" + std::to_string(i + 1) + " " + expected[static_cast<size_t>(i)]);
        EXPECT_EQ(panel::WindowIdOf(items[i]), shell::IDM_RECENT_FIRST + i);
    }
    EXPECT_TRUE(Action(shell::IDM_RECENT_SONGS)->isEnabled());
}

// As Open from the dialog: the song is opened, not started.
TEST_F(SongSourceTest, ChoosingARecentSongOpensIt) {
    const std::string first = WriteFile("first.mid", HeldNoteSong(4000));
    OpenThroughDialog(first);
    OpenThroughDialog(WriteFile("second.mid", ShortSong()));
    const QList<QAction*> items = RecentItems();
    ASSERT_EQ(items.size(), 2);
    // The newest song is at index 0, so index 1 is first.mid. The title is then waited for,
    // because the song need not be open when trigger returns.
    items[1]->trigger();
    ASSERT_TRUE(WaitUntil([this] { return frame_->windowTitle() == "Quenbry - first.mid"; }));
    EXPECT_EQ(FileMenuItems().play, true);
    EXPECT_EQ(Playing(), 0);
    EXPECT_EQ(Recent().front(), first);
}

TEST_F(SongSourceTest, ARecentSongThatHasGoneIsReportedAndDropped) {
    const std::string gone = WriteFile("gone.mid", ShortSong());
    const std::string kept = WriteFile("kept.mid", ShortSong());
    OpenThroughDialog(gone);
    OpenThroughDialog(kept);
    // Removed after both songs were opened, so the name is still in the list when it is chosen and
    // the failure comes from the choice itself.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(gone)));
    modal_.CloseNextBox();
    RecentItems()[1]->trigger();
    ASSERT_TRUE(WaitUntil([this] { return !modal_.Boxes().empty(); }));
    EXPECT_EQ(modal_.Boxes()[0].text, "cannot open " + gone + ": No such file or directory");
    EXPECT_EQ(Recent(), std::vector<std::string>{kept});
    // The menu is opened again to show that the dropped song has left the submenu as well as the
    // profile.
    EXPECT_EQ(RecentItems().size(), 1);
    EXPECT_EQ(frame_->windowTitle(), "Quenbry - kept.mid");
}

TEST_F(SongSourceTest, TheRecentSongsKeepToTheirOwnKeys) {
    OpenThroughDialog(WriteFile("jig.mid", ShortSong()));
    EXPECT_EQ(ProfileString("Recent1"), folder_.filePath("jig.mid").toStdString());
    // One opened song fills Recent1 and nothing more; the second key must not be written, not even
    // as an empty value.
    EXPECT_EQ(ProfileString("Recent2"), "(missing)");
}

class ExitTest : public SongSourceTest, public ::testing::WithParamInterface<bool> {};

// The parameter selects the way out: true presses Ctrl+Q, false chooses Exit in the File menu.
// Both must end with the window hidden, and the check waits because closing may finish after the
// command returns.
TEST_P(ExitTest, ClosesTheWindow) {
    const bool byKey = GetParam();
    if (byKey) {
        QTest::keyClick(frame_.get(), Qt::Key_Q, Qt::ControlModifier);
    } else {
        Choose(shell::IDM_EXIT);
    }
    EXPECT_TRUE(WaitUntil([this] { return !frame_->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& testCase) {
                             return std::string(testCase.param ? "CtrlQ" : "FileMenu");
                         });

}  // namespace
}  // namespace commandstest
