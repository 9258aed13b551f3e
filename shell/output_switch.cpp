/*
 * Swaps the playback chain that the rest of the program reaches through raw pointers in the shared
 * AppState. The chain is owned here; Build publishes its output, sequencer and live-note queue,
 * and Close withdraws them before destroying it. Reopen wraps that pair, carrying the filter and
 * song across.
 */
#include "shell/output_switch.h"

#include <utility>

#include "assembly/program_stack.h"
#include "sequencer/playback_control.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "song/song_file.h"

namespace shell {

OutputSwitch::OutputSwitch(AppState& state, sequencer::PostUserMessage post)
    : state_(state), post_(std::move(post)) {}

OutputSwitch::~OutputSwitch() {
    Close();
}

bool OutputSwitch::Build(const device::DeviceOptions& options) {
    options_ = options;
    assembly::ProgramStack opened = assembly::OpenProgramStackOrSilent(options, post_);
    stack_ = std::move(opened.stack);
    failure_ = std::move(opened.failure);
    state_.output = stack_ != nullptr ? &stack_->output : nullptr;
    state_.sequencer = stack_ != nullptr ? stack_->sequencer.get() : nullptr;
    state_.liveNotes->SetQueue(state_.output != nullptr ? &state_.output->queue : nullptr);
    // A chain standing in after a failure still fills the pointers above, so false does not mean
    // they are null.
    return failure_.empty() && stack_ != nullptr;
}

bool OutputSwitch::Open(const device::DeviceOptions& options) {
    Close();
    return Build(options);
}

bool OutputSwitch::Reopen(const device::DeviceOptions& options) {
    if (state_.beforeOutputChange) state_.beforeOutputChange();
    // Held in a local because Close destroys the sequencer it is read from; stays 0 when there was
    // none.
    uint16_t filter = 0;
    if (state_.sequencer != nullptr) {
        // Stop's silence reaches the old device before it closes.
        if (sequencer::IsPlaying(*state_.sequencer)) sequencer::StopCommand(*state_.sequencer);
        sequencer::StopWorkerAndWait(*state_.sequencer);
        filter = sequencer::FilterFlags(*state_.sequencer).load();
    }
    Close();
    const bool opened = Build(options);
    // Tests the new sequencer, not opened: a silent chain gets the filter and song too.
    if (state_.sequencer != nullptr) {
        sequencer::FilterFlags(*state_.sequencer).store(filter);
        // The new sequencer has nothing to continue from.
        if (state_.songFile != nullptr) {
            sequencer::SetSongFile(*state_.sequencer, state_.songFile.get());
        }
    }
    if (state_.afterOutputChange) state_.afterOutputChange();
    return opened;
}

void OutputSwitch::Close() {
    // Before the queue goes: a MIDI keyboard may be playing into it from its own thread.
    state_.liveNotes->SetQueue(nullptr);
    // Cleared before the reset, so state_ never points into a destroyed chain.
    state_.sequencer = nullptr;
    state_.output = nullptr;
    stack_.reset();
}

}  // namespace shell
