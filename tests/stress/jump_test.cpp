// Jumps at random, while playing and while stopped, among Play, Stop and Continue, with keys
// played through the immediate lane all the while: the real sequencer, queue and output thread
// over the software MPU-401 in virtual time. What the device sent must show that
// - every stop is followed by the silence of what the song left sounding (after it none of the
//   song's notes sounds), no note of the song comes after it until the next start, and the keys
//   played live are never ended by it;
// - every run begins with the right note (the song's first for Play, the first at or after the
//   target for a jump, the first that had not sounded for Continue) and goes on note by note at
//   the song's own spacing: nothing skipped or struck twice across a jump, the tempo chased;
// - every note hears its channel's bank, program, volume and pitch bend, and the last
//   system-exclusive message, as the song set them up to there;
// - every key sounds once, in the order played, and nothing sounds at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "midi/note_tracker.h"
#include "mpu/event_queue.h"
#include "sequencer/playback_control.h"
#include "smf/smf_bytes.h"
#include "tests/stress/device_probe.h"
#include "tests/stress/key_player.h"
#include "tests/stress/program_rig.h"
#include "tests/stress/song_maker.h"
#include "tests/stress/stress_seed.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace stress {
namespace {

using testsupport::TimedMidiMessage;
using smf::operator+;

// --- the song ------------------------------------------------------------------------------
// Notes one after another, each on a channel and key of its own, so that any note heard names
// its place in the song; bank, program, volume, pitch bend and system-exclusive messages between
// them; three tempos.

constexpr int Division = 96;
constexpr int NoteCount = 480;
constexpr int SongChannels = 8;
constexpr uint8_t KeyChannel = 15;
constexpr int FirstKey = 36;
constexpr uint64_t FirstNoteTick = 24;
constexpr uint64_t NoteSpacing = 24;
constexpr uint64_t NoteLength = 12;
constexpr uint64_t ChangeLead = 6;    // a change comes this long before the note it is for
constexpr uint8_t SysexMaker = 0x7D;  // the identity for non-commercial use

struct TempoSpan {
    uint64_t fromTick;
    uint32_t microsPerQuarter;  // a multiple of the division: every tick is whole microseconds
};
// The changes fall between notes: a jump past one must play on at the new tempo.
constexpr TempoSpan Tempi[] = {{0, 480000}, {4000, 300000}, {8000, 600000}};

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int Rounds = 5;
#else
constexpr int Rounds = 8;
#endif
constexpr int ActionsPerRound = 80;

int64_t MicrosAt(uint64_t tick) {
    int64_t micros = 0;
    for (size_t i = 0; i < std::size(Tempi) && tick > Tempi[i].fromTick; ++i) {
        const uint64_t end = i + 1 < std::size(Tempi) ? Tempi[i + 1].fromTick : tick;
        const uint64_t ticks = std::min(tick, end) - Tempi[i].fromTick;
        micros += static_cast<int64_t>(ticks * Tempi[i].microsPerQuarter / Division);
    }
    return micros;
}

uint64_t NoteTick(int i) {
    return FirstNoteTick + static_cast<uint64_t>(i) * NoteSpacing;
}
int64_t NoteMicros(int i) {
    return MicrosAt(NoteTick(i));
}
int NoteChannel(int i) {
    return i % SongChannels;
}
uint8_t NoteKey(int i) {
    return static_cast<uint8_t>(FirstKey + i / SongChannels);
}
uint8_t NoteVelocity(int i) {
    return static_cast<uint8_t>(1 + i % 127);
}
int64_t SongLengthMicros() {
    return MicrosAt(NoteTick(NoteCount - 1) + NoteLength);
}

// The song's note these bytes start, or -1.
int NoteIndex(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 3 || midi::KindOf(bytes[0]) != midi::KIND_NOTE_ON || bytes[2] == 0)
        return -1;
    const int channel = midi::ChannelOf(bytes[0]);
    if (channel >= SongChannels || bytes[1] < FirstKey) return -1;
    const int i = (bytes[1] - FirstKey) * SongChannels + channel;
    return i < NoteCount && bytes[2] == NoteVelocity(i) ? i : -1;
}

