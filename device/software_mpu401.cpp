#include "device/software_mpu401.h"

#include <cstdio>
#include <cstdlib>

#include "device/device_clock.h"
#include "device/midi_output.h"
#include "device/output_settings.h"
#include "device/software_mpu401_device.h"
#include "platform/char_device.h"
#include "protocol/mpu401_protocol.h"

namespace device {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from == to) return;
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The outputs word their hints for the environment variables; a program that took a setting
// from its command line or a dialog names that instead, so that the hint leads to what set it.
std::string NameSettings(std::string line, const SettingNames& names) {
    const SettingNames environment;
    ReplaceAll(line, environment.output, names.output);
    ReplaceAll(line, environment.soundFont, names.soundFont);
    ReplaceAll(line, environment.capture, names.capture);
    return line;
}

std::unique_ptr<platform::CharDevice> OpenSoftwareMpu401(const DeviceOptions& options) {
    std::string errorLine;
    std::unique_ptr<MidiOutput> output = OpenMidiOutputs(options, &errorLine);
    if (!output) {
        errorLine = NameSettings(errorLine, options.settingNames);
        RecordOpenFailure(errorLine);
        std::fprintf(stderr, "%s\n", errorLine.c_str());
        return nullptr;
    }
    RecordOpenFailure("");
    std::shared_ptr<DeviceClock> clock = options.clock;
    if (!clock && !options.virtualTime) clock = output->OwnClock();
    if (!clock) {
        clock = options.virtualTime ? std::shared_ptr<DeviceClock>(std::make_shared<VirtualClock>())
                                    : std::make_shared<RealClock>();
    }
    return std::make_unique<SoftwareMpu401>(std::move(clock), std::move(output));
}

}  // namespace

void InstallSoftwareMpu401(const DeviceOptions& options) {
    setenv("JACK_NO_START_SERVER", "1", 0);
    platform::InstallDevice(mpu::MPU_DEVICE_NAME,
                            [options] { return OpenSoftwareMpu401(options); });
}

}  // namespace device
