// Stop, Continue and jumps with real worker threads, into a model of the queue and the device in
// virtual time: the captured timeline of a stopped and continued song must be the uninterrupted
// song's with the pause cut out, nothing lost or sounded twice, and the state the song set up
// to the point sent before it goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sequencer/playback_control.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/sequencer/device_model.h"
#include "tests/support/case_name.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using smf::operator+;
using testing_support::DeviceModel;
using testing_support::PlayedEntry;

constexpr int Division = 96;  // one of the device's timebases: a tick is a clock
constexpr uint64_t TempoChangeTick = 3600;

struct SongEvent {
    uint64_t tick;
    int track;
    Bytes bytes;  // a channel message, or a meta or system-exclusive event as in the file
};

// Program, bank, controllers, bend, pressure, two tempos, a time signature and system-exclusive
// messages, notes with a chord, a long wait and the tempo change after it.
std::vector<SongEvent> TestSongEvents() {
    std::vector<SongEvent> events = {
        {0, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},  // 120 bpm
        {0, 0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}},
        {0, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {0, 1, {0xB0, 0x00, 0x01}},
        {0, 1, {0xB0, 0x20, 0x02}},
        {0, 1, {0xC0, 0x05}},
        {0, 1, {0xB0, 0x07, 0x64}},
        {96, 2, {0xC1, 0x21}},
        {100, 2, {0xE1, 0x00, 0x50}},
        {150, 2, {0xD1, 0x30}},
        {192, 1, {0x90, 0x3C, 0x64}},  // a chord
        {192, 1, {0x90, 0x40, 0x64}},
        {192, 1, {0x90, 0x43, 0x64}},
        {384, 1, {0x80, 0x3C, 0x00}},
        {384, 1, {0x80, 0x40, 0x00}},
        {384, 1, {0x80, 0x43, 0x00}},
        {480, 2, {0x91, 0x30, 0x50}},
        {500, 1, {0xB0, 0x07, 0x50}},  // a later volume replaces the first
        {576, 2, {0x81, 0x30, 0x00}},
        // A long wait: nothing from 576 to 3000.
        {3000, 1, {0xB0, 0x0A, 0x20}},
        {3000, 2, {0xE1, 0x7F, 0x7F}},
        {3200, 0, {0xF0, 0x04, 0x41, 0x10, 0x42, 0xF7}},
        {3300, 1, {0xC0, 0x07}},
        {TempoChangeTick, 0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}},  // 100 bpm
        {3700, 1, {0x90, 0x48, 0x60}},
        {3796, 1, {0x80, 0x48, 0x00}},
        {3800, 2, {0xB1, 0x01, 0x10}},
        {3900, 2, {0x91, 0x24, 0x40}},
        {4000, 2, {0x81, 0x24, 0x00}},
    };
    return events;
}

Bytes FileOf(const std::vector<SongEvent>& events, int trackCount) {
    std::vector<Bytes> tracks(static_cast<size_t>(trackCount));
    std::vector<uint64_t> last(static_cast<size_t>(trackCount), 0);
    for (const SongEvent& event : events) {
        const size_t track = static_cast<size_t>(event.track);
        tracks[track] =
            tracks[track] + smf::VarLen(static_cast<uint32_t>(event.tick - last[track]));
        if (event.bytes[0] == 0xF0) {
            // An SMF system-exclusive event: F0, the length of the rest, the rest.
            tracks[track] = tracks[track] + Bytes{0xF0} +
                            smf::VarLen(static_cast<uint32_t>(event.bytes.size() - 2)) +
                            Bytes(event.bytes.begin() + 2, event.bytes.end());
        } else {
            tracks[track] = tracks[track] + event.bytes;
        }
        last[track] = event.tick;
    }
    Bytes file = smf::Header(1, trackCount, Division);
    for (const Bytes& track : tracks)
        file = file + smf::Track(track + Bytes{0x00, 0xFF, 0x2F, 0x00});
    return file;
}

