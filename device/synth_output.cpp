// The built-in synthesizer through FluidSynth's default audio driver.
#include "device/fluid_synth.h"
#include "device/library_logs.h"

namespace device {
namespace {

class SynthOutput : public MidiOutput {
  public:
    SynthOutput(std::unique_ptr<FluidSynthInstance> synth, fluid_audio_driver_t* driver)
        : synth_(std::move(synth)), driver_(driver) {}
    ~SynthOutput() override { delete_fluid_audio_driver(driver_); }

    void Send(double, std::span<const uint8_t> message) override { synth_->Send(message); }

  private:
    std::unique_ptr<FluidSynthInstance> synth_;
    fluid_audio_driver_t* driver_;
};

}  // namespace

std::unique_ptr<MidiOutput> OpenSynthOutput(const std::string& soundFont, OutputFailure* failure) {
    std::unique_ptr<FluidSynthInstance> synth = FluidSynthInstance::Create(soundFont, failure);
    if (!synth) return nullptr;
    TakeLibraryError();
    fluid_audio_driver_t* driver = new_fluid_audio_driver(synth->Settings(), synth->Synth());
    if (driver == nullptr) {
        const std::string detail = TakeLibraryError();
        failure->reason = "no audio output" + (detail.empty() ? "" : " (" + detail + ")");
        failure->hint = "set MPU401_OUTPUT to wav:PATH, port[:NAME] or null";
        return nullptr;
    }
    return std::make_unique<SynthOutput>(std::move(synth), driver);
}

}  // namespace device
