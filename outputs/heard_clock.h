// The time the synthesizer's audio keeps, and where each song message goes in it.
//
// A sound card, or a sound server's software sink, plays its samples on a clock of its own,
// which runs off the steady clock by up to a tenth of a percent. The ear hears that clock: a
// song placed by the steady clock drifts against it by seconds an hour. So the device plays
// the song on the audio's time while the synthesizer is its output (audio_clock.h), and every
// song message goes at the sample of its device time, heard one constant latency later.
//
// Each callback reports when the first frame it renders will be heard, as the audio path says
// (the sound server's latency, or the driver's buffer): the audio time at that moment is the
// frames heard so far. A delay-locked loop follows it, smoothing the callbacks' jitter: its
// phase and rate give the audio time at any steady time. While a driver fills its buffer and a
// server starts (the first fraction of a second) the estimate follows the most advanced
// report instead, since a driver rendering ahead of the ear makes reports that lag. An estimate
// off by more than the reports' precision is a callback out of turn and left out, unless every
// one is for a whole window: then the sound itself stepped (a gap in an underrun, a server that
// restarted), and the song's place in the audio steps with it, so that it is heard on time
// again; the device's time runs on without a step.
//
// The song latency is the audio path's own latency, one callback's block (a message that
// arrives just after a callback began waits for the next) and a margin for the device thread's
// wake-up. It is chosen when the loop settles and kept, growing only with a change of the path
// that needs more.
//
// Plain arithmetic over the times it is given: the audio thread owns it.
#pragma once

#include <cstdint>

namespace device {

// The device's time from the audio's: device = phase + (steady - at) x rate - offset.
struct AudioTimeline {
    double phase = 0;     // audio seconds at steady time `at`
    double at = 0;        // steady seconds
    double rate = 1.0;    // audio seconds a steady second
    double offset = 0;    // audio time minus device time
    bool locked = false;  // false: the device runs on the steady clock

    double DeviceTimeAt(double steady) const {
        return locked ? phase + (steady - at) * rate - offset : steady;
    }
    double AudioTimeAt(double steady) const { return phase + (steady - at) * rate; }
};

class HeardClock {
  public:
    // How far the audio path's reports can be trusted: a sound server's to a fraction of a
    // millisecond, so a step of a millisecond is a gap in the sound; a driver's buffer only to
    // a callback's jitter.
    enum class Reports { Exact, Nominal };
    HeardClock(double sampleRate, Reports reports)
        : sampleRate_(sampleRate),
          jumpSeconds_(reports == Reports::Exact ? EXACT_JUMP_SECONDS : NOMINAL_JUMP_SECONDS),
          windowSeconds_(reports == Reports::Exact ? EXACT_WINDOW_SECONDS
                                                   : NOMINAL_WINDOW_SECONDS) {}

    // A callback at steady time now renders frames [renderedFrames, renderedFrames + frames),
    // the first of which is heard at heardAt.
    void Observe(double now, double heardAt, int64_t renderedFrames, int frames);

    const AudioTimeline& Timeline() const { return timeline_; }
    // The frame at which a song message of device time `seconds` is heard, one song latency
    // after that time.
    int64_t FrameOfSong(double deviceSeconds) const;
    // The steady time at which frame is heard.
    double SteadyTimeOf(int64_t frame) const;
    double SongLatency() const { return songLatency_; }
    // How many times the audio path changed after the loop had settled.
    int Reanchors() const { return reanchors_; }

    static constexpr double SETTLE_SECONDS = 0.5;
    static constexpr double EXACT_JUMP_SECONDS = 0.001;
    static constexpr double EXACT_WINDOW_SECONDS = 0.05;
    static constexpr double NOMINAL_JUMP_SECONDS = 0.010;
    static constexpr double NOMINAL_WINDOW_SECONDS = 0.5;
    static constexpr double WAKE_MARGIN_SECONDS = 0.004;
    // The loop's bandwidth: slow enough to average callbacks' jitter away, fast enough to
    // follow a sink whose clock is off by a tenth of a percent within a few milliseconds.
    static constexpr double LOOP_HERTZ = 0.1;

  private:
    void Settle(double now, double measured, double pathLatency, double blockSeconds);
    void Follow(double now, double measured, double pathLatency, double blockSeconds);
    void Lock(double now);

    double sampleRate_;
    double jumpSeconds_;
    double windowSeconds_;
    AudioTimeline timeline_;
    bool started_ = false;
    double settledAt_ = 0;
    double songLatency_ = 0;
    int reanchors_ = 0;
    double offSince_ = -1;  // steady time since which every report was off; -1: none is
};

}  // namespace device