// The first note at or after a jump's target: where the run from there begins.
int FirstNoteFrom(int64_t micros) {
    int i = 0;
    while (i < NoteCount && NoteMicros(i) < micros) ++i;
    return i;
}

// What the song has set up when a note starts: on the note's channel the bank, program, volume
// and pitch bend, and its last system-exclusive message. -1: not set yet.
struct Setting {
    int bank = -1;
    int program = -1;
    int volume = -1;
    int bend = -1;   // 14 bits
    int sysex = -1;  // the number the message carries
};

// Whether heard holds what due has set. What the song has not set yet (before its first pitch
// bend, say) is left as an earlier run left it: a jump sends the state the song has set up.
bool Holds(const Setting& heard, const Setting& due) {
    const auto same = [](int a, int b) { return b < 0 || a == b; };
    return same(heard.bank, due.bank) && same(heard.program, due.program) &&
           same(heard.volume, due.volume) && same(heard.bend, due.bend) &&
           same(heard.sysex, due.sysex);
}

std::string Describe(const Setting& setting) {
    return "bank " + std::to_string(setting.bank) + ", program " + std::to_string(setting.program) +
           ", volume " + std::to_string(setting.volume) + ", bend " + std::to_string(setting.bend) +
           ", system exclusive " + std::to_string(setting.sysex);
}

struct Change {
    std::optional<uint8_t> bank, program, volume;
    std::optional<uint16_t> bend;
    std::optional<uint8_t> sysex;
};

// Before note i; every channel also gets a bank, program and volume at the song's start.
Change ChangeBefore(int i) {
    Change change;
    const int round = i / SongChannels;
    if (round % 5 == 3) change.bank = static_cast<uint8_t>((i * 3) % 128);
    if (round % 3 == 1) change.program = static_cast<uint8_t>((i * 7) % 128);
    if (round % 4 == 2) change.volume = static_cast<uint8_t>((i * 5) % 128);
    if (round % 7 == 4) change.bend = static_cast<uint16_t>((i * 517) % 16384);
    if (i % 40 == 20) change.sysex = static_cast<uint8_t>(i / 40);
    return change;
}

Setting StartSetting(int channel) {
    Setting setting;
    setting.bank = channel;
    setting.program = 2 * channel;
    setting.volume = 100;
    return setting;
}

std::vector<Setting> SettingsAtNotes() {
    std::array<Setting, SongChannels> channels;
    for (int c = 0; c < SongChannels; ++c) channels[static_cast<size_t>(c)] = StartSetting(c);
    int sysex = -1;
    std::vector<Setting> settings;
    for (int i = 0; i < NoteCount; ++i) {
        Setting& channel = channels[static_cast<size_t>(NoteChannel(i))];
        const Change change = ChangeBefore(i);
        if (change.bank) channel.bank = *change.bank;
        if (change.program) channel.program = *change.program;
        if (change.volume) channel.volume = *change.volume;
        if (change.bend) channel.bend = *change.bend;
        if (change.sysex) sysex = *change.sysex;
        settings.push_back(channel);
        settings.back().sysex = sysex;
    }
    return settings;
}

struct TimedEvent {
    uint64_t tick;
    smf::Bytes bytes;
};

smf::Bytes TrackOf(std::vector<TimedEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    smf::Bytes data;
    uint64_t last = 0;
    for (const TimedEvent& event : events) {
        smf::AppendVarLen(data, static_cast<uint32_t>(event.tick - last));
        data.insert(data.end(), event.bytes.begin(), event.bytes.end());
        last = event.tick;
    }
    return data + smf::Bytes{0x00, midi::STATUS_META, 0x2F, 0x00};
}

