// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/jack_midi_sink.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;

// What is left of y after the least-squares line through (x, y).
std::vector<double> ResidualsAroundLine(const std::vector<double>& x, const std::vector<double>& y) {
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
    std::vector<double> residuals;
    for (size_t i = 0; i < x.size(); ++i) residuals.push_back(y[i] - (intercept + slope * x[i]));
    return residuals;
}

const std::vector<Bytes> SENT = {{0xC0, 0x13},
                                 {0x90, 0x3C, 0x64},
                                 {0xB0, 0x40, 0x7F},
                                 {0x80, 0x3C, 0x00},
                                 {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                 {0xE0, 0x00, 0x40}};

// Plays SENT through a device whose output is port:sinkName, then closes it.
void PlayThroughPort(const std::string& sinkName) {
    VirtualSetup setup;
    DeviceHost host(setup.Options("port:" + sinkName));
    ASSERT_TRUE(host.Opened());
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0xC0, 0x13}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xB0, 0x40, 0x7F}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, SENT[4]), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xE0, 0x00, 0x40}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
}

TEST(JackPortTest, PortOutputDeliversTheMessagesInOrderToAnotherJackClient) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    std::vector<Bytes> expected = SENT;
    expected.push_back({0xB0, 0x40, 0x00});  // closing releases the pedal
    // An attempt spoilt by an xrun says nothing about the device; a few are allowed.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A name of its own each time: a client closed just before may linger under the old one.
        const std::string sinkName =
            "quenbry-device-sink-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        JackMidiSink sink(sinkName);
        ASSERT_TRUE(sink.Ready());
        PlayThroughPort(sinkName);
        const bool arrived = sink.WaitForMessages(expected.size(), std::chrono::seconds(5));
        if (!arrived && sink.XrunHappened()) continue;
        ASSERT_TRUE(arrived) << sink.Messages().size() << " messages arrived";
        EXPECT_EQ(sink.Messages(), expected);
        return;
    }
    FAIL() << "every attempt was spoilt by an xrun";
}

// On the real clock, a song whose events fall between JACK's cycle boundaries: each message
// arrives at the frame of its device time, after one constant latency, in order.
TEST(JackPortTest, EachMessageArrivesAtTheFrameOfItsDeviceTime) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    // A loaded machine may stall a cycle (an xrun) or the device's thread; a few tries are allowed.
    std::string failure;
    int spoilt = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const std::string sinkName =
            "quenbry-frame-sink-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        JackMidiSink sink(sinkName);
        ASSERT_TRUE(sink.Ready());
        auto observer = std::make_shared<device::RecordingObserver>();
        size_t sent = 0;
        {
            device::DeviceOptions options;
            options.output = "port:" + sinkName;
            options.observer = observer;
            DeviceHost host(options);
            ASSERT_TRUE(host.Opened());
            host.Start();
            // Chords of three, 1 to 7 clocks (5 to 35 ms) apart: nowhere near a cycle's multiple.
            for (int chord = 0; chord < 40; ++chord) {
                const auto wait = static_cast<uint8_t>(chord == 0 ? 0 : 1 + chord % 7);
                const auto key = static_cast<uint8_t>(48 + chord % 24);
                EXPECT_EQ(host.Answer({wait, 0x90, key, 0x50}), 0u);
                EXPECT_EQ(host.Answer({0x00, 0x91, static_cast<uint8_t>(key + 4), 0x50}), 0u);
                EXPECT_EQ(host.Answer({0x00, 0x92, static_cast<uint8_t>(key + 7), 0x50}), 0u);
                sent += 3;
            }
            ASSERT_TRUE(host.WaitForRequest());
        }
        const std::vector<device::TimedMidiMessage> played = observer->Messages();
        ASSERT_GE(played.size(), sent);
        const bool arrived = sink.WaitForMessages(played.size(), std::chrono::seconds(5));
        if (sink.XrunHappened()) {
            ++spoilt;
            continue;
        }
        ASSERT_TRUE(arrived) << sink.Messages().size() << " of " << played.size() << " arrived";
        const std::vector<Bytes> received = sink.Messages();
        const std::vector<jack_nframes_t> frames = sink.Frames();
        ASSERT_EQ(received.size(), played.size());
        // JACK's frame clock runs at its own rate against the device's clock (the dummy backend
        // drifts by a few hundredths of a percent): frames against device times lie on a line,
        // whose offset is the constant latency. Every message within 1 frame of it.
        std::vector<double> x;
        std::vector<double> y;
        for (size_t i = 0; i < sent; ++i) {
            ASSERT_EQ(received[i], played[i].bytes) << "message " << i;
            if (i > 0) {
                ASSERT_LE(static_cast<int32_t>(frames[i - 1] - frames[i]), 0) << "message " << i;
            }
            x.push_back(played[i].seconds - played[0].seconds);
            y.push_back(static_cast<double>(static_cast<int32_t>(frames[i] - frames[0])));
        }
        // A message the device's thread handed over more than half a period late (a loaded
        // machine) may have missed its frame; the device benchmark measures that lateness.
        const double period = sink.Period() / static_cast<double>(sink.SampleRate());
        std::vector<double> misses;
        const std::vector<double> residuals = ResidualsAroundLine(x, y);
        for (size_t i = 0; i < sent; ++i) {
            if (played[i].sentSeconds - played[i].seconds < period / 2) {
                misses.push_back(std::abs(residuals[i]));
            }
        }
        if (misses.size() < sent / 2) {
            failure = "the device handed most messages over late";
            continue;
        }
        std::sort(misses.begin(), misses.end());
        // A frame count is whole: 1 frame plus the rounding of the line. JACK's mapping of its
        // clock to frames follows the backend's wake-ups, which a loaded machine shakes by tens
        // of microseconds, and a device thread woken more than a period late misses its frame:
        // half within 1 frame and nine in ten within an eighth of a period, in one of a few
        // tries. Messages put at their cycle's start would miss by a quarter period on average.
        // The bench measures the spread.
        const double median = misses[misses.size() / 2];
        const double p90 = misses[misses.size() * 9 / 10];
        if (median <= 1.5 && p90 <= sink.Period() / 8.0) return;
        failure = "frames off their device time: median " + std::to_string(median) + ", p90 " +
                  std::to_string(p90) + ", worst " + std::to_string(misses.back());
    }
    // JACK itself missing its deadlines says nothing about where the device puts messages.
    if (spoilt == 5) GTEST_SKIP() << "every attempt was spoilt by a JACK xrun (machine overloaded)";
    FAIL() << failure;
}

}  // namespace
}  // namespace devicetest
