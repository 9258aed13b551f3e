// The software MPU-401 on the real clock: how late its MIDI output is against its own schedule,
// and what an idle device costs in CPU. Run device_bench; each benchmark runs once and reports
// its figures as counters (microseconds, percent).
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_clock.h"
#include "device/software_mpu401.h"
#include "outputs/jack_output.h"
#include "outputs/midi_outputs.h"
#include "platform/char_device.h"
#include "platform/thread.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/message_recorder.h"

namespace {

constexpr int EVENTS = 3000;

// The program's side of the protocol, without test assertions.
class Host {
  public:
    explicit Host(device::DeviceOptions options) {
        options.openOutputs = device::OpenMidiOutputs;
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
// i: when the device handed it to the output minus its device time.
void BM_OutputLateness(benchmark::State& state) {
    auto observer = std::make_shared<testsupport::MessageRecorder>();
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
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
    double slipped = 0;  // clocks the grid lost, were a late answer to move it on
    for (size_t i = 0; i < messages.size() && i < EVENTS; ++i) {
        // The device time is the message's clock on the grid, also for an answer that came after
        // its clock's period; when the device handed it over is what a wake-up's lateness moves.
        lateness.push_back((messages[i].sentSeconds - messages[i].seconds) * 1e6);
        if (i > 0) {
            const double clocks = (messages[i].seconds - messages[0].seconds) * clocksPerSecond;
            slipped = std::max(slipped, std::round(clocks) - static_cast<double>(i));
        }
    }
    if (lateness.size() < 2) return;
    state.counters["events"] = static_cast<double>(lateness.size());
    state.counters["clocks_slipped"] = slipped;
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
    options.output.kind = device::OutputKind::None;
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

// Keeps, for every message, its device time and JACK's clock when it came minus its hand-over
// time: the smallest of those places device time on JACK's clock (jack_get_time()).
class JackClockOrigins : public device::MidiOutput {
  public:
    void Send(const device::OutgoingMessage& message) override {
        const double now = static_cast<double>(jack_get_time()) * 1e-6;
        std::lock_guard<std::mutex> lock(mutex_);
        origins_.push_back(now - message.sentSeconds);
        deviceTimes_.push_back(message.seconds);
    }
    std::vector<double> DeviceTimes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deviceTimes_;
    }
    double Origin() {
        std::lock_guard<std::mutex> lock(mutex_);
        return *std::min_element(origins_.begin(), origins_.end());
    }

  private:
    std::mutex mutex_;
    std::vector<double> origins_;
    std::vector<double> deviceTimes_;
};

struct JackMisses {
    std::vector<double> line;    // frames off the line fitted through frames against device times
    std::vector<double> mapped;  // frames off the device time on JACK's clock, mapped to the
                                 // arrival's frame by JACK, after the median latency
    double latencyFrames = 0;    // that median
    double late = 0;             // messages the output counted late
    double xruns = 0;
};

// Frames off the least-squares line through (x, y).
std::vector<double> OffTheLine(const std::vector<double>& x, const std::vector<double>& y) {
    const auto n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    std::vector<double> off;
    for (size_t i = 0; i < x.size(); ++i)
        off.push_back(std::abs(y[i] - (intercept + slope * x[i])));
    return off;
}

// One run of the chords into a fresh sink; empty when messages were lost (an xrun).
JackMisses JackFrameMisses(int attempt, double* rate, double* period) {
    const std::string sinkName =
        "quenbry-bench-sink-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    testsupport::JackMidiSink sink(sinkName);
    if (!sink.Ready()) return {};
    *rate = sink.SampleRate();
    *period = sink.Period();
    auto origins = std::make_shared<JackClockOrigins>();
    device::DeviceOptions options;
    device::ApplyOutputText(options, "port:" + sinkName);
    options.observer = origins;
    constexpr int CHORDS = 300;
    const device::JackOutputCounts before = device::JackOutputTotals();
    {
        Host host(options);
        if (!host.Opened()) return {};
        host.Start();
        for (int chord = 0; chord < CHORDS; ++chord) {
            const auto wait = static_cast<uint8_t>(chord == 0 ? 0 : 1 + chord % 7);
            const auto key = static_cast<uint8_t>(48 + chord % 24);
            host.Answer({wait, 0x90, key, 0x50});
            host.Answer({0x00, static_cast<uint8_t>(key + 4), 0x50});
            host.Answer({0x00, static_cast<uint8_t>(key + 7), 0x50});
        }
        host.Answer({0x00, 0xF8});
    }
    const std::vector<double> played = origins->DeviceTimes();
    const size_t sent = CHORDS * 3;
    if (!sink.WaitForMessages(played.size(), std::chrono::seconds(5))) return {};
    const device::JackOutputCounts after = device::JackOutputTotals();
    const double origin = origins->Origin();
    const auto times = sink.Times();
    const auto frames = sink.Frames();
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> latency;
    for (size_t i = 0; i < sent && i < played.size(); ++i) {
        x.push_back(played[i] - played[0]);
        y.push_back(static_cast<double>(static_cast<int32_t>(frames[i] - frames[0])));
        latency.push_back((static_cast<double>(times[i]) * 1e-6 - origin - played[i]) * *rate);
    }
    JackMisses misses;
    misses.line = OffTheLine(x, y);
    misses.latencyFrames = Percentile(latency, 0.5);
    for (double offset : latency) misses.mapped.push_back(std::abs(offset - misses.latencyFrames));
    misses.late = static_cast<double>(after.late - before.late);
    misses.xruns = static_cast<double>(after.xruns - before.xruns);
    return misses;
}

// Each message's JACK frame against its device time, through the port output to another JACK
// client on whatever server is running (start jackd with the period to measure: -p 256, -p 1024).
// Chords of three, 1 to 7 clocks apart, nowhere near a multiple of the period. Figures: the
// arrival frame mapped to JACK's clock by JACK against the device time on that clock, after the
// median latency (one period): median, p99 and max, and how many are off by more than one frame
// beside how many the output counted late (handed over too late for their cycle); the spread of
// frames around the line fitted through frames against device times (the dummy backend's frame
// clock runs at the pace of its wake-ups, not at the sample rate), median and max. A run that lost
// messages is run again, up to five times.
void BM_JackFrameJitter(benchmark::State& state) {
    JackMisses misses;
    double rate = 48000;
    double period = 0;
    int attempts = 0;
    for (auto _ : state) {
        while (misses.line.empty() && attempts < 5) {
            misses = JackFrameMisses(++attempts, &rate, &period);
        }
    }
    if (misses.line.empty()) {
        state.SkipWithError("no JACK server, or messages lost in every run");
        return;
    }
    double offByMore = 0;
    for (double miss : misses.mapped) offByMore += miss > 1 ? 1 : 0;
    state.counters["attempts"] = attempts;
    state.counters["period_frames"] = period;
    state.counters["latency_frames"] = misses.latencyFrames;
    state.counters["line_median_frames"] = Percentile(misses.line, 0.5);
    state.counters["line_max_frames"] = *std::max_element(misses.line.begin(), misses.line.end());
    state.counters["mapped_median_frames"] = Percentile(misses.mapped, 0.5);
    state.counters["mapped_p99_frames"] = Percentile(misses.mapped, 0.99);
    state.counters["mapped_max_frames"] =
        *std::max_element(misses.mapped.begin(), misses.mapped.end());
    state.counters["mapped_off_by_more_than_1"] = offByMore;
    state.counters["late"] = misses.late;
    state.counters["xruns"] = misses.xruns;
}
BENCHMARK(BM_JackFrameJitter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
