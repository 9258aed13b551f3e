#include "device/software_mpu401.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "device/device_clock.h"
#include "device/midi_output.h"
#include "device/output_settings.h"
#include "device/software_mpu401_device.h"
#include "platform/char_device.h"
#include "protocol/mpu401_protocol.h"

namespace device {
namespace {

constexpr char NO_OPENER[] =
    "MPU401: cannot open an output: the device was given nothing to open one";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from == to) return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // name is not replaced again without end.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Handed to the first open that asks for it; the registry may call a factory from any thread.
class OpenedDevice {
  public:
    explicit OpenedDevice(std::unique_ptr<platform::CharDevice> device)
        : device_(std::move(device)) {}
    std::unique_ptr<platform::CharDevice> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(device_);
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<platform::CharDevice> device_;  // guarded by mutex_
};

// The outputs word their hints for the environment variables; a program that took a setting
// from its command line or a dialog names that instead, so that the hint leads to what set it.
std::string NameSettings(std::string line, const SettingNames& names) {
    // A default SettingNames holds the environment variables' names, which are the words to look
    // for.
    const SettingNames environment;
    ReplaceAll(line, environment.output, names.output);
    ReplaceAll(line, environment.soundFont, names.soundFont);
    ReplaceAll(line, environment.capture, names.capture);
    return line;
}

// No JACK client of the device starts a server of its own.
void LeaveJackServersAlone() {
    setenv("JACK_NO_START_SERVER", "1", 0);
}

}  // namespace

OpenedMpu401 OpenSoftwareMpu401(const DeviceOptions& options) {
    LeaveJackServersAlone();
    std::string errorLine;
    std::unique_ptr<MidiOutput> output;
    if (options.openOutputs)
        output = options.openOutputs(options, &errorLine);
    else
        errorLine = NO_OPENER;
    if (!output) {
        errorLine = NameSettings(errorLine, options.settingNames);
        std::fprintf(stderr, "%s\n", errorLine.c_str());
        return {nullptr, errorLine};
    }
    std::shared_ptr<DeviceClock> clock = options.clock;
    if (!clock && !options.virtualTime) clock = output->OwnClock();
    if (!clock) {
        clock = options.virtualTime ? std::shared_ptr<DeviceClock>(std::make_shared<VirtualClock>())
                                    : std::make_shared<RealClock>();
    }
    return {std::make_unique<SoftwareMpu401>(std::move(clock), std::move(output)), {}};
}

void InstallSoftwareMpu401(const DeviceOptions& options) {
    LeaveJackServersAlone();
    platform::InstallDevice(mpu::MPU_DEVICE_NAME,
                            [options] { return OpenSoftwareMpu401(options).device; });
}

void InstallOpenedSoftwareMpu401(std::unique_ptr<platform::CharDevice> device,
                                 const DeviceOptions& options) {
    auto opened = std::make_shared<OpenedDevice>(std::move(device));
    platform::InstallDevice(mpu::MPU_DEVICE_NAME, [opened, options] {
        if (std::unique_ptr<platform::CharDevice> taken = opened->Take()) return taken;
        return OpenSoftwareMpu401(options).device;
    });
}

}  // namespace device
