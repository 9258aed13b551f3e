// Stop, Continue from what has sounded, and the keyboard's lane, on the software MPU-401: what the
// device sends, in virtual time, and on the real clock for the bounds that matter to a listener.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "mpu/event_queue.h"
#include "tests/support/case_name.h"
#include "tests/support/software_output.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ClockKind;
using testsupport::SoftwareOutput;
using testsupport::TimedMidiMessage;

constexpr auto kLimit = 10s;
constexpr double kClock = 1.0 / 200;  // seconds per clock at the default tempo and timebase
constexpr int kSongLength = 300;

// Song event i: a note-on no other event of the song repeats.
std::vector<uint8_t> SongMessage(int i) {
    return {midi::StatusOf(midi::KIND_NOTE_ON, i % 16), static_cast<uint8_t>(20 + (i / 16) % 100),
            static_cast<uint8_t>(1 + i % 126)};
}

// Queues events first..last-1, interval clocks apart (the first at once), tagged 1-based.
void QueueSong(mpu::EventQueue& queue, int first, int last, uint32_t interval) {
    for (int i = first; i < last; ++i) {
        const std::vector<uint8_t> message = SongMessage(i);
        mpu::QueueChannelMessage(
            queue, i == first ? 0 : interval, message[0] & 0x0F, message[0], message[1], message[2],
            mpu::SongTag{static_cast<uint64_t>(i + 1), static_cast<int64_t>(i) * interval * 5000});
    }
}

bool WaitForSounded(const mpu::EventQueue& queue, uint64_t sequence) {
    return testsupport::WaitUntil([&] { return mpu::Sounded(queue).sequence >= sequence; }, kLimit);
}

std::vector<TimedMidiMessage> SongPart(const std::vector<TimedMidiMessage>& heard) {
    std::vector<TimedMidiMessage> song;
    for (const TimedMidiMessage& message : heard)
        if (!testsupport::IsSilence(message)) song.push_back(message);
    return song;
}

struct StopCase {
    const char* name;
    uint32_t interval;  // clocks between events; 240 or more goes out as overflow entries
    uint64_t stopAfter;
};

class StopOnDeviceTest : public ::testing::TestWithParam<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Songs, StopOnDeviceTest,
                         ::testing::Values(StopCase{"dense song at its start", 6, 1},
                                           StopCase{"dense song in its middle", 6, 120},
                                           StopCase{"sparse song during a long wait", 1000, 3},
                                           StopCase{"sparse song in its middle", 500, 150}),
                         [](const auto& caseInfo) {
                             return testsupport::CaseName(caseInfo.param.name);
                         });

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// The song goes on from the first event that had not sounded when Stop came, as Continue does:
// every event sounds exactly once, in order, and the stop's silence falls between the two parts.
TEST_P(StopOnDeviceTest, NothingSoundsTwiceOrIsLostAroundAStop) {
    SoftwareOutput rig(ClockKind::Virtual);
    ASSERT_TRUE(rig.Opened());
    mpu::EventQueue& queue = rig.Queue();
    // The worker queues a stretch past the stop point, then waits for the stop before it tries to
    // queue the rest: however fast the song runs, the stop comes before its end.
    const int stretch = static_cast<int>(GetParam().stopAfter) + 40;
    std::atomic<bool> stopped{false};
    std::thread worker([&] {
        QueueSong(queue, 0, stretch, GetParam().interval);
        while (!stopped.load()) std::this_thread::sleep_for(200us);
        QueueSong(queue, stretch, kSongLength, GetParam().interval);
    });
    const bool reachedStopPoint = WaitForSounded(queue, GetParam().stopAfter);
    mpu::StopSong(queue);
    stopped.store(true);
    worker.join();  // its producers refuse from the stop on
    ASSERT_TRUE(reachedStopPoint);
    mpu::WaitStopSettled(queue);
    const uint64_t sounded = mpu::Sounded(queue).sequence;
    mpu::ResetSounded(queue);
    mpu::AcceptSongEntries(queue);
    QueueSong(queue, static_cast<int>(sounded), kSongLength, GetParam().interval);
    ASSERT_TRUE(WaitForSounded(queue, kSongLength))
        << "sounded " << mpu::Sounded(queue).sequence << " after a stop at " << sounded;
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) {
            return SongPart(heard).size() >= kSongLength;
        },
        kLimit));

    const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
    const std::vector<TimedMidiMessage> song = SongPart(heard);
    ASSERT_EQ(song.size(), static_cast<size_t>(kSongLength));
    for (int i = 0; i < kSongLength; ++i)
        ASSERT_EQ(song[static_cast<size_t>(i)].bytes, SongMessage(i)) << "event " << i;
    // The silence, in one block right after the last event that had sounded: a note-off for each
    // note then sounding (every event starts one), and for the one the device held, whether it
    // had begun or not. After it nothing of the first run sounds.
    size_t firstSilence = 0;
    while (firstSilence < heard.size() && !testsupport::IsSilence(heard[firstSilence]))
        ++firstSilence;
    EXPECT_EQ(firstSilence, sounded);
    size_t silenceEnd = firstSilence;
    while (silenceEnd < heard.size() && testsupport::IsSilence(heard[silenceEnd])) ++silenceEnd;
    EXPECT_GE(silenceEnd - firstSilence, sounded);
    EXPECT_LE(silenceEnd - firstSilence, sounded + 1);
    EXPECT_TRUE(testsupport::NothingSounding(std::vector<TimedMidiMessage>(
        heard.begin(), heard.begin() + static_cast<long>(silenceEnd))));
    if (firstSilence != sounded) {
        for (size_t i = firstSilence >= 3 ? firstSilence - 3 : 0;
             i < firstSilence + 4 && i < heard.size(); ++i)
            std::fprintf(stderr, "%zu: %02X %02X %02X at %.6f\n", i, heard[i].bytes[0],
                         heard[i].bytes[1], heard[i].bytes.size() > 2 ? heard[i].bytes[2] : 0,
                         heard[i].at);
    }
}

