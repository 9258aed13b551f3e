// The offset between the device's clock and an output's clock (JACK's, an ALSA queue's), learnt
// from the readings each message gives: the output's clock as read when the message reached it,
// minus the message's hand-over time. The two clocks run at nearly the same rate, so the true
// offset is nearly constant; a reading errs from it by small amounts one way and, now and then, a
// large amount the other way. Only arithmetic, so it is tested without a server.
#pragma once

namespace device {

class ClockOffsetTracker {
  public:
    // Which readings lie nearest the true offset: the smallest when a reading can only be over
    // it (by the delay between the hand-over and the read), the largest when a reading is
    // mostly short of it (a clock read as of its timer's last tick).
    enum class Best { Smallest, Largest };

    struct Settings {
        Best best;
        // A reading this far beyond the estimate, on the side away from the best readings,
        // restarts the tracking: the clocks moved against each other (a device clock that stood
        // still or was restarted, virtual time) rather than one reading coming late.
        double retuneSeconds;
        // How fast the estimate moves away from the best side, per second of hand-over time:
        // far faster than the clocks drift apart, far slower than good readings come, so it
        // follows the drift and forgets a bad reading without a late one lifting it between two
        // good ones. Readings on the best side are taken at once.
        double driftPerSecond;
    };

    explicit ClockOffsetTracker(const Settings& settings) : settings_(settings) {}

    // A message handed over at the device's sentSeconds reached the output when its clock read
    // sentSeconds + readingSeconds.
    void Observe(double sentSeconds, double readingSeconds);

    // The output's clock minus the device's, in seconds; 0 before the first reading.
    double OffsetSeconds() const { return Sign() * estimate_; }

  private:
    // The tracking runs on readings turned so that the best are the smallest.
    double Sign() const { return settings_.best == Best::Smallest ? 1.0 : -1.0; }

    Settings settings_;
    bool anchored_ = false;
    double estimate_ = 0;
    double lastSent_ = 0;
};

}  // namespace device
