// The MPU-401 output subsystem as one record: the open device, the event queue and the
// output thread that answers the device's requests from the queue. A record is opened, started
// and closed once; tests build a fresh one each time.
#pragma once

#include <atomic>
#include <cstdint>

#include "mpu/event_queue.h"
#include "mpu/mpu_device.h"
#include "platform/thread.h"

namespace mpu {

struct MpuOutput {
    MpuDevice* device = nullptr;
    EventQueue queue;
    std::atomic<bool> SequencerRunning{false};
    // StartOutput's commands did not all go through: the output thread starts the device again
    // before its first wait for a request, so the first song entry still sounds.
    std::atomic<bool> startIncomplete{false};
    platform::Thread outputThread;
};

// Opens "MPU401" with control value 1. Returns true when the device is open; false leaves
// nothing behind.
bool OpenOutput(MpuOutput& output);
// Ends the output thread wherever it stands (also when it is blocked in a device read or on an
// empty ring, and while producers are blocked on a full ring), then resets and closes the device.
void CloseOutput(MpuOutput& output);

// Puts the sequencer into playback with track 1 active and starts the output thread once, at
// time-critical priority. Does nothing when the output is not open. The commands' results are
// not returned; when one fails, the output thread repeats them before it first waits for a
// request.
void StartOutput(MpuOutput& output);
uint16_t StopOutput(MpuOutput& output);

// The output thread's body and its wait for a request. Exposed for tests. SendMessages returns
// once CloseOutput has asked the thread to stop (or the queue's semaphores are cancelled). RTS
// returns 1 at a byte of 0xF0 or above, 0 when a read fails; reads of zero bytes are no request.
// (The thread's own wait also returns when a lane message or a stop needs it; see
// output_thread.cpp.)
void SendMessages(MpuOutput& output);
int RTS(MpuOutput& output);

}  // namespace mpu
