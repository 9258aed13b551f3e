// The Stop command on the real clock, through the event queue, the output thread and the
// software MPU-401 (null output), with the queue stopping the song by itself: in a sparse song
// (a note every 4 s at 60 bpm, so the stop falls in a long wait with an event held by the
// device) Stop returns and the device is silenced without waiting for that event, which never
// plays. Times are taken on the device's clock.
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
#include "tests/support/sparse_song.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

// How long after its note-on a note's note-off is due: 380 ticks at 96 a beat, 60 beats a minute.
constexpr double kNoteSeconds = 380.0 / 96;

TEST(RealClockStop, InASparseSongReturnsAndSilencesWithoutWaitingForTheHeldEvent) {
    testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    sequencer::EventQueueTarget target(rig.Queue());
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, nullptr);
    const std::unique_ptr<song::SongFile> file =
        song::SongFile::FromBytes(testsupport::SparseSong());
    sequencer::SetSongFile(*sequencer, file.get());

    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const auto& heard) {
            return std::any_of(heard.begin(), heard.end(), [](const auto& message) {
                return message.bytes.size() == 3 && message.bytes[0] == 0x90;
            });
        },
        5s));
    const double noteOn = rig.Heard().Messages().back().at;
    std::this_thread::sleep_for(100ms);  // in the note's long wait, its note-off held

    const size_t before = rig.Heard().Count();
    sequencer::StopCommand(*sequencer);
    const double returned = rig.Clock().Now();
    // The silence is the note's note-off.
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [before](const auto& heard) {
            return heard.size() > before && testsupport::NothingSounding(heard);
        },
        5s));
    const std::vector<testsupport::TimedMidiMessage> heard = rig.Heard().Messages();
    // Neither the call nor the silence waited for the event the device held. How soon they come
    // is measured by the real-clock stop benchmark.
    const double due = noteOn + kNoteSeconds;
    EXPECT_LT(returned, due);
    EXPECT_LT(heard.back().at, due);
    for (size_t i = before; i < heard.size(); ++i)
        EXPECT_TRUE(testsupport::IsSilence(heard[i])) << "message " << i << " after the stop";
    sequencer::StopWorkerAndWait(*sequencer);

    // Nothing of the song comes after the silence, not even the event the device held: its time
    // comes and goes, with a tenth of a second for a device that sends late.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.Clock().Now() > due + 0.1; }, 10s));
    EXPECT_EQ(rig.Heard().Count(), heard.size());
}

}  // namespace
