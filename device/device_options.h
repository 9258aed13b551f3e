// What a software MPU-401 opens with: its output, capture file, SoundFont, clock, what opens the
// outputs, and for tests an observer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/audio_settings.h"
#include "device/output_settings.h"

namespace device {

class DeviceClock;
class MidiOutput;
struct DeviceOptions;

// Opens the output the options choose, with the capture file and the observer alongside; on
// failure returns null and sets *errorLine to the one line to print. The device names no output
// of its own: outputs/midi_outputs.h has the one the programs give it.
using OutputOpener =
    std::function<std::unique_ptr<MidiOutput>(const DeviceOptions&, std::string* errorLine)>;

struct DeviceOptions {
    OutputChoice output;  // MPU401_OUTPUT; its portApi is not read: midiApi is
    // A text that names no output (MPU401_OUTPUT=speaker): opening fails, naming it.
    std::string unknownOutput;
    std::string capturePath;        // MPU401_CAPTURE
    std::string soundFont;          // MPU401_SOUNDFONT; empty: Debian's default-GM SoundFont
    std::string midiApi;            // MPU401_MIDI_API ("alsa", "jack", empty: try each)
    bool virtualTime = false;       // virtual clock: time jumps to the next due event at once
    double maxSilenceSeconds = 60;  // wav: longer silences are cut from the file (0: kept)
    AudioSettings audio;
    // synth: closing waits until the song has been heard to its end, release included (the
    // terminal player); otherwise what sounds fades out at once (the window, an output switch).
    bool closeWhenHeard = false;  // synth: MPU401_AUDIO_DRIVER, _PERIOD, _PERIODS, _RATE
    // Tests: one more output the device sends every message to, beside the chosen one. Shared,
    // so that it outlives the device and sees what every device opened with these options
    // played; its Close is called each time one of them closes.
    std::shared_ptr<MidiOutput> observer;
    // Tests: a clock of their own (a VirtualClock they can advance); overrides virtualTime.
    std::shared_ptr<DeviceClock> clock;
    SettingNames settingNames;  // what a failure's hint tells the user to change
    // Empty: the device does not open, and says so.
    OutputOpener openOutputs;
};

// MPU401_OUTPUT (unset or empty: synth), MPU401_CAPTURE, MPU401_SOUNDFONT, MPU401_MIDI_API, and
// the synthesizer's MPU401_AUDIO_DRIVER, MPU401_AUDIO_PERIOD (frames), MPU401_AUDIO_PERIODS and
// MPU401_AUDIO_RATE (Hz); a number that does not read as one leaves the default.
DeviceOptions OptionsFromEnvironment();

}  // namespace device
