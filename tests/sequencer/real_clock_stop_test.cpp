// The Stop command on the real clock, through the event queue, the output thread and the
// software MPU-401 (null output), with the queue stopping the song by itself: in a sparse song
// (a note every 4 s at 60 bpm, so the stop falls in a long wait with an event held by the
// device) Stop returns at once and the device is silent within 20 ms of it, measured on the
// device's clock. A loaded machine may miss the bound now and then: the best of a few tries
// must meet it, and every try must silence within a generous limit, with nothing of the song
// after the silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/software_output.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

// 60 bpm, division 96: a note every 4 beats that lasts almost as long.
Bytes SparseSong() {
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00};
    for (int i = 0; i < 8; ++i) {
        track = track + Bytes{0x90, static_cast<uint8_t>(60 + i), 0x64} + smf::VarLen(380) +
                Bytes{0x80, static_cast<uint8_t>(60 + i), 0x00} + smf::VarLen(4);
    }
    track = track + Bytes{0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {track});
}

struct StopTry {
    double returnedMs;
    double silencedMs;
};

TEST(RealClockStop, InASparseSongReturnsAndSilencesWithinTwentyMilliseconds) {
    testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    sequencer::EventQueueTarget target(rig.Queue());
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, nullptr);
    const std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(SparseSong());
    sequencer::SetSongFile(*sequencer, file.get());

    std::vector<StopTry> tries;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rig.Heard().Clear();
        sequencer::PlayCommand(*sequencer);
        ASSERT_TRUE(rig.Heard().WaitUntil(
            [](const auto& heard) {
                return std::any_of(heard.begin(), heard.end(), [](const auto& message) {
                    return message.bytes.size() == 3 && message.bytes[0] == 0x90;
                });
            },
            5s));
        std::this_thread::sleep_for(100ms);  // in the note's long wait

        const size_t before = rig.Heard().Count();
        const double stopped = rig.Clock().Now();
        sequencer::StopCommand(*sequencer);
        const double returned = rig.Clock().Now();
        ASSERT_TRUE(rig.Heard().WaitUntil(
            [before](const auto& heard) {
                return heard.size() >= before + 32 && testsupport::IsSilence(heard.back());
            },
            5s));
        const std::vector<testsupport::HeardMessage> heard = rig.Heard().Messages();
        tries.push_back({1e3 * (returned - stopped), 1e3 * (heard.back().at - stopped)});

        // Nothing of the song comes after the silence, not even the event the device held.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(rig.Heard().Count(), heard.size());
        sequencer::StopWorkerAndWait(*sequencer);
        EXPECT_LT(tries.back().silencedMs, 500.0);
    }
    const auto best =
        std::min_element(tries.begin(), tries.end(), [](const auto& a, const auto& b) {
            return std::max(a.returnedMs, a.silencedMs) < std::max(b.returnedMs, b.silencedMs);
        });
    EXPECT_LE(best->returnedMs, 20.0);
    EXPECT_LE(best->silencedMs, 20.0);
    RecordProperty("best_stop_returned_us", static_cast<int>(best->returnedMs * 1000));
    RecordProperty("best_stop_silenced_us", static_cast<int>(best->silencedMs * 1000));
}

}  // namespace
