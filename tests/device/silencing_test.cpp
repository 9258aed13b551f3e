// Clear play map, reset and closing end every note the device started, sustain included, so
// nothing is left sounding: the song's notes and those the host sent at once ("want to send", a
// key held live) alike.
#include <gtest/gtest.h>

#include <functional>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"

namespace devicetest {
namespace {

using testsupport::PrintTo;

// One way of ending the sound: name becomes the test case's suffix, and silence runs on a host
// that already has notes held.
struct Silencer {
    const char* name;
    std::function<void(DeviceHost&)> silence;
};

class SilencingTest : public ::testing::TestWithParam<Silencer> {
  protected:
    // Declared before host, because host's initializer calls setup.Options() and members are built
    // in declaration order.
    VirtualSetup setup;
    DeviceHost host{setup.Options()};

    // Two keys down on two channels; a third released while channel 1's pedal holds it; a key
    // held live on a third channel.
    void HoldNotes() {
        host.Start();
        EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
        EXPECT_EQ(host.Answer({0x00, 0x91, 0x40, 0x64}), 0u);
        EXPECT_EQ(host.Answer({0x00, 0xB0, 0x40, 0x7F}), 0u);
        EXPECT_EQ(host.Answer({0x00, 0x90, 0x43, 0x64}), 0u);
        // Ten clocks on, at 200 clocks a second, puts this note-off at 0.05 s. With the pedal
        // down, the key is up but its note still counts as sounding.
        EXPECT_EQ(host.Answer({0x0A, 0x80, 0x43, 0x00}), 0u);
        ASSERT_TRUE(host.WaitForRequest());
        EXPECT_EQ(host.CommandData(mpu::MPU_CMD_WANT_TO_SEND_TRACK1, {0x92, 0x48, 0x64}), 0u);
        // Four are 0x3C and the pedal-held 0x43 on channel 0, 0x40 on channel 1 and the live 0x48
        // on channel 2.
        ASSERT_EQ(setup.observer->SoundingNotes().size(), 4u);
        // Forgets the setup messages, so the test compares only what the silencing itself sends.
        setup.observer->Clear();
    }
};

TEST_P(SilencingTest, ReleasesSustainThenEndsEveryKeyStillDown) {
    ASSERT_TRUE(host.Opened());
    HoldNotes();
    GetParam().silence(host);
    const double now = 10.0 / 200;
    // The pedal goes up first, which ends 0x43; it gets no second note-off, as the song already
    // sent one. The keys still down follow.
    ExpectTimeline(setup.observer->Messages(), {{now, {0xB0, 0x40, 0x00}},
                                                {now, {0x80, 0x3C, 0x00}},
                                                {now, {0x81, 0x40, 0x00}},
                                                {now, {0x82, 0x48, 0x00}}});
}

INSTANTIATE_TEST_SUITE_P(
    Silencers, SilencingTest,
    ::testing::Values(
        Silencer{"ClearPlayMapAsStopOutputSendsIt",
                 [](DeviceHost& host) {
                     // Answers the request that HoldNotes waited for and left open, hence a plain
                     // Write.
                     EXPECT_EQ(host.Write({mpu::MPU_MARK_DATA_END}), 0u);
                     EXPECT_EQ(host.Command(mpu::MPU_CMD_STOP_PLAY), 0u);
                     EXPECT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_MAP), 0u);
                 }},
        Silencer{"Reset",
                 [](DeviceHost& host) { EXPECT_EQ(host.Command(mpu::MPU_CMD_RESET), 0u); }},
        Silencer{"CloseWithoutReset", [](DeviceHost& host) { host.CloseWithoutReset(); }},
        Silencer{"UartMode",
                 [](DeviceHost& host) { EXPECT_EQ(host.Command(mpu::MPU_CMD_UART_MODE), 0u); }}),
    [](const auto& param) { return std::string(param.param.name); });

class SilencingDetailTest : public ::testing::Test {
  protected:
    VirtualSetup setup;
    DeviceHost host{setup.Options()};
};

TEST_F(SilencingDetailTest, NotesAlreadyEndedByAllNotesOffAreNotEndedAgain) {
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0x92, 0x3C, 0x64}), 0u);
    // Controller 0x7B on channel 2 ends the note without a note-off of its own, so the device has
    // to take it off its list of sounding notes.
    EXPECT_EQ(host.Answer({0x00, 0xB2, 0x7B, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    setup.observer->Clear();
    EXPECT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_MAP), 0u);
    EXPECT_TRUE(setup.observer->Messages().empty());
}

TEST_F(SilencingDetailTest, KeyStruckTwiceGetsTwoNoteOffs) {
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    // Struck again with no note-off between: the device must count strikes per key, as a plain
    // down flag would yield one note-off.
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x50}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    setup.observer->Clear();
    EXPECT_EQ(host.Command(mpu::MPU_CMD_RESET), 0u);
    ExpectTimeline(setup.observer->Messages(),
                   {{0.0, {0x80, 0x3C, 0x00}}, {0.0, {0x80, 0x3C, 0x00}}});
    EXPECT_TRUE(setup.observer->SoundingNotes().empty());
}

TEST_F(SilencingDetailTest, NotesSentWithWantToSendAreEndedToo) {
    // Play was never started here, and the note-off must follow the channel in the status byte:
    // 0x95 gives 0x85.
    EXPECT_EQ(host.CommandData(0xD0, {0x95, 0x30, 0x40}), 0u);
    setup.observer->Clear();
    host.Close();
    ExpectTimeline(setup.observer->Messages(), {{0.0, {0x85, 0x30, 0x00}}});
}

}  // namespace
}  // namespace devicetest