// The keyboard's note goes out when it is pressed, not after the look-ahead queued in front of it,
// and the song keeps its own timing around it.
TEST(LaneOnDeviceTest, AKeyPressedDuringADenseSongSoundsAtOnceAndTheSongKeepsItsTiming) {
    SoftwareOutput rig(ClockKind::Virtual);
    ASSERT_TRUE(rig.Opened());
    mpu::EventQueue& queue = rig.Queue();
    constexpr uint32_t interval = 20;
    std::thread worker([&] { QueueSong(queue, 0, kSongLength, interval); });
    ASSERT_TRUE(WaitForSounded(queue, 10));
    mpu::QueueImmediateNote(queue, 9, 60, 100, 1);
    // Counted after the press: a loaded machine may hold this thread up before it, and the song
    // runs on meanwhile.
    const size_t heardAtPress = rig.Heard().Count();
    mpu::QueueImmediateNote(queue, 9, 60, 100, 0);
    worker.join();
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) { return heard.size() >= kSongLength + 2; },
        kLimit));

    const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
    std::vector<TimedMidiMessage> song;
    std::vector<TimedMidiMessage> keys;
    size_t keyIndex = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        const bool key = midi::ChannelOf(heard[i].bytes[0]) == 9 && heard[i].bytes[1] == 60;
        if (key && keys.empty()) keyIndex = i;
        (key ? keys : song).push_back(heard[i]);
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].bytes, (std::vector<uint8_t>{0x99, 60, 100}));
    EXPECT_EQ(keys[1].bytes, (std::vector<uint8_t>{0x99, 60, 0}));
    // In virtual time the song runs as fast as the threads answer, so "at once" is counted in song
    // events: a few go by while this thread or the output thread waits for a core on a loaded
    // machine. (That the key overtakes what is queued is shown on the scripted device, where the
    // look-ahead can be held still.)
    EXPECT_LE(keyIndex, heardAtPress + 10);
    ASSERT_EQ(song.size(), static_cast<size_t>(kSongLength));
    for (size_t i = 1; i < song.size(); ++i)
        ASSERT_NEAR(song[i].at - song[0].at, static_cast<double>(i * interval) * kClock, 1e-9)
            << "event " << i;
}

// --- the real clock: what a listener hears before the next note ---
// How soon Stop silences and a key sounds is measured by bench/mpu/transport_bench; here they
// must come before the song's next note, 400 clocks (2 s) after the first.

constexpr double kNextNote = 400 * kClock;

// One note every 2 s: a Stop after the first must not wait for the next, which never sounds.
TEST(RealClockTest, StopInASparseSongSilencesBeforeTheNextNote) {
    SoftwareOutput rig(ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    mpu::EventQueue& queue = rig.Queue();
    std::thread worker([&] { QueueSong(queue, 0, 5, 400); });
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) { return !heard.empty(); }, kLimit));
    const double due = rig.Heard().Messages().front().at + kNextNote;
    mpu::StopSong(queue);
    worker.join();
    mpu::WaitStopSettled(queue);
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) {
            return heard.size() >= 2 && testsupport::NothingSounding(heard);
        },
        kLimit));
    const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
    // The first note, then its note-off (and one for the second note, if the device held that
    // already), no second note.
    ASSERT_LE(heard.size(), 3u);
    for (size_t i = 1; i < heard.size(); ++i) {
        EXPECT_TRUE(testsupport::IsSilence(heard[i])) << "message " << i;
        EXPECT_LT(heard[i].at, due);
    }
    // The second note's time comes and goes, with a tenth of a second for a device that sends
    // late, and nothing more is heard.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.Clock().Now() > due + 0.1; }, kLimit));
    EXPECT_EQ(rig.Heard().Count(), heard.size());
}

TEST(RealClockTest, AKeyPressedInASparseSongSoundsAtOnceNotWithTheNextSongNote) {
    SoftwareOutput rig(ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    mpu::EventQueue& queue = rig.Queue();
    std::thread worker([&] { QueueSong(queue, 0, 3, 400); });
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) { return !heard.empty(); }, kLimit));
    const double due = rig.Heard().Messages().front().at + kNextNote;
    mpu::QueueImmediateNote(queue, 9, 60, 100, 1);
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) { return heard.size() >= 2; }, kLimit));
    const TimedMidiMessage key = rig.Heard().Messages()[1];
    EXPECT_EQ(key.bytes, (std::vector<uint8_t>{0x99, 60, 100}));  // before the next song note
    EXPECT_LT(key.at, due);
    mpu::QueueImmediateNote(queue, 9, 60, 100, 0);
    mpu::StopSong(queue);
    worker.join();
}

}  // namespace
