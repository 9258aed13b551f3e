// The driver protocol around the music: control calls, error codes for what the device refuses,
// requests, reads, interrupts and UART mode.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"

namespace devicetest {
namespace {

// Gives each test a freshly installed and opened device on a virtual clock. The setup is declared
// before the host because the host's initialiser takes its options from it, and the observer it
// keeps shows what the device played.
class DriverProtocolTest : public ::testing::Test {
  protected:
    VirtualSetup setup;
    DeviceHost host{setup.Options()};

    void SetUp() override { ASSERT_TRUE(host.Opened()); }

    // Sends a raw control call, so a test can pass lengths, categories and counts that the host's
    // own methods would never build. An empty packet goes as a null pointer with no length. The
    // packets are taken by value because the call needs writable buffers.
    uint32_t Control(uint32_t category, uint32_t function, Bytes parameter, Bytes data = {}) {
        uint32_t parameterLength = static_cast<uint32_t>(parameter.size());
        uint32_t dataLength = static_cast<uint32_t>(data.size());
        return platform::DeviceControl(
            host.Handle(), category, function, parameter.empty() ? nullptr : parameter.data(),
            parameterLength, parameter.empty() ? nullptr : &parameterLength,
            data.empty() ? nullptr : data.data(), dataLength, data.empty() ? nullptr : &dataLength);
    }

    // The one-byte answer comes back through the parameter buffer, and no data packet is sent.
    uint32_t Request(uint8_t command, uint8_t* reply) {
        uint32_t length = 1;
        return platform::DeviceControl(host.Handle(), mpu::MPU_CATEGORY_COMMAND, command, reply, 1,
                                       &length, nullptr, 0, nullptr);
    }

    // After a refusal the device still plays: a note answered now is heard.
    void ExpectStillPlays() {
        // Clearing first drops what earlier steps sent, such as the three messages of the UART
        // test, so that the one note is compared alone.
        setup.observer->Clear();
        host.Start();
        EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
        ExpectTimeline(setup.observer->Messages(), {{0.0, {0x90, 0x3C, 0x64}}});
    }
};

TEST_F(DriverProtocolTest, InformationBlockCarriesMagicAndVersion) {
    EXPECT_EQ(std::memcmp(host.Info(), "QMPU", 4), 0);
    // The version is stored low byte first, so bytes 1 and 0 read as 1.
    EXPECT_EQ(host.Info()[4] | (host.Info()[5] << 8), 1);
}

TEST_F(DriverProtocolTest, ReadWithControlZeroReturnsAtOnceWithNothingPending) {
    // The host opened the device with control value 1, under which this read would block. The
    // pause around a command relies on the empty read counting as success.
    EXPECT_EQ(host.SetControl(0), 0u);
    uint32_t result = 1;
    EXPECT_TRUE(host.Read(20, &result).empty());
    EXPECT_EQ(result, 0u);
}

TEST_F(DriverProtocolTest, DeviceAsksForTrackDataOnlyAfterStartAndNeverSendsAcknowledgements) {
    EXPECT_EQ(host.SetControl(0), 0u);
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_ACTIVE_TRACKS, {0x01}), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    // Room for 20 bytes would show an acknowledgement of either command above as well as an early
    // request.
    EXPECT_TRUE(host.Read(20).empty());
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
    EXPECT_EQ(host.Read(20), Bytes{mpu::MPU_REQUEST_TRACK1});
    EXPECT_TRUE(host.Read(20).empty());  // one request until it is answered
}

TEST_F(DriverProtocolTest, NoTrackIsActiveUntilClearPlayCountersTakesTheMask) {
    EXPECT_EQ(host.SetControl(0), 0u);
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_ACTIVE_TRACKS, {0x01}), 0u);
    // Play starts while the mask is sent but not yet taken, so nothing is asked for. Clearing the
    // counters then raises the request without a second start.
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
    EXPECT_TRUE(host.Read(20).empty());
    EXPECT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    EXPECT_EQ(host.Read(20), Bytes{mpu::MPU_REQUEST_TRACK1});
}

