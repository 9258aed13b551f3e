// A take recorded through the live notes, saved and read back with the program's own reader:
// every message within 1 ms of when it was played, by the steady clock or by the song's
// position, with the song's tempo map kept; and the notes of a take left whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assembly/take_file.h"
#include "live/live_notes.h"
#include "live/live_recorder.h"
#include "mpu/event_queue.h"
#include "mpu/immediate_lane.h"
#include "platform/clock.h"
#include "smf/smf_bytes.h"
#include "song/song_writer.h"
#include "tests/support/case_name.h"
#include "tests/support/song_events.h"
#include "tests/support/test_folder.h"
#include "tests/support/whole_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// At 960 ticks a quarter and one second a quarter, the slowest tempo used here, a tick lasts about
// 1042 microseconds. A time rounded to the nearest tick is then at most about 521 off and passes,
// while one dropped to the tick below could miss.
constexpr double MILLISECOND = 1000.0;  // in microseconds

// Where the song stands and what the steady clock says, as the test sets them.
struct FakeTime {
    // In seconds, unlike songMicros: a step from 100.0 to 100.0004 is 400 microseconds.
    double steady = 100.0;
    bool playing = false;
    int64_t songMicros = 0;
};

// The three functions hold a reference, so a later change to time is seen at the next reading, and
// time must outlive every clock made from it.
live::RecordingClock ClockOf(FakeTime& time) {
    return live::RecordingClock{[&time] { return time.steady; }, [&time] { return time.playing; },
                                [&time] { return time.songMicros; }};
}

// One message played at a moment, and the time the take must give it.
struct Step {
    double steady;
    bool playing;
    int64_t songMicros;
    Bytes message;
    // Microseconds from the start of the take's file; only ExpectPlayedTimes and the sort by song
    // order read it.
    double expectedMicros;
};

class Rig {
  public:
    // Members are built in the order they are declared, not the order written here: queue_ has to
    // come before notes_, which takes its address, and time_ before recorder_, whose clock refers
    // to it.
    Rig() : notes_(&queue_), recorder_(std::make_shared<live::LiveRecorder>(ClockOf(time_))) {
        notes_.SetListener(recorder_);
    }
    // The clock is set before each message, because the recorder reads it while the message is
    // being played. A failed ASSERT_TRUE leaves only this function: the remaining steps are not
    // played, but the calling test goes on.
    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            time_.steady = step.steady;
            time_.playing = step.playing;
            time_.songMicros = step.songMicros;
            ASSERT_TRUE(notes_.Play(step.message, live::LiveSource::MidiInput));
        }
    }
    // Lets a test move the clock without playing anything, as when time passes between the last
    // message and Stop.
    FakeTime& Time() { return time_; }
    live::LiveRecorder& Recorder() { return *recorder_; }

  private:
    mpu::EventQueue queue_;
    live::LiveNotes notes_;
    FakeTime time_;
    std::shared_ptr<live::LiveRecorder> recorder_;
};

// The messages of the file's second track with their times, which must match steps in order.
void ExpectPlayedTimes(const testsupport::SongEvents& file, const std::vector<Step>& steps) {
    std::vector<testsupport::SongEvent> played;
    // Tracks count from 0, so 1 is the second track; the first holds the tempos.
    for (const testsupport::SongEvent& event : file.messages)
        if (event.track == 1) played.push_back(event);
    // Must stop here on a mismatch, since the loop below indexes both lists by the same i. It also
    // catches any message that Stop added to the take.
    ASSERT_EQ(played.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(played[i].bytes, steps[i].message) << "message " << i;
        // Ticks are turned back into time with the file's own tempo map, so a wrong tempo shows up
        // here as well as a wrong tick.
        const double micros =
            testsupport::MicrosAtTick(file.tempos, file.header.division, played[i].tick);
        EXPECT_NEAR(micros, steps[i].expectedMicros, MILLISECOND) << "message " << i;
    }
}

void ExpectFormatOneAt960(const testsupport::SongEvents& file) {
    EXPECT_EQ(file.header.format, 1);
    EXPECT_EQ(file.header.trackCount, 2);
    EXPECT_EQ(file.header.division, 960);
    for (const testsupport::SongEvent& tempo : file.tempos) EXPECT_EQ(tempo.track, 0);
}

