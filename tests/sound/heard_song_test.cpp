// quenbry-play on the default output as a listener hears it: its sound server's null sink
// recorded and compared with an offline render of the same song and SoundFont. The server runs
// before the player, or starts together with it as a desktop starts one on demand.
#include "heard_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "envelope.h"
#include "sink_recorder.h"
#include "sound_server.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace soundtest {
namespace {

constexpr double SONG_SECONDS = 20;
constexpr double WINDOW_SECONDS = 3;
// Of the loudest: where a tail counts as over (-40 dB), above the sink's own noise.
constexpr double LOUDNESS_FLOOR = 0.01;
constexpr double ONSET_LEVEL = 0.05;  // of the loudest: the first note has begun

struct ServerStart {
    const char* name;
    bool withThePlayer;
};
void PrintTo(const ServerStart& start, std::ostream* out) {
    *out << start.name;
}

class HeardSongTest : public testing::TestWithParam<ServerStart> {
  protected:
    void SetUp() override {
        if (!SoundServerAvailable()) GTEST_SKIP() << "no pulseaudio program";
        soundFont_ = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS") != nullptr
                         ? std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS")
                         : "/usr/share/sounds/sf2/TimGM6mb.sf2";
        song_ = testsupport::UniqueTempPath("heard.mid");
        render_ = testsupport::UniqueTempPath("render.wav");
        ASSERT_TRUE(WriteHeardSong(song_, SONG_SECONDS));
        ChildProcess offline({QUENBRY_PLAY, "--output", "wav:" + render_, "--virtual-time",
                              "--soundfont", soundFont_, song_},
                             // The sink's rate, which the synthesizer takes from the server:
                             // the same synthesis, and so the same release tails.
                             {{"MPU401_AUDIO_RATE", std::to_string(SINK_RATE)}}, "/dev/null");
        ASSERT_EQ(offline.Wait(), 0) << "the offline render failed";
        int rate = 0;
        const std::vector<int16_t> render = ReadWavMono(render_, &rate);
        ASSERT_FALSE(render.empty()) << "the render is no WAV file";
        renderEnvelope_ = Envelope(render, rate);
    }
    void TearDown() override {
        std::remove(song_.c_str());
        std::remove(render_.c_str());
    }

    std::string soundFont_;
    std::string song_;
    std::string render_;
    std::vector<double> renderEnvelope_;
};

TEST_P(HeardSongTest, TheSongIsHeardWithOneLatencyAndToItsEnd) {
    SoundServer server;
    ASSERT_TRUE(server.Started());
    if (!GetParam().withThePlayer) {
        ASSERT_TRUE(server.WaitUntilUp());
    }
    // A server that has idled plays its null sink in blocks of seconds until a stream asks
    // for less: with one running, the recording starts first; with one starting, the stream of
    // the player's is the first, and the song's opening rest covers the recorder's start.
    SinkRecorder recorder(server.Address());
    if (!GetParam().withThePlayer) {
        ASSERT_TRUE(recorder.WaitUntilRecording()) << "the sink could not be recorded";
    }
    const std::string errors = testsupport::UniqueTempPath("player.err");
    ChildProcess player({QUENBRY_PLAY, "--soundfont", soundFont_, song_},
                        {{"PULSE_SERVER", server.Address()}, {"MPU401_OUTPUT", "synth"}}, errors);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(recorder.WaitUntilRecording()) << "the sink could not be recorded";
    EXPECT_EQ(player.Wait(), 0) << "see " << errors;
    const double exitedAt = recorder.IndexNow() / SINK_RATE;
    // What comes after the player's end is recorded too: it must be silence.
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return recorder.IndexNow() / SINK_RATE > exitedAt + 0.3; }));
    recorder.Stop();
    const std::vector<double> heard = Envelope(recorder.Samples(), SINK_RATE);
    ASSERT_FALSE(heard.empty());

    const double renderStart = SoundStart(renderEnvelope_, ONSET_LEVEL);
    const double heardStart = SoundStart(heard, ONSET_LEVEL);
    ASSERT_GT(heardStart, 0) << "the recording starts after the song's first note";
    const std::optional<double> first =
        LagOf(renderEnvelope_, heard, renderStart, WINDOW_SECONDS, heardStart - renderStart - 0.2,
              heardStart - renderStart + 0.2);
    ASSERT_TRUE(first.has_value())
        << "the song's opening is not in the recording (sound from " << heardStart
        << " s, the render's from " << renderStart << " s)";
    // Every stretch of the song keeps the first one's latency: no drift, no jump.
    for (double at = renderStart + WINDOW_SECONDS; at + WINDOW_SECONDS < renderStart + SONG_SECONDS;
         at += WINDOW_SECONDS) {
        const std::optional<double> lag =
            LagOf(renderEnvelope_, heard, at, WINDOW_SECONDS, *first - 0.05, *first + 0.05);
        ASSERT_TRUE(lag.has_value()) << "the stretch from " << at << " s is not heard";
        // Within what the ear could tell apart, however loaded the machine: the drift this
        // catches grew by a millisecond a second. The exact figure is heard_drift_bench's.
        EXPECT_NEAR(*lag, *first, 0.010) << "the stretch from " << at << " s";
    }
    // The end with its release tail, as long as the render's, and before the player's end.
    const double heardLength = SoundEnd(heard, LOUDNESS_FLOOR) - heardStart;
    const double renderLength = SoundEnd(renderEnvelope_, LOUDNESS_FLOOR) - renderStart;
    EXPECT_NEAR(heardLength, renderLength, 0.030);
    EXPECT_LT(SoundEnd(heard, LOUDNESS_FLOOR), exitedAt);
    std::remove(errors.c_str());
}

INSTANTIATE_TEST_SUITE_P(ServerStarts, HeardSongTest,
                         testing::Values(ServerStart{"ServerRunning", false},
                                         ServerStart{"ServerStartsWithThePlayer", true}),
                         [](const testing::TestParamInfo<ServerStart>& start) {
                             return std::string(start.param.name);
                         });

}  // namespace
}  // namespace soundtest
