// How long quenbry-play takes to end after Ctrl+C while it renders a long song to a WAV file in
// virtual time (the render runs far ahead of real time, so the device and the render thread are
// both busy when the signal comes), with and without a capture file. Each try sends SIGINT at a
// random moment once the render has begun and times the signal to the process's end (waitpid);
// reported in milliseconds as the median, the 90th percentile and the maximum over the tries,
// and how many took longer than 100 ms.
//
//   SignalToExit/wav|wav+capture   p50_ms, p90_ms, max_ms, over_100ms, tries
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "smf/smf_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kTries = 20;

// Notes on channel 1 a sixteenth apart at division 96 and 120 beats per minute, two at a time:
// an hour of music.
smf::Bytes LongSong() {
    smf::Bytes track;
    for (int i = 0; i < 30000; ++i) {
        const auto key = static_cast<uint8_t>(48 + i % 24);
        const auto upper = static_cast<uint8_t>(key + 12);
        track.insert(track.end(), {0x00, 0x90, key, 0x64, 0x00, 0x90, upper, 0x50, 0x18, 0x80, key,
                                   0x00, 0x00, 0x80, upper, 0x00});
    }
    return smf::File(smf::Header(0, 1, 96), {track});
}

const char* SoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// QUENBRY_BENCH_PLAYER times another build of the player (a before-and-after figure).
std::string Player() {
    const char* path = std::getenv("QUENBRY_BENCH_PLAYER");
    return path != nullptr ? path : QUENBRY_PLAY;
}

double Quantile(std::vector<double> values, double quantile) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(quantile * static_cast<double>(values.size() - 1) + 0.5)];
}

// One run interrupted after delay; the time from SIGINT to the end in milliseconds, or a
// negative number when it did not start, did not render or did not end with the signal's status.
double InterruptedRun(const fs::path& folder, bool capture, std::chrono::milliseconds delay) {
    const fs::path wav = folder / "out.wav";
    std::vector<std::string> arguments = {Player(), "--output", "wav:" + wav.string(),
                                          "--virtual-time"};
    if (capture) {
        arguments.push_back("--capture");
        arguments.push_back((folder / "capture.txt").string());
    }
    arguments.push_back((folder / "song.mid").string());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    fs::remove(wav);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("MPU401_SOUNDFONT", SoundFont(), 1);
        ::setenv("OMP_NUM_THREADS", "1", 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    std::error_code error;
    while (!(fs::file_size(wav, error) > 100000 && !error)) {
        if (std::chrono::steady_clock::now() > giveUp || ::waitpid(pid, nullptr, WNOHANG) != 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(delay);
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - signalled;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGINT) return -1;
    return took.count();
}

void BM_SignalToExit(benchmark::State& state) {
    const bool capture = state.range(0) != 0;
    state.SetLabel(capture ? "wav+capture" : "wav");
    const fs::path folder =
        fs::temp_directory_path() / ("quenbry-signal-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const smf::Bytes song = LongSong();
    std::ofstream(folder / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()),
               static_cast<std::streamsize>(song.size()));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delays(0, 1000);
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < kTries; ++i) {
            const double took =
                InterruptedRun(folder, capture, std::chrono::milliseconds(delays(random)));
            if (took < 0) {
                state.SkipWithError("a run did not render or did not end with status 130");
                break;
            }
            times.push_back(took);
        }
        if (times.empty()) break;
        state.SetIterationTime(Quantile(times, 0.5) / 1e3);
        state.counters["p50_ms"] = Quantile(times, 0.5);
        state.counters["p90_ms"] = Quantile(times, 0.9);
        state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
        state.counters["over_100ms"] = static_cast<double>(
            std::count_if(times.begin(), times.end(), [](double t) { return t > 100; }));
        state.counters["tries"] = static_cast<double>(times.size());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

BENCHMARK(BM_SignalToExit)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
