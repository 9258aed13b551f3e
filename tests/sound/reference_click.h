// What the sound server itself takes: pacat (the program behind paplay) playing with a 5 ms
// latency, fed from a pipe a few milliseconds at a time on the steady clock, so that a click
// written now waits for nothing but the stream and the server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace soundtest {

class ReferenceClick {
  public:
    explicit ReferenceClick(const std::string& address);
    ~ReferenceClick();
    ReferenceClick(const ReferenceClick&) = delete;
    ReferenceClick& operator=(const ReferenceClick&) = delete;

    bool Started() const { return pid_ > 0; }
    // The click goes into the next piece written, within a few milliseconds.
    void Click() { clicks_.fetch_add(1); }
    // How many clicks have been written into the pipe.
    int Written() const { return written_.load(); }

  private:
    void Feed();

    pid_t pid_ = -1;
    int pipe_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clicks_{0};
    std::atomic<int> written_{0};
    std::thread feeder_;
};

}  // namespace soundtest
