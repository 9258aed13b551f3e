#include "mpu/mpu_output.h"

#include <mutex>

#include "protocol/mpu401_protocol.h"

namespace mpu {
namespace {

constexpr uint16_t CONTROL_NORMAL = 1;
constexpr uint8_t ACTIVE_TRACK_1 = 0x01;

}  // namespace

bool OpenOutput(MpuOutput& output) {
    if (output.device != nullptr) return true;
    output.device = MPUOpen(MPU_DEVICE_NAME, CONTROL_NORMAL);
    return output.device != nullptr;
}

void CloseOutput(MpuOutput& output) {
    EventQueue& queue = output.queue;
    // Producers blocked on a full ring or a drain marker return instead of waiting for an output
    // thread that is about to end.
    queue.closing.store(true, std::memory_order_release);
    output.outputThread.RequestStop();
    queue.EntriesAvailable.Cancel();
    queue.SpaceAvailable.Cancel();
    queue.Drained.Cancel();
    {
        std::lock_guard<std::mutex> lock(queue.stopMutex);  // a waiter tests closing under it
    }
    queue.stopSettled.notify_all();
    if (output.device != nullptr) platform::DeviceInterrupt(output.device->handle);
    output.outputThread.Wait();
    queue.consumerThread.store(nullptr, std::memory_order_release);
    SetWakeDevice(queue, nullptr);
    if (output.device != nullptr) {
        MPUClose(output.device);
        output.device = nullptr;
    }
    output.SequencerRunning.store(false, std::memory_order_release);
}

void StartOutput(MpuOutput& output) {
    if (output.device == nullptr) return;
    // All three are sent whatever the results; if any failed, the output thread sends them again
    // before it first waits for a request (a device that is not playing never asks).
    const bool tracksSet =
        MPUSendCommandData(output.device, MPU_CMD_ACTIVE_TRACKS, &ACTIVE_TRACK_1, 1) != MPU_FAILURE;
    const bool cleared = MPUSendCommand(output.device, MPU_CMD_CLEAR_PLAY_COUNTERS) != MPU_FAILURE;
    const bool started = MPUSendCommand(output.device, MPU_CMD_START_PLAY) != MPU_FAILURE;
    if (!output.outputThread.Exists())
        output.startIncomplete.store(!(tracksSet && cleared && started), std::memory_order_release);
    output.SequencerRunning.store(true, std::memory_order_release);
    SetWakeDevice(output.queue, output.device);
    if (!output.outputThread.Exists())
        output.outputThread.Create([&output] { SendMessages(output); });
    output.queue.consumerThread.store(&output.outputThread, std::memory_order_release);
    output.outputThread.SetPriority(platform::ThreadPriority::TimeCritical);
}

uint16_t StopOutput(MpuOutput& output) {
    const uint8_t dataEnd = MPU_MARK_DATA_END;
    MPUSendData(output.device, &dataEnd, 1);
    MPUSendCommand(output.device, MPU_CMD_STOP_PLAY);
    const uint16_t result = MPUSendCommand(output.device, MPU_CMD_CLEAR_PLAY_MAP);
    output.SequencerRunning.store(false, std::memory_order_release);
    return result;
}

}  // namespace mpu
