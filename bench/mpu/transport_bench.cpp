// The transport's answers on the real clock, through the event queue, the output thread and the
// software MPU-401 (null output): how long Stop takes to silence the device, and how late a key
// played during a song reaches it. Times are taken on the device's own clock, from the call to
// the moment the device sends the message. Each benchmark runs once and reports counters in
// milliseconds.
//
//   Stop/dense|sparse/30|240   Stop-to-silence (the last of the stop's note-offs and pedal
//                              releases), median and max, and
//                              the longest StopSong call (what the main thread waits)
//   Key/dense|sparse           press-to-output of keyboard notes during playback
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "mpu/event_queue.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/software_output.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TimedMidiMessage;

constexpr auto kLimit = 10s;

// A song of notes interval clocks apart at tempo, queued by a worker as the sequencer's would
// be, until it is stopped (its producers then refuse and it ends).
class SongWorker {
  public:
    SongWorker(mpu::EventQueue& queue, int tempo, uint32_t interval, int notes)
        : thread_([&queue, tempo, interval, notes] {
              mpu::QueueCommandData(queue, mpu::MPU_CMD_SET_TEMPO, tempo);
              for (int i = 0; i < notes; ++i) {
                  const auto key = static_cast<uint8_t>(36 + i % 48);
                  const uint64_t sequence = static_cast<uint64_t>(i) + 1;
                  mpu::QueueNote(queue, i == 0 ? 0 : interval, i % 9, key, 90, 1,
                                 mpu::SongTag{sequence, 0});
                  mpu::QueueNote(queue, interval / 2, i % 9, key, 0, 0);
              }
          }) {}
    ~SongWorker() { thread_.join(); }

  private:
    std::thread thread_;
};

double Percentile(std::vector<double> values, double quantile) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(quantile * static_cast<double>(values.size() - 1));
    return values[index];
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Clocks between notes: a sixteenth at the default timebase of 120, or two bars of 4/4.
uint32_t IntervalOf(int64_t density) {
    return density == 0 ? 30 : 960;
}

// range(0): 0 dense, 1 sparse; range(1): tempo in beats per minute.
void BM_StopToSilence(benchmark::State& state) {
    constexpr int kStops = 20;
    std::mt19937 random(7);
    std::vector<double> latency;
    std::vector<double> calls;  // how long StopSong itself took: the caller's stall
    for (auto _ : state) {
        testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
        if (!rig.Opened()) {
            state.SkipWithError("the device did not open");
            return;
        }
        mpu::EventQueue& queue = rig.Queue();
        const auto started = std::chrono::steady_clock::now();
        for (int stop = 0; stop < kStops; ++stop) {
            rig.Heard().Clear();
            mpu::AcceptSongEntries(queue);
            SongWorker worker(queue, static_cast<int>(state.range(1)), IntervalOf(state.range(0)),
                              100000);
            rig.Heard().WaitUntil(
                [](const std::vector<TimedMidiMessage>& heard) { return !heard.empty(); }, kLimit);
            // Somewhere in the music, also in the middle of a long wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 300));
            const size_t before = rig.Heard().Count();
            const double stopped = rig.Clock().Now();
            mpu::StopSong(queue);
            calls.push_back(1e3 * (rig.Clock().Now() - stopped));
            // The silence ends what the song left sounding; a stop that finds none of its notes
            // sounding sends nothing, and is not counted.
            rig.Heard().WaitUntil(
                [before](const std::vector<TimedMidiMessage>& heard) {
                    return heard.size() > before && testsupport::NothingSounding(heard);
                },
                kLimit);
            const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
            if (heard.size() > before && testsupport::IsSilence(heard.back()))
                latency.push_back(1e3 * (heard.back().at - stopped));
            mpu::WaitStopSettled(queue);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["stops"] = static_cast<double>(latency.size());
    state.counters["silence_median_ms"] = Percentile(latency, 0.5);
    state.counters["silence_max_ms"] = Max(latency);
    state.counters["call_max_ms"] = Max(calls);
}
BENCHMARK(BM_StopToSilence)
    ->ArgNames({"sparse", "bpm"})
    ->Args({0, 30})
    ->Args({0, 240})
    ->Args({1, 30})
    ->Args({1, 240})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// range(0): 0 dense, 1 sparse. Keys on channel 16, which the song does not use, pressed and
// released at random moments while the song plays at 120 beats per minute.
void BM_KeyPressToOutput(benchmark::State& state) {
    constexpr int kPresses = 400;
    constexpr uint8_t kChannel = 15;
    std::mt19937 random(11);
    std::vector<double> latency;
    for (auto _ : state) {
        testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
        if (!rig.Opened()) {
            state.SkipWithError("the device did not open");
            return;
        }
        mpu::EventQueue& queue = rig.Queue();
        const auto started = std::chrono::steady_clock::now();
        {
            SongWorker worker(queue, 120, IntervalOf(state.range(0)), 100000);
            rig.Heard().WaitUntil(
                [](const std::vector<TimedMidiMessage>& heard) { return !heard.empty(); }, kLimit);
            for (int press = 0; press < kPresses; ++press) {
                std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 5000));
                const auto key = static_cast<uint8_t>(40 + (press / 2) % 40);
                const bool on = press % 2 == 0;  // each key pressed, then released
                const double pressed = rig.Clock().Now();
                mpu::QueueImmediateNote(queue, kChannel, key, 100, on);
                TimedMidiMessage keyMessage;
                rig.Heard().WaitUntil(
                    [&](const std::vector<TimedMidiMessage>& heard) {
                        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
                            if (it->bytes.size() == 3 && it->bytes[0] == (0x90 | kChannel) &&
                                it->bytes[1] == key && (it->bytes[2] != 0) == on &&
                                it->at >= pressed) {
                                keyMessage = *it;
                                return true;
                            }
                        }
                        return false;
                    },
                    kLimit);
                latency.push_back(1e3 * (keyMessage.at - pressed));
            }
            mpu::StopSong(queue);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["presses"] = static_cast<double>(latency.size());
    state.counters["key_median_ms"] = Percentile(latency, 0.5);
    state.counters["key_p99_ms"] = Percentile(latency, 0.99);
    state.counters["key_max_ms"] = Max(latency);
}
BENCHMARK(BM_KeyPressToOutput)
    ->ArgName("sparse")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
