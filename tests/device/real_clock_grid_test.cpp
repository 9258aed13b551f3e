// The clock grid on the real clock, driven by a host that is slow or late on purpose: lateness
// delays only what could not play in time, and device times keep to the song. At tempo 240 and
// timebase 192 the device counts 768 clocks a second: one clock is 1.3 ms. A second or two each.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_clock.h"
#include "device/mpu_engine.h"
#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/song_time_check.h"

namespace devicetest {
namespace {

using namespace std::chrono_literals;

constexpr double CLOCK = 60.0 / (240 * 192);
constexpr double TOLERANCE = 0.0005;

class RealClockGridTest : public ::testing::Test {
  protected:
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    DeviceHost host{Options()};

    void SetUp() override {
        ASSERT_TRUE(host.Opened());
        ASSERT_EQ(host.Command(mpu::MPU_CMD_TIMEBASE_192), 0u);
        ASSERT_EQ(host.CommandData(mpu::MPU_CMD_SET_TEMPO, {240}), 0u);
        host.Start();
    }
    device::DeviceOptions Options() const {
        device::DeviceOptions options;
        options.output.kind = device::OutputKind::None;
        options.clock = std::make_shared<device::RealClock>();
        options.observer = observer;
        return options;
    }
    // What played, each message with the song time it was answered for.
    std::vector<testsupport::TimedAgainstSong> AgainstSong(const std::vector<double>& exact) {
        const std::vector<testsupport::TimedMidiMessage> played = observer->Messages();
        EXPECT_EQ(played.size(), exact.size());
        std::vector<testsupport::TimedAgainstSong> timed;
        for (size_t i = 0; i < played.size() && i < exact.size(); ++i) {
            timed.push_back({played[i].seconds, played[i].sentSeconds, exact[i]});
        }
        return timed;
    }
};

// A host as slow as a loaded machine: the answer goes after a busy wait.
void SpinFor(std::chrono::microseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
    }
}

Bytes NoteOn(int index, int clocks) {
    return {static_cast<uint8_t>(clocks), 0x90, static_cast<uint8_t>(48 + index % 24),
            static_cast<uint8_t>(index % 2 == 0 ? 0x40 : 0x00)};
}

// 656 controller changes on one tick, 41 on each channel, each answered 20 us after it was asked
// for: the burst takes more than ten clocks. Then notes 6 clocks apart.
TEST_F(RealClockGridTest, ASetUpBurstLongerThanAClockLeavesTheNotesAfterItOnTheirClocks) {
    std::vector<double> exact;
    for (int i = 0; i < 656; ++i) {
        SpinFor(20us);
        const auto channel = static_cast<uint8_t>(i % 16);
        ASSERT_EQ(host.Answer({0x00, static_cast<uint8_t>(0xB0 | channel),
                               static_cast<uint8_t>(16 + i / 16), 0x00}),
                  0u);
        exact.push_back(0.0);
    }
    for (int note = 0; note < 100; ++note) {
        ASSERT_EQ(host.Answer(NoteOn(note, 6)), 0u);
        exact.push_back((note + 1) * 6 * CLOCK);
    }
    ASSERT_TRUE(host.WaitForRequest());  // the last note has played
    const auto timed = AgainstSong(exact);
    ASSERT_GT(timed[655].sentSeconds - timed[0].sentSeconds, 10 * CLOCK);
    EXPECT_EQ(testsupport::OffSongTime(timed, TOLERANCE, device::MpuEngine::STALL_SECONDS), "");
}

// The host answers one request 30 ms late: that note and those due before the answer came play on
// arrival, each with its own clock's time, and the rest on their clocks.
TEST_F(RealClockGridTest, ALateAnswerLeavesTheNotesAfterItOnTheirClocks) {
    std::vector<double> exact;
    for (int note = 0; note < 60; ++note) {
        if (note == 20) {
            ASSERT_TRUE(host.WaitForRequest());
            std::this_thread::sleep_for(30ms);
            ASSERT_EQ(host.Write(NoteOn(note, 4)), 0u);
        } else {
            ASSERT_EQ(host.Answer(NoteOn(note, note == 0 ? 0 : 4)), 0u);
        }
        exact.push_back(note * 4 * CLOCK);
    }
    ASSERT_TRUE(host.WaitForRequest());
    const auto timed = AgainstSong(exact);
    EXPECT_EQ(testsupport::OffSongTime(timed, TOLERANCE, device::MpuEngine::STALL_SECONDS), "");
    EXPECT_GT(timed[20].sentSeconds - (timed[0].seconds + exact[20]), 0.02);  // it was late
}

// At the start and after the program's stop (0x05, discarding read, 0xB8, 0x0A) the song's first
// answer comes a few clocks late: a chord's notes still share one device time, the first's, and
// none goes back.
TEST_F(RealClockGridTest, AChordsNotesShareOneTimeAtEveryStart) {
    for (int start = 0; start < 2; ++start) {
        if (start > 0) {
            ASSERT_EQ(host.Command(mpu::MPU_CMD_STOP_PLAY), 0u);
            ASSERT_EQ(host.SetControl(0), 0u);
            host.Read(20);
            ASSERT_EQ(host.SetControl(1), 0u);
            ASSERT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
            ASSERT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
        }
        std::this_thread::sleep_for(8ms);  // six clocks
        for (const uint8_t key : {uint8_t{0x3C}, uint8_t{0x40}, uint8_t{0x43}}) {
            ASSERT_EQ(host.Answer({0x00, 0x90, key, 0x5A}), 0u);
        }
        ASSERT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
        ASSERT_EQ(host.Answer({0x00, 0x80, 0x40, 0x00}), 0u);
        ASSERT_EQ(host.Answer({0x00, 0x80, 0x43, 0x00}), 0u);
    }
    ASSERT_TRUE(host.WaitForRequest());
    const std::vector<testsupport::TimedMidiMessage> played = observer->Messages();
    ASSERT_EQ(played.size(), 12u);
    for (size_t chord = 0; chord < 12; chord += 6) {
        for (size_t i = chord + 1; i < chord + 6; ++i) {
            const double exact = played[chord].seconds + (i < chord + 3 ? 0.0 : 10 * CLOCK);
            EXPECT_NEAR(played[i].seconds, exact, 1e-9) << Describe(played);
        }
    }
    EXPECT_GT(played[6].seconds, played[5].seconds) << Describe(played);
}

}  // namespace
}  // namespace devicetest