// The system-exclusive message as sent: F0 and the rest (the file's length byte left out).
Bytes SentSysex(const Bytes& event) {
    Bytes sent{0xF0};
    sent.insert(sent.end(), event.begin() + 2, event.end());
    return sent;
}

double SecondsAt(uint64_t tick) {
    const double quarter120 = 0.5, quarter100 = 0.6;
    if (tick <= TempoChangeTick) return static_cast<double>(tick) * quarter120 / Division;
    return static_cast<double>(TempoChangeTick) * quarter120 / Division +
           static_cast<double>(tick - TempoChangeTick) * quarter100 / Division;
}

struct Message {
    double at;
    Bytes bytes;
    // The same message within a microsecond (the device times are sums of clock periods).
    bool operator==(const Message& other) const {
        return std::fabs(at - other.at) < 1e-6 && bytes == other.bytes;
    }
};

void PrintTo(const Message& message, std::ostream* out) {
    *out << message.at << ":";
    for (uint8_t byte : message.bytes) *out << " " << std::hex << int(byte) << std::dec;
}

// The song's own events as the device played them (chased state and commands left out).
std::vector<Message> Timeline(const std::vector<PlayedEntry>& played) {
    std::vector<Message> timeline;
    for (const PlayedEntry& entry : played) {
        if (entry.command || entry.tag.sequence == 0) continue;
        timeline.push_back({entry.at, entry.bytes});
    }
    return timeline;
}

// What a run sent ahead of the song: the untagged messages (not the commands) from index on.
std::vector<Bytes> Chased(const std::vector<PlayedEntry>& played, size_t from) {
    std::vector<Bytes> chased;
    for (size_t i = from; i < played.size(); ++i) {
        if (played[i].tag.sequence != 0) break;
        if (!played[i].command) chased.push_back(played[i].bytes);
    }
    return chased;
}
std::vector<Bytes> Commands(const std::vector<PlayedEntry>& played, size_t from) {
    std::vector<Bytes> commands;
    for (size_t i = from; i < played.size(); ++i) {
        if (played[i].tag.sequence != 0) break;
        if (played[i].command) commands.push_back(played[i].bytes);
    }
    return commands;
}

// The state the song has set up by the events before tick (or through the first count events
// of the merge): what the chase must send, system-exclusive messages in song order first, then
// the channel values in any order (compared sorted).
struct ExpectedState {
    std::vector<Bytes> sysex;
    std::vector<Bytes> values;
    int tempo = 120;
};

ExpectedState StateBefore(const std::vector<SongEvent>& merged, size_t count) {
    ExpectedState state;
    std::map<std::pair<int, int>, Bytes> values;  // (channel, slot) -> message
    for (size_t i = 0; i < count; ++i) {
        const Bytes& bytes = merged[i].bytes;
        const int kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
        if (bytes[0] == 0xFF && bytes[1] == 0x51) {
            const auto micros = static_cast<uint32_t>(bytes[3] << 16 | bytes[4] << 8 | bytes[5]);
            state.tempo = static_cast<int>(std::lround(60e6 / micros));
        } else if (bytes[0] == 0xF0) {
            state.sysex.push_back(SentSysex(bytes));
        } else if (kind == 0xB0) {
            values[{channel, bytes[1]}] = bytes;
        } else if (kind == 0xC0) {
            values[{channel, 200}] = bytes;
        } else if (kind == 0xD0) {
            values[{channel, 201}] = bytes;
        } else if (kind == 0xE0) {
            values[{channel, 202}] = bytes;
        }
    }
    for (const auto& [key, message] : values) state.values.push_back(message);
    std::sort(state.values.begin(), state.values.end());
    return state;
}

