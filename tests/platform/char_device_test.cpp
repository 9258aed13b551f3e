/*
 * Checks the registry that ties device names to factories, and the calls made through the handles
 * it gives out. A test installs a factory under a name, opens that name for a handle, makes its
 * calls and closes the handle. Names are installed by free functions, with no object that would
 * undo it, so each test that installs a name also removes it. The device behind the handles counts
 * its calls in a variable of the test.
 */
#include "platform/char_device.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform;

// Answers every call with a fixed code and counts the calls.
class CountingDevice final : public CharDevice {
  public:
    // The counter belongs to the test, which gets only a handle and not the device itself; it must
    // outlive the device.
    explicit CountingDevice(int* calls) : calls_(calls) {}
    uint32_t Control(uint32_t, uint32_t, void*, uint32_t, uint32_t*, void*, uint32_t,
                     uint32_t*) override {
        ++*calls_;
        return 0xFF01;
    }
    uint32_t Read(void*, uint32_t, uint32_t* transferred) override {
        ++*calls_;
        *transferred = 1;
        return 0;
    }
    uint32_t Write(const void*, uint32_t count, uint32_t* transferred) override {
        ++*calls_;
        *transferred = count;
        return 0;
    }
    void Interrupt() override { ++*calls_; }
    void Wake() override { ++*calls_; }

  private:
    int* calls_;
};

TEST(DeviceRegistry, OpeningANameWithoutADeviceFailsWithNotFound) {
    // Starts as a non-null value, so the null check below proves that a failed open clears the
    // handle.
    DeviceHandle handle = reinterpret_cast<DeviceHandle>(1);
    EXPECT_EQ(DeviceOpen("NO-SUCH-DEVICE", &handle), DEVICE_ERROR_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(DeviceOpen(nullptr, &handle), DEVICE_ERROR_NOT_FOUND);
}

TEST(DeviceRegistry, AFactoryThatRefusesGivesOpenFailed) {
    // A factory refuses by returning an empty pointer. The name is known, so the result differs
    // from that of a name without a device.
    InstallDevice("REFUSING", [] { return std::unique_ptr<CharDevice>(); });
    DeviceHandle handle = nullptr;
    EXPECT_EQ(DeviceOpen("REFUSING", &handle), DEVICE_ERROR_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    RemoveDevice("REFUSING");
}

TEST(DeviceRegistry, CallsReachTheInstalledDeviceAndItsCodesComeBackUnchanged) {
    int calls = 0;
    InstallDevice("COUNTING", [&] { return std::make_unique<CountingDevice>(&calls); });
    DeviceHandle handle = nullptr;
    ASSERT_EQ(DeviceOpen("COUNTING", &handle), DEVICE_OK);
    uint32_t length = 0;
    // The device's own code must pass through as it is, not be turned into one of the registry's
    // errors.
    EXPECT_EQ(DeviceControl(handle, 0x80, 1, nullptr, 0, &length, nullptr, 0, &length), 0xFF01u);
    uint8_t byte = 0;
    uint32_t transferred = 0;
    EXPECT_EQ(DeviceRead(handle, &byte, 1, &transferred), DEVICE_OK);
    EXPECT_EQ(transferred, 1u);
    EXPECT_EQ(DeviceWrite(handle, &byte, 1, &transferred), DEVICE_OK);
    DeviceInterrupt(handle);
    DeviceWake(handle);
    // Control, read, write, interrupt and wake make five; opening and closing are not counted by
    // the device.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(DeviceClose(handle), DEVICE_OK);
    RemoveDevice("COUNTING");
    EXPECT_EQ(DeviceOpen("COUNTING", &handle), DEVICE_ERROR_NOT_FOUND);
}

TEST(DeviceRegistry, InstallingANameAgainReplacesTheFactory) {
    int first = 0;
    int second = 0;
    InstallDevice("TWICE", [&] { return std::make_unique<CountingDevice>(&first); });
    InstallDevice("TWICE", [&] { return std::make_unique<CountingDevice>(&second); });
    DeviceHandle handle = nullptr;
    ASSERT_EQ(DeviceOpen("TWICE", &handle), DEVICE_OK);
    DeviceInterrupt(handle);
    DeviceClose(handle);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    RemoveDevice("TWICE");
}

TEST(DeviceRegistry, CallsWithoutAHandleFailWithInvalidHandle) {
    uint32_t length = 0;
    // Starts at 7, so the zero below shows that a read without a handle still sets the count.
    uint32_t transferred = 7;
    uint8_t byte = 0;
    EXPECT_EQ(DeviceControl(nullptr, 0x80, 1, nullptr, 0, &length, nullptr, 0, &length),
              DEVICE_ERROR_INVALID_HANDLE);
    EXPECT_EQ(DeviceRead(nullptr, &byte, 1, &transferred), DEVICE_ERROR_INVALID_HANDLE);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(DeviceWrite(nullptr, &byte, 1, &transferred), DEVICE_ERROR_INVALID_HANDLE);
    EXPECT_EQ(DeviceClose(nullptr), DEVICE_ERROR_INVALID_HANDLE);
    // These two return nothing; the test only shows that they come back when given null.
    DeviceInterrupt(nullptr);
    DeviceWake(nullptr);
}

}  // namespace
