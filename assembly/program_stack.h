// The program's playback stack (sequencer/playback_stack.h) over a software MPU-401 opened with
// the given options: the window, the terminal player, the tools, the benchmarks and the test
// rigs all build it here.
#pragma once

#include <memory>
#include <string>

#include "device/device_options.h"
#include "sequencer/playback_stack.h"
#include "sequencer/user_messages.h"

namespace assembly {

struct ProgramStack {
    std::unique_ptr<sequencer::PlaybackStack> stack;  // null when the chosen output did not open
    // The device's line saying why the chosen output did not open (also on standard error);
    // empty when it opened.
    std::string failure;
};

// Installs the device under "MPU401" with options, opens it and builds the stack over it; the
// sequencer posts its messages through post. The device opens the outputs in outputs/ unless
// options name an opener of their own. Later opens of "MPU401" get fresh devices with the
// same options.
ProgramStack OpenProgramStack(const device::DeviceOptions& options,
                              sequencer::PostUserMessage post);

// As OpenProgramStack, but when the chosen output does not open the stack is built on the null
// output instead (with the capture file, unless that was what failed), so that the program runs
// on without sound; failure then says why. The stack is null only if even that fails.
ProgramStack OpenProgramStackOrSilent(const device::DeviceOptions& options,
                                      sequencer::PostUserMessage post);

}  // namespace assembly
