// The scripted device is what every device-level test stands on, so its blocking and failure
// rules are checked here.
#include "tests/support/scripted_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/semaphore.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CallKind;
using testsupport::ScopedScriptedDevice;

// The device is a member, so it exists before SetUp opens its name, and TearDown closes the handle
// before the device is destroyed. The assertion in SetUp keeps a test body from running without a
// handle.
class ScriptedDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(platform::DeviceOpen("SCRIPTED", &handle), 0u); }
    void TearDown() override { platform::DeviceClose(handle); }

    uint32_t ReadInto(uint8_t* buffer, uint32_t count, uint32_t* transferred) {
        return platform::DeviceRead(handle, buffer, count, transferred);
    }
    // Sends the value as a two-byte packet, low byte first: 0x0102 would go out as 0x02, 0x01.
    // There is no data packet, so that pointer is null and its length 0.
    uint32_t SetControlValue(uint16_t value) {
        uint8_t packet[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        uint32_t length = 2;
        uint32_t none = 0;
        return platform::DeviceControl(handle, 0x81, 1, packet, 2, &length, nullptr, 0, &none);
    }

    ScopedScriptedDevice device{"SCRIPTED"};
    platform::DeviceHandle handle = nullptr;
};

// Three bytes are scripted. The first read takes two and leaves the third for the next, which
// returns that one byte at once instead of waiting for the four it asked for.
TEST_F(ScriptedDeviceTest, ReadsReturnTheScriptedBytesUpToTheCountAskedFor) {
    device->QueueRead({0xFE, 0xF0, 0x12});
    uint8_t bytes[4] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(ReadInto(bytes, 2, &transferred), 0u);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(bytes[1], 0xF0);
    ASSERT_EQ(ReadInto(bytes, 4, &transferred), 0u);
    EXPECT_EQ(transferred, 1u);
    EXPECT_EQ(bytes[0], 0x12);
}

TEST_F(ScriptedDeviceTest, ABlockedReadReturnsWhenBytesAreScripted) {
    platform::EventSemaphore done;
    uint8_t byte = 0;
    uint32_t transferred = 0;
    std::thread reader([&] {
        ReadInto(&byte, 1, &transferred);
        done.Post();
    });
    // The bytes are scripted only once the reader is known to be blocked; otherwise the read could
    // find them ready and the test would not show that they wake it.
    ASSERT_TRUE(device->WaitForBlockedRead(5s));
    device->QueueRead({0xF0});
    EXPECT_TRUE(done.WaitFor(5s));
    reader.join();
    EXPECT_EQ(byte, 0xF0);
}

// An interrupt is not used up by the read it ends: a later read fails too, even with a byte
// waiting for it.
TEST_F(ScriptedDeviceTest, InterruptEndsABlockedReadAndEveryLaterOne) {
    uint32_t result = 0;
    uint8_t byte = 0;
    uint32_t transferred = 0;
    std::thread reader([&] { result = ReadInto(&byte, 1, &transferred); });
    ASSERT_TRUE(device->WaitForBlockedRead(5s));
    platform::DeviceInterrupt(handle);
    // The reader thread writes the result, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(result, platform::DEVICE_ERROR_INTERRUPTED);
    device->QueueRead({0xF0});
    EXPECT_EQ(ReadInto(&byte, 1, &transferred), platform::DEVICE_ERROR_INTERRUPTED);
}

TEST_F(ScriptedDeviceTest, WithControlValueZeroAReadWithNothingScriptedReturnsNoBytes) {
    // With the value at 0 a read that finds nothing succeeds at once with a count of 0, where the
    // tests above show it blocking. The 9 in the count shows that the read really writes the 0.
    ASSERT_EQ(SetControlValue(0), 0u);
    uint8_t bytes[20] = {};
    uint32_t transferred = 9;
    EXPECT_EQ(ReadInto(bytes, 20, &transferred), 0u);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(device->ControlValue(), 0u);
}

TEST_F(ScriptedDeviceTest, FailureRulesApplyToTheirKindAndTheNextMatchingCall) {
    // A rule stays in place until a call matches it. The control rule names function 0, so setting
    // the control value, which is function 1, passes and leaves the rule for the next call.
    device->FailNextControl(0x81, 0, 0xFF07);
    device->FailNext(CallKind::Write, 0xFF02);
    EXPECT_EQ(SetControlValue(1), 0u);  // function 1 does not match the rule
    uint8_t info[20] = {};
    uint32_t length = 20;
    uint32_t none = 0;
    EXPECT_EQ(platform::DeviceControl(handle, 0x81, 0, info, 20, &length, nullptr, 0, &none),
              0xFF07u);
    uint32_t transferred = 0;
    // FailNext is used up by one write, so the second succeeds; FailAlways below holds for both
    // reads.
    EXPECT_EQ(platform::DeviceWrite(handle, info, 1, &transferred), 0xFF02u);
    EXPECT_EQ(platform::DeviceWrite(handle, info, 1, &transferred), 0u);
    device->FailAlways(CallKind::Read, 0xFF01);
    EXPECT_EQ(ReadInto(info, 1, &transferred), 0xFF01u);
    EXPECT_EQ(ReadInto(info, 1, &transferred), 0xFF01u);
}

// The scripted reply is put into the caller's parameter packet. The record keeps the length as
// passed in apart from the length on return, and notes that no data packet was given.
TEST_F(ScriptedDeviceTest, RecordsPacketsWithTheirLengthsBeforeAndAfterTheCall) {
    device->QueueControlReply({0x42});
    uint8_t reply = 0;
    uint32_t parameterLength = 1;
    uint32_t dataLength = 0;
    ASSERT_EQ(platform::DeviceControl(handle, 0x80, 0xAC, &reply, 1, &parameterLength, nullptr, 0,
                                      &dataLength),
              0u);
    EXPECT_EQ(reply, 0x42);
    const auto calls = device->CallsOf(CallKind::Control);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, 0xACu);
    EXPECT_EQ(calls[0].parameterMax, 1u);
    EXPECT_EQ(calls[0].parameterLengthIn, 1u);
    EXPECT_EQ(calls[0].parameterLengthOut, 1u);
    EXPECT_TRUE(calls[0].dataNull);
}

TEST_F(ScriptedDeviceTest, IdleReadsCanAnswerWithAFixedByteOrWithNothing) {
    // The scripted empty read comes first and gives no bytes; only when the script has run out
    // does the fixed idle byte answer.
    device->QueueEmptyRead();
    device->AnswerIdleReadsWith(0xF0);
    uint8_t byte = 0;
    uint32_t transferred = 5;
    ASSERT_EQ(ReadInto(&byte, 1, &transferred), 0u);
    EXPECT_EQ(transferred, 0u);
    ASSERT_EQ(ReadInto(&byte, 1, &transferred), 0u);
    EXPECT_EQ(transferred, 1u);
    EXPECT_EQ(byte, 0xF0);
}

// Stands outside the fixture, whose SetUp requires the open to succeed. The refused open is the
// only call on record.
TEST(ScriptedDeviceOpen, ARefusedOpenIsRecordedAndGivesNoHandle) {
    ScopedScriptedDevice device{"SCRIPTED"};
    device->RefuseOpen(true);
    platform::DeviceHandle handle = nullptr;
    EXPECT_EQ(platform::DeviceOpen("SCRIPTED", &handle), platform::DEVICE_ERROR_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(device->CallCount(), 1u);
    EXPECT_EQ(device->Calls()[0].kind, CallKind::Open);
}

}  // namespace
