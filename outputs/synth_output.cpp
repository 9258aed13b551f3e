// The built-in synthesizer on the computer's sound: FluidSynth rendered block by block in the
// audio path's own thread, each message at its sample (synth_renderer.h). The sound server's
// stream is the program's own, so every block knows when it will be heard; the other drivers
// are FluidSynth's, whose buffer (periods x period) is taken as their latency.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "outputs/audio_clock.h"
#include "outputs/audio_drivers.h"
#include "outputs/fluid_synth.h"
#include "outputs/library_logs.h"
#include "outputs/midi_outputs.h"
#include "outputs/pulse_stream.h"
#include "outputs/synth_renderer.h"

namespace device {
namespace {

constexpr int MAX_BUFFERS = 8;  // FluidSynth's drivers give two outputs and no effects buffers
// Beyond the renderer's own tail limit: how long a close may wait for the server to play out.
constexpr double DRAIN_SECONDS = 1.0;

std::atomic<bool> hurryClose{false};

// A JACK server plays at its own rate, which FluidSynth's driver would switch the synthesizer to
// behind the renderer's back: the rate is taken from the server first. 0 when none runs.
int JackServerRate() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Quenbry rate probe", JackNoStartServer, &status);
    if (client == nullptr) return 0;
    const auto rate = static_cast<int>(jack_get_sample_rate(client));
    jack_client_close(client);
    return rate;
}

// Interleaved stereo float, as the sound server's stream takes it.
class InterleavedWriter : public BlockWriter {
  public:
    InterleavedWriter(fluid_synth_t* synth, float* samples) : synth_(synth), samples_(samples) {}
    bool Write(int from, int to) override {
        if (to <= from) return true;
        float* at = samples_ + 2 * from;
        if (fluid_synth_write_float(synth_, to - from, at, 0, 2, at, 1, 2) != FLUID_OK)
            return false;
        for (int i = 0; i < 2 * (to - from); ++i) peak_ = std::max(peak_, std::fabs(at[i]));
        return true;
    }
    float TakePeak() override { return std::exchange(peak_, 0.0F); }
    void Fade(int from, int to, float first, float last) override {
        for (int frame = from; frame < to; ++frame) {
            const float gain = FadeGain(frame, from, to, first, last);
            samples_[2 * frame] *= gain;
            samples_[2 * frame + 1] *= gain;
        }
    }

  private:
    fluid_synth_t* synth_;
    float* samples_;
    float peak_ = 0;
};

// FluidSynth's driver callback's buffers; with no effects buffers of its own the driver gets
// reverb and chorus mixed into the dry ones, as FluidSynth's own callback does.
class DriverWriter : public BlockWriter {
  public:
    DriverWriter(fluid_synth_t* synth, int nfx, float* fx[], int nout, float* out[])
        : synth_(synth), nfx_(nfx), fx_(fx), nout_(nout), out_(out) {}
    bool Write(int from, int to) override {
        if (to <= from) return true;
        if (nout_ > MAX_BUFFERS || nfx_ > MAX_BUFFERS) return false;
        float* dry[MAX_BUFFERS];
        float* effects[MAX_BUFFERS];
        for (int i = 0; i < nout_; ++i) dry[i] = out_[i] + from;
        int effectCount = nfx_;
        if (nfx_ == 0 && nout_ >= 2) {
            effectCount = 4;
            effects[0] = effects[2] = dry[0];
            effects[1] = effects[3] = dry[1];
        } else {
            for (int i = 0; i < nfx_; ++i) effects[i] = fx_[i] + from;
        }
        if (fluid_synth_process(synth_, to - from, effectCount, effects, nout_, dry) != FLUID_OK)
            return false;
        for (int i = 0; i < nout_; ++i)
            for (int frame = 0; frame < to - from; ++frame)
                peak_ = std::max(peak_, std::fabs(dry[i][frame]));
        return true;
    }
    float TakePeak() override { return std::exchange(peak_, 0.0F); }
    void Fade(int from, int to, float first, float last) override {
        for (int frame = from; frame < to; ++frame) {
            const float gain = FadeGain(frame, from, to, first, last);
            for (int i = 0; i < nout_; ++i) out_[i][frame] *= gain;
        }
    }

  private:
    fluid_synth_t* synth_;
    int nfx_;
    float** fx_;
    int nout_;
    float** out_;
    float peak_ = 0;
};

class SynthOutput : public MidiOutput {
  public:
    SynthOutput(std::unique_ptr<FluidSynthInstance> synth, const AudioSettings& settings,
                bool closeWhenHeard, HeardClock::Reports reports)
        : synth_(std::move(synth)),
          renderer_(*synth_, reports),
          settings_(settings),
          closeWhenHeard_(closeWhenHeard) {}
    ~SynthOutput() override { StopAudio(); }

    // On the sound server through a connection already made, else on one of FluidSynth's
    // drivers as the settings allow.
    bool Start(std::unique_ptr<PulseStream> server, std::string* failure) {
        if (server) {
            stream_ = std::move(server);
            return stream_->Start(
                settings_,
                [this](double now, double heardAt, int frames, float* samples) {
                    InterleavedWriter writer(synth_->Synth(), samples);
                    return renderer_.Render(now, heardAt, frames, writer);
                },
                failure);
        }
        const std::string& driver = settings_.driver;
        const std::vector<std::string> candidates =
            driver == "auto" ? std::vector<std::string>{"jack", "alsa"} : std::vector{driver};
        for (const std::string& candidate : candidates)
            if (OpenDriver(candidate)) return true;
        const std::string detail = TakeLibraryError();
        *failure = "no audio output" + (detail.empty() ? "" : " (" + detail + ")");
        return false;
    }

