// A key played live sounds at once on the default output: its note reaches the ear within one
// audio period and a few milliseconds of what the sound server itself takes, a click through
// pacat with a 5 ms latency measured in the same run. From the first key after start, whether
// the server ran before or started with the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "device/audio_settings.h"
#include "device/device_options.h"
#include "reference_click.h"
#include "sink_recorder.h"
#include "sound_server.h"
#include "tests/device/device_host.h"
#include "tests/support/wait_until.h"

namespace soundtest {
namespace {

constexpr int KEYS = 12;
constexpr uint8_t CLAVES = 75;  // on channel 10: a click that starts at once
constexpr int LOUD = 1500;      // of 32767: an onset
constexpr double SPACING_SECONDS = 0.25;
constexpr double ALLOWED_BEYOND_SERVER = 0.005;

// Seconds from each dated moment to the first loud sample after it.
std::vector<double> Latencies(const std::vector<int16_t>& samples, const std::vector<double>& at) {
    std::vector<double> latencies;
    for (const double index : at) {
        for (auto i = static_cast<size_t>(index); i < samples.size(); ++i) {
            if (std::abs(int{samples[i]}) > LOUD) {
                latencies.push_back((static_cast<double>(i) - index) / SINK_RATE);
                break;
            }
        }
    }
    return latencies;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits on the recording's own clock, so that each press lands in silence.
void WaitOnRecording(const SinkRecorder& recorder, double seconds) {
    const double until = recorder.IndexNow() + seconds * SINK_RATE;
    testsupport::WaitUntil([&] { return recorder.IndexNow() >= until; });
}

struct ServerStart {
    const char* name;
    bool withTheProgram;
};
void PrintTo(const ServerStart& start, std::ostream* out) {
    *out << start.name;
}

class KeyLatencyTest : public testing::TestWithParam<ServerStart> {};

TEST_P(KeyLatencyTest, AKeySoundsWithinAPeriodOfWhatTheServerTakes) {
    if (!SoundServerAvailable()) GTEST_SKIP() << "no pulseaudio program";
    const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    SoundServer server;
    ASSERT_TRUE(server.Started());
    if (!GetParam().withTheProgram) {
        ASSERT_TRUE(server.WaitUntilUp());
    }
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::Synth;
    options.soundFont = soundFont != nullptr ? soundFont : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    std::vector<double> pressed;
    std::vector<double> clicked;
    SinkRecorder recorder(server.Address());
    {
        devicetest::DeviceHost host(options);
        ASSERT_TRUE(host.Opened()) << "the synthesizer did not open on the sound server";
        ASSERT_TRUE(recorder.WaitUntilRecording());
        for (int key = 0; key < KEYS; ++key) {
            pressed.push_back(recorder.IndexNow());
            ASSERT_EQ(host.CommandData(0xD0, {0x99, CLAVES, 0x7F}), 0u);
            ASSERT_EQ(host.CommandData(0xD0, {0x89, CLAVES, 0x00}), 0u);
            WaitOnRecording(recorder, SPACING_SECONDS);
        }
        ReferenceClick reference(server.Address());
        ASSERT_TRUE(reference.Started());
        WaitOnRecording(recorder, SPACING_SECONDS);
        for (int click = 0; click < KEYS; ++click) {
            const int before = reference.Written();
            const double at = recorder.IndexNow();
            reference.Click();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return reference.Written() > before; }));
            clicked.push_back(at);
            WaitOnRecording(recorder, SPACING_SECONDS);
        }
    }
    recorder.Stop();
    const std::vector<double> keys = Latencies(recorder.Samples(), pressed);
    const std::vector<double> clicks = Latencies(recorder.Samples(), clicked);
    ASSERT_EQ(keys.size(), static_cast<size_t>(KEYS)) << "a key was not heard";
    ASSERT_EQ(clicks.size(), static_cast<size_t>(KEYS)) << "a reference click was not heard";
    const device::AudioSettings audio;
    const double period = static_cast<double>(audio.periodFrames) / audio.sampleRate;
    const double server_takes = Median(clicks);
    for (size_t key = 0; key < keys.size(); ++key) {
        EXPECT_LE(keys[key], server_takes + period + ALLOWED_BEYOND_SERVER)
            << "key " << key << " (the server takes " << server_takes * 1e3 << " ms)";
    }
    std::printf("keys: median %.1f ms, max %.1f ms; the server's click %.1f ms\n",
                Median(keys) * 1e3, *std::max_element(keys.begin(), keys.end()) * 1e3,
                server_takes * 1e3);
}

INSTANTIATE_TEST_SUITE_P(ServerStarts, KeyLatencyTest,
                         testing::Values(ServerStart{"ServerRunning", false},
                                         ServerStart{"ServerStartsWithTheProgram", true}),
                         [](const testing::TestParamInfo<ServerStart>& start) {
                             return std::string(start.param.name);
                         });

}  // namespace
}  // namespace soundtest
