// The program's playback chain, built and taken down in the one order that is safe: the MPU-401
// output (device, event queue, output thread), the queue target over that queue, then the
// sequencer whose workers fill it, over whatever device is installed as "MPU401" in the platform
// registry. assembly/program_stack.h builds it over the software MPU-401; test rigs that wrap the
// device in one of their own install that and build it here.
#pragma once

#include <memory>

#include "mpu/mpu_output.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "sequencer/user_messages.h"

namespace sequencer {

struct PlaybackStack {
    PlaybackStack() : target(output.queue) {}
    // The sequencer goes first (its worker stopped and waited for), then the output is closed.
    ~PlaybackStack();
    PlaybackStack(const PlaybackStack&) = delete;
    PlaybackStack& operator=(const PlaybackStack&) = delete;

    mpu::MpuOutput output;
    EventQueueTarget target;
    SequencerPtr sequencer;
};

// Opens "MPU401", starts the output and creates the sequencer, which posts its messages through
// post. nullptr when the device does not open; the device has then said why, and nothing is left
// behind.
std::unique_ptr<PlaybackStack> OpenPlaybackStack(PostUserMessage post);

}  // namespace sequencer
