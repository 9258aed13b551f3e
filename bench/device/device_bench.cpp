// The software MPU-401 on the real clock: how late its MIDI output is against its own schedule,
// and what an idle device costs in CPU. Run device_bench; each benchmark runs once and reports
// its figures as counters (microseconds, percent).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_clock.h"
#include "device/software_mpu401.h"
#include "protocol/mpu401_protocol.h"
#include "platform/char_device.h"
#include "platform/thread.h"

namespace {

constexpr int EVENTS = 3000;

// The program's side of the protocol, without test assertions.
class Host {
  public:
    explicit Host(const device::DeviceOptions& options) {
        device::InstallSoftwareMpu401(options);
        platform::DeviceOpen(mpu::MPU_DEVICE_NAME, &handle_);
    }
    ~Host() {
        if (handle_ == nullptr) return;
        Command(mpu::MPU_CMD_RESET);
        platform::DeviceClose(handle_);
    }
    bool Opened() const { return handle_ != nullptr; }

    void Command(uint8_t command) {
        platform::DeviceControl(handle_, mpu::MPU_CATEGORY_COMMAND, command, nullptr, 0, nullptr,
                                nullptr, 0, nullptr);
    }
    void CommandData(uint8_t command, uint8_t value) {
        uint32_t length = 1;
        uint8_t count[2] = {1, 0};
        uint32_t countLength = 2;
        platform::DeviceControl(handle_, mpu::MPU_CATEGORY_COMMAND, command, &value, 1, &length,
                                count, 2, &countLength);
    }
    void Start() {
        CommandData(mpu::MPU_CMD_ACTIVE_TRACKS, 0x01);
        Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS);
        Command(mpu::MPU_CMD_START_PLAY);
    }
    // Waits for the request, then answers it in one write.
    bool Answer(std::vector<uint8_t> bytes) {
        uint8_t request = 0;
        uint32_t read = 0;
        do {
            if (platform::DeviceRead(handle_, &request, 1, &read) != 0) return false;
        } while (read == 0 || request < 0xF0);
        uint32_t written = 0;
        return platform::DeviceWrite(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     &written) == 0;
    }

  private:
    platform::DeviceHandle handle_ = nullptr;
};

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Events one clock apart at tempo 240 and timebase 192 (768 clocks a second, 1.3 ms apart),
// answered as soon as they are asked for, as the program's output thread does. Lateness of event
// i: its time on the wire minus the first event's time plus i clocks.
void BM_OutputLateness(benchmark::State& state) {
    auto observer = std::make_shared<device::RecordingObserver>();
    device::DeviceOptions options;
    options.output = "null";
    options.observer = observer;
    double clocksPerSecond = 240.0 * 192 / 60;
    for (auto _ : state) {
        observer->Clear();
        Host host(options);
        if (!host.Opened()) {
            state.SkipWithError("the device did not open");
            return;
        }
        platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        host.Command(mpu::MPU_CMD_TIMEBASE_192);
        host.CommandData(mpu::MPU_CMD_SET_TEMPO, 240);
        host.Start();
        const auto begin = std::chrono::steady_clock::now();
        host.Answer({0x00, 0x90, 0x3C, 0x40});
        for (int i = 1; i < EVENTS; ++i)
            host.Answer({0x01, 0x3C, static_cast<uint8_t>(i % 2 ? 0 : 0x40)});
        host.Answer({0x00, 0xF8});  // the last event has played once this is asked for
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    const auto messages = observer->Messages();
    std::vector<double> lateness;
    for (size_t i = 0; i < messages.size() && i < EVENTS; ++i) {
        const double scheduled = messages[0].seconds + static_cast<double>(i) / clocksPerSecond;
        lateness.push_back((messages[i].seconds - scheduled) * 1e6);
    }
    if (lateness.size() < 2) return;
    state.counters["events"] = static_cast<double>(lateness.size());
    state.counters["late_median_us"] = Percentile(lateness, 0.5);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] = *std::max_element(lateness.begin(), lateness.end());
    state.counters["early_min_us"] = *std::min_element(lateness.begin(), lateness.end());
}
BENCHMARK(BM_OutputLateness)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The device playing with nothing to do for two seconds: range(0) == 0 with its request
// unanswered, 1 while it holds an event 240 clocks ahead at the slowest tempo.
void BM_IdleDeviceCpu(benchmark::State& state) {
    device::DeviceOptions options;
    options.output = "null";
    for (auto _ : state) {
        Host host(options);
        if (!host.Opened()) {
            state.SkipWithError("the device did not open");
            return;
        }
        host.Command(mpu::MPU_CMD_TIMEBASE_48);
        host.CommandData(mpu::MPU_CMD_SET_TEMPO, mpu::MPU_TEMPO_MIN);
        host.Start();
        if (state.range(0) == 1) host.Answer({mpu::MPU_TIMING_OVERFLOW});
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_us_per_second"] = 1e6 * cpu / wall;
    }
}
BENCHMARK(BM_IdleDeviceCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
