/*
 * Checks the device operations by the driver calls they make and the codes they leave behind. A
 * test installs a scripted device, sets up replies or failures on it, and then runs an operation;
 * the device records the calls, and Describe turns them into lines to compare with the expected
 * traffic. The outcome shows in two places: the operation's return value and the record's
 * lastResult, which keeps the reason for a failure. The scripted device has to exist before the
 * open and outlive the close, and its replies and failures must be set before the call they are
 * meant for.
 */
#include "mpu/mpu_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/mpu/device_traffic.h"

namespace {

using mputest::Describe;
using testsupport::CallKind;
using testsupport::ScopedScriptedDevice;
using namespace mpu;
using Lines = std::vector<std::string>;

// Starts each test with an open record and an empty call list. The scripted device is a member, so
// it is installed before SetUp opens it and still there when TearDown closes the record.
class MpuDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record = MPUOpen("MPU401", 1);
        ASSERT_NE(record, nullptr);
        // Opening makes three driver calls of its own; dropping them lets the expected traffic
        // begin with the operation under test.
        device->ClearCalls();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when record is still null.
        if (record) MPUClose(record);
    }

    ScopedScriptedDevice device;
    MpuDevice* record = nullptr;
};

// --- the command and control operations: the exact call, or a refusal without one ---

struct OperationCase {
    const char* name;
    std::function<uint16_t(MpuDevice*)> operation;
    // What the operation returns: 0 for success and FFFF for a refusal, whose reason is in
    // lastResult.
    uint16_t result;
    uint32_t lastResult;
    // An empty list means the operation was refused before anything reached the driver.
    Lines traffic;
};

void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.name;
}

class MpuOperationTest : public MpuDeviceTest,
                         public ::testing::WithParamInterface<OperationCase> {};

const uint8_t kOne[] = {0x01};
const uint8_t kThree[] = {0x10, 0x20, 0x30};

// The cases sit on both sides of the range limits. Plain commands are refused from A0 to AF, the
// request range, while 9F and B0 pass; commands with data pass at D0, DF, EC and EF, while B8, CF
// and F0 are refused. The data packet holds the byte count as 16 bits, low byte first, so three
// bytes give "03 00". The control values are sent the same way: 0x0201 goes out as "01 02".
INSTANTIATE_TEST_SUITE_P(
    Operations, MpuOperationTest,
    ::testing::Values(
        OperationCase{"command 0A is sent without packets",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0x0A); },
                      0,
                      0,
                      {"ctl 80:0A"}},
        OperationCase{"command 9F, below the request range, is sent",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0x9F); },
                      0,
                      0,
                      {"ctl 80:9F"}},
        OperationCase{"command B0, above the request range, is sent",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0xB0); },
                      0,
                      0,
                      {"ctl 80:B0"}},
        OperationCase{"command A0 is a request and is refused",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0xA0); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"command A5 is a request and is refused",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0xA5); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"command AF is a request and is refused",
                      [](MpuDevice* d) { return MPUSendCommand(d, 0xAF); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"command data EC 01 sends the byte and its count",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xEC, kOne, 1); },
                      0,
                      0,
                      {"ctl 80:EC p=01 max=1 len=1 d=01 00 max=2 len=2"}},
        OperationCase{"command data D0 with three bytes",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xD0, kThree, 3); },
                      0,
                      0,
                      {"ctl 80:D0 p=10 20 30 max=3 len=3 d=03 00 max=2 len=2"}},
        OperationCase{"command data DF is accepted",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xDF, kOne, 1); },
                      0,
                      0,
                      {"ctl 80:DF p=01 max=1 len=1 d=01 00 max=2 len=2"}},
        OperationCase{"command data EF is accepted",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xEF, kOne, 1); },
                      0,
                      0,
                      {"ctl 80:EF p=01 max=1 len=1 d=01 00 max=2 len=2"}},
        OperationCase{"command data B8 is refused",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xB8, kOne, 1); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"command data CF is refused",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xCF, kOne, 1); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"command data F0 is refused",
                      [](MpuDevice* d) { return MPUSendCommandData(d, 0xF0, kOne, 1); },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"request AC sends a one-byte parameter packet",
                      [](MpuDevice* d) {
                          // No reply is queued here, so this case checks the outgoing packet; the
                          // returned byte is checked in a test of its own.
                          uint8_t reply = 0;
                          return MPURequest(d, 0xAC, &reply);
                      },
                      0,
                      0,
                      {"ctl 80:AC p=00 max=1 len=1"}},
        OperationCase{"request 90 is refused",
                      [](MpuDevice* d) {
                          // 90 lies below the request range, so the refusal mirrors that of plain
                          // commands inside it.
                          uint8_t reply = 0;
                          return MPURequest(d, 0x90, &reply);
                      },
                      0xFFFF,
                      0xFF06,
                      {}},
        OperationCase{"set control sends the 16-bit value",
                      [](MpuDevice* d) { return MPUSetControl(d, 0x0201); },
                      0,
                      0,
                      {"ctl 81:01 p=01 02 max=2 len=2"}},
        OperationCase{"set control long sends the 32-bit value",
                      [](MpuDevice* d) { return MPUSetControlLong(d, 0x04030201); },
                      0,
                      0,
                      {"ctl 81:02 p=01 02 03 04 max=4 len=4"}}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST_P(MpuOperationTest, MakesExactlyTheDriverCallOfItsRangeOrRefusesWithoutOne) {
    const OperationCase& c = GetParam();
    // The operation has to run first, since the next two checks read what it left behind. On
    // success a lastResult of 0 could also remain from the open; that a command really clears an
    // old code is checked separately.
    EXPECT_EQ(c.operation(record), c.result);
    EXPECT_EQ(record->lastResult, c.lastResult);
    EXPECT_EQ(Describe(device->Calls()), c.traffic);
}

