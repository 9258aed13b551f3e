// How the built-in synthesizer reaches the ear: which audio driver, how large its buffer, at which
// sample rate. The window's MIDI Output dialog, the profile and quenbry-play's options choose
// them; the synth output opens with them (outputs/audio_drivers.h: which drivers there are).
#pragma once

#include <string>
#include <vector>

namespace device {

struct AudioSettings {
    // "auto", or one of AudioDriverNames(): "pulseaudio", "jack", "alsa" (and "pipewire", "sdl2",
    // "oss" where this machine's FluidSynth has them). Auto takes the sound server when one is
    // there (PipeWire desktops serve the PulseAudio protocol too), then JACK, then ALSA.
    std::string driver = "auto";
    // Frames a period, and periods in the buffer: the buffer is what the driver keeps queued, so
    // it is the latency a live note has on top of what the server itself adds. 2 x 192 frames at
    // 48 kHz is 8 ms: low enough to play along, and enough for a loaded machine, since the
    // synthesizer renders a period in a fraction of its length.
    int periodFrames = 192;
    int periods = 2;
    // 0: the sound server's own rate, so that nothing resamples (a resampled stream at a small
    // latency can make a server's software sink run off the clock by a tenth of a percent);
    // AUTOMATIC_SAMPLE_RATE for a driver that does not tell.
    int sampleRate = 0;
};

constexpr int AUTOMATIC_SAMPLE_RATE = 48000;

constexpr int MIN_PERIOD_FRAMES = 32;
constexpr int MAX_PERIOD_FRAMES = 8192;
constexpr int MIN_PERIODS = 2;
constexpr int MAX_PERIODS = 16;
// The rates offered; any other in this range is taken as given.
constexpr int MIN_SAMPLE_RATE = 22050;
constexpr int MAX_SAMPLE_RATE = 96000;
inline const std::vector<int> OFFERED_SAMPLE_RATES = {44100, 48000, 88200, 96000};
inline const std::vector<int> OFFERED_PERIOD_FRAMES = {64, 128, 192, 256, 512, 1024, 2048};

// The rate a setting of 0 stands for where the driver does not tell.
inline int RateOrAutomatic(int sampleRate) {
    return sampleRate > 0 ? sampleRate : AUTOMATIC_SAMPLE_RATE;
}
// The latency the buffer gives, in milliseconds: periods x period frames at the sample rate
// (an automatic rate counted as AUTOMATIC_SAMPLE_RATE).
double BufferMilliseconds(const AudioSettings& settings);

}  // namespace device
