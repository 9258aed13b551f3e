// Stop at random moments, Continue from what has sounded, and keys played through the immediate
// lane all the while, on the software MPU-401 in virtual time. Over many stops the song must
// sound exactly once, in order, and every key exactly once, in the order played; nothing may
// hang, and after the last stop nothing of the song sounds.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "midi/note_tracker.h"
#include "mpu/event_queue.h"
#include "tests/stress/key_player.h"
#include "tests/stress/program_rig.h"
#include "tests/stress/stress_seed.h"
#include "tests/support/software_output.h"
#include "tests/support/wait_until.h"

namespace stress {
namespace {

using testsupport::TimedMidiMessage;

// Plays one fixed song through the event queue in many short runs, each cut off by a stop, while a
// key player feeds the same queue on a channel of its own. Each run resumes at the index the queue
// reports as last sounded, so a lost or repeated event shifts everything after it. Once both
// sources have finished, the device's log is split into keys and song, and each part is compared
// with what was sent.
constexpr int kSongLength = 1500;
constexpr uint8_t kKeyChannel = 15;  // the song uses channels 0..14
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 2;
#else
constexpr int kRounds = 5;
#endif
constexpr int kStopsPerRound = 25;

// The message follows from the index alone, so the check can rebuild it. With 1500 events each
// pair of channel and key occurs once: event 31 is channel 1, key 22, velocity 32. Even events
// have velocity 0, and odd ones start notes that the song itself never ends.
std::vector<uint8_t> SongMessage(int i) {
    return {midi::StatusOf(midi::KIND_NOTE_ON, i % 15), static_cast<uint8_t>(20 + (i / 15) % 100),
            static_cast<uint8_t>(i % 2 == 0 ? 0 : 1 + i % 126)};
}

// Events first..end-1, tagged with their index + 1; a random mix of close events and long waits.
void QueueSong(mpu::EventQueue& queue, int first, uint64_t seed) {
    std::mt19937_64 random(seed);
    for (int i = first; i < kSongLength; ++i) {
        const std::vector<uint8_t> message = SongMessage(i);
        // The first event goes out without delay; later ones wait 300 to 999 about one time in
        // eight, otherwise 0 to 11.
        const uint32_t wait = static_cast<uint32_t>(
            i == first ? 0 : (random() % 8 == 0 ? 300 + random() % 700 : random() % 12));
        mpu::QueueChannelMessage(queue, wait, message[0] & 0x0F, message[0], message[1], message[2],
                                 mpu::SongTag{static_cast<uint64_t>(i) + 1, 0});
    }
}

bool WaitUntilSounded(const mpu::EventQueue& queue, uint64_t sequence) {
    return testsupport::WaitUntil([&] { return mpu::Sounded(queue).sequence >= sequence; },
                                  HangLimit);
}

void RunRound(uint64_t seed) {
    testsupport::SoftwareOutput rig(testsupport::ClockKind::Virtual);
    ASSERT_TRUE(rig.Opened());
    mpu::EventQueue& queue = rig.Queue();
    std::mt19937_64 random(seed);
    KeyPlayer keys(queue, kKeyChannel, seed + 1);

    int next = 0;  // the first event not known to have sounded: where Continue goes on
    bool settled = RunBounded(
        [&] {
            for (int stop = 0; stop < kStopsPerRound && next < kSongLength; ++stop) {
                // The previous stop must be carried out before song entries are accepted again, or
                // it could discard entries of the new run.
                mpu::WaitStopSettled(queue);
                mpu::ResetSounded(queue);
                mpu::AcceptSongEntries(queue);
                // The captures are evaluated here, on the starting thread, so the worker never
                // touches next or random.
                std::thread worker([&queue, first = next, runSeed = random()] {
                    QueueSong(queue, first, runSeed);
                });
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                // Stopping before the join lets the stop land while the worker is still queueing;
                // joining first would always queue the whole rest.
                mpu::StopSong(queue);
                worker.join();
                mpu::WaitStopSettled(queue);
                const uint64_t sounded = mpu::Sounded(queue).sequence;
                // Tags are index + 1, so a sounded tag of 37 means event 36 was heard and 37 is
                // next. Zero means nothing sounded in this run, and next stays.
                if (sounded > 0) next = static_cast<int>(sounded);
            }
            mpu::ResetSounded(queue);
            mpu::AcceptSongEntries(queue);
            std::thread worker(
                [&queue, first = next, runSeed = random()] { QueueSong(queue, first, runSeed); });
            worker.join();
            // With nothing left to queue, the reset count would never reach 1500 and the wait
            // would run to its limit.
            if (next < kSongLength) WaitUntilSounded(queue, kSongLength);
            mpu::StopSong(queue);
            mpu::WaitStopSettled(queue);
        },
        HangLimit * 4, [&] { mpu::StopSong(queue); });
    const std::vector<std::vector<uint8_t>> played = keys.Finish();
    ASSERT_TRUE(settled) << "a stop, a run or the song's end did not finish";
    // Keys may still be on their way after the song's end, so the log is read only once enough
    // have arrived.
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [&](const std::vector<TimedMidiMessage>& heard) {
            size_t keysHeard = 0;
            for (const TimedMidiMessage& message : heard)
                keysHeard += midi::ChannelOf(message.bytes[0]) == kKeyChannel &&
                             midi::KindOf(message.bytes[0]) == midi::KIND_NOTE_ON;
            return keysHeard >= played.size();
        },
        HangLimit));

    const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
    std::vector<std::vector<uint8_t>> song;
    std::vector<std::vector<uint8_t>> keysHeard;
    midi::NoteTracker songNotes;
    for (const TimedMidiMessage& message : heard) {
        const bool key = midi::ChannelOf(message.bytes[0]) == kKeyChannel &&
                         midi::KindOf(message.bytes[0]) == midi::KIND_NOTE_ON;
        if (key) {
            keysHeard.push_back(message.bytes);
        } else if (!testsupport::IsSilence(message)) {
            // Silencing messages come from the stops, not from the song, and would spoil the
            // count.
            song.push_back(message.bytes);
        }
        // The tracker does see them, since they end the notes that odd events leave sounding.
        if (!key) songNotes.Apply(message.bytes);
    }
    EXPECT_EQ(queue.lane.dropped.load(), 0u);
    EXPECT_EQ(keysHeard, played) << "every key exactly once, in the order played";
    ASSERT_EQ(song.size(), static_cast<size_t>(kSongLength)) << "seed " << seed;
    for (int i = 0; i < kSongLength; ++i)
        ASSERT_EQ(song[static_cast<size_t>(i)], SongMessage(i)) << "event " << i;
    EXPECT_TRUE(testsupport::IsSilence(heard.back()) ||
                midi::ChannelOf(heard.back().bytes[0]) == kKeyChannel);
    EXPECT_TRUE(songNotes.SoundingNotes().empty());
}

TEST(StopAndLaneStress, RandomStopsAndKeysNeitherLoseNorRepeatAnythingNorHang) {
    const uint64_t seed = StressSeed();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        RunRound(seed + static_cast<uint64_t>(round) * 1000);
        // A fatal assertion only returns from RunRound, so the loop has to end itself.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace stress
