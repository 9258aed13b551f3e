// A playback stream on the PulseAudio server (PipeWire's too, which speaks its protocol), of
// the program's own rather than FluidSynth's driver, because the server tells a stream its
// latency: each block is rendered knowing when it will be heard.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace device {

struct AudioSettings;

class PulseStream {
  public:
    // Renders frames of interleaved stereo float samples; the first is heard at heardAt (steady
    // seconds), the call comes at now. Runs on the stream's own thread.
    using Renderer = std::function<bool(double now, double heardAt, int frames, float* samples)>;

    // Connects to the server. One that is just starting is waited for a few seconds when
    // patient; otherwise an absent server fails at once. Null with *failure set when none
    // can be had.
    static std::unique_ptr<PulseStream> Connect(bool patient, std::string* failure);
    // The rate of the server's default sink: the rate that needs no resampling.
    int ServerRate() const;
    // Starts playing at the settings' rate (which must not be 0), asking renderer for blocks.
    bool Start(const AudioSettings& settings, Renderer renderer, std::string* failure);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Stops asking for blocks and waits until the server has played what it has, at most
    // timeoutSeconds.
    void Drain(double timeoutSeconds);

    struct State;

  private:
    explicit PulseStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether a PulseAudio (or PipeWire) server may answer: PULSE_SERVER is set, or the user's
// server socket exists.
bool SoundServerExpected();

}  // namespace device