TEST_F(MpuDeviceTest, ARequestReturnsTheDriversReplyByte) {
    // The control calls of the open are already done, so this reply goes to the request.
    device->QueueControlReply({0x27});
    uint8_t reply = 0;
    EXPECT_EQ(MPURequest(record, 0xAC, &reply), 0);
    EXPECT_EQ(reply, 0x27);
}

TEST_F(MpuDeviceTest, AFailedCommandKeepsTheDriversCodeAndASuccessfulOneClearsIt) {
    // The failure applies to one call, so the same command sent again succeeds and shows the code
    // being cleared.
    device->FailNext(CallKind::Control, 0xFF01);
    EXPECT_EQ(MPUSendCommand(record, 0x0A), MPU_FAILURE);
    EXPECT_EQ(record->lastResult, 0xFF01u);
    EXPECT_EQ(MPUSendCommand(record, 0x0A), 0);
    EXPECT_EQ(record->lastResult, 0u);
}

TEST_F(MpuDeviceTest, AFailedControlCallGivesGeneralFailureAndASuccessfulOneLeavesTheCode) {
    // Unlike commands, the two control operations do not keep the driver's code: both FF02 and the
    // platform's 1F come out as FF07.
    device->FailNext(CallKind::Control, 0xFF02);
    EXPECT_EQ(MPUSetControl(record, 1), MPU_FAILURE);
    EXPECT_EQ(record->lastResult, 0xFF07u);
    device->FailNext(CallKind::Control, 0x1F);
    EXPECT_EQ(MPUSetControlLong(record, 1), MPU_FAILURE);
    EXPECT_EQ(record->lastResult, 0xFF07u);
    EXPECT_EQ(MPUSetControl(record, 1), 0);
    // The successful call returned 0 and yet the old code stays, so after a control operation
    // lastResult says nothing unless the return value was a failure.
    EXPECT_EQ(record->lastResult, 0xFF07u);
}

TEST_F(MpuDeviceTest, DataTransfersReturnTheCountMovedOrFailWithThePlatformsCode) {
    const uint8_t message[] = {0x00, 0x93, 0x3C, 0x64};
    EXPECT_EQ(MPUSendData(record, message, 4), 4);
    EXPECT_EQ(record->lastResult, 0u);
    // Two bytes are available for a request of 20, so the operation returns 2.
    device->QueueRead({0xFE, 0xF0});
    uint8_t buffer[20] = {};
    EXPECT_EQ(MPUReceiveData(record, buffer, 20), 2);  // a short read is no failure
    // The two failures use a platform code and a driver code, and both must arrive in lastResult
    // unchanged, unlike with the control operations.
    device->FailNext(CallKind::Write, 0x1F);
    EXPECT_EQ(MPUSendData(record, message, 4), MPU_FAILURE);
    EXPECT_EQ(record->lastResult, 0x1Fu);
    device->FailNext(CallKind::Read, 0xFF03);
    EXPECT_EQ(MPUReceiveData(record, buffer, 1), MPU_FAILURE);
    EXPECT_EQ(record->lastResult, 0xFF03u);
    EXPECT_EQ(Describe(device->Calls()), (Lines{"write 00 93 3C 64", "read 20 -> FE F0",
                                                "write 00 93 3C 64 !001F", "read 1 -> !FF03"}));
}

