// The device's one JACK client for the whole process: the MIDI output's port "out" and the MIDI
// input's port "in" both live on it, so other programs see one client named MIDI_CLIENT_NAME
// whichever opened first, and the input's port stays while the output is closed and opened again.
// Shared by reference count: the client closes when its last user lets go.
//
// JACK takes a client's callbacks only before it is active, so this client installs its own and
// hands each call to the users attached at the time. The callbacks neither lock nor allocate: the
// users sit in a fixed set of atomic slots.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "outputs/jack_schedule.h"

namespace device {

// What a user of the shared client is called with, on JACK's threads. Any may be null.
struct JackClientHooks {
    int (*process)(jack_nframes_t frames, void* self) = nullptr;
    void (*xrun)(void* self) = nullptr;
    // Once, when the server shuts down: from then on the client is dead.
    void (*serverGone)(const char* reason, void* self) = nullptr;
    void* self = nullptr;
};

class JackClient {
  public:
    static constexpr size_t MAX_USERS = 4;

    // The process's client, opened and activated when none is open (or the one open has lost its
    // server). Null when no JACK server runs; never starts one.
    static std::shared_ptr<JackClient> Acquire();

    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    jack_client_t* Handle() const { return client_; }
    bool ServerGone() const { return serverGone_.load(std::memory_order_acquire); }

    // hooks must outlive the attachment. False when every slot is taken.
    bool Attach(const JackClientHooks* hooks);
    // Returns once no callback is still running the hooks: after it the user may go.
    void Detach(const JackClientHooks* hooks);

  private:
    JackClient() = default;
    bool Open();

    static int Process(jack_nframes_t frames, void* self);
    static int Xrun(void* self);
    static void Shutdown(jack_status_t code, const char* reason, void* self);

    // Counts the callbacks under way, so that Detach knows when a cleared slot is no longer read.
    class Dispatch;

    jack_client_t* client_ = nullptr;
    bool active_ = false;
    std::atomic<bool> serverGone_{false};
    std::array<std::atomic<const JackClientHooks*>, MAX_USERS> users_{};
    std::atomic<int> callbacksUnderWay_{0};
};

// JACK's own times of the cycle the client's process callback is in, of `frames` frames; none
// when JACK gives none (its clock does not run for the client yet).
std::optional<JackCycle> ReadCycleTimes(jack_client_t* client, jack_nframes_t frames);

}  // namespace device
