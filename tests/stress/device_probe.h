// A character device that wraps the software MPU-401 on its way to the program: it keeps every
// successful write (the traffic the program really sent), and it can inject faults, making
// control calls, reads and writes fail at random (the call is then not passed on, as when a
// driver refuses it) or hold them up for a while first.
//
// The probe also knows which of its failures the output thread must report, and with which
// line, so a test can compare the standard error stream with what was injected.
//
// Thread-safe: the program's output thread makes the calls, tests read the records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/char_device.h"
#include "tests/support/message_recorder.h"

namespace stress {

struct FaultPlan {
    double controlFailure = 0;  // chance that a control call fails
    double readFailure = 0;
    double writeFailure = 0;
    double delay = 0;  // chance that a call is held up before it is passed on
    std::chrono::microseconds longestDelay{0};
};

struct FaultCounts {
    uint64_t failedControls = 0;
    uint64_t failedReads = 0;
    uint64_t failedWrites = 0;
    uint64_t delays = 0;
    uint64_t Total() const { return failedControls + failedReads + failedWrites + delays; }
};

class DeviceProbe {
  public:
    DeviceProbe(FaultPlan plan, uint64_t seed) : plan_(plan), random_(seed) {}

    // Faults stop (and start again); closing the program is measured without them, so that a
    // read interrupted by the close is not taken for an injected failure.
    void EnableFaults(bool enabled) { faultsEnabled_.store(enabled); }

    std::vector<std::vector<uint8_t>> Writes() const;
    size_t WriteCount() const;
    FaultCounts Injected() const;
    // The lines the output thread owes for the failures injected so far, in order.
    std::vector<std::string> ExpectedErrorLines() const;
    // For each clear play counters command that went through (a stop's, after the device has
    // played what came due before it), how many messages the observer had by then: where the
    // stop's silence begins.
    std::vector<size_t> CounterClears() const;

    // --- used by the wrapping device ---
    enum class Call { Control, Read, Write };
    struct Decision {
        uint32_t failure = 0;  // 0: pass the call on
        std::chrono::microseconds delay{0};
    };
    Decision Decide(Call call);
    void RecordWrite(const uint8_t* bytes, uint32_t count);
    // A failure of a call that the output thread reports: the line it owes.
    void ExpectLine(const std::string& line);
    void RecordCounterClear(size_t messages);

  private:
    const FaultPlan plan_;
    std::atomic<bool> faultsEnabled_{true};
    mutable std::mutex mutex_;
    std::mt19937_64 random_;
    FaultCounts counts_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<std::string> expectedLines_;
    std::vector<size_t> counterClears_;
};

// Installs under "MPU401": every open makes a fresh software MPU-401 on a virtual clock with
// the null output, reporting what it plays to observer, behind a probe device.
void InstallProbedSoftwareMpu401(std::shared_ptr<DeviceProbe> probe,
                                 std::shared_ptr<testsupport::MessageRecorder> observer);

}  // namespace stress