TEST_F(DriverProtocolTest, InterruptWakesABlockedReadAndEveryLaterRead) {
    uint32_t result = 0;
    std::thread reader([&] { host.Read(1, &result); });
    // The sleep gives the reader time to block in its read. If it is slower than that, the test
    // still passes, since the interrupt also ends reads that begin after it. This lasting effect
    // means that a wait which timed out leaves the host's later reads failing too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::DeviceInterrupt(host.Handle());
    reader.join();
    EXPECT_EQ(result, platform::DEVICE_ERROR_INTERRUPTED);
    host.Read(1, &result);
    EXPECT_EQ(result, platform::DEVICE_ERROR_INTERRUPTED);
}

TEST_F(DriverProtocolTest, RequestsAnswerVersionRevisionAndTempo) {
    uint8_t reply = 0;
    EXPECT_EQ(Request(0xAC, &reply), 0u);
    EXPECT_EQ(reply, 0x15);
    EXPECT_EQ(Request(0xAD, &reply), 0u);
    EXPECT_EQ(reply, 0x01);
    EXPECT_EQ(Request(0xAF, &reply), 0u);
    EXPECT_EQ(reply, mpu::MPU_DEFAULT_TEMPO);
    // A tempo of 2 is below the lowest one and is accepted but raised to it, as the next answer
    // shows.
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_SET_TEMPO, {0x02}), 0u);
    EXPECT_EQ(Request(0xAF, &reply), 0u);
    EXPECT_EQ(reply, mpu::MPU_TEMPO_MIN);
    EXPECT_EQ(Request(0xA9, &reply), FF06);
}

TEST_F(DriverProtocolTest, ResetRestoresDefaultTempoAndTimebase) {
    // Both settings differ from the defaults so that the timing below exposes a reset that misses
    // them: at tempo 200 and timebase 48 there would be 200 x 48 / 60 = 160 clocks a second, and
    // the note would end at 1.25 instead of 1.0.
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_SET_TEMPO, {200}), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_TIMEBASE_48), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_RESET), 0u);
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0xC8, 0x80, 0x3C, 0x00}), 0u);  // 200 clocks at 100 x 120 / 60
    // The next request is raised once the held event has played, so waiting for it makes the
    // timeline complete.
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(setup.observer->Messages(),
                   {{0.0, {0x90, 0x3C, 0x64}}, {1.0, {0x80, 0x3C, 0x00}}});
}

using testsupport::PrintTo;

// One command the device must turn down, with the code it must give. The name becomes the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct RefusedCommand {
    const char* name;
    uint8_t command;
    Bytes data;  // empty: sent as a bare command
    uint32_t code;
};

class RefusedCommandTest : public DriverProtocolTest,
                           public ::testing::WithParamInterface<RefusedCommand> {};

TEST_P(RefusedCommandTest, IsAnsweredWithTheDriversErrorCode) {
    const RefusedCommand& refused = GetParam();
    const uint32_t code = refused.data.empty() ? host.Command(refused.command)
                                               : host.CommandData(refused.command, refused.data);
    EXPECT_EQ(code, refused.code);
    // A refused command must leave no trace, neither a half-taken setting nor a blocked device.
    ExpectStillPlays();
}