// Format 1: the tempo track, the notes of even and of odd channels, the changes.
smf::Bytes SongFile() {
    std::vector<TimedEvent> tempo, even, odd, changes;
    for (const TempoSpan& span : Tempi) {
        const uint32_t value = span.microsPerQuarter;
        tempo.push_back(
            {span.fromTick,
             {midi::STATUS_META, midi::META_SET_TEMPO, 3, static_cast<uint8_t>(value >> 16),
              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}});
    }
    tempo.push_back({0, {midi::STATUS_META, midi::META_TIME_SIGNATURE, 4, 4, 2, 24, 8}});
    const auto controller = [](int c, uint8_t number, uint8_t value) {
        return smf::Bytes{midi::StatusOf(midi::KIND_CONTROLLER, c), number, value};
    };
    for (int c = 0; c < SongChannels; ++c) {
        const Setting start = StartSetting(c);
        changes.push_back(
            {0, controller(c, midi::CC_BANK_SELECT, static_cast<uint8_t>(start.bank))});
        changes.push_back(
            {0,
             {midi::StatusOf(midi::KIND_PROGRAM_CHANGE, c), static_cast<uint8_t>(start.program)}});
        changes.push_back({0, controller(c, 7, static_cast<uint8_t>(start.volume))});
    }
    for (int i = 0; i < NoteCount; ++i) {
        const int c = NoteChannel(i);
        std::vector<TimedEvent>& notes = c % 2 == 0 ? even : odd;
        notes.push_back(
            {NoteTick(i), {midi::StatusOf(midi::KIND_NOTE_ON, c), NoteKey(i), NoteVelocity(i)}});
        notes.push_back(
            {NoteTick(i) + NoteLength, {midi::StatusOf(midi::KIND_NOTE_OFF, c), NoteKey(i), 0}});
        const Change change = ChangeBefore(i);
        const uint64_t at = NoteTick(i) - ChangeLead;
        if (change.bank) changes.push_back({at, controller(c, midi::CC_BANK_SELECT, *change.bank)});
        if (change.program)
            changes.push_back(
                {at, {midi::StatusOf(midi::KIND_PROGRAM_CHANGE, c), *change.program}});
        if (change.volume) changes.push_back({at, controller(c, 7, *change.volume)});
        if (change.bend)
            changes.push_back({at,
                               {midi::StatusOf(midi::KIND_PITCH_BEND, c),
                                static_cast<uint8_t>(*change.bend & 0x7F),
                                static_cast<uint8_t>(*change.bend >> 7)}});
        // An SMF system-exclusive event: F0, the length of the rest, the rest.
        if (change.sysex)
            changes.push_back({at,
                               {midi::STATUS_SYSTEM_EXCLUSIVE, 3, SysexMaker, *change.sysex,
                                midi::STATUS_SYSTEM_EXCLUSIVE_END}});
    }
    smf::Bytes file = smf::Header(1, 4, Division);
    for (auto* track : {&tempo, &even, &odd, &changes}) file = file + smf::Track(TrackOf(*track));
    return file;
}

// --- the commands as given ----------------------------------------------------------------

enum class Command { Play, Stop, Continue, Jump };

struct Mark {
    Command command = Command::Stop;
    int64_t target = 0;    // a jump's
    size_t at = 0;         // how many messages the device had sent when the command came
    bool stopped = false;  // it stopped what was playing: the silence came
    // Where what the command starts may begin to sound: after the silence, if it stopped.
    size_t from = 0;
    // A stop's: where the song stands once its worker has ended (the Continue point shown).
    std::optional<int64_t> shownAfter;
};

std::string Describe(const Mark& mark) {
    static const char* const names[] = {"Play", "Stop", "Continue", "Jump"};
    std::string text = names[static_cast<int>(mark.command)];
    if (mark.command == Command::Jump) text += " to " + std::to_string(mark.target) + " us";
    if (mark.stopped) text += " (stopped a run)";
    return text + " at message " + std::to_string(mark.at);
}

// A message of a stop's silence: a note-off written as one (the sequencer sends the song's own as
// note-ons of velocity 0), or a pedal let go, on any channel.
bool IsStopSilence(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 3 || !midi::IsChannelStatus(bytes[0])) return false;
    const uint8_t kind = midi::KindOf(bytes[0]);
    return kind == midi::KIND_NOTE_OFF ||
           (kind == midi::KIND_CONTROLLER && bytes[1] == midi::CC_SUSTAIN && bytes[2] < 64);
}

