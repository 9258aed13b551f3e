#include "tests/stress/user_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "device/recording_observer.h"
#include "midi/note_tracker.h"
#include "sequencer/playback_control.h"
#include "tests/stress/device_probe.h"
#include "tests/stress/program_rig.h"
#include "tests/support/wait_until.h"

namespace stress {
namespace {

constexpr int KeyCount = 85;
constexpr int BaseNote = 24;
constexpr uint8_t TagStatus = 0xAF;      // key pressure, channel 16: no song of the run uses it
constexpr uint32_t TagLimit = 1u << 14;  // two data bytes

// --- the keyboard without the panel ---------------------------------------------------------

// The panel's rules, with one difference that keeps the bookkeeping exact: a key struck twice
// while held gets two note-offs.
class QueueKeyboard final : public Keyboard {
  public:
    void Attach(mpu::EventQueue& queue, const int32_t* velocity,
                const std::atomic<uint16_t>* filterFlags) override {
        *this = QueueKeyboard();
        queue_ = &queue;
        velocity_ = velocity;
        filterFlags_ = filterFlags;
    }
    void Button1Down(int key) override {
        button1Down_ = true;
        if (key == NoKey) return;
        currentKey_ = key;
        Play(key);
    }
    void MoveTo(int key) override {
        if (!button1Down_) return;
        if (key == NoKey) {
            if (!holding_) Silence(currentKey_);
            return;
        }
        if (key == currentKey_) return;
        if (!holding_) Silence(currentKey_);
        currentKey_ = key;
        Play(key);
    }
    void Button1Up(int key) override {
        button1Down_ = false;
        if (holding_) return;
        Silence(key == NoKey ? currentKey_ : key);
    }
    void Button2Down() override { holding_ = true; }
    void Button2Up() override {
        holding_ = false;
        for (int key = 0; key < KeyCount; ++key) {
            if (!(button1Down_ && key == currentKey_)) Silence(key);
        }
    }
    void ChannelChanged(int channel) override { channel_ = channel; }
    void ProgramChanged(int program) override {
        if (filterFlags_->load() & sequencer::FILTER_PROGRAM_FROM_KEYBOARD) return;
        mpu::QueueImmediateProgramChange(*queue_, channel_ - 1, program - 1);
    }
    void SilenceKeys() override {
        for (int key = 0; key < KeyCount; ++key) Silence(key);
    }

  private:
    void Play(int key) {
        starts_[static_cast<size_t>(key)].push_back(channel_ - 1);
        mpu::QueueImmediateNote(*queue_, channel_ - 1, BaseNote + key, *velocity_, 1);
    }
    void Silence(int key) {
        std::vector<int>& channels = starts_[static_cast<size_t>(key)];
        for (int channel : channels)
            mpu::QueueImmediateNote(*queue_, channel, BaseNote + key, 0, 0);
        channels.clear();
    }

    mpu::EventQueue* queue_ = nullptr;
    const int32_t* velocity_ = nullptr;
    const std::atomic<uint16_t>* filterFlags_ = nullptr;
    std::array<std::vector<int>, KeyCount> starts_{};
    int channel_ = 1;
    int currentKey_ = 0;
    bool button1Down_ = false;
    bool holding_ = false;
};

// --- tags ----------------------------------------------------------------------------------

struct Flush {
    uint32_t tagsBefore;  // tags 0..tagsBefore-1 were queued before it
    size_t writeIndex;    // the device's write log had this many entries when it had returned
};

class TagLedger {
  public:
    uint32_t Next() { return next_++; }
    uint32_t Issued() const { return next_; }
    void Flushed(size_t writeIndex) { flushes_.push_back({next_, writeIndex}); }

