// The built-in synthesizer through FluidSynth's default audio driver, each message at the sample
// of its device time. The device only puts the message into a ring with its time on the steady
// clock; the audio driver's thread renders up to the message's sample, applies it, and renders
// on. Nothing in the audio callback allocates or locks.
//
// Samples map to the steady clock by the earliest the driver ever asked for them: a driver asks
// for a block some time before it plays it, later when the machine is busy, never earlier. So
// the sample rendered at time t is ((t - origin) x rate) with origin the least of (call time -
// samples done / rate) over the calls, allowed to creep later slowly to follow a sound card whose
// clock runs a little slow. A message goes one block after the sample of its time: the latency
// every message has in time, so the spacing between messages is kept to FluidSynth's 64 samples.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "device/fluid_synth.h"
#include "device/library_logs.h"
#include "device/message_ring.h"

namespace device {
namespace {

constexpr size_t RING_BYTES = 1 << 20;
constexpr int MAX_BUFFERS = 8;  // FluidSynth's drivers give two outputs and no effects buffers
// How fast the sample origin may move later, in seconds per second: 1,000 ppm, more than a sound
// card's clock is off (a sound server's software sink at a small latency can be off by that
// much), far less than the jitter of the driver's calls.
constexpr double ORIGIN_CREEP = 1e-3;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SynthOutput : public MidiOutput {
  public:
    explicit SynthOutput(std::unique_ptr<FluidSynthInstance> synth)
        : synth_(std::move(synth)), ring_(RING_BYTES) {}
    ~SynthOutput() override {
        if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
    }

    bool Start() {
        driver_ = new_fluid_audio_driver2(synth_->Settings(), &SynthOutput::Process, this);
        return driver_ != nullptr;
    }

    // The message's time on the steady clock: the device handed it over that much late.
    void Send(const OutgoingMessage& message) override {
        const double late = std::max(0.0, message.sentSeconds - message.seconds);
        OutgoingMessage timed = message;
        timed.seconds = SteadySeconds() - late;
        if (!ring_.TryPush(timed)) dropped_.fetch_add(1, std::memory_order_relaxed);
    }

    void Close(double) override {
        if (dropped_.load() > 0) RecordLibraryError("synthesizer output full: messages dropped");
    }

  private:
    static int Process(void* self, int len, int nfx, float* fx[], int nout, float* out[]) {
        return static_cast<SynthOutput*>(self)->Render(len, nfx, fx, nout, out);
    }

    int Render(int len, int nfx, float* fx[], int nout, float* out[]) {
        const double rate = synth_->SampleRate();
        const double now = SteadySeconds();
        const double origin = now - static_cast<double>(renderedFrames_) / rate;
        if (!originKnown_ || origin < origin_) {
            origin_ = origin;
            originKnown_ = true;
        } else {
            origin_ = std::min(origin, origin_ + ORIGIN_CREEP * (now - lastCall_));
        }
        lastCall_ = now;
        int done = 0;
        OutgoingMessage message;
        while (ring_.Peek(&message)) {
            const auto sample =
                static_cast<int64_t>(std::llround((message.seconds - origin_) * rate)) + len;
            const int64_t at = std::max<int64_t>(sample - renderedFrames_, done);
            if (at >= len) break;  // a later block's
            if (!RenderPart(done, static_cast<int>(at), nfx, fx, nout, out)) return FLUID_FAILED;
            done = static_cast<int>(at);
            synth_->Send(message.bytes);
            ring_.Pop();
        }
        if (!RenderPart(done, len, nfx, fx, nout, out)) return FLUID_FAILED;
        renderedFrames_ += len;
        return FLUID_OK;
    }

    // Frames [from, to) of the callback's buffers; with no effects buffers of its own the driver
    // gets reverb and chorus mixed into the dry ones, as FluidSynth's own callback does.
    bool RenderPart(int from, int to, int nfx, float* fx[], int nout, float* out[]) {
        if (to <= from) return true;
        if (nout > MAX_BUFFERS || nfx > MAX_BUFFERS) return false;
        float* dry[MAX_BUFFERS];
        float* effects[MAX_BUFFERS];
        for (int i = 0; i < nout; ++i) dry[i] = out[i] + from;
        int effectCount = nfx;
        if (nfx == 0 && nout >= 2) {
            effectCount = 4;
            effects[0] = effects[2] = dry[0];
            effects[1] = effects[3] = dry[1];
        } else {
            for (int i = 0; i < nfx; ++i) effects[i] = fx[i] + from;
        }
        return fluid_synth_process(synth_->Synth(), to - from, effectCount, effects, nout, dry) ==
               FLUID_OK;
    }

    std::unique_ptr<FluidSynthInstance> synth_;
    MessageRing ring_;
    fluid_audio_driver_t* driver_ = nullptr;
    std::atomic<uint64_t> dropped_{0};
    // The audio thread's own.
    int64_t renderedFrames_ = 0;
    double origin_ = 0;
    bool originKnown_ = false;
    double lastCall_ = 0;
};

}  // namespace

std::unique_ptr<MidiOutput> OpenSynthOutput(const std::string& soundFont, OutputFailure* failure) {
    std::unique_ptr<FluidSynthInstance> synth = FluidSynthInstance::Create(soundFont, failure);
    if (!synth) return nullptr;
    TakeLibraryError();
    auto output = std::make_unique<SynthOutput>(std::move(synth));
    if (!output->Start()) {
        const std::string detail = TakeLibraryError();
        failure->reason = "no audio output" + (detail.empty() ? "" : " (" + detail + ")");
        failure->hint = "set MPU401_OUTPUT to wav:PATH, port[:NAME] or null";
        return nullptr;
    }
    return output;
}

}  // namespace device
