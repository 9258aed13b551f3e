// The device's settings as the program's windows and command line choose them: which output the
// MIDI goes to, and what set each setting (what there is to choose from:
// outputs/offered_outputs.h). The shell and the player use this; the MPU-401 layer never does.
#pragma once

#include <optional>
#include <string>

namespace device {

struct DeviceOptions;

enum class OutputKind { Synth, Port, Wav, None };

struct OutputChoice {
    OutputKind kind = OutputKind::Synth;
    std::string port;     // Port: the port's name as listed (empty: the first port)
    std::string portApi;  // Port: "alsa" or "jack" as listed; empty: try each
    std::string wavPath;  // Wav
};

// As MPU401_OUTPUT writes it: synth, port, port:NAME, wav:PATH, null.
std::string OutputText(const OutputChoice& choice);
// Nothing for a text that names no output ("wav:" without a path, an unknown word).
std::optional<OutputChoice> ParseOutputText(const std::string& text);

// Sets the output and the MIDI API of options to the choice.
void ApplyChoice(DeviceOptions& options, const OutputChoice& choice);
// Sets the output of options to what text names, read as ParseOutputText reads it; a text that
// names no output is kept for opening to refuse by name.
void ApplyOutputText(DeviceOptions& options, const std::string& text);

// What set each setting, as a failure's hint names it: the environment variable by default, a
// command-line option or a dialog otherwise.
struct SettingNames {
    std::string output = "MPU401_OUTPUT";
    std::string soundFont = "MPU401_SOUNDFONT";
    std::string capture = "MPU401_CAPTURE";
};

}  // namespace device
