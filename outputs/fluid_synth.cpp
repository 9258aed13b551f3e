/*
 * Builds a FluidSynth synthesizer around one SoundFont, feeds it raw MIDI messages and draws
 * 16-bit audio from it. Create checks the file, then makes the settings, the synthesizer and the
 * loaded font in that order, and hands out an instance only when all of them succeeded, so Send
 * and Render use synth_ without a null check. Send changes the synthesizer's state, and a later
 * Render produces the sound that follows from it.
 */
#include "outputs/fluid_synth.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "midi/midi_bytes.h"
#include "outputs/library_logs.h"

namespace device {
namespace {

// A RIFF file of SoundFont 2/3 ("sfbk") or DLS ("DLS ") form. Checked here because FluidSynth's
// DLS loader prints its own complaints about any other file on standard error.
bool LooksLikeSoundFont(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char header[12] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    // The tag fills bytes 0 to 3, a size that is not checked bytes 4 to 7, and the form type bytes
    // 8 to 11. A file shorter than 12 bytes fails the read and is refused.
    return read && std::memcmp(header, "RIFF", 4) == 0 &&
           (std::memcmp(header + 8, "sfbk", 4) == 0 || std::memcmp(header + 8, "DLS ", 4) == 0);
}

}  // namespace

std::unique_ptr<FluidSynthInstance> FluidSynthInstance::Create(const std::string& soundFont,
                                                               double sampleRate,
                                                               OutputFailure* failure) {
    QuietAudioLibraries();
    const std::string path = soundFont.empty() ? DEFAULT_SOUNDFONT : soundFont;
    const std::string hint =
        "set MPU401_SOUNDFONT to a General MIDI SoundFont, or MPU401_OUTPUT to port[:NAME] or null";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        failure->reason = "no SoundFont file '" + path + "'";
        failure->hint = hint;
        return nullptr;
    }
    if (!LooksLikeSoundFont(path)) {
        failure->reason = "'" + path + "' is not a SoundFont";
        failure->hint = hint;
        return nullptr;
    }
    // From here on an early return destroys the instance, which frees whatever was already made.
    std::unique_ptr<FluidSynthInstance> instance(new FluidSynthInstance());
    instance->sampleRate_ = sampleRate;
    instance->settings_ = new_fluid_settings();
    if (instance->settings_ != nullptr) {
        fluid_settings_setnum(instance->settings_, "synth.sample-rate", instance->sampleRate_);
        instance->synth_ = new_fluid_synth(instance->settings_);
    }
    if (instance->synth_ == nullptr) {
        failure->reason = "the synthesizer could not be created";
        return nullptr;
    }
    if (fluid_synth_sfload(instance->synth_, path.c_str(), 1) == FLUID_FAILED) {
        failure->reason = "cannot load SoundFont '" + path + "'";
        failure->hint = hint;
        return nullptr;
    }
    return instance;
}

FluidSynthInstance::~FluidSynthInstance() {
    // The synthesizer was built from the settings, so it goes first.
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    if (settings_ != nullptr) delete_fluid_settings(settings_);
}

void FluidSynthInstance::Send(std::span<const uint8_t> message) {
    if (message.empty()) return;
    const uint8_t status = message[0];
    if (status == midi::STATUS_SYSTEM_EXCLUSIVE) {
        // Keeps the length below from going negative. F0 7E 7F 09 01 F7 has 6 bytes, of which the
        // middle 4 are passed on.
        if (message.size() < 2) return;
        // FluidSynth takes the exclusive data without its F0 and F7 framing.
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(message.data() + 1),
                          static_cast<int>(message.size() - 2), nullptr, nullptr, nullptr, 0);
        return;
    }
    if (!midi::IsChannelStatus(status) || message.size() < 2) return;
    const int channel = midi::ChannelOf(status);
    const int first = message[1];
    // Two-byte messages, such as a program change, have no second data byte; 0 stands in for it.
    const int second = message.size() > 2 ? message[2] : 0;
    switch (midi::KindOf(status)) {
        case midi::KIND_NOTE_OFF:
            fluid_synth_noteoff(synth_, channel, first);
            break;
        case midi::KIND_NOTE_ON:
            fluid_synth_noteon(synth_, channel, first, second);
            break;
        case midi::KIND_KEY_PRESSURE:
            fluid_synth_key_pressure(synth_, channel, first, second);
            break;
        case midi::KIND_CONTROLLER:
            fluid_synth_cc(synth_, channel, first, second);
            break;
        case midi::KIND_PROGRAM_CHANGE:
            fluid_synth_program_change(synth_, channel, first);
            break;
        case midi::KIND_CHANNEL_PRESSURE:
            fluid_synth_channel_pressure(synth_, channel, first);
            break;
        case midi::KIND_PITCH_BEND:
            // The low 7 bits come first: E0 00 40 gives 0 | (64 << 7) = 8192, the centre of the
            // 14-bit range.
            fluid_synth_pitch_bend(synth_, channel, first | (second << 7));
            break;
        default:
            break;
    }
}

void FluidSynthInstance::Render(int16_t* samples, int frames) {
    // Both channels share one buffer: left starts at sample 0 and right at sample 1, each stepping
    // by 2, so 64 frames fill 128 samples.
    fluid_synth_write_s16(synth_, frames, samples, 0, 2, samples, 1, 2);
}

}  // namespace device