    // Over the whole write log of the run, after a drain: in order, once each, none after a
    // flush that came after it, none lost since the last flush.
    void Check(const std::vector<std::vector<uint8_t>>& writes) const {
        std::vector<std::pair<uint32_t, size_t>> seen;  // tag, write index
        for (size_t i = 0; i < writes.size(); ++i) {
            const std::vector<uint8_t>& bytes = writes[i];
            if (bytes.size() == 4 && bytes[1] == TagStatus)
                seen.emplace_back(static_cast<uint32_t>(bytes[2] << 7 | bytes[3]), i);
        }
        for (size_t i = 1; i < seen.size(); ++i) {
            ASSERT_LT(seen[i - 1].first, seen[i].first)
                << "tag " << seen[i].first << " went out after tag " << seen[i - 1].first
                << " (twice, or out of order)";
        }
        for (const Flush& flush : flushes_) {
            for (const auto& [tag, index] : seen) {
                ASSERT_FALSE(tag < flush.tagsBefore && index >= flush.writeIndex)
                    << "tag " << tag << " went out after a flush that discarded it";
            }
        }
        const uint32_t since = flushes_.empty() ? 0 : flushes_.back().tagsBefore;
        size_t found = 0;
        for (const auto& entry : seen) found += entry.first >= since ? 1 : 0;
        ASSERT_EQ(found, next_ - since) << "tags queued since the last flush were lost";
    }

  private:
    uint32_t next_ = 0;
    std::vector<Flush> flushes_;
};

// --- the run -------------------------------------------------------------------------------

enum class Action {
    OpenGood,
    OpenBad,
    Play,
    Stop,
    Continue,
    Press,
    Move,
    Release,
    HoldDown,
    HoldUp,
    Channel,
    Program,
    Filter,
    Velocity,
    Pause,
    CloseWindow,
    ComputerKeyDown,
    ComputerKeyUp,
    Octave,
    HoldKeyDown,
    HoldKeyUp,
};

// How often each action is chosen, in parts of the whole.
constexpr std::pair<Action, int> ActionWeights[] = {
    {Action::OpenGood, 6},    {Action::OpenBad, 3},         {Action::Play, 9},
    {Action::Stop, 5},        {Action::Continue, 4},        {Action::Press, 10},
    {Action::Move, 10},       {Action::Release, 6},         {Action::HoldDown, 3},
    {Action::HoldUp, 3},      {Action::Channel, 3},         {Action::Program, 3},
    {Action::Filter, 4},      {Action::Velocity, 2},        {Action::Pause, 6},
    {Action::CloseWindow, 1}, {Action::ComputerKeyDown, 6}, {Action::ComputerKeyUp, 5},
    {Action::Octave, 2},      {Action::HoldKeyDown, 2},     {Action::HoldKeyUp, 2},
};

class UserActionRun {
  public:
    UserActionRun(const StressOptions& options, Keyboard& keyboard)
        : options_(options), keyboard_(keyboard), random_(options.seed) {}

    StressFigures Run() {
        StartProgram();
        for (int done = 0; done < options_.actions && !testing::Test::HasFatalFailure(); ++done) {
            Perform(Choose());
            ++figures_.actions;
            if ((done + 1) % options_.actionsPerSequence == 0) Checkpoint();
            // The tag's two data bytes run out: the program closes and starts again.
            if (tags_.Issued() + 64 >= TagLimit) CloseProgram();
        }
        if (rig_) {
            Checkpoint();
            CloseProgram();
        }
        return figures_;
    }

  private:
    Action Choose() {
        int total = 0;
        for (const auto& [action, weight] : ActionWeights) total += weight;
        int pick = Pick(0, total - 1);
        for (const auto& [action, weight] : ActionWeights) {
            if (pick < weight) return action;
            pick -= weight;
        }
        return Action::Pause;
    }

    int Pick(int low, int high) {
        return low + static_cast<int>(random_() % static_cast<uint64_t>(high - low + 1));
    }
    int RandomKey() { return Pick(0, 19) == 0 ? Keyboard::NoKey : Pick(0, KeyCount - 1); }

