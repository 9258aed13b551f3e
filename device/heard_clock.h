// Where the synthesizer's samples fall on the steady clock at the ear, and so at which sample a
// song message must go for every message to be heard one constant latency after its time.
//
// Each audio callback reports when the first frame it renders will be heard, as the audio path
// says (the sound server's latency, or the driver's buffer). From that, frame 0's heard time is
// estimated; the estimate is kept (the anchor) while later ones agree, so the song is never
// pulled about by a callback that came late. It moves only when the path really changed (a
// server's restart, an underrun): when every estimate over a whole window disagrees by more
// than the tolerance, once, to the window's earliest. During the first fraction of a second,
// while a driver fills its buffer and a server starts, it follows the earliest estimate.
//
// The song latency is how long after its device time a song message is heard: the audio path's
// own latency, one callback's block (a message that arrives just after a callback began waits for
// the next), and a margin for the device thread's wake-up. It is chosen when the clock anchors
// and kept, growing only with a re-anchoring that needs more.
//
// Plain arithmetic over the times it is given: the audio thread owns it.
#pragma once

#include <cstdint>

namespace device {

class HeardClock {
  public:
    explicit HeardClock(double sampleRate) : rate_(sampleRate) {}

    // A callback at steady time now renders frames [renderedFrames, renderedFrames + frames),
    // the first of which is heard at heardAt.
    void Observe(double now, double heardAt, int64_t renderedFrames, int frames);

    bool Anchored() const { return anchored_; }
    // The frame at which a song message of steady time `seconds` is heard at seconds + latency.
    int64_t FrameOfSong(double seconds) const;
    // When frame `frame` is heard.
    double HeardTimeOf(int64_t frame) const;
    double SongLatency() const { return songLatency_; }
    // How many times the anchor moved after it settled.
    int Reanchors() const { return reanchors_; }

    // Estimates further off than this mean the path changed; a callback's lateness is less.
    static constexpr double TOLERANCE_SECONDS = 0.004;
    static constexpr double WINDOW_SECONDS = 0.5;
    static constexpr double SETTLE_SECONDS = 0.5;
    static constexpr double WAKE_MARGIN_SECONDS = 0.004;

  private:
    void Anchor(double origin, double pathLatency, double blockSeconds);

    double rate_;
    bool anchored_ = false;
    double origin_ = 0;  // heard time of frame 0
    double songLatency_ = 0;
    double settledAt_ = 0;
    int reanchors_ = 0;
    // The window of estimates under way.
    double windowStart_ = 0;
    double windowEarliest_ = 0;
    bool windowAllOff_ = true;
    double windowLatency_ = 0;  // the most any callback in it needed
};

}  // namespace device