// Where every channel starts: what the song changes on it after the channel's first note, at the
// General MIDI default (of the controllers these songs set: volume 100, pan 64, the rest 0), per
// channel in the order bank, program, controllers, pitch bend, channel pressure.
std::vector<Bytes> StartState(const std::vector<SongEvent>& merged) {
    // Places within a channel: the bank selects, the program, the controllers by number, pitch
    // bend, channel pressure.
    constexpr int BankMsb = -3, BankLsb = -2, Program = -1, Bend = 200, Pressure = 201;
    std::array<bool, 16> noteStarted{};
    std::map<std::pair<int, int>, Bytes> start;  // (channel, place) -> message
    for (const SongEvent& event : merged) {
        const Bytes& bytes = event.bytes;
        if (bytes[0] >= 0xF0) continue;
        const int kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
        if (kind == 0x90 && bytes[2] != 0) noteStarted[static_cast<size_t>(channel)] = true;
        if (!noteStarted[static_cast<size_t>(channel)]) continue;
        const auto status = static_cast<uint8_t>(bytes[0]);
        if (kind == 0xB0) {
            const uint8_t value = bytes[1] == 7 ? 100 : bytes[1] == 10 ? 64 : 0;
            const int place = bytes[1] == 0 ? BankMsb : bytes[1] == 32 ? BankLsb : bytes[1];
            start[{channel, place}] = {status, bytes[1], value};
        } else if (kind == 0xC0) {
            start[{channel, Program}] = {status, 0};
        } else if (kind == 0xE0) {
            start[{channel, Bend}] = {status, 0x00, 0x40};
        } else if (kind == 0xD0) {
            start[{channel, Pressure}] = {status, 0};
        }
    }
    std::vector<Bytes> messages;
    for (const auto& [key, message] : start) messages.push_back(message);
    return messages;
}

std::vector<SongEvent> MergeOrder(std::vector<SongEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const SongEvent& a, const SongEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    return events;
}

// What a run sends before it plays on: every channel's start, then the state chased.
void ExpectChasedState(const std::vector<PlayedEntry>& played, size_t from,
                       const std::vector<Bytes>& start, const ExpectedState& expected) {
    std::vector<Bytes> chased = Chased(played, from);
    ASSERT_GE(chased.size(), start.size());
    EXPECT_EQ(std::vector<Bytes>(chased.begin(),
                                 chased.begin() + static_cast<std::ptrdiff_t>(start.size())),
              start);
    chased.erase(chased.begin(), chased.begin() + static_cast<std::ptrdiff_t>(start.size()));
    std::vector<Bytes> sysex, values;
    for (const Bytes& message : chased) (message[0] == 0xF0 ? sysex : values).push_back(message);
    EXPECT_EQ(sysex, expected.sysex);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, expected.values);
    const std::vector<Bytes> commands = Commands(played, from);
    EXPECT_NE(std::find(commands.begin(), commands.end(),
                        Bytes{0xE0, static_cast<uint8_t>(expected.tempo)}),
              commands.end())
        << "the tempo in force is sent";
    // Bank select goes before the program change it selects for.
    auto position = [&](const Bytes& message) {
        return std::find(chased.begin(), chased.end(), message) - chased.begin();
    };
    for (const Bytes& message : chased) {
        if ((message[0] & 0xF0) != 0xC0) continue;
        for (const Bytes& bank : chased) {
            if (bank[0] == (0xB0 | (message[0] & 0x0F)) && (bank[1] == 0 || bank[1] == 32)) {
                EXPECT_LT(position(bank), position(message));
            }
        }
    }
}

class StopAndContinue : public testing::Test {
  protected:
    DeviceModel device;
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(device, nullptr);
    std::vector<SongEvent> events = TestSongEvents();
    std::vector<SongEvent> merged = MergeOrder(events);
    std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(FileOf(events, 3));

    void SetUp() override { sequencer::SetSongFile(*sequencer, file.get()); }
    void TearDown() override {
        device.PlayUntil(1e9);
        sequencer::StopWorkerAndWait(*sequencer);
    }

