// The built-in synthesizer through FluidSynth's default audio driver. FluidSynth's calls can wait
// for its audio thread, so they run on a thread of their own (OnItsOwnThread), never under the
// device's lock; a message reaches the synthesizer a few microseconds after the device sends it
// and sounds at the start of FluidSynth's next block of 64 samples.
#include "device/fluid_synth.h"
#include "device/library_logs.h"

namespace device {
namespace {

class SynthOutput : public MidiOutput {
  public:
    SynthOutput(std::unique_ptr<FluidSynthInstance> synth, fluid_audio_driver_t* driver)
        : synth_(std::move(synth)), driver_(driver) {}
    ~SynthOutput() override { delete_fluid_audio_driver(driver_); }

    void Send(const OutgoingMessage& message) override { synth_->Send(message.bytes); }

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
    return OnItsOwnThread(std::make_unique<SynthOutput>(std::move(synth), driver));
}

}  // namespace device
