// The audio's time as the synthesizer's callbacks report it, on audio paths of every kind: the
// device's time follows it without a step, and a song message's frame is heard one constant
// latency after its device time.
#include "outputs/heard_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using device::HeardClock;

constexpr double RATE = 48000;
constexpr int PERIOD = 256;
constexpr double START = 1000.0;  // steady seconds at the first callback

// An audio path: its sink plays at `speed` audio seconds a steady second, starting `delay`
// after the first callback, with a buffer of `buffered` seconds; a gap of `gapSeconds` of
// silence at `gapAt` (an underrun), after which the sink plays that much later.
struct AudioPath {
    const char* name;
    HeardClock::Reports reports;
    double speed = 1.0;
    double buffered = 0.0107;
    double jitter = 0;  // the callbacks' lateness, up to this, seconds
    int burst = 0;      // callbacks at the very start, all at once: a driver filling up
    double delay = 0;   // the sink starts this late; reports before it are wrong by it
    double gapAt = -1;  // steady seconds after the start
    double gapSeconds = 0;
    double seconds = 20;
    // Expected.
    int reanchors = 0;
};

class HeardClockPaths : public testing::TestWithParam<AudioPath> {};

// Sound heard by steady time t: what the sink has played.
double HeardBy(const AudioPath& path, double t) {
    double heard = std::max(0.0, (t - START - path.delay) * path.speed);
    if (path.gapAt >= 0 && t - START > path.gapAt) heard -= path.gapSeconds;
    return heard;
}

TEST_P(HeardClockPaths, TheDeviceFollowsTheAudioWithoutAStepAndTheSongIsHeardOnTime) {
    const AudioPath& path = GetParam();
    HeardClock clock(RATE, path.reports);
    int64_t rendered = 0;
    double lastDevice = -1;
    double lastNow = 0;
    double worstStep = 0;
    double worstHeardError = 0;
    uint32_t noise = 1;
    for (int call = 0;; ++call) {
        // Callbacks come whenever the buffer has room, a little late by the jitter.
        noise = noise * 1664525U + 1013904223U;
        const double late = path.jitter * static_cast<double>(noise >> 8) / (1 << 24);
        const double due =
            START +
            std::max(0.0, (static_cast<double>(rendered) / RATE - path.buffered) / path.speed) +
            (rendered > 0 ? path.delay : 0.0);
        const double now = call < path.burst ? START : due + late;
        if (now - START > path.seconds) break;
        // The path's report: the sink's own account, or only the nominal buffer.
        const double exact =
            now + (static_cast<double>(rendered) / RATE - HeardBy(path, now)) / path.speed;
        const double nominal = now + path.buffered;
        const double heardAt =
            path.reports == HeardClock::Reports::Exact && now - START >= path.delay ? exact
                                                                                    : nominal;
        clock.Observe(now, heardAt, rendered, PERIOD);
        const double device = clock.Timeline().DeviceTimeAt(now);
        // Between two callbacks the device's time moves as the steady clock does, give or take
        // the loop's small corrections.
        if (lastDevice >= 0)
            worstStep = std::max(worstStep, std::abs(device - lastDevice - (now - lastNow)));
        lastDevice = device;
        lastNow = now;
        // A song message due now on the device's clock is heard one latency later in the sink's
        // time, once the clock has settled in; after a gap, once the clock has seen it last.
        const bool afterGap = path.gapAt >= 0 && now - START > path.gapAt &&
                              now - START < path.gapAt + 2 * HeardClock::EXACT_WINDOW_SECONDS;
        if (now - START > 5 && !afterGap) {
            const int64_t frame = clock.FrameOfSong(device);
            const double heardTime = static_cast<double>(frame) / RATE;
            const double wanted = HeardBy(path, now) + clock.SongLatency() * path.speed;
            worstHeardError = std::max(worstHeardError, std::abs(heardTime - wanted));
        }
        rendered += PERIOD;
    }
    EXPECT_EQ(clock.Reanchors(), path.reanchors);
    EXPECT_LT(worstStep, 0.0015) << "the device's time stepped";
    EXPECT_LT(worstHeardError, path.jitter + 0.001) << "a song message heard off its time";
    EXPECT_GT(clock.SongLatency(), path.buffered) << "latency below the path's own";
    EXPECT_LT(clock.SongLatency(), path.buffered + 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HeardClockPaths,
    testing::Values(
        AudioPath{"ServerOnTime", HeardClock::Reports::Exact},
        // A software sink at a small latency, off by a tenth of a percent.
        AudioPath{"SinkAFractionFast", HeardClock::Reports::Exact, 1.001},
        AudioPath{"SinkAFractionSlow", HeardClock::Reports::Exact, 0.9992},
        AudioPath{"DriverFillingItsBufferInABurst", HeardClock::Reports::Nominal, 1.0, 0.0213,
                  0.0005, 4},
        AudioPath{"DriverWithLateCallbacks", HeardClock::Reports::Nominal, 1.0, 0.0213, 0.003},
        // The sound stepped 20 ms later: once, the song's place in the audio steps with it.
        AudioPath{"AnUnderrunsGap", HeardClock::Reports::Exact, 1.0, 0.0107, 0, 0, 0, 8.0, 0.020,
                  20, 1},
        // A server started with the program reports wrongly for its first second.
        AudioPath{"ServerStartingWithTheProgram", HeardClock::Reports::Exact, 1.0005, 0.0107, 0, 0,
                  1.0, -1, 0, 20, 1}),
    [](const testing::TestParamInfo<AudioPath>& path) { return std::string(path.param.name); });

}  // namespace
