// Records a sound server's null sink from its monitor, mono 16-bit at the sink's rate, in
// fragments of a few milliseconds. Every action a test takes is dated by the recording's own
// sample count at that moment, so what the recording shows is measured in its own time: the
// recorder's latency is the same for everything dated by it and falls out of a comparison.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundtest {

class SinkRecorder {
  public:
    // Connects to the server at address (retrying while it starts) and records until Stop.
    explicit SinkRecorder(const std::string& address);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // The first samples have arrived.
    bool WaitUntilRecording();
    // The recording's index of this moment, between fragments by the time since the last.
    double IndexNow() const;
    void Stop();
    // After Stop.
    const std::vector<int16_t>& Samples() const { return samples_; }

  private:
    void Run(std::string address);

    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;  // guarded by mutex_ until Stop
    int64_t count_ = 0;             // guarded by mutex_
    double lastRead_ = 0;           // steady seconds of the last fragment, guarded by mutex_
    // Last, so that everything it reads is made before it starts.
    std::thread thread_;
};

}  // namespace soundtest
