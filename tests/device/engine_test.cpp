// The engine alone, at explicit times, where the order of a host call and a due time matters:
// through the device a virtual clock plays a held event as soon as it can.
#include <gtest/gtest.h>

#include "device/mpu_engine.h"
#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"

namespace devicetest {
namespace {

class RecordingSink : public device::MidiOutput {
  public:
    void Send(const device::OutgoingMessage& message) override {
        messages.push_back({message.seconds, Bytes(message.bytes.begin(), message.bytes.end()),
                            message.sentSeconds});
    }
    std::vector<testsupport::TimedMidiMessage> messages;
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
    ExpectTimeline(
        sink.messages,
        {{0.0, {0x90, 0x3C, 0x64}}, {0.1, {0x80, 0x3C, 0x00}}, {0.1, {0xF0, 0x41, 0xF7}}});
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

// A set-up burst on one tick whose answers take longer than a clock to come: each plays on
// arrival with the tick's time, and the note after the burst is on its clock.
TEST_F(EngineTest, ABurstThatRunsPastItsClockLeavesTheEventAfterItOnTime) {
    const double arrivals[] = {0.002, 0.006, 0.013, 0.021};
    for (int channel = 0; channel < 4; ++channel) {
        Answer(arrivals[channel], {0x00, static_cast<uint8_t>(0xB0 | channel), 0x07, 0x64});
    }
    Answer(0.0211, {0x14, 0x80, 0x3C, 0x00});  // 20 clocks after the burst's tick
    PlayHeld();
    ExpectTimeline(sink.messages, {{0.0, {0x90, 0x3C, 0x64}},
                                   {0.0, {0xB0, 0x07, 0x64}},
                                   {0.0, {0xB1, 0x07, 0x64}},
                                   {0.0, {0xB2, 0x07, 0x64}},
                                   {0.0, {0xB3, 0x07, 0x64}},
                                   {0.1, {0x80, 0x3C, 0x00}}});
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(sink.messages[static_cast<size_t>(1 + channel)].sentSeconds, arrivals[channel],
                    1e-9);
    }
}

// Messages of one clock share its time, and a song message handed over late after a key the
// host played at once takes the key's time rather than go back before it.
TEST_F(EngineTest, DeviceTimesNeverGoBack) {
    // The program's stop, then the next song's chord, its first answer nearly two clocks after the
    // restart and the second one in the clock after that.
    EXPECT_EQ(engine.Command(0.05, mpu::MPU_CMD_STOP_PLAY), 0u);
    engine.TakeHostByte();
    EXPECT_EQ(engine.Command(0.05, mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    EXPECT_EQ(engine.Command(0.05, mpu::MPU_CMD_START_PLAY), 0u);
    Answer(0.0589, {0x00, 0x90, 0x3C, 0x5A});
    Answer(0.0601, {0x00, 0x90, 0x40, 0x5A});
    Answer(0.0602, {0x01, 0x80, 0x3C, 0x00});  // one clock on
    PlayHeld();
    Answer(0.07, {0x00, 0x80, 0x40, 0x00});  // late on that clock
    EXPECT_EQ(engine.CommandData(0.0701, mpu::MPU_CMD_WANT_TO_SEND_TRACK1, Bytes{0x91, 0x48, 0x7F}),
              0u);
    Answer(0.0702, {0x00, 0xB0, 0x40, 0x00});
    Answer(0.0703, {0x04, 0x90, 0x3E, 0x5A});
    PlayHeld();
    ExpectTimeline(sink.messages, {{0.0, {0x90, 0x3C, 0x64}},
                                   {0.0589, {0x90, 0x3C, 0x5A}},
                                   {0.0589, {0x90, 0x40, 0x5A}},
                                   {0.0639, {0x80, 0x3C, 0x00}},
                                   {0.0639, {0x80, 0x40, 0x00}},
                                   {0.0701, {0x91, 0x48, 0x7F}},
                                   {0.0701, {0xB0, 0x40, 0x00}},
                                   {0.0839, {0x90, 0x3E, 0x5A}}});
}

// The clock grid: 200 clocks a second from the first 0x0A at time 0; the first note played on
// clock 0. Each case does its steps at explicit times, then the held event plays: it must play at
// `due`.
struct GridStep {
    enum Kind { ANSWER, STOP, START, CLEAR, READ } kind;
    double at;
    Bytes bytes = {};
};
using testsupport::PrintTo;

struct GridCase {
    const char* name;
    std::vector<GridStep> steps;
    double due;
};

class EngineGridTest : public EngineTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(EngineGridTest, HeldEventPlaysOnItsClock) {
    for (const GridStep& step : GetParam().steps) {
        switch (step.kind) {
            case GridStep::ANSWER:
                Answer(step.at, step.bytes);
                break;
            case GridStep::STOP:
                EXPECT_EQ(engine.Command(step.at, mpu::MPU_CMD_STOP_PLAY), 0u);
                break;
            case GridStep::START:
                EXPECT_EQ(engine.Command(step.at, mpu::MPU_CMD_START_PLAY), 0u);
                break;
            case GridStep::CLEAR:
                EXPECT_EQ(engine.Command(step.at, mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
                break;
            case GridStep::READ:
                engine.TakeHostByte();
                break;
        }
    }
    PlayHeld();
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_NEAR(sink.messages.back().seconds, GetParam().due, 1e-9);
    // The device handed it over no earlier than its place on the grid.
    EXPECT_GE(sink.messages.back().sentSeconds, sink.messages.back().seconds - 1e-9);
}

const Bytes NOTE_OFF_AFTER_20 = {0x14, 0x80, 0x3C, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineGridTest,
    ::testing::Values(
        // A chord's notes can only be asked for one after another: answers that come late in the
        // clock of the note before lose nothing, however many there are.
        GridCase{"answers_late_in_the_clock_lose_nothing",
                 {{GridStep::ANSWER, 0.004, {0x00, 0x3E, 0x64}},
                  {GridStep::ANSWER, 0.0045, {0x00, 0x40, 0x64}},
                  {GridStep::ANSWER, 0.0049, NOTE_OFF_AFTER_20}},
                 0.1},
        // Late answers lose nothing either, up to a stall: the wait counts from the clock of the
        // event before, so lateness is never kept.
        GridCase{"an_answer_in_a_later_clock_counts_from_the_clock_before",
                 {{GridStep::ANSWER, 0.0071, NOTE_OFF_AFTER_20}},
                 0.1},
        GridCase{"an_answer_just_short_of_a_stall_counts_from_the_clock_before",
                 {{GridStep::ANSWER, 0.0999, NOTE_OFF_AFTER_20}},
                 0.1},
        // The device stood idle, or the host stalled: the wait counts from the answer itself.
        GridCase{"an_answer_just_after_a_stall_counts_from_its_arrival",
                 {{GridStep::ANSWER, 0.1023, NOTE_OFF_AFTER_20}},
                 0.2023},
        GridCase{"a_rest_after_an_idle_spell_is_kept_whole",
                 {{GridStep::ANSWER, 10.0023, {0xC8, 0x80, 0x3C, 0x00}}},
                 11.0023},
        GridCase{"the_pause_around_a_command_moves_nothing",
                 {{GridStep::ANSWER, 0.001, NOTE_OFF_AFTER_20},
                  {GridStep::STOP, 0.0501},
                  {GridStep::READ, 0.0501},
                  {GridStep::START, 0.0502}},
                 0.1},
        // However long a loaded machine makes the pause, up to a stall.
        GridCase{"a_pause_longer_than_a_clock_moves_nothing",
                 {{GridStep::ANSWER, 0.001, NOTE_OFF_AFTER_20},
                  {GridStep::STOP, 0.02},
                  {GridStep::READ, 0.02},
                  {GridStep::START, 0.09}},
                 0.1},
        GridCase{"a_stop_keeps_the_rest_of_the_wait",
                 {{GridStep::ANSWER, 0.001, NOTE_OFF_AFTER_20},
                  {GridStep::STOP, 0.05},
                  {GridStep::START, 2.05}},
                 2.1},
        // A stop moves the grid by the whole clocks it lasted (599 here), so that a stop far
        // shorter than a clock moves nothing.
        GridCase{"answered_while_stopped_counts_from_the_stop",
                 {{GridStep::STOP, 0.002},
                  {GridStep::ANSWER, 0.5, NOTE_OFF_AFTER_20},
                  {GridStep::START, 3.0}},
                 0.1 + 599 * 0.005},
        // The program's stop: 0x05, the discarding read, 0xB8, 0x0A. Play goes on from a new
        // clock 0 at the 0x0A, and the next song's first wait counts from its answer.
        GridCase{"after_a_stop_and_clear_the_first_wait_is_kept_whole",
                 {{GridStep::ANSWER, 0.001, NOTE_OFF_AFTER_20},
                  {GridStep::STOP, 0.0502},
                  {GridStep::READ, 0.0502},
                  {GridStep::CLEAR, 0.0502},
                  {GridStep::START, 0.0503},
                  {GridStep::ANSWER, 3.0, {0x0A, 0x90, 0x30, 0x40}}},
                 3.05},
        // Also when it comes within a stall, as when a song starts right after the device did.
        GridCase{"the_first_answer_after_a_clear_counts_from_its_arrival",
                 {{GridStep::ANSWER, 0.001, NOTE_OFF_AFTER_20},
                  {GridStep::STOP, 0.0502},
                  {GridStep::READ, 0.0502},
                  {GridStep::CLEAR, 0.0502},
                  {GridStep::START, 0.0503},
                  {GridStep::ANSWER, 0.0591, {0x0A, 0x90, 0x30, 0x40}}},
                 0.0591 + 10 * 0.005}),
    [](const ::testing::TestParamInfo<GridCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace devicetest
