// Songs played end to end on the real clock, as the program plays them: the timeline the device
// plays is the song's, complete, in order and never early; rests at the start of a song and
// after Continue are kept. Bounded waits; a few seconds of music each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assembly/program_stack.h"
#include "device/midi_output.h"
#include "device/mpu_engine.h"
#include "device/output_settings.h"
#include "sequencer/playback_stack.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/case_name.h"
#include "tests/support/song_time_check.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

constexpr int DIVISION = 192;  // a tick is a device clock at whole-number tempos

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps every message with its time on the steady clock as well: the device hands a message
// over at sentSeconds, so the steady clock then, minus sentSeconds, is where device time 0 lies.
class SteadyObserver : public device::MidiOutput {
  public:
    struct Message {
        double seconds;  // device time
        double steady;   // the same moment on the steady clock
        Bytes bytes;
        double sentSeconds;  // device time of the hand-over
    };
    void Send(const device::OutgoingMessage& message) override {
        const double origin = SteadySeconds() - message.sentSeconds;
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({message.seconds, origin + message.seconds,
                             Bytes(message.bytes.begin(), message.bytes.end()),
                             message.sentSeconds});
    }
    std::vector<Message> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Note-ons with a velocity: what starts a sound.
    std::vector<Message> NoteOns() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Message> notes;
        for (const Message& message : messages_) {
            if (message.bytes.size() == 3 && (message.bytes[0] & 0xF0) == 0x90 &&
                message.bytes[2] != 0) {
                notes.push_back(message);
            }
        }
        return notes;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

struct TrackWriter {
    Bytes data;
    uint32_t tick = 0;
    void At(uint32_t at, const Bytes& event) {
        data = data + smf::VarLen(at - tick) + event;
        tick = at;
    }
    Bytes End() { return data + Bytes{0x00, 0xFF, 0x2F, 0x00}; }
};

Bytes Tempo(int bpm) {
    const uint32_t micros = 60000000u / static_cast<uint32_t>(bpm);
    return {0xFF,
            0x51,
            0x03,
            static_cast<uint8_t>(micros >> 16),
            static_cast<uint8_t>(micros >> 8),
            static_cast<uint8_t>(micros)};
}

// Plays songs through the program's playback chain on the real clock.
class RealClockRig {
  public:
    explicit RealClockRig(const std::string& output, bool virtualTime = false) {
        device::DeviceOptions options;
        device::ApplyOutputText(options, output);
        options.observer = observer;
        options.virtualTime = virtualTime;
        if (const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS")) {
            options.soundFont = soundFont;
        }
        stack_ = assembly::OpenProgramStack(options, [this](int message) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     if (message == sequencer::UM_PLAYBACK_ENDED) ++ended_;
                     changed_.notify_all();
                 }).stack;
    }
    ~RealClockRig() { Close(); }
    bool Opened() const { return stack_ != nullptr; }
    sequencer::Sequencer& Sequencer() { return *stack_->sequencer; }
    void Open(const Bytes& song) {
        file_ = song::SongFile::FromBytes(song);
        sequencer::SetSongFile(Sequencer(), file_.get());
    }
    bool WaitForEnded(int count, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ended_ >= count; });
    }
    // Closing the device makes the outputs finish (a WAV file's last audio).
    void Close() { stack_.reset(); }

    std::shared_ptr<SteadyObserver> observer = std::make_shared<SteadyObserver>();

  private:
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    std::unique_ptr<song::SongFile> file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int ended_ = 0;
};