    bool WorkerDone() { return !sequencer::WorkerRunning(*sequencer); }
    bool WaitForWorker() {
        return testsupport::WaitUntil([this] { return WorkerDone(); });
    }
    // Plays to the end from where the sequencer stands now.
    void PlayOut() {
        device.PlayUntil(1e9);
        ASSERT_TRUE(WaitForWorker());
    }
    std::vector<Message> Uninterrupted() {
        DeviceModel whole;
        // A song file of its own (a file is read by one sequencer at a time), which outlives it.
        const std::unique_ptr<song::SongFile> copy = song::SongFile::FromBytes(FileOf(events, 3));
        sequencer::SequencerPtr other = sequencer::CreateSequencer(whole, nullptr);
        sequencer::SetSongFile(*other, copy.get());
        whole.PlayUntil(1e9);
        sequencer::PlayCommand(*other);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !sequencer::WorkerRunning(*other); }));
        EXPECT_EQ(sequencer::SongEnded(*other), 1);
        return Timeline(whole.Played());
    }
};

// --- Stop, then Continue --------------------------------------------------------------------

using testsupport::PrintTo;

struct StopCase {
    const char* name;
    uint64_t tick;      // the song time at which Stop comes
    int heldOfTick;     // -1: everything due by then has played; n: only n of the events
                        // at tick itself have (the next is the one the device holds)
    size_t sysexSoFar;  // the song's system-exclusive messages before the point
};

class StopPoints : public StopAndContinue, public testing::WithParamInterface<StopCase> {};

