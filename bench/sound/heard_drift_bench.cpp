// Heard drift over a 5-minute song: quenbry-play on the default output (a private PulseAudio
// server's null sink, recorded) against an offline render of the same song and SoundFont, by
// correlating the sound envelopes of 3-s windows (tests/sound/envelope.h). Each window's lag is
// found around the one before, so a drift is followed rather than lost.
//
//   HeardDrift/<server>   drift_max_ms (the largest |lag - first lag|), lag_range_ms (largest
//                         minus smallest lag), last_ms (the last window's lag minus the
//                         first's), latency_ms (the song heard after the player's start, with
//                         the server running), end_ms (heard length minus the render's, release
//                         tails included), windows, unmatched (windows with no clear match)
//
// QUENBRY_BENCH_SONG_SECONDS sets the song's length (300 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "envelope.h"
#include "heard_song.h"
#include "sink_recorder.h"
#include "sound_server.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace {

using namespace soundtest;

constexpr double WINDOW_SECONDS = 3;
constexpr double LOUDNESS_FLOOR = 0.01;
constexpr double START_LEVEL = 0.05;
constexpr double SEARCH_SECONDS = 0.05;  // around the previous window's lag

double SongSeconds() {
    const char* seconds = std::getenv("QUENBRY_BENCH_SONG_SECONDS");
    return seconds != nullptr && std::atof(seconds) > 0 ? std::atof(seconds) : 300;
}

const char* SoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void HeardDrift(benchmark::State& state, bool serverRunning) {
    const double songSeconds = SongSeconds();
    const std::string song = testsupport::UniqueTempPath("drift.mid");
    const std::string render = testsupport::UniqueTempPath("drift.wav");
    const std::string errors = testsupport::UniqueTempPath("drift-player.err");
    for (auto _ : state) {
        if (!WriteHeardSong(song, songSeconds)) {
            state.SkipWithError("the song could not be written");
            break;
        }
        ChildProcess offline({QUENBRY_PLAY, "--output", "wav:" + render, "--virtual-time",
                              "--soundfont", SoundFont(), song},
                             {{"MPU401_AUDIO_RATE", std::to_string(SINK_RATE)}}, "/dev/null");
        int rate = 0;
        const std::vector<int16_t> samples =
            offline.Wait() == 0 ? ReadWavMono(render, &rate) : std::vector<int16_t>{};
        std::remove(render.c_str());
        if (samples.empty()) {
            state.SkipWithError("the offline render failed");
            break;
        }
        const std::vector<double> rendered = Envelope(samples, rate);

        SoundServer server;
        if (serverRunning && !server.WaitUntilUp()) {
            state.SkipWithError("the sound server did not start");
            break;
        }
        SinkRecorder recorder(server.Address());
        if (serverRunning && !recorder.WaitUntilRecording()) {
            state.SkipWithError("the sink could not be recorded");
            break;
        }
        const double startedAt = recorder.IndexNow() / SINK_RATE;
        ChildProcess player({QUENBRY_PLAY, "--soundfont", SoundFont(), song},
                            {{"PULSE_SERVER", server.Address()}, {"MPU401_OUTPUT", "synth"}},
                            errors);
        if (!recorder.WaitUntilRecording() || player.Wait() != 0) {
            state.SkipWithError(("the player failed; see " + errors).c_str());
            break;
        }
        const double exitedAt = recorder.IndexNow() / SINK_RATE;
        testsupport::WaitUntil([&] { return recorder.IndexNow() / SINK_RATE > exitedAt + 0.3; });
        recorder.Stop();
        const std::vector<double> heard = Envelope(recorder.Samples(), SINK_RATE);

        const double renderStart = SoundStart(rendered, START_LEVEL);
        const double heardStart = SoundStart(heard, START_LEVEL);
        const std::optional<double> first =
            LagOf(rendered, heard, renderStart, WINDOW_SECONDS, heardStart - renderStart - 0.2,
                  heardStart - renderStart + 0.2);
        if (!first) {
            state.SkipWithError("the song's opening is not in the recording");
            break;
        }
        double previous = *first;
        double lowest = *first;
        double highest = *first;
        double drift = 0;
        int windows = 1;
        int unmatched = 0;
        for (double at = renderStart + WINDOW_SECONDS;
             at + WINDOW_SECONDS < renderStart + songSeconds; at += WINDOW_SECONDS) {
            const std::optional<double> lag =
                LagOf(rendered, heard, at, WINDOW_SECONDS, previous - SEARCH_SECONDS,
                      previous + SEARCH_SECONDS);
            ++windows;
            if (!lag) {
                ++unmatched;
                continue;
            }
            previous = *lag;
            lowest = std::min(lowest, *lag);
            highest = std::max(highest, *lag);
            drift = std::max(drift, std::fabs(*lag - *first));
        }
        const double heardLength = SoundEnd(heard, LOUDNESS_FLOOR) - heardStart;
        const double renderLength = SoundEnd(rendered, LOUDNESS_FLOOR) - renderStart;
        state.SetIterationTime(drift);
        state.counters["drift_max_ms"] = drift * 1e3;
        state.counters["lag_range_ms"] = (highest - lowest) * 1e3;
        state.counters["last_ms"] = (previous - *first) * 1e3;
        // With the server starting, the recording begins after the player's stream does.
        if (serverRunning) state.counters["latency_ms"] = (*first - startedAt) * 1e3;
        state.counters["end_ms"] = (heardLength - renderLength) * 1e3;
        state.counters["windows"] = windows;
        state.counters["unmatched"] = unmatched;
    }
    std::remove(song.c_str());
    std::remove(errors.c_str());
}

void BM_HeardDrift(benchmark::State& state) {
    const bool running = state.range(0) != 0;
    state.SetLabel(running ? "server_running" : "server_starts_with_it");
    HeardDrift(state, running);
}

BENCHMARK(BM_HeardDrift)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