// Chords of three every 16th, each chord ending on the next one's tick, and a new tempo every
// four chords; about 3.5 s. *exact gets each chord's song time in seconds.
Bytes ChordSong(std::vector<double>* exact) {
    TrackWriter track;
    double seconds = 0;
    int bpm = 120;
    for (uint32_t chord = 0; chord < 40; ++chord) {
        const uint32_t tick = chord * DIVISION / 4;
        if (chord % 4 == 0) {
            bpm = 100 + static_cast<int>(chord * 13 % 90);  // 100..189, whole numbers
            track.At(tick, Tempo(bpm));
        }
        const auto root = static_cast<uint8_t>(48 + chord % 12);
        if (chord > 0) {
            const auto previous = static_cast<uint8_t>(48 + (chord - 1) % 12);
            for (int offset : {0, 4, 7}) {
                track.At(tick, {0x80, static_cast<uint8_t>(previous + offset), 0x00});
            }
        }
        for (int offset : {0, 4, 7}) {
            track.At(tick, {0x90, static_cast<uint8_t>(root + offset), 0x60});
            exact->push_back(seconds);
        }
        seconds += 60.0 / bpm / 4;
    }
    track.At(40 * DIVISION / 4, {0x80, 59, 0x00});
    return smf::File(smf::Header(0, 1, DIVISION), {track.End()});
}

// Sample index of each sound's start in a 16-bit stereo WAV file: the first frame above the
// threshold after 20 ms below it.
std::vector<size_t> WavOnsets(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<size_t> onsets;
    constexpr size_t HEADER = 44;
    constexpr int THRESHOLD = 300;
    const size_t quietNeeded = 44100 / 50;
    size_t quiet = quietNeeded;
    for (size_t at = HEADER, frame = 0; at + 4 <= bytes.size(); at += 4, ++frame) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
        if (std::abs(int{left}) < THRESHOLD) {
            ++quiet;
            continue;
        }
        if (quiet >= quietNeeded) onsets.push_back(frame);
        quiet = 0;
    }
    return onsets;
}

using testsupport::PrintTo;

struct OutputCase {
    const char* name;
    bool wav;
};

class RealClockTimeline : public testing::TestWithParam<OutputCase> {};

// Chords and tempo changes, played once: every chord, in order, and none early, measured from the
// first chord on the clock at the chord's tempo. The WAV output renders at device time, so a
// render on the real clock starts no note earlier than one in virtual time. How late a loaded
// machine lets them come is a figure of bench/sequencer/real_clock_bench, not a bound here.
TEST_P(RealClockTimeline, EveryChordPlaysInOrderAndNoneBeforeItsSongTime) {
    std::vector<double> exact;
    const Bytes song = ChordSong(&exact);
    const std::string wav = testsupport::UniqueTempPath("real.wav");
    const std::string virtualWav = testsupport::UniqueTempPath("virtual.wav");
    std::vector<SteadyObserver::Message> notes;
    {
        RealClockRig rig(GetParam().wav ? "wav:" + wav : "null");
        ASSERT_TRUE(rig.Opened());
        rig.Open(song);
        sequencer::PlayCommand(rig.Sequencer());
        ASSERT_TRUE(rig.WaitForEnded(1, 30s));
        rig.Close();
        notes = rig.observer->NoteOns();
    }
    ASSERT_EQ(notes.size(), exact.size());
    // The song's first answer comes after its clock's period (the device waited for Play), so
    // the first chord plays on arrival and the rest on the clock's grid, up to a clock earlier.
    const double clock = 60.0 / 100 / DIVISION;  // the longest clock in the song
    const double first = notes[0].seconds - exact[0];
    for (size_t i = 1; i < notes.size(); ++i) {
        EXPECT_GE(notes[i].seconds, notes[i - 1].seconds) << "note " << i;
        EXPECT_GE(notes[i].seconds - exact[i] - first, -clock - 1e-9) << "note " << i;
    }
    if (!GetParam().wav) return;
    {
        RealClockRig rig("wav:" + virtualWav, /*virtualTime=*/true);
        ASSERT_TRUE(rig.Opened());
        rig.Open(song);
        sequencer::PlayCommand(rig.Sequencer());
        ASSERT_TRUE(rig.WaitForEnded(1, 30s));
    }
    const std::vector<size_t> real = WavOnsets(wav);
    const std::vector<size_t> rendered = WavOnsets(virtualWav);
    std::remove(wav.c_str());
    std::remove(virtualWav.c_str());
    ASSERT_EQ(real.size(), rendered.size());
    ASSERT_FALSE(real.empty());
    // From the first note on, no onset of the real-clock render comes before the virtual one's,
    // beyond a clock and FluidSynth's block of 64 samples, in which a message takes effect.
    const double clockSamples = clock * 44100;
    for (size_t i = 0; i < real.size(); ++i) {
        const auto apart =
            static_cast<long>(real[i] - real[0]) - static_cast<long>(rendered[i] - rendered[0]);
        EXPECT_GE(static_cast<double>(apart), -64 - clockSamples) << "onset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RealClockTimeline,
                         testing::Values(OutputCase{"null", false}, OutputCase{"wav", true}),
                         [](const testing::TestParamInfo<OutputCase>& param) {
                             return std::string(param.param.name);
                         });

// A song that starts with 1.5 s of rest, its one note at tick 0 + the rest.
Bytes RestThenNote(uint32_t restTicks) {
    TrackWriter track;
    track.At(0, Tempo(100));  // 320 clocks a second at timebase 192
    track.At(restTicks, {0x90, 60, 0x60});
    track.At(restTicks + DIVISION, {0x80, 60, 0x00});
    return smf::File(smf::Header(0, 1, DIVISION), {track.End()});
}

// The device has had its request open for a second with nothing to play: the song's first wait
// still counts from Play, not from the device's last event.
TEST(RealClockRests, ALeadingRestAfterAnIdleDeviceIsKept) {
    RealClockRig rig("null");
    ASSERT_TRUE(rig.Opened());
    rig.Open(RestThenNote(DIVISION * 5 / 2));  // 2.5 beats at 100 a minute: 1.5 s
    std::this_thread::sleep_for(1s);
    const double play = SteadySeconds();
    sequencer::PlayCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(1, 10s));
    const std::vector<SteadyObserver::Message> notes = rig.observer->NoteOns();
    ASSERT_EQ(notes.size(), 1u);
    // Never early; late only by the way from Play to the device and one clock.
    EXPECT_GE(notes[0].steady - play, 1.5 - 1.0 / 320);
    EXPECT_LE(notes[0].steady - play, 1.5 + 0.1);
}