// Where the silence of a stop ends, given the messages from where it begins (the device had
// played what came due before the stop; its silence follows at once, in one block).
size_t SilenceEnd(const std::vector<TimedMidiMessage>& messages, size_t first) {
    size_t end = first;
    for (const TimedMidiMessage& message : messages) {
        if (!IsStopSilence(message.bytes)) break;
        ++end;
    }
    return end;
}

// How far the device's spacing of two notes may be from the song's. The device counts whole
// clocks. A tempo change is sent right after the event before it, so the wait up to the change
// is counted in clocks of the new rate, rounded (the rest carried on, so nothing drifts): across
// a change the spacing may be off by up to a clock.
double SpacingTolerance(int earlier, int later) {
    uint32_t longestQuarter = 0;
    for (size_t i = 1; i < std::size(Tempi); ++i) {
        if (NoteTick(earlier) < Tempi[i].fromTick && Tempi[i].fromTick < NoteTick(later))
            longestQuarter = std::max(
                {longestQuarter, Tempi[i - 1].microsPerQuarter, Tempi[i].microsPerQuarter});
    }
    return longestQuarter == 0 ? 5e-4 : static_cast<double>(longestQuarter) / Division / 1e6;
}

// --- the check of what the device sent ------------------------------------------------------

struct Run {
    int first;  // the note it begins with
    int next;   // the note due next
    int last;   // the last it sounded, -1 none yet
    double lastAt;
};

Run RunFrom(int first) {
    return Run{first, first, -1, 0.0};
}

// Follows the runs the commands started through the capture; the first broken rule, or "".
//
// A command that stopped nothing may have found the run before it over, every entry handed to the
// device, while the capture still lacked that run's last notes: the device plays them in no time
// on the virtual clock, between the test's look at the capture and the command's own look at the
// run. So such a run may finish after the command's place, note by note up to the song's end.
class CaptureCheck {
  public:
    explicit CaptureCheck(const std::vector<Mark>& marks) : marks_(marks) {}

    std::string Check(const std::vector<TimedMidiMessage>& messages) {
        size_t mark = 0;
        for (size_t k = 0; k <= messages.size(); ++k) {
            while (mark < marks_.size() && marks_[mark].from == k) Begin(marks_[mark++]);
            if (k == messages.size()) break;
            Hear(messages[k], k);
            if (!fault_.empty()) return fault_ + "; " + Context(mark);
        }
        return "";
    }

  private:
    // What a command starts, once what it stopped is silent.
    void Begin(const Mark& mark) {
        restart_.reset();
        if (mark.stopped) {
            finishing_.reset();
            // After the stop's silence none of the song's notes sounds.
            const std::vector<std::pair<int, int>> sounding = songNotes_.SoundingNotes();
            if (!sounding.empty()) {
                fault_ = std::to_string(sounding.size()) +
                         " notes of the song, the first on channel " +
                         std::to_string(sounding.front().first) + " key " +
                         std::to_string(sounding.front().second) +
                         ", sound on after the silence of " + Describe(mark);
                return;
            }
        } else if (run_ && run_->next < NoteCount) {
            finishing_ = run_;
        }
        if (run_ && mark.shownAfter) CheckShownPosition(*run_, *mark.shownAfter);
        if (run_) continueFrom_ = run_->last >= 0 ? run_->last + 1 : run_->first;
        const bool wasRunning = run_.has_value() || finishing_.has_value();
        run_.reset();
        switch (mark.command) {
            case Command::Play:
                run_ = RunFrom(0);
                break;
            case Command::Continue:
                run_ = RunFrom(continueFrom_);
                break;
            case Command::Stop:
                break;
            case Command::Jump: {
                const int first = FirstNoteFrom(mark.target);
                if (mark.stopped) {
                    run_ = RunFrom(first);
                } else {
                    continueFrom_ = first;
                    // A jump that came as the run's last entries went out plays on from its
                    // target once they have sounded, without a stop.
                    if (wasRunning) restart_ = first;
                }
                break;
            }
        }
    }

