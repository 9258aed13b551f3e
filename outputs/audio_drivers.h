// The audio drivers the synthesizer can play through on this machine, and the check of audio
// settings against them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/audio_settings.h"

namespace device {

// The drivers this machine's FluidSynth can play through, in the order they are offered, each as
// AudioSettings::driver names it ("auto" not included).
std::vector<std::string> AudioDriverNames();
// "Automatic", "PulseAudio", "JACK", "ALSA", ... for the dialog.
std::string AudioDriverLabel(const std::string& driver);
// Nothing when a value is out of range or the driver is unknown here; the message says which.
std::optional<std::string> CheckAudioSettings(const AudioSettings& settings);

}  // namespace device
