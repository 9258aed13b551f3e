// The output thread: SendMessages consumes the queue in batches and answers the MPU-401's
// requests for track data; RTS waits for such a request.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "mpu/mpu_output.h"
#include "mpu/mpu_protocol.h"
#include "mpu/queue_consumer.h"

namespace mpu {
namespace {

constexpr uint16_t CONTROL_NORMAL = 1;
constexpr uint16_t CONTROL_NO_WAIT = 0;
constexpr uint16_t DISCARD_SIZE = 20;
constexpr uint8_t REQUEST_MINIMUM = 0xF0;
constexpr int32_t MAX_ENTRY_BYTES = 12;
constexpr auto EMPTY_READ_PAUSE = std::chrono::milliseconds(1);

// State local to SendMessages.
struct OutputState {
    uint8_t discard[DISCARD_SIZE] = {};
    // A request read from the device and not answered yet: its data entry was discarded by a
    // flush while RTS waited. The device waits for an answer and will not ask again, so the next
    // data entry takes this request instead of reading another.
    bool requestHeld = false;
    // A pause whose restart failed left the MPU-401 stopped, and a stopped MPU-401 asks for
    // nothing; one whose last control call failed left the reads without their wait. Both are
    // put right before the thread next waits for a request.
    bool restartPending = false;
    bool blockingReadsPending = false;
    // What went wrong with the entry just handled, printed once the guard is released.
    const char* failedOperation = nullptr;
    const char* failureText = nullptr;
    bool invalidKind = false;
};

bool Stopping(const MpuOutput& output) {
    return output.outputThread.StopRequested();
}

uint16_t ClampedCount(int32_t count, int32_t maximum) {
    if (count < 0) return 0;
    return static_cast<uint16_t>(count > maximum ? maximum : count);
}

void NoteFailure(const MpuOutput& output, OutputState& state, const char* operation) {
    state.failedOperation = operation;
    state.failureText = MPUErrorText(MPULastResult(output.device));
}

void PrintFailure(OutputState& state) {
    if (state.failedOperation != nullptr)
        std::fprintf(stderr, "Internal error (%s): %s\n", state.failedOperation, state.failureText);
    if (state.invalidKind)
        std::fprintf(stderr, "Internal error (SendMessages): Invalid Entry type\n");
    state.failedOperation = nullptr;
    state.invalidKind = false;
}

// The MPU-401 plays on while the host sends a command, so its playback is stopped around it: the
// data end answers a request it may be waiting on, and what it sent meanwhile is thrown away.
// The results are ignored, except that a read that would block (its control call failed) is not
// made: with nothing pending it would wait for ever.
void PauseSequencer(MpuOutput& output, OutputState& state) {
    const uint8_t dataEnd = MPU_MARK_DATA_END;
    MPUSendData(output.device, &dataEnd, 1);
    MPUSendCommand(output.device, MPU_CMD_STOP_PLAY);
    if (MPUSetControl(output.device, CONTROL_NO_WAIT) != MPU_FAILURE) {
        MPUReceiveData(output.device, state.discard, DISCARD_SIZE);
        state.requestHeld = false;
    }
    state.blockingReadsPending = MPUSetControl(output.device, CONTROL_NORMAL) == MPU_FAILURE;
}

// Before a wait for a request: a stopped MPU-401 is started again, retried until it takes the
// command or the thread is asked to stop. False when the thread is stopping.
bool ReadyForRequest(MpuOutput& output, OutputState& state) {
    while (state.restartPending) {
        if (MPUSendCommand(output.device, MPU_CMD_START_PLAY) != MPU_FAILURE) {
            state.restartPending = false;
        } else {
            if (Stopping(output)) return false;
            std::this_thread::sleep_for(EMPTY_READ_PAUSE);
        }
    }
    if (state.blockingReadsPending)
        state.blockingReadsPending = MPUSetControl(output.device, CONTROL_NORMAL) == MPU_FAILURE;
    return true;
}

void SendCommandEntry(MpuOutput& output, OutputState& state, const QueueEntry& entry) {
    const bool running = output.SequencerRunning.load(std::memory_order_acquire);
    if (running) PauseSequencer(output, state);
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        const uint16_t count = ClampedCount(entry.count, static_cast<int32_t>(SysexMaxLength));
        if (MPUSendCommandData(output.device, MPU_CMD_WANT_TO_SEND_SYSTEM,
                               SysexBytesOf(output.queue, entry), count) == MPU_FAILURE)
            NoteFailure(output, state, "MPUSendCommandData");
    } else if (entry.count != 0) {
        if (MPUSendCommandData(output.device, entry.bytes[0], entry.bytes + 1,
                               ClampedCount(entry.count, MAX_ENTRY_BYTES - 1)) == MPU_FAILURE)
            NoteFailure(output, state, "MPUSendCommandData");
    } else if (MPUSendCommand(output.device, entry.bytes[0]) == MPU_FAILURE) {
        NoteFailure(output, state, "MPUSendCommand");
    }
    if (running)
        state.restartPending = MPUSendCommand(output.device, MPU_CMD_START_PLAY) == MPU_FAILURE;
}

// A data entry that plays nothing: a timing overflow or a no-operation wait.
bool OnlyWaits(const QueueEntry& entry) {
    if (entry.kind != ENTRY_DATA) return false;
    return (entry.count == 1 && entry.bytes[0] == MPU_TIMING_OVERFLOW) ||
           (entry.count == 2 && entry.bytes[1] == MPU_MARK_NO_OPERATION);
}

bool Skipped(const EventQueue& queue, const QueueEntry& entry) {
    return OnlyWaits(entry) && queue.cutLongWaits.load(std::memory_order_acquire);
}

// With the guard held and the batch current: hands the entry to the device and frees its slot.
void HandleEntry(MpuOutput& output, OutputState& state, const QueueEntry& entry) {
    if (Skipped(output.queue, entry)) {
        ReleaseConsumedEntry(output.queue, entry);
        return;
    }
    switch (entry.kind) {
        case ENTRY_DATA:
            if (state.requestHeld) {
                state.requestHeld = false;
                if (MPUSendData(output.device, entry.bytes,
                                ClampedCount(entry.count, MAX_ENTRY_BYTES)) == MPU_FAILURE) {
                    NoteFailure(output, state, "MPUSendData");
                    // The request read for this entry is still open unless the device says so
                    // (0xFF07), and a request that is read and never answered stops the MPU-401
                    // for good: the next data entry answers it.
                    state.requestHeld = MPULastResult(output.device) != MPU_ERROR_GENERAL_FAILURE;
                } else {
                    RecordSounded(output.queue.soundingKeys, entry);
                }
            }
            break;
        case ENTRY_COMMAND:
        case ENTRY_SYSTEM_EXCLUSIVE:
            SendCommandEntry(output, state, entry);
            break;
        case ENTRY_DRAIN:
            output.queue.Drained.Post();
            break;
        default:
            state.invalidKind = true;
            break;
    }
    ReleaseConsumedEntry(output.queue, entry);
}

// Consumes the next entry of the batch. False when the batch has been flushed away or the thread
// is stopping; the entry is then left alone.
bool ConsumeEntry(MpuOutput& output, OutputState& state, const ConsumerBatch& batch) {
    EventQueue& queue = output.queue;
    bool needsRequest = false;
    {
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        if (!BatchIsCurrent(queue, batch)) return false;
        const QueueEntry& entry = EntryToConsume(queue);
        needsRequest = entry.kind == ENTRY_DATA && !Skipped(queue, entry);
    }
    // The wait for the request runs without the guard, so a flush never waits for the device.
    if (needsRequest && !state.requestHeld) {
        if (!ReadyForRequest(output, state)) return false;
        state.requestHeld = RTS(output) == 1;
        if (Stopping(output)) return false;
        if (!state.requestHeld) {
            std::fprintf(stderr, "Internal error (RTS): %s\n",
                         MPUErrorText(MPULastResult(output.device)));
        }
    }
    {
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        if (!BatchIsCurrent(queue, batch)) return false;
        const QueueEntry entry = EntryToConsume(queue);
        HandleEntry(output, state, entry);
    }
    queue.SpaceAvailable.Post();
    PrintFailure(state);
    return true;
}

}  // namespace

int RTS(MpuOutput& output) {
    for (;;) {
        uint8_t byte = 0;
        const uint16_t received = MPUReceiveData(output.device, &byte, 1);
        if (received == MPU_FAILURE) return 0;
        if (received == 0) {
            // A read that delivers nothing is no request; wait a little rather than spin.
            if (Stopping(output)) return 0;
            std::this_thread::sleep_for(EMPTY_READ_PAUSE);
            continue;
        }
        if (byte >= REQUEST_MINIMUM) return 1;
    }
}

void SendMessages(MpuOutput& output) {
    OutputState state;
    ConsumerBatch batch;
    while (!Stopping(output)) {
        if (!WaitForBatch(output.queue, batch)) return;
        for (; batch.remaining > 0; --batch.remaining) {
            if (Stopping(output)) return;
            if (!ConsumeEntry(output, state, batch)) break;
        }
    }
}

}  // namespace mpu
