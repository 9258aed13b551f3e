// The built-in synthesizer: FluidSynth with a General MIDI SoundFont, shared by the live synth and
// the WAV output.
#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "outputs/midi_outputs.h"

namespace device {

constexpr char DEFAULT_SOUNDFONT[] = "/usr/share/sounds/sf2/default-GM.sf2";
// What a WAV file is rendered at.
constexpr double DEFAULT_SAMPLE_RATE = 44100;

class FluidSynthInstance {
  public:
    // soundFont empty: Debian's default-GM SoundFont.
    static std::unique_ptr<FluidSynthInstance> Create(const std::string& soundFont,
                                                      OutputFailure* failure) {
        return Create(soundFont, DEFAULT_SAMPLE_RATE, failure);
    }
    static std::unique_ptr<FluidSynthInstance> Create(const std::string& soundFont,
                                                      double sampleRate, OutputFailure* failure);
    ~FluidSynthInstance();
    FluidSynthInstance(const FluidSynthInstance&) = delete;
    FluidSynthInstance& operator=(const FluidSynthInstance&) = delete;

    void Send(std::span<const uint8_t> message);
    // 16-bit stereo, interleaved; frames * 2 samples.
    void Render(int16_t* samples, int frames);
    double SampleRate() const { return sampleRate_; }

    fluid_settings_t* Settings() const { return settings_; }
    fluid_synth_t* Synth() const { return synth_; }

  private:
    FluidSynthInstance() = default;

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    double sampleRate_ = DEFAULT_SAMPLE_RATE;
};

}  // namespace device
