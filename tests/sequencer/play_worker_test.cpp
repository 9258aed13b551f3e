// The Play worker: format and track-count rules, the timebase, loading, refusals and the user
// messages, run on the test's own thread into a recording target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequencer/song_run.h"
#include "tests/support/case_name.h"

namespace {

using smf::Bytes;
using smf::operator+;
using testing_support::SongRun;
using Entries = std::vector<std::string>;
using Posts = std::vector<int>;
using namespace sequencer;

// Track i holds one note on channel i % 16, key 40 + i, at delta 0.
Bytes NoteTracks(int format, int announced, int present) {
    // The header carries the announced count while the loop appends only the chunks present, so a
    // caller can build a file that promises more tracks than it holds.
    Bytes file = smf::Header(format, announced, 96);
    for (int i = 0; i < present; ++i) {
        file = file + smf::Track({0x00, static_cast<uint8_t>(0x90 | (i % 16)),
                                  static_cast<uint8_t>(40 + i), 0x64});
    }
    return file;
}

using testsupport::PrintTo;

// One file shape and what a run of it must yield. The announced count goes into the header and
// present is the number of track chunks that follow; posted lists the user messages in order,
// warning included.
struct TrackRuleCase {
    const char* name;
    int format, announced, present;
    Posts posted;
    size_t notesPlayed;
};

class TrackRules : public SongRun, public testing::WithParamInterface<TrackRuleCase> {};

TEST_P(TrackRules, LoadTheTracksTheFormatAllowsWithTheirWarning) {
    Play(NoteTracks(GetParam().format, GetParam().announced, GetParam().present));
    EXPECT_EQ(posted, GetParam().posted);
    Entries timed = target.Timed();
    ASSERT_EQ(timed.size(), GetParam().notesPlayed);
    // All notes fall on tick 0 and ties go to the lower track, so entry i must come from track i.
    // Entry 16 wraps to channel 0 with key 56 and reads "0: 90 38 64".
    for (size_t i = 0; i < timed.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "0: %02x %02zx 64",
                      static_cast<int>(0x90 | (i % 16)), 40 + i);
        EXPECT_EQ(timed[i], expected);
    }
    EXPECT_EQ(SongEnded(*sequencer), 1);
}

// The format 0 case plays although two of its three announced tracks are missing; the same kind of
// shortage in format 1 is refused, as FewerTracksThanAnnounced shows below.
INSTANTIATE_TEST_SUITE_P(
    Songs, TrackRules,
    testing::Values(
        // Format 1 and 2 play every track, however many.
        TrackRuleCase{
            "FormatOneWithTwentyTracks", 1, 20, 20, {UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}, 20},
        // Only the first is loaded, so the missing others do not matter.
        TrackRuleCase{"FormatZeroAnnouncingThree",
                      0,
                      3,
                      1,
                      {UM_TRACK_COUNT_INVALID, UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED},
                      1},
        TrackRuleCase{
            "FormatTwoWithThreeTracks", 2, 3, 3, {UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}, 3},
        TrackRuleCase{"FormatTwoWithSeventeenTracks",
                      2,
                      17,
                      17,
                      {UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED},
                      17},
        TrackRuleCase{"UnknownFormatWithSixteenTracks",
                      9,
                      16,
                      16,
                      {UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED},
                      16}),
    [](const auto& test) { return std::string(test.param.name); });

struct TimebaseCase {
    int division;
    const char* command;
};
// GoogleTest finds this overload through the namespace of its argument and uses it to describe a
// failing case; without it the struct would be printed as raw bytes.
void PrintTo(const TimebaseCase& c, std::ostream* os) {
    *os << "division " << c.division;
}

class Timebase : public SongRun, public testing::WithParamInterface<TimebaseCase> {};

TEST_P(Timebase, IsQueuedFirstThenTheDefaultTempo) {
    // The only track holds just an end-of-track event, so what is queued comes from the worker's
    // own setup and finish.
    Play(smf::File(smf::Header(0, 1, GetParam().division), {{0x00, 0xFF, 0x2F, 0x00}}));
    EXPECT_EQ(target.Entries(), (Entries{GetParam().command, "cmd e0 78", "drain"}));
}

// Divisions below 48 or above 192 expect the command of that end, and 100 expects that of 96. The
// time-code division 0xE728 gives 25 x 40 = 1000 ticks a second, which is 500 a quarter at 120
// beats per minute, hence the same command as 480.
INSTANTIATE_TEST_SUITE_P(Divisions, Timebase,
                         testing::Values(TimebaseCase{96, "cmd c4"}, TimebaseCase{120, "cmd c5"},
                                         TimebaseCase{192, "cmd c8"}, TimebaseCase{48, "cmd c2"},
                                         TimebaseCase{100, "cmd c4"}, TimebaseCase{24, "cmd c2"},
                                         TimebaseCase{480, "cmd c8"}, TimebaseCase{960, "cmd c8"},
                                         // 25 frames per second, 40 ticks per frame.
                                         TimebaseCase{0xE728, "cmd c8"}),
                         [](const testing::TestParamInfo<TimebaseCase>& caseInfo) {
                             // The value is written in decimal, so 0xE728 becomes Division59176.
                             return "Division" + std::to_string(caseInfo.param.division);
                         });

struct RefusalCase {
    const char* name;
    Bytes file;
    int message;  // the header or a track chunk is at fault
};