// In these cases FF03 marks a packet of the wrong size or a missing buffer, and FF06 a command or
// byte the device does not accept. The tempo command shows both: sent bare it gets FF06, with two
// data bytes FF03.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommandTest,
    ::testing::Values(
        // Timebase bytes computed from divisions that have none: 24 and 480 ticks.
        RefusedCommand{"TimebaseC1", 0xC1, {}, FF06}, RefusedCommand{"TimebaseD4", 0xD4, {}, FF06},
        RefusedCommand{"TimebaseC9", 0xC9, {}, FF06},
        RefusedCommand{"UnusedSequencerState", 0x0C, {}, FF06},
        RefusedCommand{"RecordStart", 0x22, {}, FF06},
        RefusedCommand{"ConductorOn", 0x8F, {}, FF06},
        RefusedCommand{"ClockToHostOn", 0x95, {}, FF06}, RefusedCommand{"MidiSync", 0x82, {}, FF06},
        RefusedCommand{"UnknownB0", 0xB0, {}, FF06}, RefusedCommand{"UnknownF5", 0xF5, {}, FF06},
        RefusedCommand{"TempoWithoutData", mpu::MPU_CMD_SET_TEMPO, {}, FF06},
        RefusedCommand{"RequestWithoutBuffer", 0xA5, {}, FF03},
        RefusedCommand{"TempoWithTwoBytes", mpu::MPU_CMD_SET_TEMPO, {100, 1}, FF03},
        RefusedCommand{"UnknownE3", 0xE3, {1}, FF06},
        RefusedCommand{"ActiveTracksBeyondTrack1", mpu::MPU_CMD_ACTIVE_TRACKS, {0x03}, FF06},
        RefusedCommand{"StartWithData", mpu::MPU_CMD_START_PLAY, {1}, FF03},
        RefusedCommand{"WantToSendShortMessage", 0xD0, {0x90, 0x3C}, FF03},
        RefusedCommand{"WantToSendDataByteOutOfRange", 0xD0, {0x90, 0x3C, 0x80}, FF06},
        RefusedCommand{"WantToSendSystemByte", 0xD0, {0xF8}, FF06},
        RefusedCommand{"WantToSendRunningStatusWithNone", 0xD1, {0x3C, 0x40}, FF06},
        RefusedCommand{"WantToSendTrack9", 0xD8, {0x90, 0x3C, 0x40}, FF06},
        RefusedCommand{"SystemExclusiveWithoutEnd", 0xDF, {0xF0, 0x7E}, FF03},
        RefusedCommand{"SystemExclusiveWithStatusInside", 0xDF, {0xF0, 0x90, 0xF7}, FF06},
        RefusedCommand{"SystemMessageThatIsAChannelMessage", 0xDF, {0x90, 0x3C, 0x40}, FF06},
        RefusedCommand{"SongPositionShort", 0xDF, {0xF2, 0x01}, FF03}),
    [](const auto& param) { return std::string(param.param.name); });

// These calls go through Control because the host's methods always send a matching count and a
// command of one byte. The function 2 call is the one here that is accepted.
TEST_F(DriverProtocolTest, MalformedControlCallsAreRefused) {
    EXPECT_EQ(Control(0x82, 0, {}), FF06);                             // unknown category
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_DRIVER, 7, {}), FF06);         // unknown function
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_DRIVER, 1, {1}), FF03);        // value of one byte
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_DRIVER, 1, {2, 0}), FF06);     // no such value
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_DRIVER, 0, Bytes(10)), FF03);  // info block too small
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_DRIVER, 2, {1, 2, 3, 4}), 0u);
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_COMMAND, 0x100, {}), FF06);
    // The count in the data packet must match the data bytes.
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_COMMAND, mpu::MPU_CMD_SET_TEMPO, {100}, {2, 0}), FF03);
    // A data byte with no count packet at all is refused like a wrong count.
    EXPECT_EQ(Control(mpu::MPU_CATEGORY_COMMAND, mpu::MPU_CMD_SET_TEMPO, {100}), FF03);
    ExpectStillPlays();
}

struct RefusedWrite {
    const char* name;
    Bytes bytes;
    uint32_t code;
};

class RefusedWriteTest : public DriverProtocolTest,
                         public ::testing::WithParamInterface<RefusedWrite> {};

// The valid answer after the refusal shows that the request was not used up and that no refused
// byte was kept. Its timing byte 0x0A is 10 clocks, which at 200 a second puts the note at 0.05.
TEST_P(RefusedWriteTest, IsRefusedAndTheRequestStaysOpen) {
    host.Start();
    ASSERT_TRUE(host.WaitForRequest());
    EXPECT_EQ(host.Write(GetParam().bytes), GetParam().code);
    EXPECT_EQ(host.Write({0x0A, 0x90, 0x3C, 0x64}), 0u);  // the same request, answered now
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(setup.observer->Messages(), {{10.0 / 200, {0x90, 0x3C, 0x64}}});
}

