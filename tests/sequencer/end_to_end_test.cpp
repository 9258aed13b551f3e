// Songs played end to end in virtual time: the Play worker, the event queue, the output thread
// and the software MPU-401, whose timeline a recording observer sees. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "assembly/program_stack.h"
#include "device/device_clock.h"
#include "sequencer/playback_stack.h"
#include "sequencer/song_clock.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/message_recorder.h"
#include "tests/support/note_messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

constexpr auto Limit = 5s;

// Virtual time that stops at a gate: the device plays everything due before it and then waits
// (in real time, briefly, again and again) until the test opens the gate.
class GatedClock : public device::DeviceClock {
  public:
    double Now() const override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override {
        if (deadline > gate_.load()) {
            wake.wait_for(lock, 2ms);
            return;
        }
        double now = now_.load();
        while (deadline > now && !now_.compare_exchange_weak(now, deadline)) {
        }
    }
    void SetGate(double seconds) { gate_ = seconds; }
    void Open() { gate_ = 1e300; }

  private:
    std::atomic<double> now_{0.0};
    std::atomic<double> gate_{1e300};
};

class EndToEnd : public testing::Test {
  protected:
    std::shared_ptr<GatedClock> clock = std::make_shared<GatedClock>();
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    testsupport::PostedMessages posted;  // outlives the stack, whose workers post to it
    std::unique_ptr<sequencer::PlaybackStack> stack;
    sequencer::Sequencer* sequencer = nullptr;
    std::unique_ptr<song::SongFile> file;

    void SetUp() override {
        device::DeviceOptions options;
        options.output.kind = device::OutputKind::None;
        options.observer = observer;
        options.clock = clock;
        stack = assembly::OpenProgramStack(options, posted.Poster()).stack;
        ASSERT_NE(stack, nullptr);
        sequencer = stack->sequencer.get();
    }
    void TearDown() override {
        clock->Open();
        stack.reset();
    }

    void Open(const Bytes& bytes) {
        file = song::SongFile::FromBytes(bytes);
        sequencer::SetSongFile(*sequencer, file.get());
    }
    bool WaitForEnded(int count) {
        return posted.WaitFor(sequencer::UM_PLAYBACK_ENDED, static_cast<size_t>(count), Limit);
    }
    template <class Predicate>
    bool WaitFor(Predicate predicate) {
        return testsupport::WaitUntil(predicate, Limit);
    }
    // Stop comes while virtual time is held at the gate, as a user's Stop comes mid-song; only
    // then may the device run on, and nothing of the song may sound from the stop to Continue.
    void StopAtTheGate() {
        sequencer::StopCommand(*sequencer);
        clock->Open();
    }
    // The note messages the device played.
    std::vector<testsupport::TimedMidiMessage> Notes() const {
        return testsupport::NoteMessages(*observer);
    }
    // The notes once the device has played at least count of them. The end of a run is told
    // once its last entry is handed to the device, which holds it until its time: the song's
    // last note-off may sound just after.
    std::vector<testsupport::TimedMidiMessage> NotesOnceSounded(size_t count) {
        WaitFor([this, count] { return Notes().size() >= count; });
        return Notes();
    }
};

// --- Timing ---------------------------------------------------------------------------------

struct TempoPoint {
    uint64_t tick;
    uint32_t microseconds;
};

struct ExpectedNote {
    uint64_t tick;
    int track;
    Bytes bytes;
};

struct TrackWriter {
    Bytes data;
    uint64_t tick = 0;
    void At(uint64_t at, const Bytes& event) {
        data = data + smf::VarLen(static_cast<uint32_t>(at - tick)) + event;
        tick = at;
    }
};

