// The software MPU-401 as a platform character device: the engine under one lock, a scheduler
// thread that plays held events at their due time, and reads that block until the engine has a
// byte for the host.
//
// Threads: the host calls Control/Read/Write from one thread (the output thread), Interrupt and
// Wake from any. The scheduler thread sleeps until the held event's due time (absolute deadline on
// the device clock) or until a host call changes the schedule; with nothing held it sleeps without
// a deadline, so an idle device costs nothing. Answers that are already due play inside the host's
// call, without a thread switch.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "device/device_clock.h"
#include "device/midi_output.h"
#include "device/mpu_engine.h"
#include "platform/char_device.h"

namespace device {

class SoftwareMpu401 final : public platform::CharDevice {
  public:
    SoftwareMpu401(std::shared_ptr<DeviceClock> clock, std::unique_ptr<MidiOutput> output);
    // Stops the scheduler, ends every sounding note and closes the output.
    ~SoftwareMpu401() override;
    SoftwareMpu401(const SoftwareMpu401&) = delete;
    SoftwareMpu401& operator=(const SoftwareMpu401&) = delete;

    uint32_t Control(uint32_t category, uint32_t function, void* parameter, uint32_t parameterMax,
                     uint32_t* parameterLength, void* data, uint32_t dataMax,
                     uint32_t* dataLength) override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred) override;
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred) override;
    void Interrupt() override;
    void Wake() override;

  private:
    uint32_t DriverControl(uint32_t function, void* parameter, uint32_t parameterMax,
                           uint32_t* parameterLength);
    uint32_t MpuCommand(uint8_t command, void* parameter, uint32_t parameterMax,
                        uint32_t* parameterLength, void* data, uint32_t* dataLength);
    // After every change: play what is due, wake the scheduler and a blocked read.
    void Settle();
    void RunScheduler();

    std::shared_ptr<DeviceClock> clock_;
    std::unique_ptr<MidiOutput> output_;

    std::mutex mutex_;
    std::condition_variable scheduleChanged_;
    std::condition_variable hostByteReady_;
    MpuEngine engine_;  // guarded by mutex_, like the flags below
    bool blockingReads_ = true;
    bool interrupted_ = false;
    bool wakePending_ = false;  // the next read that finds no byte returns with none
    bool stopping_ = false;
    std::thread scheduler_;
};

}  // namespace device
