// The merger and dispatcher, driven through the Play worker at a division of 96, where the
// device's timebase is the division and (at the default 120 beats per minute) one tick is one
// clock, so every timing below is the tick count since the previous queued message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequencer/song_run.h"
#include "tests/support/case_name.h"

namespace {

using smf::Bytes;
using testing_support::SongRun;
using Entries = std::vector<std::string>;

using testsupport::PrintTo;

struct MergeCase {
    const char* name;
    std::vector<Bytes> tracks;
    uint16_t filters;
    Entries timed;
};

class Merging : public SongRun, public testing::WithParamInterface<MergeCase> {};

Bytes SongOf(const std::vector<Bytes>& tracks, int format = 1, int division = 96) {
    Bytes file = smf::Header(format, static_cast<int>(tracks.size()), division);
    for (const Bytes& track : tracks) file = smf::operator+(file, smf::Track(track));
    return file;
}

TEST_P(Merging, QueuesTheSongInTimeOrderWithTheTicksSinceThePreviousMessage) {
    Play(SongOf(GetParam().tracks), GetParam().filters);
    EXPECT_EQ(target.Timed(), GetParam().timed);
    EXPECT_EQ(SongEnded(*sequencer), 1);
    EXPECT_FALSE(IsPlaying(*sequencer));
}

INSTANTIATE_TEST_SUITE_P(
    Songs, Merging,
    testing::Values(
        // Track 0: note on, note off 96 later; track 1: note on at 48, note off 48 later.
        MergeCase{"TwoOverlappingTracks",
                  {{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40},
                   {0x30, 0x91, 0x3E, 0x64, 0x30, 0x81, 0x3E, 0x40}},
                  0,
                  {"0: 90 3c 64", "48: 91 3e 64", "48: 90 3c 00", "0: 91 3e 00"}},
        MergeCase{"SameTickLowerTrackFirst",
                  {{0x10, 0x90, 0x3C, 0x64}, {0x10, 0x91, 0x3E, 0x64}},
                  0,
                  {"16: 90 3c 64", "0: 91 3e 64"}},
        // Track 1's leading events are queued when the first scan reaches it.
        MergeCase{"LeadingZeroDeltas",
                  {{0x10, 0x90, 0x3C, 0x64}, {0x00, 0xC1, 0x05, 0x00, 0x91, 0x3E, 0x64}},
                  0,
                  {"0: c1 05", "0: 91 3e 64", "16: 90 3c 64"}},
        // A track's further events at the same moment go before a later track's.
        MergeCase{"SimultaneousEventsOfATrackStayTogether",
                  {{0x10, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x40, 0x64}, {0x10, 0x91, 0x3E, 0x64}},
                  0,
                  {"16: 90 3c 64", "0: 90 40 64", "0: 91 3e 64"}},
        MergeCase{"MetaEventTimeCarried",
                  {{0x60, 0xFF, 0x01, 0x01, 'x', 0x60, 0x90, 0x3C, 0x64}},
                  0,
                  {"192: 90 3c 64"}},
        MergeCase{"FilteredControllerTimeCarried",
                  {{0x0A, 0xB0, 0x07, 0x64, 0x05, 0x90, 0x3C, 0x64}},
                  0x40,
                  {"15: 90 3c 64"}},
        MergeCase{
            "NoteOffBecomesNoteOnWithVelocityZero", {{0x00, 0x84, 0x40, 0x7F}}, 0, {"0: 94 40 00"}},
        MergeCase{"NoteOnWithVelocityZeroPassesUnchanged",
                  {{0x00, 0x92, 0x40, 0x00}},
                  0,
                  {"0: 92 40 00"}},
        MergeCase{"TracksEmptyAfterTheirFirstDelta", {{0x00}, {0x10}}, 0, {}},
        MergeCase{"CompleteSystemExclusiveInItsPlace",
                  {{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x60, 0x90, 0x3C, 0x64}},
                  0,
                  {"0: f0 7e 7f 09 01 f7", "96: 90 3c 64"}},
        MergeCase{"FilteredSystemExclusiveTimeCarried",
                  {{0x08, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x08, 0x90, 0x3C, 0x64}},
                  0x04,
                  {"16: 90 3c 64"}},
        // A delta of 0x0FFFFFFF must neither hang the merge nor lose its time.
        MergeCase{"LongestDelta",
                  {{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64}},
                  0,
                  {"268435455: 90 3c 64"}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Filters --------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    Bytes message;  // at delta 4, followed by a note on 4 later
    uint16_t bit;
    std::string queued;
};

class Filtering : public SongRun, public testing::WithParamInterface<FilterCase> {};

TEST_P(Filtering, WithholdsItsKindOnlyWhenItsBitIsSet) {
    const Bytes track = smf::operator+
        (smf::operator+(Bytes{0x04}, GetParam().message), Bytes{0x04, 0x90, 0x3C, 0x64});
    Play(SongOf({track}), 0);
    EXPECT_EQ(target.Timed(), (Entries{GetParam().queued, "4: 90 3c 64"}));
    target.Clear();
    Play(SongOf({track}), GetParam().bit);
    EXPECT_EQ(target.Timed(), (Entries{"8: 90 3c 64"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Filtering,
    testing::Values(FilterCase{"KeyPressure", {0xA3, 0x3C, 0x20}, 0x20, "4: a3 3c 20"},
                    FilterCase{"Controller", {0xB3, 0x07, 0x64}, 0x40, "4: b3 07 64"},
                    FilterCase{"ProgramChange", {0xC3, 0x05}, 0x01, "4: c3 05"},
                    FilterCase{"ChannelPressure", {0xD3, 0x30}, 0x08, "4: d3 30"},
                    FilterCase{"PitchBend", {0xE3, 0x00, 0x40}, 0x10, "4: e3 00 40"},
                    FilterCase{"SystemExclusive", {0xF0, 0x02, 0x01, 0xF7}, 0x04, "4: f0 01 f7"}),
    [](const auto& test) { return std::string(test.param.name); });

class FilterFlagsRun : public SongRun {};

TEST_F(FilterFlagsRun, NeverWithholdsNotesNorTheSongsProgramChangesForTheKeyboardBit) {
    Play(SongOf({{0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00}}), 0x02);
    EXPECT_EQ(target.Timed(), (Entries{"0: c0 05", "0: 90 3c 64", "0: 90 3c 00"}));
    target.Clear();
    Play(SongOf({{0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00}}), 0xFFFF);
    EXPECT_EQ(target.Timed(), (Entries{"0: 90 3c 64", "0: 90 3c 00"}));
}

// --- Tempo and time signature ---------------------------------------------------------------

struct CommandCase {
    const char* name;
    Bytes event;
    Entries commands;  // after the timebase and default tempo
};

class MetaCommands : public SongRun, public testing::WithParamInterface<CommandCase> {};

TEST_P(MetaCommands, BecomeDeviceCommands) {
    Play(SongOf({smf::operator+(Bytes{0x00}, GetParam().event)}));
    Entries entries = target.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "cmd c4");
    EXPECT_EQ(entries[1], "cmd e0 78");
    Entries commands(entries.begin() + 2, entries.end() - 1);
    EXPECT_EQ(commands, GetParam().commands);
    EXPECT_EQ(entries.back(), "drain");
}

INSTANTIATE_TEST_SUITE_P(
    Events, MetaCommands,
    testing::Values(
        CommandCase{"Tempo500000", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, {"cmd e0 78"}},
        CommandCase{"Tempo600000", {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, {"cmd e0 64"}},
        CommandCase{"Tempo1000000", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, {"cmd e0 3c"}},
        // 91.99998 beats per minute: the nearest whole value, not the truncated one.
        CommandCase{"Tempo652174", {0xFF, 0x51, 0x03, 0x09, 0xF3, 0x8E}, {"cmd e0 5c"}},
        // 600 and 3.6 beats per minute: clamped to the device's range.
        CommandCase{"TempoAboveRange", {0xFF, 0x51, 0x03, 0x01, 0x86, 0xA0}, {"cmd e0 f0"}},
        CommandCase{"TempoBelowRange", {0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, {"cmd e0 08"}},
        CommandCase{"TempoOfZero", {0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, {}},
        CommandCase{"TimeSignature",
                    {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                    {"cmd e4 18", "cmd e6 04"}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Stop and Continue inside the merge -----------------------------------------------------

class StoppedMerge : public SongRun {};

TEST_F(StoppedMerge, EndsAfterTheEventInHandAndContinuesWithTheNextOne) {
    const Bytes song = SongOf({{0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00, 0x10, 0x90, 0x3E,
                                0x64, 0x10, 0x80, 0x3E, 0x00},
                               {0x08, 0x91, 0x40, 0x64, 0x20, 0x81, 0x40, 0x00}});
    Play(song);
    const Entries whole = target.Timed();
    ASSERT_EQ(whole.size(), 6u);

    target.Clear();
    target.afterTimedEntry = [this](int count) {
        if (count == 2) StopCommand(*sequencer);  // Stop chosen while the second entry is queued
    };
    Play(song);
    EXPECT_EQ(SongEnded(*sequencer), 0);
    EXPECT_FALSE(IsPlaying(*sequencer));
    Entries played = target.Timed();
    EXPECT_EQ(played, Entries(whole.begin(), whole.begin() + 2));
    // A stopped run leaves at once, queuing nothing after the stop.
    const Entries entries = target.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(Entries(entries.end() - 2, entries.end()), (Entries{whole[1], "stop"}));

    target.afterTimedEntry = nullptr;
    target.Clear();
    Continue();
    // On from the last event that sounded, after the device's timebase and the tempo in force.
    EXPECT_EQ(target.Timed(), Entries(whole.begin() + 2, whole.end()));
    const Entries continued = target.Entries();
    ASSERT_GE(continued.size(), 3u);
    EXPECT_EQ(Entries(continued.begin(), continued.begin() + 3),
              (Entries{"cmd c4", "cmd e0 78", whole[2]}));
    EXPECT_EQ(SongEnded(*sequencer), 1);
}

TEST_F(StoppedMerge, EndsAtOnceBetweenZeroDeltaEvents) {
    target.afterTimedEntry = [this](int count) {
        if (count == 1) StopCommand(*sequencer);
    };
    Play(SongOf({{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3E, 0x64, 0x00, 0x90, 0x40, 0x64}}));
    EXPECT_EQ(target.Timed(), (Entries{"0: 90 3c 64"}));
    EXPECT_EQ(SongEnded(*sequencer), 0);
}

}  // namespace
