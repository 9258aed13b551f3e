// The program's playback chain (sequencer/playback_stack.h) and the MIDI output it was opened
// on. Choosing another output takes the chain down and builds it again over a device opened with
// the new options: the device is closed and opened afresh, so the output is changed without a
// restart. When an output cannot be opened the chain is built on the null output instead, so the
// window, its keys and its songs go on working without sound, and Failure() says why. Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "device/device_options.h"
#include "sequencer/user_messages.h"

namespace sequencer {
struct PlaybackStack;
}

namespace shell {

struct AppState;

class OutputSwitch {
  public:
    // post carries the workers' messages to the main window.
    OutputSwitch(AppState& state, sequencer::PostUserMessage post);
    ~OutputSwitch();
    OutputSwitch(const OutputSwitch&) = delete;
    OutputSwitch& operator=(const OutputSwitch&) = delete;

    // Builds the chain over a device opened with options; sets state.output and state.sequencer.
    // True when the chosen output opened.
    bool Open(const device::DeviceOptions& options);
    // A playing song is stopped and the held keys end first (state.beforeOutputChange); then
    // the chain is built again as Open does, and the open song (stopped, from its start) and the
    // filter settings carry over to the new sequencer. state.afterOutputChange runs last.
    bool Reopen(const device::DeviceOptions& options);
    // Takes the chain down (the program ends); state.output and state.sequencer become null.
    void Close();

    // The device's line saying why the chosen output did not open; empty while it works.
    const std::string& Failure() const { return failure_; }
    // The options last asked for (not the null output that stands in after a failure).
    const device::DeviceOptions& Options() const { return options_; }

  private:
    bool Build(const device::DeviceOptions& options);

    AppState& state_;
    sequencer::PostUserMessage post_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    device::DeviceOptions options_;
    std::string failure_;
};

}  // namespace shell