class RefusedAtPlay : public SongRun, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedAtPlay, SaysWhetherTheHeaderOrATrackIsBadAndMergesNothing) {
    // The steps are spelled out instead of calling Play because the seek has to come between
    // setting the file and running the worker. The fixture's member owns the song, and the
    // sequencer is handed a plain pointer to it.
    file = song::SongFile::FromBytes(GetParam().file);
    SetSongFile(*sequencer, file.get());
    SeekCommand(*sequencer, 0);  // Continue is offered, as after a stopped run
    // Checked beforehand so that the final SongEnded of 1 can only come from the refused run.
    ASSERT_FALSE(SongEnded(*sequencer));
    PlayWorker(*sequencer);
    // The refusal stands where UM_PLAYBACK_STARTED would be, yet the end is still posted.
    EXPECT_EQ(posted, (Posts{GetParam().message, UM_PLAYBACK_ENDED}));
    EXPECT_TRUE(target.Timed().empty());
    for (const std::string& entry : target.Entries()) EXPECT_NE(entry, "drain");
    EXPECT_FALSE(IsPlaying(*sequencer));
    EXPECT_EQ(SongEnded(*sequencer), 1);  // nothing is left to continue
}

// In SecondChunkNotATrack the first track is sound, yet its note must not be heard: one bad chunk
// refuses the song before any merging.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAtPlay,
    testing::Values(
        RefusalCase{"SecondChunkNotATrack",
                    smf::Header(1, 2, 96) + smf::Track({0x00, 0x90, 0x3C, 0x64}) +
                        smf::Tag("MTrx") + smf::BigEndian32(4) + Bytes{0x00, 0x90, 0x3E, 0x64},
                    UM_BAD_TRACK_HEADER},
        RefusalCase{"TrackOfLengthZero", smf::Header(1, 1, 96) + smf::Track({}),
                    UM_BAD_TRACK_HEADER},
        RefusalCase{"FewerTracksThanAnnounced", NoteTracks(1, 3, 2), UM_BAD_TRACK_HEADER},
        // The file changed on disk after the open check.
        RefusalCase{"HeaderNoLongerReads", smf::Tag("RIFF") + Bytes(20, 0), UM_BAD_SONG_HEADER},
        RefusalCase{"NoTracksAnyMore", smf::Header(1, 0, 96), UM_BAD_SONG_HEADER},
        RefusalCase{"DivisionOfZero", smf::File(smf::Header(0, 1, 0), {{0x00, 0x90, 0x3C, 0x64}}),
                    UM_BAD_SONG_HEADER},
        RefusalCase{"TimeCodeWithNoTicksPerFrame",
                    smf::File(smf::Header(0, 1, 0xE700), {{0x00, 0x90, 0x3C, 0x64}}),
                    UM_BAD_SONG_HEADER}),
    [](const auto& test) { return std::string(test.param.name); });

class PlayRuns : public SongRun {};

// No song is ever set here, and the worker reports that as a bad track rather than a bad header.
TEST_F(PlayRuns, RefusesWhenThereIsNoSongFile) {
    PlayWorker(*sequencer);
    EXPECT_EQ(posted, (Posts{UM_BAD_TRACK_HEADER, UM_PLAYBACK_ENDED}));
}

TEST_F(PlayRuns, PlayTwiceReloadsTheTracksFromTheFile) {
    const Bytes song =
        smf::File(smf::Header(1, 2, 96),
                  {{0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00}, {0x08, 0x91, 0x3E, 0x64}});
    Play(song);
    const Entries first = target.Entries();
    target.Clear();
    // The worker is run directly on the song already set, whose tracks the first run has played to
    // their end. Comparing all entries, commands and drain included, shows that the second run
    // starts from the beginning.
    PlayWorker(*sequencer);
    EXPECT_EQ(target.Entries(), first);
}

// The first song leaves 0x90 as its last status and the second opens with data bytes only. Were
// the status carried over, 3e 64 would sound as a note.
TEST_F(PlayRuns, StartsEverySongWithoutTheRunningStatusOfTheLastOne) {
    Play(smf::File(smf::Header(0, 1, 96), {{0x00, 0x90, 0x3C, 0x64}}));
    Play(smf::File(smf::Header(0, 1, 96), {{0x00, 0x3E, 0x64}}));
    EXPECT_EQ(output, "unexpected running status\nunexpected byte: 0x3e\n");
    // The target is not cleared between the runs, so the single entry is the first song's note.
    EXPECT_TRUE(target.Timed().size() == 1);
}

TEST_F(PlayRuns, PlaysWhatACutTrackHolds) {
    // The track announces 100 bytes; the file ends inside the second note.
    Play(smf::Header(0, 1, 96) + smf::Tag("MTrk") + smf::BigEndian32(100) +
         Bytes{0x00, 0x90, 0x3C, 0x64, 0x10, 0x90, 0x3E});
    // Seven of the 100 bytes exist: four make the first note, and the other three lack the second
    // note's velocity, so that event is dropped.
    EXPECT_EQ(target.Timed(), (Entries{"0: 90 3c 64"}));
    EXPECT_EQ(output, "premature EOF\n");
    // Unlike a missing track, a cut one is not refused: the run posts its normal start and end,
    // and the shortfall appears only in the output text.
    EXPECT_EQ(posted, (Posts{UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}));
    EXPECT_EQ(SongEnded(*sequencer), 1);
}

}  // namespace