    void Perform(Action action) {
        if (!rig_) StartProgram();
        switch (action) {
            case Action::OpenGood:
                Open(options_.goodSongs);
                break;
            case Action::OpenBad:
                Open(options_.badSongs);
                break;
            case Action::Play:
                Start(&ProgramRig::Play, "Play");
                break;
            case Action::Stop:
                if (SongSounds()) Stop();
                break;
            case Action::Continue:
                if (rig_->Playing() == 0 && !sequencer::SongEnded(rig_->Sequencer()))
                    Start(&ProgramRig::Continue, "Continue");
                break;
            case Action::Press:
                Keys([this, key = RandomKey()] { keyboard_.Button1Down(key); });
                break;
            case Action::Move:
                Keys([this, key = RandomKey()] { keyboard_.MoveTo(key); });
                break;
            case Action::Release:
                Keys([this, key = RandomKey()] { keyboard_.Button1Up(key); });
                break;
            case Action::HoldDown:
                Keys([this] { keyboard_.Button2Down(); });
                break;
            case Action::HoldUp:
                Keys([this] { keyboard_.Button2Up(); });
                break;
            case Action::Channel:
                Keys([this, c = Pick(1, 16)] { keyboard_.ChannelChanged(c); });
                break;
            case Action::Program:
                Keys([this, p = Pick(1, 128)] { keyboard_.ProgramChanged(p); });
                break;
            case Action::Filter:
                sequencer::FilterFlags(rig_->Sequencer())
                    .store(static_cast<uint16_t>(Pick(0, 0x7F)));
                break;
            case Action::Velocity:
                velocity_ = Pick(0, 127);
                break;
            case Action::Pause:
                std::this_thread::sleep_for(std::chrono::microseconds(Pick(0, 2000)));
                break;
            case Action::CloseWindow:
                CloseProgram();
                return;
            case Action::ComputerKeyDown:
                Keys([this, step = Pick(0, 23)] { keyboard_.ComputerKeyDown(step); });
                break;
            case Action::ComputerKeyUp:
                Keys([this, step = Pick(0, 23)] { keyboard_.ComputerKeyUp(step); });
                break;
            case Action::Octave:
                Keys([this, by = Pick(0, 1) == 0 ? -1 : 1] { keyboard_.OctaveBy(by); });
                break;
            case Action::HoldKeyDown:
                Keys([this] { keyboard_.HoldKeyDown(); });
                break;
            case Action::HoldKeyUp:
                Keys([this] { keyboard_.HoldKeyUp(); });
                break;
        }
        Tag();
    }

    void Expect(bool finished, const char* what) {
        EXPECT_TRUE(finished) << what << " did not finish";
    }

    void Open(const std::vector<std::string>& songs) {
        if (songs.empty()) return;
        const std::string& path =
            songs[static_cast<size_t>(Pick(0, static_cast<int>(songs.size()) - 1))];
        std::string refusal;
        bool flushed = false;
        Expect(rig_->Open(path, refusal, &flushed), "Open");
        if (flushed) tags_.Flushed(probe_->WriteCount());
    }

    // Play and Continue stop a worker that still sends a song's last entries, and the tags
    // queued among them go with those. Whether the command met such a worker is read from the
    // queue, not guessed beforehand: a worker still merging may get there meanwhile (a wait of
    // days is one queue entry, so the merge runs far ahead of the device).
    // (The queue's own stop counts itself; the stop that joins the worker flushes, and every
    // discard moves the flush generation on.)
    void Start(bool (ProgramRig::*command)(), const char* what) {
        const uint64_t stops = rig_->Queue().stopsRequested.load();
        const uint64_t discards = rig_->Queue().flushGeneration.load();
        Expect((rig_.get()->*command)(), what);
        if (rig_->Queue().flushGeneration.load() != discards ||
            rig_->Queue().stopsRequested.load() != stops)
            tags_.Flushed(probe_->WriteCount());
    }

    // A run the user would stop: one that still plays, also once the merge is over and the
    // song's last events sound, which a wait of days (one queue entry) makes last for days.
    bool SongSounds() {
        return rig_->Playing() != 0 || sequencer::WorkerRunning(rig_->Sequencer());
    }

    // Stop returns at once; until its worker has ended and the stop has been carried out, the
    // queue refuses or discards song entries (the tags among them), so the ledger counts from
    // then.
    void Stop() {
        Expect(rig_->Stop(), "Stop");
        WaitForTheWorker();
        Expect(rig_->Run([this] { mpu::WaitStopSettled(rig_->Queue()); }), "the stop");
        tags_.Flushed(probe_->WriteCount());
    }
    void WaitForTheWorker() {
        EXPECT_TRUE(testsupport::WaitUntil([this] {
            return !sequencer::WorkerRunning(rig_->Sequencer());
        })) << "the stopped worker went on";
    }

    // A mouse or spin-button message on the main thread; it blocks while the queue is full.
    void Keys(const std::function<void()>& message) {
        Expect(rig_->Run(message), "a keyboard message");
    }

    void Tag() {
        const uint32_t tag = tags_.Next();
        Expect(rig_->Run([this, tag] {
            mpu::QueueChannelMessage(rig_->Queue(), 0, 15, 0xA0, static_cast<int>(tag >> 7),
                                     static_cast<int>(tag & 0x7F));
        }),
               "queuing a tag");
        ++figures_.tags;
    }