    void Hear(const TimedMidiMessage& message, size_t k) {
        const std::vector<uint8_t>& bytes = message.bytes;
        if (bytes.empty()) return;
        if (bytes.size() == 4 && bytes[0] == midi::STATUS_SYSTEM_EXCLUSIVE &&
            bytes[1] == SysexMaker) {
            sysex_ = bytes[2];
            return;
        }
        const int channel = midi::ChannelOf(bytes[0]);
        const uint8_t kind = midi::KindOf(bytes[0]);
        if (midi::IsChannelStatus(bytes[0]) && channel == KeyChannel &&
            kind != midi::KIND_NOTE_ON) {
            fault_ = "a message " + std::to_string(bytes[0]) + " on the keys' channel (message " +
                     std::to_string(k) + "): only the keys played live end their notes";
            return;
        }
        if (!midi::IsChannelStatus(bytes[0]) || channel >= SongChannels) return;
        songNotes_.Apply(bytes);
        Setting& heard = heard_[static_cast<size_t>(channel)];
        if (kind == midi::KIND_PROGRAM_CHANGE && bytes.size() == 2) heard.program = bytes[1];
        if (kind == midi::KIND_CONTROLLER && bytes.size() == 3 && bytes[1] == 7)
            heard.volume = bytes[2];
        if (kind == midi::KIND_CONTROLLER && bytes.size() == 3 && bytes[1] == midi::CC_BANK_SELECT)
            heard.bank = bytes[2];
        if (kind == midi::KIND_PITCH_BEND && bytes.size() == 3)
            heard.bend = bytes[1] | bytes[2] << 7;
        const int note = NoteIndex(bytes);
        if (note < 0) return;
        where_ = "note " + std::to_string(note) + " (message " + std::to_string(k) +
                 ", device time " + std::to_string(message.seconds) + " s)";
        if (finishing_ && note == finishing_->next) {
            Take(*finishing_, note, message.seconds, channel);
            if (finishing_->next == NoteCount) finishing_.reset();
            return;
        }
        if (finishing_) {
            fault_ = where_ + " sounded while the song's end, from note " +
                     std::to_string(finishing_->next) + ", was still to sound";
            return;
        }
        if (!run_ && restart_ == note && lastNote_ == NoteCount - 1) run_ = RunFrom(note);
        restart_.reset();
        if (!run_) {
            fault_ = where_ +
                     " sounded with nothing playing (after a stop's silence or a jump "
                     "while stopped)";
            return;
        }
        if (note != run_->next) {
            fault_ = where_ + " sounded where note " + std::to_string(run_->next) +
                     " was due, in a run that began with note " + std::to_string(run_->first);
            return;
        }
        Take(*run_, note, message.seconds, channel);
    }

    // Stopped, the position shown is where Continue goes on: not before the last note the run
    // sounded (or, if none, the note before the one it began with), else Continue would strike
    // it again. (How far past it the position may be counts the queue's clock, which in this rig
    // is the real one, not the device's.)
    void CheckShownPosition(const Run& run, int64_t shown) {
        const int before = run.last >= 0 ? run.last : run.first - 1;
        const int64_t from = before >= 0 ? NoteMicros(before) : 0;
        if (shown < from || shown > SongLengthMicros())
            fault_ = "stopped after note " + std::to_string(run.last) + " of a run from note " +
                     std::to_string(run.first) + ", the position shown is " +
                     std::to_string(shown) + " us, before that note's " + std::to_string(from) +
                     " us or past the song's end";
    }

