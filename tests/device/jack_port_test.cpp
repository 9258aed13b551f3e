// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/jack_midi_sink.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;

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

}  // namespace
}  // namespace devicetest
