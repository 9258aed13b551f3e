// The live synthesizer's timing: the device's messages go into two rings, and the audio thread's
// callback renders each at its sample. A song message is heard one constant latency after its
// device time (heard_clock.h); a message of the immediate lane (a key played, a stop's silence)
// goes into the next block rendered, so that a key sounds within the audio path's own latency.
//
// Order between the lanes: a stop's silence (sustain off, the song's note-offs, All Notes Off,
// All Sound Off) comes by the immediate lane, after song messages the device played just before
// it that still wait for their sample. It is held back to its own device time, one song latency
// on, as a song message would be: the song is heard to the moment of the stop, and a note it
// started just before is ended, never left to start after the silence. A note-off is held back
// only while a song note-on of its key waits in the song's ring; any other goes at once, as a key
// let go must. A key struck or a pedal pressed live while a release of it is held back cancels
// that release, which would end the live note; the live release ends both.
//
// Threads: Send from the device's thread (under its lock, never blocking); Render from the
// audio callback, which neither allocates nor locks; the rest from any thread.
#pragma once

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/midi_output.h"
#include "midi/midi_bytes.h"
#include "outputs/audio_clock.h"
#include "outputs/heard_clock.h"
#include "outputs/message_ring.h"

namespace device {

class FluidSynthInstance;

// Renders frames [from, to) of the callback's buffers; the audio path's own format.
class BlockWriter {
  public:
    virtual ~BlockWriter() = default;
    virtual bool Write(int from, int to) = 0;
    // The loudest sample of the frames written since the last call, 0..1.
    virtual float TakePeak() = 0;
    // Scales frames [from, to) by a gain falling from `first` to `last`.
    virtual void Fade(int from, int to, float first, float last) = 0;
};

// The gain of frame in a fade over [from, to) from `first` to `last`.
inline float FadeGain(int frame, int from, int to, float first, float last) {
    return first + (last - first) * static_cast<float>(frame - from) /
                       static_cast<float>(std::max(1, to - from));
}

class SynthRenderer {
  public:
    SynthRenderer(FluidSynthInstance& synth, HeardClock::Reports reports);

    // The audio's time, for the device to play on.
    const std::shared_ptr<AudioClock>& Clock() const { return audioClock_; }

    // Device thread.
    void Send(const OutgoingMessage& message);

    // Audio thread: a callback at steady time now renders frames, the first heard at heardAt.
    bool Render(double now, double heardAt, int frames, BlockWriter& writer);

    // Any thread: the song's end at device time `seconds`. From now on the renderer finishes:
    // it plays what is queued, lets the sound ring out to silence (at most MAX_TAIL_SECONDS),
    // and then renders only silence. With fadeNow, what sounds fades out over FADE_SECONDS
    // instead.
    void Finish(double seconds, bool fadeNow);
    // Any thread: the last block with sound has been rendered.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Any thread: when the last frame rendered with sound will have been heard (steady seconds;
    // 0 until Finished).
    double HeardEnd() const { return heardEnd_.load(std::memory_order_acquire); }
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

    static constexpr double FADE_SECONDS = 0.02;
    static constexpr double MAX_TAIL_SECONDS = 10.0;
    static constexpr double QUIET_SECONDS = 0.1;
    static constexpr float QUIET_LEVEL = 4.0F / 32767.0F;

  private:
    bool RenderSong(int frames, BlockWriter& writer);
    void TakeLive();
    // A stop's silence overtakes nothing: the song messages before it go first.

    void FinishBlock(int frames, BlockWriter& writer);

    FluidSynthInstance& instance_;
    MessageRing songRing_;
    MessageRing liveRing_;
    std::atomic<uint64_t> dropped_{0};
    std::shared_ptr<AudioClock> audioClock_;
    // Seconds since the device's first play start to its clock's time, from the latest message.
    std::atomic<double> epoch_{0};
    std::atomic<bool> anyMessage_{false};

    std::atomic<bool> finishing_{false};
    std::atomic<bool> fadeNow_{false};
    std::atomic<double> finishAt_{0};  // on the device's clock
    std::atomic<bool> finished_{false};
    std::atomic<double> heardEnd_{0};

    // The audio thread's own.
    HeardClock heard_;
    int64_t renderedFrames_ = 0;
    int64_t quietFrames_ = 0;
    int64_t tailFrames_ = 0;
    int64_t fadeFrames_ = -1;  // frames of the fade done; -1: none under way
    int64_t lastLoudFrame_ = 0;
    // Song note-ons in the song's ring, per channel and key: the device's thread counts them in,
    // the audio thread out as it plays them.
    std::array<std::atomic<uint16_t>, midi::CHANNEL_COUNT * midi::KEY_COUNT> pendingStarts_{};
    // Silences held back to their device time; more than this go at once.
    static constexpr int MAX_SILENCES = 512;
    struct Silence {
        double seconds = 0;
        uint8_t bytes[3] = {};
    };
    Silence silences_[MAX_SILENCES];
    int silenceFirst_ = 0;
    int silenceCount_ = 0;
};

}  // namespace device
