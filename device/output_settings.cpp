/*
 * Turns an output choice into its settings text and back, and stores either form in the device
 * options; the text carries no MIDI API, so portApi is lost on a round trip.
 */
#include "device/output_settings.h"

#include "device/device_options.h"

namespace device {

std::string OutputText(const OutputChoice& choice) {
    switch (choice.kind) {
        case OutputKind::Synth:
            return "synth";
        case OutputKind::Port:
            return choice.port.empty() ? "port" : "port:" + choice.port;
        case OutputKind::Wav:
            return "wav:" + choice.wavPath;
        case OutputKind::None:
            return "null";
    }
    return "null";
}

std::optional<OutputChoice> ParseOutputText(const std::string& text) {
    OutputChoice choice;
    // The default kind is already Synth.
    if (text == "synth") return choice;
    if (text == "null") {
        choice.kind = OutputKind::None;
        return choice;
    }
    // "port:" alone is 5 characters and ends at nullopt; "port:A" gives "A", and bare "port"
    // leaves the name empty.
    if (text == "port" || (text.starts_with("port:") && text.size() > 5)) {
        choice.kind = OutputKind::Port;
        if (text.size() > 5) choice.port = text.substr(5);
        return choice;
    }
    if (text.starts_with("wav:") && text.size() > 4) {
        choice.kind = OutputKind::Wav;
        choice.wavPath = text.substr(4);
        return choice;
    }
    return std::nullopt;
}

void ApplyChoice(DeviceOptions& options, const OutputChoice& choice) {
    options.output = choice;
    options.unknownOutput.clear();
    // An empty portApi also overwrites midiApi; the other kinds leave it as it was.
    if (choice.kind == OutputKind::Port) options.midiApi = choice.portApi;
}

void ApplyOutputText(DeviceOptions& options, const std::string& text) {
    if (const std::optional<OutputChoice> choice = ParseOutputText(text)) {
        options.output = *choice;
        options.unknownOutput.clear();
    } else {
        // options.output keeps its earlier value here.
        options.unknownOutput = text;
    }
}

}  // namespace device