// Stopped in a rest and continued after a second: what was left of the rest is kept.
TEST(RealClockRests, TheRestOfARestIsKeptAfterStopAndContinue) {
    TrackWriter track;
    track.At(0, Tempo(100));
    track.At(0, {0x90, 60, 0x60});
    track.At(DIVISION / 4, {0x80, 60, 0x00});
    track.At(DIVISION * 5 / 2, {0x90, 62, 0x60});  // at 1.5 s
    track.At(DIVISION * 3, {0x80, 62, 0x00});
    RealClockRig rig("null");
    ASSERT_TRUE(rig.Opened());
    rig.Open(smf::File(smf::Header(0, 1, DIVISION), {track.End()}));
    sequencer::PlayCommand(rig.Sequencer());
    std::this_thread::sleep_for(500ms);
    sequencer::StopCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(1, 10s));
    const double stoppedAt = static_cast<double>(sequencer::ElapsedMicros(rig.Sequencer())) / 1e6;
    ASSERT_LT(stoppedAt, 1.4) << "stopped too late for the test to say anything";
    std::this_thread::sleep_for(1s);
    const double resume = SteadySeconds();
    sequencer::ContinueCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(2, 10s));
    const std::vector<SteadyObserver::Message> notes = rig.observer->NoteOns();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].bytes[1], 62);
    // Early by at most a clock, and by the few milliseconds the stop itself takes to be noted in
    // the Continue point.
    EXPECT_GE(notes[1].steady - resume, 1.5 - stoppedAt - 1.0 / 320 - 0.005);
    EXPECT_LE(notes[1].steady - resume, 1.5 - stoppedAt + 0.1);
}

// --- A tempo change between two notes ------------------------------------------------------

struct TempoChangeCase {
    const char* name;
    int division;  // one of the device's timebases: a tick is a clock
    int bpm;
    int newBpm;
    uint32_t changeTick;
    bool virtualTime;
};

class TempoChange : public testing::TestWithParam<TempoChangeCase> {};