// --- no device record ---

TEST(MpuWithoutDevice, EveryOperationFailsWithDeviceNotOpenAndReachesNoDriver) {
    // The device is installed but not opened, so a call that got through despite the null record
    // would be counted.
    ScopedScriptedDevice device;
    uint8_t byte = 0;
    const std::vector<std::function<uint16_t()>> operations = {
        [] { return MPUSendCommand(nullptr, 0x0A); },
        [] { return MPUSendCommandData(nullptr, 0xEC, kOne, 1); },
        [&] { return MPURequest(nullptr, 0xAC, &byte); },
        [] { return MPUSetControl(nullptr, 1); },
        [] { return MPUSetControlLong(nullptr, 1); },
        [&] { return MPUSendData(nullptr, &byte, 1); },
        [&] { return MPUReceiveData(nullptr, &byte, 1); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i));
        EXPECT_EQ(operations[i](), MPU_FAILURE);
        // Without a record there is nowhere to keep a code, so asking for the last result of a
        // null device gives the fixed "not open" code.
        EXPECT_EQ(MPULastResult(nullptr), MPU_ERROR_NO_DEVICE);
    }
    // Closing a null device must be harmless as well; it comes before the count so that it is
    // covered too.
    MPUClose(nullptr);
    EXPECT_EQ(device->CallCount(), 0u);
    EXPECT_STREQ(MPUErrorText(MPULastResult(nullptr)), "MPUFF04: Device not open");
}

// --- open and close ---

