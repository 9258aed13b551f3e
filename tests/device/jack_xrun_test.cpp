// The port output on JACK when cycles go wrong: a receiver that runs late (an xrun) may lose what
// a cycle carried, so the output sends its releases again and leaves no note sounding. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/jack_output.h"
#include "device_host.h"
#include "midi/midi_bytes.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/wait_until.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;

// What a synthesizer is left with: a key sounds when the last message for it was a note-on, and
// the pedal holds when the last word on it was a press. A note-on read twice (a receiver that ran
// twice over one cycle's buffer) still ends with one note-off, as a synthesizer's does.
std::string StillSounding(const std::vector<Bytes>& messages) {
    std::array<bool, midi::CHANNEL_COUNT * midi::KEY_COUNT> down{};
    std::array<bool, midi::CHANNEL_COUNT> pedal{};
    for (const Bytes& message : messages) {
        if (message.size() < 3) continue;
        const uint8_t kind = midi::KindOf(message[0]);
        const int channel = midi::ChannelOf(message[0]);
        if (kind == midi::KIND_NOTE_ON || kind == midi::KIND_NOTE_OFF) {
            down[static_cast<size_t>(channel * midi::KEY_COUNT + message[1])] =
                kind == midi::KIND_NOTE_ON && message[2] > 0;
        } else if (kind == midi::KIND_CONTROLLER && message[1] == midi::CC_SUSTAIN) {
            pedal[static_cast<size_t>(channel)] = message[2] >= 64;
        }
    }
    std::string sounding;
    for (size_t i = 0; i < down.size(); ++i) {
        if (down[i]) sounding += " key " + std::to_string(i % 128) + "/" + std::to_string(i / 128);
    }
    for (size_t i = 0; i < pedal.size(); ++i) {
        if (pedal[i]) sounding += " pedal/" + std::to_string(i);
    }
    return sounding;
}

// On the real clock, a key down and the one before up at every clock (5 ms), the pedal down and
// up every 12, while the receiver runs three periods late every eighth cycle: each of those is
// an xrun, and the cycles written while the receiver is late reach it only in part. Whatever it
// lost, every key and the pedal end up.
TEST(JackXrunTest, AReceiverThatRunsLateIsLeftWithNoNoteSounding) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    const std::string sinkName = "quenbry-xrun-sink-" + std::to_string(getpid());
    JackMidiSink sink(sinkName);
    ASSERT_TRUE(sink.Ready());
    const auto period = std::chrono::microseconds(
        static_cast<int64_t>(1e6 * sink.Period() / static_cast<double>(sink.SampleRate())));
    const device::JackOutputCounts before = device::JackOutputTotals();
    {
        device::DeviceOptions options;
        options.output = "port:" + sinkName;
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened());
        host.Start();
        sink.StallEvery(8, 3 * period);
        constexpr int NOTES = 240;
        for (int note = 0; note <= NOTES; ++note) {
            const auto key = static_cast<uint8_t>(36 + note % 48);
            const auto previous = static_cast<uint8_t>(36 + (note + 47) % 48);
            const auto wait = static_cast<uint8_t>(note == 0 ? 0 : 1);
            if (note < NOTES) {
                EXPECT_EQ(host.Answer({wait, 0x90, key, 0x50}), 0u);
            }
            if (note > 0) {
                EXPECT_EQ(host.Answer({static_cast<uint8_t>(note < NOTES ? 0 : 1), 0x80, previous,
                                       0x40}),
                          0u);
            }
            if (note % 12 == 0) {
                const auto value = static_cast<uint8_t>(note % 24 == 0 && note < NOTES ? 127 : 0);
                EXPECT_EQ(host.Answer({0x00, 0xB0, midi::CC_SUSTAIN, value}), 0u);
            }
        }
        ASSERT_TRUE(host.WaitForRequest());
        sink.StallEvery(0, {});
    }
    const bool silent = testsupport::WaitUntil([&] { return StillSounding(sink.Messages()).empty(); },
                                               std::chrono::seconds(5));
    const device::JackOutputCounts after = device::JackOutputTotals();
    EXPECT_TRUE(silent) << "still sounding:" << StillSounding(sink.Messages());
    // Stalls of three periods are xruns, every one; after each, releases went again.
    EXPECT_GT(after.xruns - before.xruns, 0u);
    EXPECT_GT(after.resent - before.resent, 0u);
    EXPECT_EQ(after.dropped - before.dropped, 0u);
    std::cout << after.messages - before.messages << " messages, " << after.late - before.late
              << " late, " << after.xruns - before.xruns << " xruns, "
              << after.resent - before.resent << " releases sent again, " << sink.Messages().size()
              << " messages received\n";
}

}  // namespace
}  // namespace devicetest
