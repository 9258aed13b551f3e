// A PulseAudio server of a test's own, started the way a desktop starts one on demand: a
// process of its own with one null sink, its socket in a fresh folder, and nothing in between.
// A recording of the sink's monitor is what a listener would have heard.
#pragma once

#include <sys/types.h>

#include <string>

namespace soundtest {

constexpr char NULL_SINK[] = "quenbry_null";
constexpr int SINK_RATE = 48000;

class SoundServer {
  public:
    // Starts the server and returns at once: it may not take connections yet.
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Started() const { return pid_ > 0; }
    // As PULSE_SERVER takes it.
    const std::string& Address() const { return address_; }
    // Waits until it answers.
    bool WaitUntilUp() const;

  private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
};

// The pulseaudio program is there.
bool SoundServerAvailable();

}  // namespace soundtest