    void Send(const OutgoingMessage& message) override { renderer_.Send(message); }
    std::shared_ptr<DeviceClock> OwnClock() const override { return renderer_.Clock(); }

    void Close(double seconds) override {
        const bool fade = !closeWhenHeard_ || hurryClose.load();
        renderer_.Finish(seconds, fade);
        const double giveUpAt =
            AudioClock::SteadySeconds() + SynthRenderer::MAX_TAIL_SECONDS + DRAIN_SECONDS;
        bool fading = fade;
        while (!renderer_.Finished() && AudioClock::SteadySeconds() < giveUpAt && Running()) {
            if (!fading && hurryClose.load()) {
                renderer_.Finish(seconds, true);
                fading = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (stream_) {
            stream_->Drain(fading ? 0.1 : DRAIN_SECONDS);
        } else {
            const double wait =
                std::min(renderer_.HeardEnd() - AudioClock::SteadySeconds(), DRAIN_SECONDS);
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        StopAudio();
        if (renderer_.Dropped() > 0)
            RecordLibraryError("synthesizer output full: messages dropped");
    }

  private:
    bool OpenDriver(const std::string& driver) {
        fluid_settings_t* settings = synth_->Settings();
        fluid_settings_setstr(settings, "audio.driver", driver.c_str());
        fluid_settings_setint(settings, "audio.period-size", settings_.periodFrames);
        fluid_settings_setint(settings, "audio.periods", settings_.periods);
        driverLatency_ = driver == "jack" ? 0.0 : BufferMilliseconds(settings_) / 1000.0;
        driver_ = new_fluid_audio_driver2(settings, &SynthOutput::Process, this);
        return driver_ != nullptr;
    }

    bool Running() const { return stream_ != nullptr || driver_ != nullptr; }

    void StopAudio() {
        stream_.reset();
        if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
        driver_ = nullptr;
    }

    static int Process(void* self, int len, int nfx, float* fx[], int nout, float* out[]) {
        auto* output = static_cast<SynthOutput*>(self);
        DriverWriter writer(output->synth_->Synth(), nfx, fx, nout, out);
        const double now = AudioClock::SteadySeconds();
        // JACK plays a cycle's block in the next cycle; the other drivers once the buffer
        // ahead of it has played.
        const double latency = output->driverLatency_ > 0 ? output->driverLatency_
                                                          : len / output->synth_->SampleRate();
        return output->renderer_.Render(now, now + latency, len, writer) ? FLUID_OK : FLUID_FAILED;
    }

    std::unique_ptr<FluidSynthInstance> synth_;
    SynthRenderer renderer_;
    AudioSettings settings_;
    bool closeWhenHeard_;
    std::unique_ptr<PulseStream> stream_;
    fluid_audio_driver_t* driver_ = nullptr;
    double driverLatency_ = 0;
};

}  // namespace

void HurryOutputClose() {
    hurryClose.store(true);
}

std::unique_ptr<MidiOutput> OpenSynthOutput(const std::string& soundFont,
                                            const AudioSettings& audio, bool closeWhenHeard,
                                            OutputFailure* failure) {
    if (const std::optional<std::string> wrong = CheckAudioSettings(audio)) {
        failure->reason = *wrong;
        failure->hint =
            "set MPU401_AUDIO_DRIVER, MPU401_AUDIO_PERIOD, MPU401_AUDIO_PERIODS and "
            "MPU401_AUDIO_RATE to values the synthesizer can use";
        return nullptr;
    }
    AudioSettings settings = audio;
    // The sound server first: its rate is the synthesizer's when none is chosen. A desktop
    // may start its server together with the program, so one that is expected is waited for.
    std::unique_ptr<PulseStream> server;
    const bool serverWanted =
        audio.driver == "pulseaudio" || (audio.driver == "auto" && SoundServerExpected());
    if (serverWanted) {
        std::string why;
        server = PulseStream::Connect(true, &why);
        if (!server && audio.driver == "pulseaudio") {
            failure->reason = why;
            failure->hint = "start the sound server, or choose another audio driver or output";
            return nullptr;
        }
    }
    if (settings.sampleRate == 0) {
        const int jackRate =
            server || (audio.driver != "auto" && audio.driver != "jack") ? 0 : JackServerRate();
        settings.sampleRate = server         ? server->ServerRate()
                              : jackRate > 0 ? jackRate
                                             : AUTOMATIC_SAMPLE_RATE;
    }
    std::unique_ptr<FluidSynthInstance> synth =
        FluidSynthInstance::Create(soundFont, settings.sampleRate, failure);
    if (!synth) return nullptr;
    TakeLibraryError();
    const auto reports = server ? HeardClock::Reports::Exact : HeardClock::Reports::Nominal;
    auto output =
        std::make_unique<SynthOutput>(std::move(synth), settings, closeWhenHeard, reports);
    std::string why;
    if (!output->Start(std::move(server), &why)) {
        failure->reason = why;
        failure->hint = "set MPU401_OUTPUT to wav:PATH, port[:NAME] or null";
        return nullptr;
    }
    return output;
}

}  // namespace device