TEST(Recording, WithoutASongTheStepsOfTheSteadyClockFromTheFirstMessageAreKept) {
    Rig rig;
    rig.Recorder().Start();
    // The first message sets time zero although it is a program change and not a note: 101.1234567
    // less 100.0 gives 1123456.7. The last step, 900 seconds in, would show a rounding error that
    // grows from message to message.
    const std::vector<Step> steps = {
        {100.0, false, 0, {0xC3, 19}, 0},
        {100.0004, false, 0, {0x93, 60, 100}, 400},
        {100.25, false, 0, {0xB3, 64, 127}, 250000},
        {101.1234567, false, 0, {0xE3, 0x10, 0x48}, 1123456.7},
        {103.9999, false, 0, {0x83, 60, 64}, 3999900},
        {104.0, false, 0, {0xB3, 64, 0}, 4000000},
        {1000.0005, false, 0, {0xD3, 90}, 900000500},
    };
    rig.Play(steps);
    // The note and the pedal have both been released by now, so Stop has nothing to add and the
    // file holds just the seven steps.
    rig.Recorder().Stop();
    ASSERT_FALSE(rig.Recorder().Copy().linedUpWithSong);
    const testsupport::SongEvents file =
        testsupport::ReadSongEvents(assembly::TakeFileBytes(rig.Recorder().Copy(), ""));
    ExpectFormatOneAt960(file);
    // With no song to take tempos from, the file has the single tempo of 500000 microseconds a
    // quarter, at tick 0.
    ASSERT_EQ(file.tempos.size(), 1u);
    EXPECT_EQ(file.tempos[0].tick, 0u);
    EXPECT_EQ(file.tempos[0].microsPerQuarter, 500000u);
    ExpectPlayedTimes(file, steps);
}

// Division 96. Track 0: 0.4 s a quarter from the start, 1 s from tick 192 (0.8 s); track 1:
// 0.25 s from tick 288 (1.8 s), and a note that plays at tick 400.
Bytes TempoSong() {
    // Delta times hold seven bits a byte, the high bit meaning that more follow: 0x81 0x40 is 1 *
    // 128 + 64 = 192 ticks, two quarters of 0.4 s.
    const Bytes track0 = {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,        // 400000
                          0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // +192: 1000000
                          0x00, 0xFF, 0x2F, 0x00};
    // One tempo sits in the second track on purpose: the take's file must gather the tempos of
    // both tracks into its first. 0x82 0x20 is 2 * 128 + 32 = 288, and 0x70 adds 112 to reach tick
    // 400.
    const Bytes track1 = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // a time signature
                          0x82, 0x20, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // +288: 250000
                          0x70, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(1, 2, 96), {track0, track1});
}

TEST(Recording, WithASongTheTimesFollowItsPositionAcrossStopContinueAndJumpsAndKeepItsTempoMap) {
    testsupport::TestFolder folder("recording");
    const std::string songPath = (folder / "song.mid").string();
    const Bytes song = TempoSong();
    testsupport::WriteWhole(songPath, std::string(song.begin(), song.end()));
    Rig rig;
    rig.Recorder().Start();
    // With a song the times are its positions, so the first message is expected at 100 and not at
    // 0. While stopped, the steady clock adds to the position: 203.3333 less 203.0 is 333300
    // microseconds, and 2600000 becomes 2933300 although songMicros has not moved.
    const std::vector<Step> steps = {
        // Playing: the song's position, whatever the steady clock says.
        {200.0, true, 100, {0x90, 60, 100}, 100},
        {200.7, true, 799950, {0x80, 60, 0}, 799950},
        {200.9, true, 1000000, {0xB0, 7, 90}, 1000000},
        {201.7, true, 1799900, {0x90, 62, 80}, 1799900},
        {202.4, true, 2500000, {0x80, 62, 0}, 2500000},
        // Stopped at 2.6 s: time goes on from there by the steady clock.
        {203.0, false, 2600000, {0x90, 64, 70}, 2600000},
        {203.3333, false, 2600000, {0x80, 64, 0}, 2933300},
        // Continued, then a jump back to 1.25 s.
        {204.0, true, 2600500, {0xC0, 5}, 2600500},
        {205.0, true, 1250000, {0x90, 65, 70}, 1250000},
        {205.5, true, 1750000, {0x80, 65, 0}, 1750000},
        {206.0, true, 10000000, {0xE0, 0, 0x40}, 10000000},
    };
    rig.Play(steps);
    rig.Recorder().Stop();
    ASSERT_TRUE(rig.Recorder().Copy().linedUpWithSong);
    const testsupport::SongEvents file =
        testsupport::ReadSongEvents(assembly::TakeFileBytes(rig.Recorder().Copy(), songPath));
    ExpectFormatOneAt960(file);

    // Given in time and not in ticks, because the division changes from the song's 96 to the
    // file's 960: tick 192 becomes 1920, still at 0.8 s.
    const std::vector<std::pair<double, uint32_t>> songTempos = {
        {0, 400000}, {800000, 1000000}, {1800000, 250000}};
    ASSERT_EQ(file.tempos.size(), songTempos.size());
    for (size_t i = 0; i < songTempos.size(); ++i) {
        EXPECT_EQ(file.tempos[i].microsPerQuarter, songTempos[i].second) << "tempo " << i;
        EXPECT_NEAR(testsupport::MicrosAtTick(file.tempos, 960, file.tempos[i].tick),
                    songTempos[i].first, MILLISECOND)
            << "tempo " << i;
    }
    // In the file the jump's messages come in song order.
    std::vector<Step> inSongOrder = steps;
    // Not only the jump changes the order: the note-off at 2933300, timed while stopped, goes
    // behind the program change at 2600500 that was played after it.
    std::stable_sort(inSongOrder.begin(), inSongOrder.end(), [](const Step& a, const Step& b) {
        return a.expectedMicros < b.expectedMicros;
    });
    ExpectPlayedTimes(file, inSongOrder);
}