// Notes every four ticks, the tempo changing one tick after the second: the tick before the
// change lasts as long as the old tempo says and the later ones as the new one says, so every
// note plays at its exact song time. Measured from the second note, which is on the device's
// clock grid also on the real clock (the first is played on its late arrival).
TEST_P(TempoChange, EveryNoteAfterItPlaysAtItsExactSongTime) {
    const TempoChangeCase& song = GetParam();
    const double oldTick = 60.0 / song.bpm / song.division;
    const double newTick = 60.0 / song.newBpm / song.division;
    // Nothing but the tempo at its tick: the wait up to it is no message's.
    std::vector<std::pair<uint32_t, Bytes>> events = {{0, Tempo(song.bpm)},
                                                      {song.changeTick, Tempo(song.newBpm)}};
    std::vector<double> exact;
    for (uint32_t tick = 0; tick <= 24; tick += 4) {
        const auto key = static_cast<uint8_t>(60 + tick);
        events.push_back({tick, {0x90, key, 0x60}});
        events.push_back({tick + 3, {0x80, key, 0x00}});
        exact.push_back(tick <= song.changeTick
                            ? tick * oldTick
                            : song.changeTick * oldTick + (tick - song.changeTick) * newTick);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TrackWriter track;
    for (const auto& [tick, event] : events) track.At(tick, event);
    RealClockRig rig("null", song.virtualTime);
    ASSERT_TRUE(rig.Opened());
    rig.Open(smf::File(smf::Header(0, 1, song.division), {track.End()}));
    sequencer::PlayCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(1, 30s));
    rig.Close();
    const std::vector<SteadyObserver::Message> notes = rig.observer->NoteOns();
    ASSERT_EQ(notes.size(), exact.size());
    for (size_t i = 2; i < notes.size(); ++i) {
        EXPECT_NEAR((notes[i].seconds - notes[1].seconds) * 1e3, (exact[i] - exact[1]) * 1e3, 1e-3)
            << "note " << i << ", in ms from the second";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Songs, TempoChange,
    testing::Values(
        // About 1.25 ms off before: the tick before the change counted in clocks of 200 bpm.
        TempoChangeCase{"From125To200InVirtualTime", 96, 125, 200, 5, true},
        // About 10 ms off before, on the longest clocks the device has.
        TempoChangeCase{"From30To40OnTheSlowestTimebaseInVirtualTime", 48, 30, 40, 5, true},
        TempoChangeCase{"From30To40OnTheSlowestTimebaseOnTheRealClock", 48, 30, 40, 5, false}),
    [](const testing::TestParamInfo<TempoChangeCase>& param) {
        return std::string(param.param.name);
    });

// A set-up burst of 656 messages on tick 0 (a program change and 40 controllers on each of the
// 16 channels), then `notes` notes at 240 beats a minute, one every 6 ticks (7.8 ms), each ended 3
// ticks later; at division 192 the device counts 768 clocks a second, one a tick. Every note-on
// is unique. *exact gets each message's song time, in the order they play.
Bytes BurstSong(int notes, std::vector<std::pair<Bytes, double>>* exact) {
    TrackWriter track;
    track.At(0, Tempo(240));
    for (uint8_t channel = 0; channel < 16; ++channel) {
        track.At(0, {static_cast<uint8_t>(0xC0 | channel), channel});
        exact->push_back({{static_cast<uint8_t>(0xC0 | channel), channel}, 0.0});
        for (uint8_t controller = 20; controller < 60; ++controller) {
            const Bytes change{static_cast<uint8_t>(0xB0 | channel), controller, channel};
            track.At(0, change);
            exact->push_back({change, 0.0});
        }
    }
    const double tick = 60.0 / 240 / DIVISION;
    for (int note = 0; note < notes; ++note) {
        const auto start = static_cast<uint32_t>(6 + note * 6);
        const Bytes on{0x90, static_cast<uint8_t>(36 + note % 48),
                       static_cast<uint8_t>(20 + note / 48)};
        track.At(start, on);
        exact->push_back({on, start * tick});
        track.At(start + 3, {0x80, on[1], 0x00});
        exact->push_back({{0x90, on[1], 0x00}, (start + 3) * tick});  // as it goes out
    }
    return smf::File(smf::Header(0, 1, DIVISION), {track.End()});
}

// Each message played from `first` on, matched in order to the song's messages from the one
// with its bytes on.
std::vector<testsupport::TimedAgainstSong> AgainstSong(
    const std::vector<SteadyObserver::Message>& played, size_t first,
    const std::vector<std::pair<Bytes, double>>& exact) {
    std::vector<testsupport::TimedAgainstSong> timed;
    size_t next = 0;
    while (next < exact.size() && first < played.size() && exact[next].first != played[first].bytes)
        ++next;
    for (size_t i = first; i < played.size() && next < exact.size(); ++i) {
        if (played[i].bytes != exact[next].first) continue;  // not the song's: a stop's silence
        timed.push_back({played[i].seconds, played[i].sentSeconds, exact[next].second});
        ++next;
    }
    return timed;
}

// The end is announced once the last message is handed to the device, which may still hold it.
bool LastPlayed(const SteadyObserver& observer, const Bytes& last) {
    return testsupport::WaitUntil([&] {
        const std::vector<SteadyObserver::Message> played = observer.All();
        return !played.empty() && played.back().bytes == last;
    });
}

constexpr double SONG_TOLERANCE = 0.0005;

// The burst takes the program longer than a clock to hand over; the notes after it are each
// within half a millisecond of their song time, measured from the song's first message, and no
// device time goes back.
TEST(RealClockLateness, ASetUpBurstLeavesEveryNoteAfterItOnItsTime) {
    std::vector<std::pair<Bytes, double>> exact;
    const Bytes song = BurstSong(200, &exact);
    RealClockRig rig("null");
    ASSERT_TRUE(rig.Opened());
    rig.Open(song);
    sequencer::PlayCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(1, 30s));
    ASSERT_TRUE(LastPlayed(*rig.observer, exact.back().first));
    rig.Close();
    const std::vector<testsupport::TimedAgainstSong> timed =
        AgainstSong(rig.observer->All(), 0, exact);
    ASSERT_EQ(timed.size(), exact.size());
    EXPECT_EQ(testsupport::OffSongTime(timed, SONG_TOLERANCE, device::MpuEngine::STALL_SECONDS),
              "");
}

