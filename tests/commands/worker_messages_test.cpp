// The playback workers' warnings, each from a song that provokes it, reach the user as a
// warning box with its caption and text.
#include "sequencer/user_messages.h"
#include "shell/command_ids.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/case_name.h"

namespace commandstest {
namespace {

using smf::operator+;

const smf::Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
const smf::Bytes kOneNote = smf::Bytes{0x00, 0x90, 60, 90, 0x10, 0x80, 60, 0} + kEndOfTrack;

smf::Bytes SeventeenTracks() {
    smf::Bytes file = smf::Header(1, 17, 96);
    for (int i = 0; i < 17; ++i) file = file + smf::Track(kOneNote);
    return file;
}

using testsupport::PrintTo;

struct WorkerWarning {
    const char* name;
    smf::Bytes song;
    int message;
    const char* caption;
    const char* text;
};

class WorkerMessageTest : public CommandTest,
                          public ::testing::WithParamInterface<WorkerWarning> {};

TEST_P(WorkerMessageTest, ShowsItsWarningBoxWhenTheSongPlays) {
    OpenThroughDialog(WriteFile(GetParam().name, GetParam().song));
    modal_.CloseNextBox();
    Choose(shell::IDM_PLAY);
    ASSERT_TRUE(WaitForMessage(GetParam().message));
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_ENDED));
    ASSERT_EQ(modal_.Boxes().size(), 1u);
    const ShownBox& box = modal_.Boxes()[0];
    EXPECT_EQ(box.caption, GetParam().caption);
    EXPECT_EQ(box.text, GetParam().text);
    EXPECT_TRUE(box.warningIcon);
    EXPECT_TRUE(box.onlyOk);
}

// Every track of a format 1 song plays: there is no limit of 16 tracks and no box about one.
TEST_F(CommandTest, ASongOfSeventeenTracksPlaysWithNoBox) {
    OpenThroughDialog(WriteFile("many.mid", SeventeenTracks()));
    Choose(shell::IDM_PLAY);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_ENDED));
    EXPECT_TRUE(modal_.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Songs, WorkerMessageTest,
    ::testing::Values(
        WorkerWarning{"format0.mid", smf::File(smf::Header(0, 2, 96), {kOneNote, kOneNote}),
                      sequencer::UM_TRACK_COUNT_INVALID, "Warning",
                      "Invalid number of tracks for this file format.  Only first track will "
                      "play"},
        // The header announces a track, but what follows is no track chunk.
        WorkerWarning{"broken.mid",
                      smf::Header(0, 1, 96) + smf::Tag("XTrk") + smf::BigEndian32(4) + kEndOfTrack,
                      sequencer::UM_BAD_TRACK_HEADER, "Error", "Invalid track header"},
        // The open check reads no further than the track count; Play finds no tick length.
        WorkerWarning{"division0.mid", smf::File(smf::Header(0, 1, 0), {kOneNote}),
                      sequencer::UM_BAD_SONG_HEADER, "Error",
                      "Bad File format - missing or invalid header"}),
    [](const testing::TestParamInfo<WorkerWarning>& caseInfo) {
        return testsupport::CaseName(caseInfo.param.name);
    });

TEST_F(CommandTest, MessagesWithoutABoxAreLeftToTheWindow) {
    for (int message : {sequencer::UM_PLAYBACK_ENDED, sequencer::UM_PLAYBACK_STARTED, 4098, 4104}) {
        EXPECT_FALSE(controller_->HandleUserMessage(message)) << message;
    }
}

}  // namespace
}  // namespace commandstest