TEST(Recording, StopLetsGoOfHeldNotesAndPedalsAndANewTakeStartsAfresh) {
    Rig rig;
    rig.Recorder().Start();
    // Key 61 is ended by a note-on of velocity 0, which counts as a release, so Stop finds only
    // key 60 and the pedal still down. The expected times are not read in this test.
    rig.Play({{10.0, false, 0, {0x91, 60, 100}, 0},
              {10.5, false, 0, {0xB1, 64, 127}, 0},
              {10.6, false, 0, {0x91, 61, 100}, 0},
              {10.7, false, 0, {0x91, 61, 0}, 0}});
    // Stop reads the clock itself: its messages are timed 12.0 less 10.0, or 2000000 microseconds,
    // and not at the last message played.
    rig.Time().steady = 12.0;
    rig.Recorder().Stop();
    const live::Take take = rig.Recorder().Copy();
    // Four messages played and two added by Stop; the two references below rely on there being
    // six.
    ASSERT_EQ(take.messages.size(), 6u);
    const live::RecordedMessage& noteOff = take.messages[4];
    const live::RecordedMessage& pedalUp = take.messages[5];
    EXPECT_EQ(Bytes(noteOff.bytes, noteOff.bytes + noteOff.length), (Bytes{0x81, 60, 0}));
    EXPECT_EQ(noteOff.micros, 2000000);
    EXPECT_EQ(Bytes(pedalUp.bytes, pedalUp.bytes + pedalUp.length), (Bytes{0xB1, 64, 0}));
    EXPECT_TRUE(rig.Recorder().Unsaved());
    // Saving clears only the unsaved mark; the take itself stays until the next Start.
    rig.Recorder().MarkSaved();
    EXPECT_FALSE(rig.Recorder().Unsaved());
    EXPECT_TRUE(rig.Recorder().HasTake());

    // Not recording: nothing is kept.
    rig.Play({{13.0, false, 0, {0x91, 62, 100}, 0}});
    EXPECT_EQ(rig.Recorder().Copy().messages.size(), 6u);
    rig.Recorder().Start();
    EXPECT_FALSE(rig.Recorder().HasTake());
    // The song's position is used from the first message of the new take, with nothing carried
    // over from the steady clock of the one before.
    rig.Play({{20.0, true, 5000, {0x92, 62, 100}, 0}});
    EXPECT_EQ(rig.Recorder().Copy().messages.at(0).micros, 5000);
}

using testsupport::PrintTo;

