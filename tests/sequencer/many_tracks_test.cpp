// Songs of many tracks and long system-exclusive messages, played by the Play worker on the
// test's own thread into a recording target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/sequencer/song_run.h"
#include "tests/support/case_name.h"

namespace {

using smf::Bytes;
using smf::operator+;
using testing_support::SongRun;
using Entries = std::vector<std::string>;

// --- Every track plays ----------------------------------------------------------------------

// Track i: a note-on at tick (i % 7) x 10 on channel i % 16, then its note-off 5 ticks later
// written with running status (data bytes only), so that every track needs its own.
Bytes TracksSong(int trackCount) {
    Bytes file = smf::Header(1, trackCount, 96);  // 96 ticks a quarter: a tick is a clock
    for (int i = 0; i < trackCount; ++i) {
        const uint8_t status = static_cast<uint8_t>(0x90 | (i % 16));
        const uint8_t key = static_cast<uint8_t>(20 + i % 80);
        const Bytes track =
            smf::Track(smf::VarLen(static_cast<uint32_t>(i % 7 * 10)) +
                       Bytes{status, key, 100, 0x05, key, 0x00, 0x00, 0xFF, 0x2F, 0x00});
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// The merge: earliest first, ties by track index, each track's events in file order.
Entries ExpectedTimeline(int trackCount) {
    std::vector<std::tuple<uint64_t, int, int>> events;  // tick, track, the track's event
    for (int i = 0; i < trackCount; ++i) {
        const uint64_t start = static_cast<uint64_t>(i % 7 * 10);
        events.emplace_back(start, i, 0);
        events.emplace_back(start + 5, i, 1);
    }
    std::sort(events.begin(), events.end());
    Entries timeline;
    uint64_t last = 0;
    for (const auto& [tick, track, which] : events) {
        char text[32];
        std::snprintf(text, sizeof text, "%llu: %02x %02x %02x",
                      static_cast<unsigned long long>(tick - last), 0x90 | (track % 16),
                      20 + track % 80, which == 0 ? 100 : 0);
        timeline.push_back(text);
        last = tick;
    }
    return timeline;
}

class ManyTracks : public SongRun, public testing::WithParamInterface<int> {};

TEST_P(ManyTracks, EveryTrackPlaysInMergeOrderWithItsOwnRunningStatus) {
    Play(TracksSong(GetParam()));
    EXPECT_EQ(posted,
              (std::vector<int>{sequencer::UM_PLAYBACK_STARTED, sequencer::UM_PLAYBACK_ENDED}));
    const Entries timed = target.Timed();
    const Entries expected = ExpectedTimeline(GetParam());
    ASSERT_EQ(timed.size(), expected.size());
    // Compared whole, but reported at the first difference rather than as two huge lists.
    const auto difference = std::mismatch(timed.begin(), timed.end(), expected.begin());
    EXPECT_TRUE(difference.first == timed.end())
        << "entry " << (difference.first - timed.begin()) << ": " << *difference.first
        << ", expected " << *difference.second;
    EXPECT_EQ(output, "");
    EXPECT_EQ(SongEnded(*sequencer), 1);
}

INSTANTIATE_TEST_SUITE_P(Songs, ManyTracks, testing::Values(17, 300, 65535),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return std::to_string(testCase.param) + "Tracks";
                         });

// --- System exclusive up to what the queue carries ------------------------------------------

using testsupport::PrintTo;

struct SysexCase {
    const char* name;
    size_t length;  // of the message as sent, F0 to F7
    bool sent;
};

class LongSysex : public SongRun, public testing::WithParamInterface<SysexCase> {};

TEST_P(LongSysex, IsSentUpToTheQueuesLimitAndRefusedBeyondWithItsTimingKept) {
    const size_t length = GetParam().length;
    // At tick 10 the message (F0, a length, the rest ending in F7), at tick 20 a note.
    Bytes rest(length - 1, 0x11);
    rest.back() = 0xF7;
    const Bytes track = Bytes{0x0A, 0xF0} + smf::VarLen(static_cast<uint32_t>(rest.size())) + rest +
                        Bytes{0x0A, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    Play(smf::File(smf::Header(0, 1, 96), {track}));

    const Entries timed = target.Timed();
    if (GetParam().sent) {
        ASSERT_EQ(timed.size(), 2u);
        EXPECT_EQ(timed[0].substr(0, 10), "10: f0 11 ");
        EXPECT_EQ(timed[0].size(), std::string("10:").size() + 3 * length);
        EXPECT_EQ(timed[1], "10: 90 3c 64");
        EXPECT_EQ(output, "");
    } else {
        // The note keeps its time: the wait before the refused message goes to it.
        EXPECT_EQ(timed, (Entries{"20: 90 3c 64"}));
        EXPECT_EQ(output, "system-exclusive message of " + std::to_string(length) +
                              " bytes is too long to send\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, LongSysex,
                         testing::Values(SysexCase{"Of65535Bytes", 65535, true},
                                         SysexCase{"Of65536Bytes", 65536, false},
                                         SysexCase{"Of100000Bytes", 100000, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
