// The stress run: thousands of random user actions against the real program in virtual time
// (worker, queue, output thread, software MPU-401 with a recording observer), in sequences that
// each end at a checkpoint where the program must be at rest:
// - no thread is stuck (every step is waited for with a limit);
// - every note the device started has ended, sustain included, once the program has stopped
//   playing (Stop, or the song's own end) or closed;
// - no queue entry went out twice, none went out after a flush that discarded it, and none
//   queued since the last flush was lost.
// Queue entries are followed by tags: key pressure messages on channel 16, queued by the main
// thread between the actions, whose two data bytes hold a sequence number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "sequencer/playback_control.h"

namespace stress {

// The keyboard panel as the stress run plays it. Keys are 0..84; NoKey is a place off the keys
// (the control band, or outside the window while the mouse is captured).
class Keyboard {
  public:
    static constexpr int NoKey = -1;
    virtual ~Keyboard() = default;
    // A new run of the program: the panel starts afresh with this queue and these settings.
    virtual void Attach(mpu::EventQueue& queue, const int32_t* velocity,
                        const std::atomic<uint16_t>* filterFlags) = 0;
    virtual void Button1Down(int key) = 0;
    virtual void MoveTo(int key) = 0;
    virtual void Button1Up(int key) = 0;
    virtual void Button2Down() = 0;
    virtual void Button2Up() = 0;
    virtual void ChannelChanged(int channel) = 0;  // 1..16
    virtual void ProgramChanged(int program) = 0;  // 1..128
    // The window closes.
    virtual void SilenceKeys() = 0;
    // The computer keys, where the keyboard has them (the panel's): a key of the two rows by its
    // step above the lower row's C (0..23), the octave keys, the hold key (Space). The user's
    // hands leave the computer keyboard at each checkpoint.
    virtual void ComputerKeyDown(int /*step*/) {}
    virtual void ComputerKeyUp(int /*step*/) {}
    virtual void OctaveBy(int /*by*/) {}
    virtual void HoldKeyDown() {}
    virtual void HoldKeyUp() {}
    virtual void ComputerKeysUp() {}
};

// Notes queued as the panel queues them (QueueNote, timing 0), with the panel's rules for
// gliding and holding, for builds without the panel.
std::unique_ptr<Keyboard> MakeQueueKeyboard();

struct StressFigures {
    uint64_t actions = 0;
    uint64_t checkpoints = 0;
    uint64_t programRuns = 0;
    uint64_t tags = 0;
    uint64_t writes = 0;  // what the program wrote to the device
};

struct StressOptions {
    uint64_t seed = 1;
    int actions = 2000;
    int actionsPerSequence = 25;  // between checkpoints
    std::vector<std::string> goodSongs;
    std::vector<std::string> badSongs;
    // How a key struck again while it sounds is judged. Counted (the default): every note-on
    // needs its own note-off. As a synthesizer hears it: one note-off ends every start of the
    // key on its channel (FluidSynth does so), which is what the panel relies on when a held key
    // is struck a second time and released once.
    bool noteOffEndsEveryStart = false;
};

// Runs the actions; every broken rule is a test failure (with the seed in its trace).
StressFigures RunUserActions(const StressOptions& options, Keyboard& keyboard);

// The corpus of broken files, every .mid file under the folder.
std::vector<std::string> CorpusFiles(const std::string& folder);

}  // namespace stress