    // The end of a sequence: the user lets go of the mouse and stops the song; then everything
    // must be quiet and every tag accounted for.
    void Checkpoint() {
        if (!rig_) return;
        ++figures_.checkpoints;
        Keys([this] {
            keyboard_.Button1Up(Keyboard::NoKey);
            keyboard_.Button2Up();
            keyboard_.ComputerKeysUp();
        });
        if (SongSounds()) Stop();
        Expect(rig_->Drain(), "the drain at a checkpoint");
        const auto sounding = SoundingOnceSettled([this] { return Sounding(); });
        EXPECT_TRUE(sounding.empty())
            << sounding.size() << " notes sound on at checkpoint " << figures_.checkpoints << "; "
            << (sounding.empty() ? "" : History(sounding[0]));
        tags_.Check(probe_->Writes());
    }

    std::vector<std::pair<int, int>> Sounding() const {
        if (!options_.noteOffEndsEveryStart) return observer_->SoundingNotes();
        // A start of a key that already sounds adds nothing the synthesizer has to end.
        midi::NoteTracker notes;
        for (const device::TimedMidiMessage& message : observer_->Messages()) {
            const std::vector<uint8_t>& bytes = message.bytes;
            const bool noteOn = bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0;
            if (noteOn && notes.DownCount(bytes[0] & 0x0F, bytes[1] & 0x7F) > 0) continue;
            notes.Apply(bytes);
        }
        return notes.SoundingNotes();
    }

    // What the device played of one note lately, for the failure message.
    std::string History(std::pair<int, int> note) const {
        std::vector<std::string> lines;
        for (const device::TimedMidiMessage& message : observer_->Messages()) {
            const std::vector<uint8_t>& bytes = message.bytes;
            if (bytes.size() < 3 || (bytes[0] & 0x0F) != note.first) continue;
            const int kind = bytes[0] & 0xF0;
            const bool ofThisKey = (kind == 0x80 || kind == 0x90) && bytes[1] == note.second;
            if (!ofThisKey && !(kind == 0xB0 && (bytes[1] == 64 || bytes[1] >= 120))) continue;
            char line[32];
            std::snprintf(line, sizeof line, "%02x %02x %02x", bytes[0], bytes[1], bytes[2]);
            lines.emplace_back(line);
        }
        std::string text = "channel " + std::to_string(note.first + 1) + " key " +
                           std::to_string(note.second) + ", its last messages:";
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            text += " [" + lines[i] + "]";
        return text;
    }

    void StartProgram() {
        observer_ = std::make_shared<device::RecordingObserver>();
        probe_ = std::make_shared<DeviceProbe>(FaultPlan{}, 0);
        InstallProbedSoftwareMpu401(probe_, observer_);
        rig_ = std::make_unique<ProgramRig>();
        ASSERT_TRUE(rig_->Started());
        keyboard_.Attach(rig_->Queue(), &velocity_, &sequencer::FilterFlags(rig_->Sequencer()));
        tags_ = TagLedger();
        ++figures_.programRuns;
    }

    // The window closes: the worker is stopped, the keys are silenced, the output closes.
    void CloseProgram() {
        Expect(rig_->Close([this] { keyboard_.SilenceKeys(); }), "closing the window");
        EXPECT_TRUE(observer_->SoundingNotes().empty()) << "a note sounds on after the close";
        figures_.writes += probe_->WriteCount();
        rig_.reset();
    }

    const StressOptions& options_;
    Keyboard& keyboard_;
    std::mt19937_64 random_;
    int32_t velocity_ = 127;
    std::shared_ptr<device::RecordingObserver> observer_;
    std::shared_ptr<DeviceProbe> probe_;
    std::unique_ptr<ProgramRig> rig_;
    TagLedger tags_;
    StressFigures figures_;
};

}  // namespace

std::unique_ptr<Keyboard> MakeQueueKeyboard() {
    return std::make_unique<QueueKeyboard>();
}

StressFigures RunUserActions(const StressOptions& options, Keyboard& keyboard) {
    SCOPED_TRACE("seed " + std::to_string(options.seed) + " (QUENBRY_STRESS_SEED replays it)");
    return UserActionRun(options, keyboard).Run();
}

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mid")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace stress