// Continue chases the song's state, hundreds of messages on one clock, then plays on: every note
// after it within half a millisecond of its song time, measured from the first note after it,
// and no device time goes back from the first Play to the end.
TEST(RealClockLateness, AChaseAtContinueLeavesEveryNoteAfterItOnItsTime) {
    std::vector<std::pair<Bytes, double>> exact;
    const Bytes song = BurstSong(400, &exact);
    RealClockRig rig("null");
    ASSERT_TRUE(rig.Opened());
    rig.Open(song);
    sequencer::PlayCommand(rig.Sequencer());
    std::this_thread::sleep_for(1s);
    sequencer::StopCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(1, 10s));
    std::this_thread::sleep_for(300ms);
    const size_t beforeContinue = rig.observer->All().size();
    sequencer::ContinueCommand(rig.Sequencer());
    ASSERT_TRUE(rig.WaitForEnded(2, 30s));
    ASSERT_TRUE(LastPlayed(*rig.observer, exact.back().first));
    rig.Close();
    const std::vector<SteadyObserver::Message> played = rig.observer->All();
    for (size_t i = 1; i < played.size(); ++i) {
        ASSERT_GE(played[i].seconds, played[i - 1].seconds) << "message " << i << " goes back";
    }
    size_t firstNote = beforeContinue;  // a note-on: each is the song's only one with its bytes
    while (firstNote < played.size() &&
           !(played[firstNote].bytes.size() == 3 && played[firstNote].bytes[0] == 0x90 &&
             played[firstNote].bytes[2] != 0)) {
        ++firstNote;
    }
    const std::vector<testsupport::TimedAgainstSong> timed = AgainstSong(played, firstNote, exact);
    ASSERT_GT(timed.size(), 100u) << "stopped too late for the test to say anything: "
                                  << played.size() - beforeContinue << " messages after Continue";
    EXPECT_EQ(testsupport::OffSongTime(timed, SONG_TOLERANCE, device::MpuEngine::STALL_SECONDS),
              "");
}

}  // namespace