TEST_F(EndToEnd, PlaysEveryNoteOfAFormatOneSongWithinOneClockOfItsTime) {
    constexpr int division = 480;
    const std::vector<TempoPoint> tempos = {
        {0, 500000}, {1920, 652174}, {3840, 428571}, {4840, 833333}, {6000, 500000}};
    TrackWriter conductor;
    for (const TempoPoint& point : tempos) {
        conductor.At(point.tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(point.microseconds >> 16),
                                  static_cast<uint8_t>(point.microseconds >> 8),
                                  static_cast<uint8_t>(point.microseconds)});
    }
    conductor.At(6000, {0xFF, 0x2F, 0x00});

    std::vector<ExpectedNote> expected;
    auto writeNotes = [&expected](TrackWriter& track, int trackIndex, int channel, int count,
                                  std::vector<uint32_t> gaps, uint32_t length) {
        std::vector<std::pair<uint64_t, Bytes>> events;
        uint64_t tick = 0;
        for (int i = 0; i < count; ++i) {
            tick += gaps[static_cast<size_t>(i) % gaps.size()];
            const uint8_t key = static_cast<uint8_t>(48 + (i * 5) % 36);
            const uint8_t status = static_cast<uint8_t>(0x90 | channel);
            events.push_back({tick, {status, key, 100}});
            events.push_back({tick + length, {static_cast<uint8_t>(0x80 | channel), key, 64}});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, event] : events) {
            track.At(at, event);
            Bytes queued = {static_cast<uint8_t>(0x90 | channel), event[1],
                            (event[0] & 0xF0) == 0x90 ? event[2] : uint8_t{0}};
            expected.push_back({at, trackIndex, queued});
        }
    };
    TrackWriter melody, bass;
    writeNotes(melody, 1, 0, 60, {0, 120, 113, 7, 240, 1, 97}, 60);
    writeNotes(bass, 2, 1, 18, {333}, 200);
    Open(smf::File(smf::Header(1, 3, division), {conductor.data, melody.data, bass.data}));

    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(WaitForEnded(1));

    // The merge order: by tick, then by track, each track's events in file order.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    auto segmentOf = [&tempos](uint64_t tick) {
        size_t segment = 0;
        while (segment + 1 < tempos.size() && tempos[segment + 1].tick <= tick) ++segment;
        return segment;
    };
    auto secondsAt = [&](uint64_t tick) {
        double seconds = 0;
        for (size_t i = 0; i < tempos.size() && tempos[i].tick < tick; ++i) {
            uint64_t end = i + 1 < tempos.size() ? std::min(tick, tempos[i + 1].tick) : tick;
            seconds +=
                static_cast<double>(end - tempos[i].tick) * tempos[i].microseconds / 1e6 / division;
        }
        return seconds;
    };
    auto clockAt = [&](size_t segment) {
        return 60.0 / (sequencer::TempoCommandValue(tempos[segment].microseconds) * 192);
    };

    std::vector<testsupport::TimedMidiMessage> played = NotesOnceSounded(expected.size());
    ASSERT_EQ(played.size(), expected.size());
    const double start = played[0].seconds;
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(played[i].bytes, expected[i].bytes);
        const size_t segment = segmentOf(expected[i].tick);
        const double clockLength =
            std::max(clockAt(segment), segment > 0 ? clockAt(segment - 1) : 0.0);
        EXPECT_NEAR(played[i].seconds - start, secondsAt(expected[i].tick), clockLength + 1e-6);
    }
}

// --- Stop and Continue ----------------------------------------------------------------------

// 120 notes on channel 2, one every 24 ticks at division 96 (0.125 s), each 48 ticks long, all
// under the sustain pedal held from the start.
Bytes SustainedSong() {
    TrackWriter track;
    track.At(0, {0xB2, 0x40, 0x7F});
    std::vector<std::pair<uint64_t, Bytes>> events;
    for (uint32_t i = 0; i < 120; ++i) {
        const uint8_t key = static_cast<uint8_t>(40 + i % 40);
        events.push_back({24u * i, {0x92, key, 90}});
        events.push_back({24u * i + 48, {0x82, key, 0}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, event] : events) track.At(at, event);
    return smf::File(smf::Header(0, 1, 96), {track.data});
}

TEST_F(EndToEnd, StopLeavesNothingSoundingAndContinueResumesWithTheNextEvent) {
    const Bytes song = SustainedSong();
    clock->SetGate(2.0);
    Open(song);
    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(WaitFor([this] { return Notes().size() >= 10; }));
    ASSERT_FALSE(observer->SoundingNotes().empty());

    StopAtTheGate();
    ASSERT_TRUE(WaitForEnded(1));
    EXPECT_EQ(sequencer::SongEnded(*sequencer), 0);
    EXPECT_TRUE(WaitFor([this] { return observer->SoundingNotes().empty(); }));
    const size_t beforeContinue = Notes().size();
    EXPECT_LT(beforeContinue, 240u);

    sequencer::ContinueCommand(*sequencer);
    ASSERT_TRUE(WaitForEnded(2));
    EXPECT_EQ(sequencer::SongEnded(*sequencer), 1);

    // Nothing lost and nothing played twice: the notes are the song's, in order.
    std::vector<Bytes> notes;
    for (const auto& message : NotesOnceSounded(240)) notes.push_back(message.bytes);
    std::vector<std::pair<uint64_t, Bytes>> events;
    for (uint32_t i = 0; i < 120; ++i) {
        const uint8_t key = static_cast<uint8_t>(40 + i % 40);
        events.push_back({24u * i, {0x92, key, 90}});
        events.push_back({24u * i + 48, {0x92, key, 0}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Bytes> expected;
    for (const auto& event : events) expected.push_back(event.second);
    EXPECT_EQ(notes, expected);
}

TEST_F(EndToEnd, ASongWithoutTempoPlaysAtOneHundredTwentyAfterASlowSong) {
    // The first song leaves the device at 60 beats per minute.
    Open(smf::File(smf::Header(0, 1, 96), {{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90,
                                            0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00}}));
    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(WaitForEnded(1));
    Open(smf::File(smf::Header(0, 1, 96), {{0x00, 0x90, 0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00}}));
    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(WaitForEnded(2));
    std::vector<testsupport::TimedMidiMessage> notes = NotesOnceSounded(4);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NEAR(notes[1].seconds - notes[0].seconds, 1.0, 1e-6);
    EXPECT_NEAR(notes[3].seconds - notes[2].seconds, 0.5, 1e-6);
}

}  // namespace
