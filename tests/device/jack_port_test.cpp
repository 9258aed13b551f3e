// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/jack_midi_sink.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;

// Every message with the steady clock's time of its device time: the device hands a message over
// at sentSeconds, so the steady clock then, minus sentSeconds, is where device time 0 lies.
class SteadyObserver : public device::MidiOutput {
  public:
    struct Message {
        Bytes bytes;
        double seconds;
        double sentSeconds;
        double steady;
    };
    void Send(const device::OutgoingMessage& message) override {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({Bytes(message.bytes.begin(), message.bytes.end()), message.seconds,
                             message.sentSeconds, now - message.sentSeconds + message.seconds});
    }
    std::vector<Message> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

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
        auto observer = std::make_shared<SteadyObserver>();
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
        const std::vector<SteadyObserver::Message> played = observer->Messages();
        ASSERT_GE(played.size(), sent);
        const bool arrived = sink.WaitForMessages(played.size(), std::chrono::seconds(5));
        if (sink.XrunHappened()) {
            ++spoilt;
            continue;
        }
        ASSERT_TRUE(arrived) << sink.Messages().size() << " of " << played.size() << " arrived";
        const std::vector<Bytes> received = sink.Messages();
        const std::vector<jack_nframes_t> frames = sink.Frames();
        const std::vector<jack_time_t> times = sink.Times();
        ASSERT_EQ(received.size(), played.size());
        // Each arrival frame on JACK's clock, by JACK's own mapping at the receiver, against the
        // message's device time on the steady clock: one constant, the latency (JACK's clock has
        // a zero of its own), for every message, to a frame.
        const double rate = sink.SampleRate();
        std::vector<double> offsets;
        for (size_t i = 0; i < sent; ++i) {
            ASSERT_EQ(received[i], played[i].bytes) << "message " << i;
            if (i > 0) {
                ASSERT_LE(static_cast<int32_t>(frames[i - 1] - frames[i]), 0) << "message " << i;
            }
            offsets.push_back((static_cast<double>(times[i]) * 1e-6 - played[i].steady) * rate);
        }
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double latency = sorted[sorted.size() / 2];
        // A message the device's thread handed over more than half a period late (a loaded
        // machine) may have missed its frame; the device benchmark measures that lateness.
        const double period = sink.Period() / rate;
        std::vector<double> misses;
        for (size_t i = 0; i < sent; ++i) {
            if (played[i].sentSeconds - played[i].seconds < period / 2) {
                misses.push_back(std::abs(offsets[i] - latency));
            }
        }
        if (misses.size() < sent / 2) {
            failure = "the device handed most messages over late";
            continue;
        }
        std::sort(misses.begin(), misses.end());
        // JACK's mapping of its clock to frames follows the backend's wake-ups, which a loaded
        // machine shakes by tens of microseconds, and a device thread woken more than a period
        // late misses its frame: half within 1 frame and three in four within an eighth of a
        // period, in one of a few tries. Messages put at their cycle's start would miss by a
        // quarter period on average. The bench measures the spread.
        const double median = misses[misses.size() / 2];
        const double p75 = misses[misses.size() * 3 / 4];
        const double p90 = misses[misses.size() * 9 / 10];
        if (median <= 1.5 && p75 <= sink.Period() / 8.0) return;
        failure = "frames off their device time: median " + std::to_string(median) + ", p90 " +
                  std::to_string(p90) + ", worst " + std::to_string(misses.back());
    }
    // JACK itself missing its deadlines says nothing about where the device puts messages.
    if (spoilt == 5) GTEST_SKIP() << "every attempt was spoilt by a JACK xrun (machine overloaded)";
    FAIL() << failure;
}

}  // namespace
}  // namespace devicetest