TEST_P(StopPoints, ContinueGoesOnAsIfThePauseWereCutOutWithTheStateChased) {
    const StopCase& point = GetParam();
    const std::vector<Message> whole = Uninterrupted();
    ASSERT_FALSE(whole.empty());

    const double stopAt = SecondsAt(point.tick);
    sequencer::PlayCommand(*sequencer);
    if (point.heldOfTick < 0) {
        device.PlayUntil(stopAt);
    } else {
        // Everything before the tick, then heldOfTick song messages of the tick itself; the
        // next one is what the device holds when Stop comes.
        device.PlayUntil(stopAt - 1e-7);
        ASSERT_TRUE(device.WaitUntilQueueFull([this] { return WorkerDone(); }));
        size_t count = device.Played().size();
        device.PlayEntries(count, stopAt);
        for (int atTick = 0; atTick < point.heldOfTick;) {
            device.PlayEntries(++count, stopAt);
            if (!device.Played().back().command) ++atTick;
        }
    }
    ASSERT_TRUE(device.WaitUntilQueueFull([this] { return WorkerDone(); }));
    const size_t playedAtStop = device.Played().size();
    sequencer::StopCommand(*sequencer);
    ASSERT_TRUE(WaitForWorker());
    EXPECT_EQ(sequencer::SongEnded(*sequencer), 0);
    EXPECT_NEAR(static_cast<double>(sequencer::ElapsedMicros(*sequencer)), stopAt * 1e6, 1.0)
        << "the position shown while stopped is where Stop came";

    sequencer::ContinueCommand(*sequencer);
    PlayOut();
    EXPECT_EQ(sequencer::SongEnded(*sequencer), 1);
    const std::vector<PlayedEntry> played = device.Played();
    EXPECT_EQ(Timeline(played), whole);

    // The chase: what the song set up before the point (everything that had sounded).
    size_t sounded = 0;
    for (size_t i = 0; i < playedAtStop; ++i)
        sounded = std::max<size_t>(sounded, played[i].tag.sequence);
    ExpectedState expected = StateBefore(merged, sounded);
    EXPECT_EQ(expected.sysex.size(), point.sysexSoFar);
    ExpectChasedState(played, playedAtStop, StartState(merged), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, StopPoints,
    testing::Values(StopCase{"BeforeTheFirstNote", 20, -1, 1}, StopCase{"MidChord", 192, 1, 1},
                    StopCase{"MidRest", 420, -1, 1}, StopCase{"DuringALongWait", 1500, -1, 1},
                    StopCase{"DuringASystemExclusiveMessage", 3200, 0, 1},
                    StopCase{"JustBeforeATempoChange", TempoChangeTick - 6, -1, 2},
                    StopCase{"AfterTheTempoChange", 3750, -1, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Jumps ----------------------------------------------------------------------------------

struct JumpCase {
    const char* name;
    uint64_t tick;  // the jump's target
    bool playing;   // jump while playing (else while stopped, then Continue)
};

class Jumps : public StopAndContinue, public testing::WithParamInterface<JumpCase> {};

TEST_P(Jumps, SendTheSongsStateThereAndPlayOnFromThere) {
    const JumpCase& jump = GetParam();
    const std::vector<Message> whole = Uninterrupted();
    const int64_t target = static_cast<int64_t>(std::llround(SecondsAt(jump.tick) * 1e6));
    // The length is known once the song is measured.
    for (int i = 0; i < 5000 && sequencer::LengthMicros(*sequencer) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sequencer::LengthMicros(*sequencer), std::llround(SecondsAt(4000) * 1e6));

    double startedAt = 0;
    size_t from = 0;  // the jump's run in what the device played
    if (jump.playing) {
        sequencer::PlayCommand(*sequencer);
        startedAt = 0.25;
        device.PlayUntil(startedAt);
        ASSERT_TRUE(device.WaitUntilQueueFull([this] { return WorkerDone(); }));
        from = device.Played().size();
        sequencer::SeekCommand(*sequencer, target);
        EXPECT_TRUE(sequencer::WorkerRunning(*sequencer));
    } else {
        sequencer::SeekCommand(*sequencer, target);
        EXPECT_EQ(sequencer::ElapsedMicros(*sequencer), target);
        EXPECT_EQ(sequencer::SongEnded(*sequencer), 0) << "Continue is offered after a jump";
        sequencer::ContinueCommand(*sequencer);
    }
    PlayOut();
    const std::vector<PlayedEntry> played = device.Played();

    size_t before = 0;
    while (before < merged.size() && merged[before].tick < jump.tick) ++before;
    ExpectChasedState(played, from, StartState(merged), StateBefore(merged, before));

    // From there on, the song's own events at their times measured from the jump's target.
    std::vector<Message> expected;
    for (const Message& message : whole) {
        if (message.at + 1e-9 >= SecondsAt(jump.tick))
            expected.push_back({message.at - SecondsAt(jump.tick) + startedAt, message.bytes});
    }
    std::vector<PlayedEntry> run(played.begin() + static_cast<std::ptrdiff_t>(from), played.end());
    EXPECT_EQ(Timeline(run), expected);
}

INSTANTIATE_TEST_SUITE_P(Songs, Jumps,
                         testing::Values(JumpCase{"ToTheStartWhileStopped", 0, false},
                                         JumpCase{"IntoTheChordWhileStopped", 192, false},
                                         JumpCase{"AfterTheVolumeChangeWhileStopped", 501, false},
                                         JumpCase{"IntoTheLongWaitWhilePlaying", 2000, true},
                                         JumpCase{"PastTheTempoChangeWhilePlaying", 3750, true},
                                         JumpCase{"BackToTheBankAndProgramWhilePlaying", 10, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Jumps back past what the song changes later ------------------------------------------

// A model of an instrument's channel state: what a channel message leaves behind for the notes
// after it. -1: never set since the instrument was switched on.
struct InstrumentState {
    struct Channel {
        Channel() { controllers.fill(-1); }
        std::array<int, 120> controllers;  // data entry goes to the parameters instead
        int program = -1, bend = -1, pressure = -1;
        std::map<std::pair<int, int>, std::pair<int, int>> registered;  // number -> data
        bool operator==(const Channel&) const = default;
    };
    std::array<Channel, 16> channels;
    bool operator==(const InstrumentState&) const = default;

    void Apply(const Bytes& message) {
        if (message[0] >= 0xF0) return;
        Channel& channel = channels[message[0] & 0x0F];
        switch (message[0] & 0xF0) {
            case 0xB0:
                Control(channel, message[1], message[2]);
                break;
            case 0xC0:
                channel.program = message[1];
                break;
            case 0xD0:
                channel.pressure = message[1];
                break;
            case 0xE0:
                channel.bend = message[1] | message[2] << 7;
                break;
            default:
                break;
        }
    }

  private:
    static void Control(Channel& channel, int number, int value) {
        auto& c = channel.controllers;
        if (number == 6 || number == 38) {
            if (c[101] < 0 || c[100] < 0 || (c[101] == 127 && c[100] == 127)) return;
            auto& data = channel.registered[{c[101], c[100]}];
            (number == 6 ? data.first : data.second) = value;
        } else if (number == 121) {
            for (int reset : {1, 64, 65, 66, 67}) c[static_cast<size_t>(reset)] = 0;
            c[11] = 127;
            c[100] = c[101] = 127;
            channel.bend = 0x2000;
            channel.pressure = 0;
        } else if (number < 120) {
            c[static_cast<size_t>(number)] = value;
        }
    }
};

std::string Describe(const InstrumentState& state) {
    std::string text;
    for (size_t channel = 0; channel < 16; ++channel) {
        const InstrumentState::Channel& c = state.channels[channel];
        std::string values;
        for (size_t number = 0; number < c.controllers.size(); ++number) {
            if (c.controllers[number] >= 0)
                values +=
                    " cc" + std::to_string(number) + "=" + std::to_string(c.controllers[number]);
        }
        if (c.program >= 0) values += " program=" + std::to_string(c.program);
        if (c.bend >= 0) values += " bend=" + std::to_string(c.bend);
        if (c.pressure >= 0) values += " pressure=" + std::to_string(c.pressure);
        for (const auto& [number, data] : c.registered)
            values += " rpn" + std::to_string(number.first) + "/" + std::to_string(number.second) +
                      "=" + std::to_string(data.first) + "/" + std::to_string(data.second);
        if (!values.empty()) text += "channel " + std::to_string(channel + 1) + ":" + values + "\n";
    }
    return text;
}

// The instrument's state at each of the song's note-ons the device played, by the note's place
// in the song (one entry per note-on played, in order).
std::vector<std::pair<uint64_t, InstrumentState>> StatesAtNotes(
    const std::vector<PlayedEntry>& played) {
    std::vector<std::pair<uint64_t, InstrumentState>> states;
    InstrumentState state;
    for (const PlayedEntry& entry : played) {
        if (entry.command) continue;
        const Bytes& bytes = entry.bytes;
        if (entry.tag.sequence != 0 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0)
            states.push_back({entry.tag.sequence, state});
        state.Apply(bytes);
    }
    return states;
}

// A note at 0 s and every quarter second; at 1 s a full pitch bend, volume 20, a bend range of
// an octave, another program, reverb, channel pressure and a system-exclusive message; on the
// second channel a pan after its first note.
std::vector<SongEvent> LaterChangesSong() {
    std::vector<SongEvent> events = {
        {0, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},  // 120 bpm: 192 ticks a second
        {0, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {0, 1, {0xC0, 0x05}},  // set up before the channel's first note
        {0, 1, {0xB0, 0x07, 0x64}},
        {0, 2, {0x91, 0x30, 0x50}},
        {96, 2, {0x81, 0x30, 0x00}},
        {192, 0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7}},
        {192, 1, {0xE0, 0x7F, 0x7F}},
        {192, 1, {0xB0, 0x07, 0x14}},
        {192, 1, {0xB0, 0x65, 0x00}},
        {192, 1, {0xB0, 0x64, 0x00}},
        {192, 1, {0xB0, 0x06, 0x0C}},
        {192, 1, {0xC0, 0x10}},
        {192, 1, {0xB0, 0x5B, 0x60}},
        {192, 1, {0xD0, 0x40}},
        {240, 2, {0xB1, 0x0A, 0x10}},
        {288, 2, {0x91, 0x30, 0x50}},
        {336, 2, {0x81, 0x30, 0x00}},
    };
    for (uint64_t tick = 0; tick <= 384; tick += 48) {
        const auto key = static_cast<uint8_t>(60 + tick / 48);
        events.push_back({tick, 1, {0x90, key, 0x64}});
        events.push_back({tick + 24, 1, {0x80, key, 0x00}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
    return events;
}

class LaterChanges : public StopAndContinue {
  protected:
    LaterChanges() {
        events = LaterChangesSong();
        merged = MergeOrder(events);
        file = song::SongFile::FromBytes(FileOf(events, 3));
    }
    // The states of a play from the top, by the note's place in the song.
    std::map<uint64_t, InstrumentState> FromTheTop() {
        DeviceModel whole;
        const std::unique_ptr<song::SongFile> copy = song::SongFile::FromBytes(FileOf(events, 3));
        sequencer::SequencerPtr other = sequencer::CreateSequencer(whole, nullptr);
        sequencer::SetSongFile(*other, copy.get());
        whole.PlayUntil(1e9);
        sequencer::PlayCommand(*other);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sequencer::WorkerRunning(*other) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(sequencer::SongEnded(*other), 1);
        std::map<uint64_t, InstrumentState> states;
        for (const auto& [sequence, state] : StatesAtNotes(whole.Played()))
            states[sequence] = state;
        return states;
    }
};

enum class Step { PlayUntil, Stop, Jump, Continue };
struct Action {
    Step step;
    double seconds;  // PlayUntil: device time; Jump: song time
};

struct JumpBackCase {
    const char* name;
    std::vector<Action> actions;  // after Play; the song then plays out
};

class JumpsBack : public LaterChanges, public testing::WithParamInterface<JumpBackCase> {};

TEST_P(JumpsBack, LeaveEveryNoteWithTheStateAPlayFromTheTopGivesIt) {
    const std::map<uint64_t, InstrumentState> fromTheTop = FromTheTop();
    for (int i = 0; i < 5000 && sequencer::LengthMicros(*sequencer) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sequencer::PlayCommand(*sequencer);
    for (const Action& action : GetParam().actions) {
        switch (action.step) {
            case Step::PlayUntil:
                device.PlayUntil(action.seconds);
                ASSERT_TRUE(device.WaitUntilQueueFull([this] { return WorkerDone(); }));
                break;
            case Step::Stop:
                sequencer::StopCommand(*sequencer);
                ASSERT_TRUE(WaitForWorker());
                break;
            case Step::Jump:
                sequencer::SeekCommand(*sequencer, std::llround(action.seconds * 1e6));
                break;
            case Step::Continue:
                sequencer::ContinueCommand(*sequencer);
                break;
        }
    }
    PlayOut();
    const auto states = StatesAtNotes(device.Played());
    ASSERT_GT(states.size(), fromTheTop.size()) << "some notes play again after the jump back";
    for (const auto& [sequence, state] : states) {
        ASSERT_EQ(fromTheTop.count(sequence), 1u);
        EXPECT_EQ(state, fromTheTop.at(sequence))
            << "at the song's event " << sequence << ", the instrument has\n"
            << Describe(state) << "where a play from the top has\n"
            << Describe(fromTheTop.at(sequence));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Songs, JumpsBack,
    testing::Values(
        JumpBackCase{
            "ToTheStartWhileStopped",
            {{Step::PlayUntil, 1.5}, {Step::Stop, 0}, {Step::Jump, 0}, {Step::Continue, 0}}},
        JumpBackCase{"ToTheStartWhilePlaying", {{Step::PlayUntil, 1.5}, {Step::Jump, 0}}},
        JumpBackCase{
            "BeforeTheChangesWhileStopped",
            {{Step::PlayUntil, 1.5}, {Step::Stop, 0}, {Step::Jump, 0.6}, {Step::Continue, 0}}},
        JumpBackCase{"BeforeTheChangesWhilePlaying", {{Step::PlayUntil, 1.5}, {Step::Jump, 0.4}}},
        // Stopped again before the changes, after the jump back: Continue goes on from there.
        JumpBackCase{"ThenStoppedAndContinued",
                     {{Step::PlayUntil, 1.5},
                      {Step::Jump, 0.1},
                      {Step::PlayUntil, 2.0},
                      {Step::Stop, 0},
                      {Step::Continue, 0}}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