// A MIDI keyboard plays on its own thread while the window starts, ends, copies and saves takes.
TEST(Recording, AKeyboardsThreadAndTheWindowShareTheRecorderSafely) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    std::atomic<int64_t> songMicros{0};
    auto recorder = std::make_shared<live::LiveRecorder>(
        live::RecordingClock{[] { return platform::SteadyClock().Now(); }, [] { return true; },
                             [&songMicros] { return songMicros.load(); }});
    notes.SetListener(recorder);
    recorder->Start();
    constexpr int NOTES = 2000;
    std::thread keyboard([&] {
        for (int i = 0; i < NOTES; ++i) {
            // The position moves on 1 ms a note and never back, which the check of rising times at
            // the end relies on. A note's on and off share one position.
            songMicros.store(i * 1000);
            const uint8_t key = static_cast<uint8_t>(40 + i % 40);
            notes.Play(Bytes{0x90, key, 100}, live::LiveSource::MidiInput);
            notes.Play(Bytes{0x80, key, 0}, live::LiveSource::MidiInput);
            mpu::ImmediateMessage taken;
            // Nothing else in this test takes from the queue, so this thread empties the lane
            // after each note.
            while (mpu::TakeImmediate(queue.lane, taken)) {
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Every message played, and the note-off a Stop adds for a key held at that moment.
        EXPECT_LE(recorder->Copy().messages.size(), static_cast<size_t>(2 * NOTES + 1));
        // True in rounds 49, 99, 149 and 199. Each Stop is followed by a Start, so the check below
        // finds the recorder running in every round.
        if (round % 50 == 49) {
            recorder->Stop();
            recorder->MarkSaved();
            recorder->Start();
        }
        EXPECT_TRUE(recorder->Recording());
    }
    // Joined before the last Stop, so that no message can arrive between it and the copy.
    keyboard.join();
    recorder->Stop();
    // Each take's times are the song's, in the order played.
    const live::Take last = recorder->Copy();
    // Starting at 1 keeps i - 1 in range; a take with fewer than two messages has nothing to
    // compare, as when the keyboard finished before the last Start.
    for (size_t i = 1; i < last.messages.size(); ++i)
        EXPECT_LE(last.messages[i - 1].micros, last.messages[i].micros);
}

// The note messages of a take as the file keeps them, in the file's order.
struct PairingCase {
    const char* name;
    // In the order played, which need not be the order of time.
    std::vector<std::pair<int64_t, Bytes>> played;  // micros, message
    std::vector<Bytes> written;
};

class NotePairing : public testing::TestWithParam<PairingCase> {};

TEST_P(NotePairing, TheFileLeavesNoNoteSoundingAndEndsNoneThatDoesNot) {
    std::vector<song::TimedMessage> messages;
    for (const auto& [micros, bytes] : GetParam().played) {
        // The length tells how many of the three bytes count: a program change fills two and
        // leaves the last at zero. No case may hold a longer message, as the copy below does not
        // check.
        song::TimedMessage message{micros, {0, 0, 0}, static_cast<uint8_t>(bytes.size())};
        std::copy(bytes.begin(), bytes.end(), message.bytes);
        messages.push_back(message);
    }
    const testsupport::SongEvents file =
        testsupport::ReadSongEvents(song::WriteSongBytes(messages, {}));
    std::vector<Bytes> written;
    for (const testsupport::SongEvent& event : file.messages) written.push_back(event.bytes);
    EXPECT_EQ(written, GetParam().written);
}

// In the last case the note-off for key 61 matches no held note and is dropped, while key 60 on
// the first channel is never released and gets a note-off at the end. The names become test names,
// so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Takes, NotePairing,
    testing::Values(
        PairingCase{"AWholeNoteStaysAsItIs",
                    {{0, {0x90, 60, 100}}, {1000, {0x90, 60, 0}}},
                    {{0x90, 60, 100}, {0x90, 60, 0}}},
        PairingCase{"ANoteOffWithNoNoteHeldIsLeftOut",
                    {{0, {0x80, 60, 0}}, {1000, {0xB0, 64, 0}}},
                    {{0xB0, 64, 0}}},
        PairingCase{"ANoteStruckAgainWhileHeldIsEndedFirst",
                    {{0, {0x90, 60, 100}}, {1000, {0x90, 60, 90}}, {2000, {0x80, 60, 0}}},
                    {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 90}, {0x80, 60, 0}}},
        // A jump back between its note-on and note-off puts the off first.
        PairingCase{"ANoteWhoseOffCameBeforeItEndsWithTheLastMessage",
                    {{5000, {0x91, 60, 100}}, {1000, {0x81, 60, 0}}, {6000, {0xC1, 3}}},
                    {{0x91, 60, 100}, {0xC1, 3}, {0x81, 60, 0}}},
        PairingCase{
            "OtherChannelsAndKeysArePairedApart",
            {{0, {0x90, 60, 100}}, {0, {0x91, 60, 100}}, {10, {0x81, 60, 0}}, {20, {0x80, 61, 0}}},
            {{0x90, 60, 100}, {0x91, 60, 100}, {0x81, 60, 0}, {0x80, 60, 0}}}),
    [](const testing::TestParamInfo<PairingCase>& c) { return std::string(c.param.name); });

TEST(Recording, AFileThatCannotBeWrittenSaysWhyAndLeavesNothingBehind) {
    testsupport::TestFolder folder("recording");
    const Bytes bytes = song::WriteSongBytes({}, {});
    // The folder "gone" is never created, so the write has nowhere to go. The messages expected
    // here and below are the system's own error texts.
    const std::string missing =
        song::WriteFileBytes((folder / "gone" / "take.mid").string(), bytes);
    EXPECT_EQ(missing, "No such file or directory");
    // A directory already stands under the file's name, so the write fails at its target although
    // the folder around it exists.
    std::filesystem::create_directory(folder / "taken.mid");
    const std::string directory = song::WriteFileBytes((folder / "taken.mid").string(), bytes);
    EXPECT_EQ(directory, "Is a directory");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        left.push_back(entry.path().filename().string());
    // Only the directory made above may remain: neither failed write leaves a partial or temporary
    // file.
    EXPECT_EQ(left, std::vector<std::string>{"taken.mid"});

    const std::string written = (folder / "take.mid").string();
    // An empty string means success.
    EXPECT_EQ(song::WriteFileBytes(written, bytes), "");
    EXPECT_EQ(testsupport::ReadWhole(written), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