// FF03 stands for a write that is too short or runs past its one event, FF06 for a byte that may
// not stand where it does. A data end after a timing byte is refused, although the mark alone is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Writes, RefusedWriteTest,
    ::testing::Values(RefusedWrite{"TimingWithoutMessage", {0x00}, FF03},
                      RefusedWrite{"NoteOnMissingVelocity", {0x00, 0x90, 0x3C}, FF03},
                      RefusedWrite{"TwoMessagesInOneWrite", {0x00, 0x90, 0x3C, 0x64, 0x00}, FF03},
                      RefusedWrite{"OverflowWithMore", {0xF8, 0x00}, FF03},
                      RefusedWrite{"NoOperationWithMore", {0x00, 0xF8, 0x00}, FF03},
                      RefusedWrite{"RunningStatusWithNone", {0x00, 0x3C, 0x64}, FF06},
                      RefusedWrite{"DataByteOutOfRange", {0x00, 0x90, 0x80, 0x64}, FF06},
                      RefusedWrite{"SystemExclusiveInTrackData", {0x00, 0xF0, 0x7E, 0xF7}, FF06},
                      RefusedWrite{"DataEndMark", {0x00, 0xFC}, FF06},
                      RefusedWrite{"MarkInTimingPosition", {0xF9}, FF06},
                      RefusedWrite{"TimingByteOutOfRange", {0xF4, 0x90, 0x3C, 0x64}, FF06}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DriverProtocolTest, AnswerWithNoRequestOpenIsRefused) {
    host.Start();
    // Without the stop the virtual clock would play the event at once and open a new request, and
    // the second write would be a proper answer. After the restart the 100 clocks put the note at
    // 0.5, and the refused note is absent.
    EXPECT_EQ(host.Command(mpu::MPU_CMD_STOP_PLAY), 0u);   // so the held event cannot play yet
    EXPECT_EQ(host.Answer({0x64, 0x90, 0x3C, 0x64}), 0u);  // held for 100 clocks
    EXPECT_EQ(host.Write({0x00, 0x90, 0x3E, 0x64}), FF07);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(setup.observer->Messages(), {{0.5, {0x90, 0x3C, 0x64}}});
}

// The pause around a command begins with this mark whatever the device is doing, so it must
// neither fail nor count as an answer to an open request.
TEST_F(DriverProtocolTest, LoneDataEndIsAcceptedInEveryStateAndChangesNothing) {
    EXPECT_EQ(host.Write({mpu::MPU_MARK_DATA_END}), 0u);  // before start
    host.Start();
    EXPECT_EQ(host.Write({mpu::MPU_MARK_DATA_END}), 0u);  // request queued
    ASSERT_TRUE(host.WaitForRequest());
    EXPECT_EQ(host.Write({mpu::MPU_MARK_DATA_END}), 0u);  // request read
    EXPECT_EQ(host.Write({0x00, 0x90, 0x3C, 0x64}), 0u);  // still answers it
    EXPECT_EQ(host.Answer({0x00, 0x80, 0x3C, 0x00}), 0u);
    ExpectTimeline(setup.observer->Messages(),
                   {{0.0, {0x90, 0x3C, 0x64}}, {0.0, {0x80, 0x3C, 0x00}}});
}

TEST_F(DriverProtocolTest, UartModePassesTheByteStreamThroughUntilReset) {
    EXPECT_EQ(host.Command(mpu::MPU_CMD_UART_MODE), 0u);
    // The last 0x3C starts a second note under running status and is kept until the next write
    // brings its velocity, so messages need not line up with writes.
    EXPECT_EQ(host.Write({0x90, 0x3C, 0x64, 0x3C}), 0u);
    EXPECT_EQ(host.Write({0x00, 0xF0, 0x7D, 0xF7}), 0u);        // completes 90 3C 00, then sysex
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0xFF02u);  // not acknowledged in UART mode
    ExpectTimeline(
        setup.observer->Messages(),
        {{0.0, {0x90, 0x3C, 0x64}}, {0.0, {0x90, 0x3C, 0x00}}, {0.0, {0xF0, 0x7D, 0xF7}}});
    // The reset is accepted in UART mode and ends it; after it the start and the timed answer work
    // again.
    EXPECT_EQ(host.Command(mpu::MPU_CMD_RESET), 0u);
    ExpectStillPlays();
}

}  // namespace
}  // namespace devicetest