TEST(MpuOpen, OpensSetsTheControlValueAndReadsTheInformationBlock) {
    ScopedScriptedDevice device;
    // Replies are handed to control calls in turn. Without this empty one the information block
    // would go to function 1 instead of function 0.
    device->QueueControlReply({});  // function 1 gets no reply
    std::vector<uint8_t> info(20);
    // The bytes run from A0 to B3, all different, so a shifted or shortened copy would be noticed.
    for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(0xA0 + i);
    device->QueueControlReply(info);
    MpuDevice* record = MPUOpen("MPU401", 1);
    ASSERT_NE(record, nullptr);
    // The packet is recorded as it goes out, so the information call shows twenty zeros; the reply
    // is checked in the record afterwards.
    EXPECT_EQ(Describe(device->Calls()),
              (Lines{"open", "ctl 81:01 p=01 00 max=2 len=2",
                     "ctl 81:00 p=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                     "max=20 len=20"}));
    EXPECT_EQ(std::memcmp(record->info, info.data(), 20), 0);
    EXPECT_EQ(record->lastResult, 0u);
    device->ClearCalls();
    MPUClose(record);
    // Closing first sends command FF and then closes the driver handle.
    EXPECT_EQ(Describe(device->Calls()), (Lines{"ctl 80:FF", "close"}));
}

struct OpenFailure {
    const char* name;
    // Prepares the failure on the device before the open is attempted.
    std::function<void(testsupport::ScriptedDevice&)> script;
    Lines traffic;
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class MpuOpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// The traffic shows how far the open got. A refused open has nothing to close, while a failure in
// either control call is followed by a close without the command FF that MPUClose sends.
// FailNextControl picks the call by category and function, so in the last case 81:01 still
// succeeds and 81:00 fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, MpuOpenFailureTest,
    ::testing::Values(
        OpenFailure{"the driver refuses to open",
                    [](testsupport::ScriptedDevice& d) { d.RefuseOpen(true); },
                    {"open !0002"}},
        OpenFailure{"setting the control value fails",
                    [](testsupport::ScriptedDevice& d) { d.FailNextControl(0x81, 1, 0xFF01); },
                    {"open", "ctl 81:01 p=01 00 max=2 len=2 !FF01", "close"}},
        OpenFailure{"reading the information block fails",
                    [](testsupport::ScriptedDevice& d) { d.FailNextControl(0x81, 0, 0xFF07); },
                    {"open", "ctl 81:01 p=01 00 max=2 len=2",
                     "ctl 81:00 p=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                     "max=20 len=20 !FF07",
                     "close"}}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST_P(MpuOpenFailureTest, ReturnsNoDeviceAndClosesWhatItOpened) {
    ScopedScriptedDevice device;
    GetParam().script(*device);
    // The caller gets no record and so cannot close anything; the open has to clean up after
    // itself, which the traffic then proves.
    EXPECT_EQ(MPUOpen("MPU401", 1), nullptr);
    EXPECT_EQ(Describe(device->Calls()), GetParam().traffic);
}

// No scripted device is installed in this test, so neither a name without a driver nor a null name
// may give a record.
TEST(MpuOpen, WithoutAnInstalledDeviceReturnsNoDevice) {
    EXPECT_EQ(MPUOpen("NOT-INSTALLED", 1), nullptr);
    EXPECT_EQ(MPUOpen(nullptr, 1), nullptr);
}

TEST(MpuOpen, ALongNameReachesTheDriverWholeAndTheRecordKeepsSixteenCharacters) {
    const char* longName = "MPU401-ABCDEFGHIJ";  // 17 characters
    ScopedScriptedDevice device{longName};
    MpuDevice* record = MPUOpen(longName, 1);
    ASSERT_NE(record, nullptr);  // only the whole name is installed
    // The length is given explicitly, so the check does not depend on a terminator after the
    // sixteenth character. The kept name ends in I; the final J reached the driver but is not
    // stored.
    EXPECT_EQ(std::string(record->name, 16), std::string(longName, 16));
    MPUClose(record);
}

TEST(MpuOpenUart, SendsUartModeAfterTheOpen) {
    ScopedScriptedDevice device;
    MpuDevice* record = MPUOpenUART("MPU401", 1);
    ASSERT_NE(record, nullptr);
    // Only the last call is compared, because the calls before it belong to the ordinary open.
    EXPECT_EQ(Describe(device->Calls()).back(), "ctl 80:3F");
    MPUClose(record);
}

TEST(MpuOpenUart, WhenUartModeFailsResetsClosesAndReturnsNoDevice) {
    ScopedScriptedDevice device;
    // Aimed at command 3F, so the open itself succeeds and the failure comes with a record already
    // in existence.
    device->FailNextControl(0x80, 0x3F, 0xFF02);
    EXPECT_EQ(MPUOpenUART("MPU401", 1), nullptr);
    const Lines calls = Describe(device->Calls());
    // Must stop the test when there are fewer than three calls, since end() - 3 would then point
    // before the beginning.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ((Lines(calls.end() - 3, calls.end())),
              (Lines{"ctl 80:3F !FF02", "ctl 80:FF", "close"}));
}

// --- error texts ---

TEST(MpuErrorText, NamesTheLowEightBitsOfTheCode) {
    // Only the low 8 bits choose the text, and values 0 to 7 have one. So 0x12345607 gives the
    // text for 7, while 0xFF08 leaves 8 and 0x001F leaves 31, both beyond the table.
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {0xFF00, "MPUFF00: No error"},
        {0xFF01, "MPUFF01: Command timeout"},
        {0xFF02, "MPUFF02: No ACK"},
        {0xFF03, "MPUFF03: Invalid buffer size"},
        {0xFF04, "MPUFF04: Device not open"},
        {0xFF05, "MPUFF05: Device already open"},
        {0xFF06, "MPUFF06: Illegal command"},
        {0xFF07, "MPUFF07: General failure"},
        {6, "MPUFF06: Illegal command"},  // a platform code below 8 picks a table text too
        {0xFF08, "MPU: UNKNOWN ERROR"},
        {0x001F, "MPU: UNKNOWN ERROR"},
        {0x12345607, "MPUFF07: General failure"},
    };
    // STREQ compares the characters rather than the pointers, and the code is printed in decimal
    // when a case fails.
    for (const auto& [code, text] : cases) EXPECT_STREQ(MPUErrorText(code), text) << code;
}

}  // namespace