    // The run's next note: at the song's spacing from the one before, with the state the song
    // has set up there.
    void Take(Run& run, int note, double at, int channel) {
        if (run.last >= 0) {
            const double spacing =
                static_cast<double>(NoteMicros(note) - NoteMicros(run.last)) / 1e6;
            if (std::fabs(at - run.lastAt - spacing) > SpacingTolerance(run.last, note)) {
                fault_ = where_ + " came " + std::to_string(at - run.lastAt) + " s after note " +
                         std::to_string(run.last) + ", the song has " + std::to_string(spacing) +
                         " s between them";
                return;
            }
        }
        Setting heard = heard_[static_cast<size_t>(channel)];
        heard.sysex = sysex_;
        const Setting& due = settings_[static_cast<size_t>(note)];
        if (!Holds(heard, due)) {
            fault_ = where_ + " heard " + Describe(heard) + "; the song has " + Describe(due) +
                     " there (run from note " + std::to_string(run.first) + ")";
            return;
        }
        run.last = note;
        run.lastAt = at;
        ++run.next;
        lastNote_ = note;
    }

    // The commands around the fault.
    std::string Context(size_t mark) const {
        std::string text = "the commands before it:";
        for (size_t i = mark > 8 ? mark - 8 : 0; i < mark; ++i)
            text += "\n  " + Describe(marks_[i]);
        return text;
    }

    const std::vector<Mark>& marks_;
    const std::vector<Setting> settings_ = SettingsAtNotes();
    std::array<Setting, SongChannels> heard_{};
    int sysex_ = -1;  // the number of the last system-exclusive message heard
    std::optional<Run> run_;
    std::optional<Run> finishing_;  // a run over as a command came, its end still to be heard
    midi::NoteTracker songNotes_;   // the song's channels as heard
    int continueFrom_ = 0;
    std::optional<int> restart_;  // where a jump that stopped nothing may have started a run
    int lastNote_ = -1;
    std::string where_;
    std::string fault_;
};

// --- the run ----------------------------------------------------------------------------------

class JumpStress : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteSongFile(path_, SongFile()));
        observer_ = std::make_shared<testsupport::MessageRecorder>();
        probe_ = std::make_shared<DeviceProbe>(FaultPlan{}, 0);
        InstallProbedSoftwareMpu401(probe_, observer_);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    void RunRound(uint64_t seed);

    const std::string path_ = testsupport::UniqueTempPath("jumps.mid");
    std::shared_ptr<testsupport::MessageRecorder> observer_;
    std::shared_ptr<DeviceProbe> probe_;
};

