// The engine alone, at explicit times, where the order of a host call and a due time matters:
// through the device a virtual clock plays a held event as soon as it can.
#include <gtest/gtest.h>

#include "device/mpu_engine.h"
#include "device_host.h"
#include "protocol/mpu401_protocol.h"

namespace devicetest {
namespace {

class RecordingSink : public device::MidiSink {
  public:
    void Send(const device::OutgoingMessage& message) override {
        messages.push_back(
            {message.seconds, Bytes(message.bytes.begin(), message.bytes.end()), message.sentSeconds});
    }
    std::vector<device::TimedMidiMessage> messages;
};

// 200 clocks a second; the first event is answered and played at time 0.
class EngineTest : public ::testing::Test {
  protected:
    RecordingSink sink;
    device::MpuEngine engine{sink};

    void SetUp() override {
        ASSERT_EQ(engine.CommandData(0, mpu::MPU_CMD_ACTIVE_TRACKS, Bytes{0x01}), 0u);
        ASSERT_EQ(engine.Command(0, mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
        ASSERT_EQ(engine.Command(0, mpu::MPU_CMD_START_PLAY), 0u);
        Answer(0, {0x00, 0x90, 0x3C, 0x64});
    }
    void Answer(double now, const Bytes& bytes) {
        ASSERT_EQ(engine.TakeHostByte(), mpu::MPU_REQUEST_TRACK1);
        ASSERT_EQ(engine.Write(now, bytes), 0u);
        engine.AdvanceTo(now);
    }
    // Time moves to the held event's due time.
    void PlayHeld() {
        ASSERT_TRUE(engine.NextDue().has_value());
        engine.AdvanceTo(*engine.NextDue());
    }
    void Pause(double now, uint8_t command, const Bytes& data) {
        EXPECT_EQ(engine.Write(now, Bytes{mpu::MPU_MARK_DATA_END}), 0u);
        EXPECT_EQ(engine.Command(now, mpu::MPU_CMD_STOP_PLAY), 0u);
        engine.TakeHostByte();  // the discarding read
        EXPECT_EQ(
            data.empty() ? engine.Command(now, command) : engine.CommandData(now, command, data),
            0u);
        EXPECT_EQ(engine.Command(now, mpu::MPU_CMD_START_PLAY), 0u);
        engine.AdvanceTo(now);
    }
};

TEST_F(EngineTest, SystemMessageSentWhileAnEventWaitsGoesOutRightAfterIt) {
    Answer(0.001, {0x14, 0x80, 0x3C, 0x00});  // due at 0.1
    Pause(0.002, mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, {0xF0, 0x41, 0xF7});
    EXPECT_EQ(sink.messages.size(), 1u);
    engine.AdvanceTo(0.1);
    ExpectTimeline(sink.messages, {{0.0, {0x90, 0x3C, 0x64}},
                                   {0.1, {0x80, 0x3C, 0x00}},
                                   {0.1, {0xF0, 0x41, 0xF7}}});
}

// The host plays the keyboard this way while the song plays: no pause around it, and the held
// event keeps its due time.
TEST_F(EngineTest, ChannelMessageSentWhileAnEventWaitsGoesOutAtOnceAndLeavesTheEventsTime) {
    Answer(0.001, {0x14, 0x80, 0x3C, 0x00});  // due at 0.1
    EXPECT_EQ(engine.CommandData(0.003, mpu::MPU_CMD_WANT_TO_SEND_TRACK1, Bytes{0xC0, 0x05}), 0u);
    EXPECT_EQ(engine.CommandData(0.004, mpu::MPU_CMD_WANT_TO_SEND_TRACK1, Bytes{0x90, 0x40, 0x7F}),
              0u);
    EXPECT_EQ(engine.NextDue(), 0.1);
    EXPECT_FALSE(engine.HostBytePending());  // no request raised, none lost
    engine.AdvanceTo(0.1);
    ExpectTimeline(sink.messages, {{0.0, {0x90, 0x3C, 0x64}},
                                   {0.003, {0xC0, 0x05}},
                                   {0.004, {0x90, 0x40, 0x7F}},
                                   {0.1, {0x80, 0x3C, 0x00}}});
    EXPECT_EQ(engine.TakeHostByte(), mpu::MPU_REQUEST_TRACK1);
}

TEST_F(EngineTest, TempoSentWhileAnEventWaitsLeavesThatEventsWaitAlone) {
    Answer(0.001, {0x14, 0x80, 0x3C, 0x00});  // due at 0.1 at the old tempo
    Pause(0.002, mpu::MPU_CMD_SET_TEMPO, {50});
    uint8_t counter = 0;
    EXPECT_EQ(engine.Request(0.05, 0xA0, &counter), 0u);
    EXPECT_EQ(counter, 10);  // still counted at 200 clocks a second
    engine.AdvanceTo(0.1);
    Answer(0.1, {0x14, 0x90, 0x3E, 0x64});  // 20 clocks at 100 a second
    PlayHeld();
    ExpectTimeline(
        sink.messages,
        {{0.0, {0x90, 0x3C, 0x64}}, {0.1, {0x80, 0x3C, 0x00}}, {0.3, {0x90, 0x3E, 0x64}}});
}

TEST_F(EngineTest, PauseShorterThanTheWaitMovesNothing) {
    Answer(0.001, {0x14, 0x80, 0x3C, 0x00});
    Pause(0.05, mpu::MPU_CMD_TIMEBASE_192, {});
    EXPECT_EQ(engine.NextDue(), 0.1);
    engine.AdvanceTo(0.1);
    Answer(0.1, {0xC0, 0x90, 0x3E, 0x64});  // 192 clocks at 320 a second
    PlayHeld();
    ExpectTimeline(
        sink.messages,
        {{0.0, {0x90, 0x3C, 0x64}}, {0.1, {0x80, 0x3C, 0x00}}, {0.7, {0x90, 0x3E, 0x64}}});
}

TEST_F(EngineTest, ClearPlayCountersRunsCommandsThatWaitedBehindTheDroppedEvent) {
    Answer(0.0, {0x14, 0x80, 0x3C, 0x00});
    EXPECT_EQ(engine.CommandData(0.0, mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, Bytes{0xF0, 0x41, 0xF7}),
              0u);
    EXPECT_EQ(engine.Command(0.01, mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    ExpectTimeline(sink.messages, {{0.0, {0x90, 0x3C, 0x64}}, {0.01, {0xF0, 0x41, 0xF7}}});
    EXPECT_EQ(engine.TakeHostByte(), mpu::MPU_REQUEST_TRACK1);
}

TEST_F(EngineTest, RequestThrownAwayInThePauseIsAskedForAgain) {
    engine.TakeHostByte();  // the discarding read takes the pending request
    EXPECT_FALSE(engine.HostBytePending());
    EXPECT_EQ(engine.Command(0.0, mpu::MPU_CMD_START_PLAY), 0u);
    EXPECT_EQ(engine.TakeHostByte(), mpu::MPU_REQUEST_TRACK1);
}

}  // namespace
}  // namespace devicetest
