// What a long wait costs in virtual time, through the event queue, the output thread and the
// software MPU-401 (null output): a note, then a wait of the given number of clocks, then a
// second note. Time stands still on the virtual clock, so the whole cost is work: the real time
// and the process's CPU time from queuing the wait to the device playing the second note. The
// device time of the second note must be the exact end of the wait (its error is reported, in
// device seconds).
//
//   LongWait/CLOCKS   wall_ms, cpu_ms, device_time_error_s
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "mpu/event_queue.h"
#include "tests/support/software_output.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TimedMidiMessage;

// The device's default grid: tempo 100 at timebase 120.
constexpr double kClocksPerSecond = 200.0;

double ProcessCpuSeconds() {
    timespec spec{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

bool HeardNotes(testsupport::SoftwareOutput& output, size_t count) {
    return output.Heard().WaitUntil(
        [count](const std::vector<TimedMidiMessage>& heard) { return heard.size() >= count; },
        600s);
}

void BM_LongWait(benchmark::State& state) {
    const auto clocks = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        testsupport::SoftwareOutput output(testsupport::ClockKind::Virtual);
        if (!output.Opened()) {
            state.SkipWithError("the software MPU-401 did not open");
            return;
        }
        mpu::EventQueue& queue = output.Queue();
        mpu::QueueNote(queue, 0, 0, 60, 100, 1);
        if (!HeardNotes(output, 1)) {
            state.SkipWithError("the first note did not sound");
            return;
        }
        const double firstAt = output.Heard().Messages()[0].at;
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        mpu::QueueNote(queue, clocks, 0, 62, 100, 1);
        if (!HeardNotes(output, 2)) {
            state.SkipWithError("the note after the wait did not sound");
            return;
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double secondAt = output.Heard().Messages()[1].at;
        state.SetIterationTime(wall.count());
        state.counters["wall_ms"] = wall.count() * 1e3;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["device_time_error_s"] =
            std::abs(secondAt - firstAt - clocks / kClocksPerSecond);
    }
}

BENCHMARK(BM_LongWait)
    ->Arg(240 * 1000)
    ->Arg(240 * 100000)
    ->Arg(0x0FFFFFFF)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