void JumpStress::RunRound(uint64_t seed) {
    observer_->Clear();
    ProgramRig rig;
    ASSERT_TRUE(rig.Started());
    std::string refusal;
    ASSERT_TRUE(rig.Open(path_, refusal));
    ASSERT_EQ(refusal, "");
    sequencer::Sequencer& sequencer = rig.Sequencer();
    mpu::EventQueue& queue = rig.Queue();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sequencer::LengthMicros(sequencer) != 0; }));
    ASSERT_EQ(sequencer::LengthMicros(sequencer), SongLengthMicros());

    std::mt19937_64 random(seed);
    KeyPlayer keys(queue, KeyChannel, seed + 1);
    std::vector<Mark> marks;
    const auto give = [&](Command command, int64_t target) {
        Mark mark;
        mark.command = command;
        mark.target = target;
        uint64_t stops = 0;
        size_t clearsBefore = 0;
        // The capture's length is taken right before the command, on the thread that gives it.
        const bool finished = rig.Run([&] {
            mark.at = observer_->Count();
            stops = queue.stopsRequested.load();
            clearsBefore = probe_->CounterClears().size();
            switch (command) {
                case Command::Play:
                    sequencer::PlayCommand(sequencer);
                    break;
                case Command::Stop:
                    sequencer::StopCommand(sequencer);
                    break;
                case Command::Continue:
                    sequencer::ContinueCommand(sequencer);
                    break;
                case Command::Jump:
                    sequencer::SeekCommand(sequencer, target);
                    break;
            }
        });
        ASSERT_TRUE(finished) << Describe(mark) << " did not return";
        const uint64_t requested = queue.stopsRequested.load();
        mark.stopped = requested != stops;
        mark.from = mark.at;
        if (mark.stopped) {
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return queue.stopsSettled.load() >= requested; }, HangLimit))
                << "the stop was not carried out after " << Describe(mark);
            // The stop cleared the device's play counters once it had played what came due.
            const std::vector<size_t> clears = probe_->CounterClears();
            ASSERT_GT(clears.size(), clearsBefore) << "no stop reached the device";
            const size_t silence = clears[clearsBefore];
            mark.from = SilenceEnd(observer_->MessagesFrom(silence), silence);
        }
        if (command == Command::Stop) {
            EXPECT_TRUE(testsupport::WaitUntil([&] { return !sequencer::WorkerRunning(sequencer); },
                                               HangLimit))
                << "the worker went on after " << Describe(mark);
            mark.shownAfter = sequencer::ElapsedMicros(sequencer);
        }
        marks.push_back(mark);
    };

    const int64_t length = SongLengthMicros();
    for (int n = 0; n < ActionsPerRound && !HasFatalFailure(); ++n) {
        // Play and Continue are offered only while nothing plays, Continue only with a point to
        // go on from.
        const bool idle = rig.Playing() == 0;
        switch (random() % 16) {
            case 0:
            case 1:
                if (idle) give(Command::Play, 0);
                break;
            case 2:
            case 3:
            case 4:
                give(Command::Stop, 0);
                break;
            case 5:
            case 6:
            case 7:
                if (idle && !sequencer::SongEnded(sequencer)) give(Command::Continue, 0);
                break;
            default: {
                // Anywhere, and at times exactly on a note or a microsecond either side of it.
                int64_t target = static_cast<int64_t>(random() % static_cast<uint64_t>(length + 1));
                if (random() % 3 == 0)
                    target = NoteMicros(static_cast<int>(random() % NoteCount)) +
                             static_cast<int64_t>(random() % 3) - 1;
                // With nothing playing or finishing, a jump moves the Continue point, shown at
                // once.
                const bool stopped = idle && !sequencer::WorkerRunning(sequencer);
                give(Command::Jump, target);
                if (stopped) {
                    EXPECT_EQ(sequencer::ElapsedMicros(sequencer), std::min(target, length))
                        << "the position shown after a jump while stopped";
                }
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    if (HasFatalFailure()) return;
    give(Command::Stop, 0);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::vector<uint8_t>> played = keys.Finish();
    const auto keysIn = [](const std::vector<TimedMidiMessage>& messages) {
        std::vector<std::vector<uint8_t>> heard;
        for (const TimedMidiMessage& message : messages) {
            if (message.bytes.size() == 3 && midi::ChannelOf(message.bytes[0]) == KeyChannel &&
                midi::KindOf(message.bytes[0]) == midi::KIND_NOTE_ON)
                heard.push_back(message.bytes);
        }
        return heard;
    };
    testsupport::WaitUntil([&] { return keysIn(observer_->Messages()).size() >= played.size(); },
                           HangLimit);

    const std::vector<TimedMidiMessage> messages = observer_->Messages();
    EXPECT_EQ(CaptureCheck(marks).Check(messages), "");
    EXPECT_EQ(keysIn(messages), played) << "every key once, in the order played";
    EXPECT_EQ(queue.lane.dropped.load(), 0u);
    const SoundingList sounding = SoundingOnceSettled(*observer_);
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes sound on at the end";
    int playingJumps = 0, stoppedJumps = 0;
    for (const Mark& mark : marks) {
        if (mark.command == Command::Jump) ++(mark.stopped ? playingJumps : stoppedJumps);
    }
    std::printf(
        "round seed %llu: %zu commands, jumps %d while playing and %d while stopped, "
        "%zu messages\n",
        static_cast<unsigned long long>(seed), marks.size(), playingJumps, stoppedJumps,
        messages.size());
    EXPECT_TRUE(rig.Close());
}

TEST_F(JumpStress, RandomJumpsAmongPlayStopAndContinuePlayOnFromTheTargetWithTheStateChased) {
    const uint64_t seed = StressSeed();
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                     " (QUENBRY_STRESS_SEED replays it)");
        RunRound(seed + static_cast<uint64_t>(round) * 1000);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace stress
