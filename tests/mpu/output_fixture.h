// An open MPU-401 output over the scripted device, with helpers that run blocking calls on
// threads of their own and wait for them with a limit. TearDown closes the output, which
// releases every call still blocked, before those threads are joined.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mpu/mpu_output.h"
#include "platform/thread.h"
#include "tests/mpu/device_traffic.h"
#include "tests/support/wait_until.h"

namespace mputest {

using namespace std::chrono_literals;

constexpr auto kLimit = std::chrono::seconds(5);

inline bool FinishedWithin(const platform::Thread& thread, std::chrono::milliseconds limit) {
    return testsupport::WaitUntil([&thread] { return !thread.Running(); }, limit);
}

// Publishes an entry as a producer would, whatever its kind (for entries no producer makes).
inline void QueueRawEntry(mpu::EventQueue& queue, const mpu::QueueEntry& entry) {
    std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
    queue.entries[queue.writeIndex] = entry;
    queue.writeIndex = (queue.writeIndex + 1) % mpu::QueueCapacity;
    queue.entryCount.fetch_add(1);
    queue.EntriesAvailable.Post();
}

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mpu::OpenOutput(*output));
        if (StartsOutput()) mpu::StartOutput(*output);
        device->ClearCalls();
    }
    void TearDown() override {
        mpu::CloseOutput(*output);
        background.clear();
    }
    virtual bool StartsOutput() const { return true; }

    mpu::EventQueue& Queue() { return output->queue; }

    platform::Thread& Background(std::function<void()> call) {
        background.push_back(std::make_unique<platform::Thread>());
        background.back()->Create(std::move(call));
        return *background.back();
    }
    // Queues a drain marker and waits, with a limit, until the output thread has reached it.
    bool Drain() {
        return FinishedWithin(Background([this] { mpu::DrainAndWait(Queue()); }), kLimit);
    }

    testsupport::ScopedScriptedDevice device;
    std::unique_ptr<mpu::MpuOutput> output = std::make_unique<mpu::MpuOutput>();
    std::vector<std::unique_ptr<platform::Thread>> background;
};

}  // namespace mputest
