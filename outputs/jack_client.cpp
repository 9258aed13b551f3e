/*
 * Shares one JACK client among up to MAX_USERS sets of hooks and passes JACK's process, xrun and
 * shutdown callbacks on to them. Acquire finds or opens the client, Attach puts a user's hooks in
 * a free slot, and the callbacks walk the slots inside a Dispatch, which counts them as under way.
 * Detach clears the slot and waits for that count to reach zero, so a user must detach before its
 * hooks go away.
 */
#include "outputs/jack_client.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "outputs/library_logs.h"
#include "outputs/midi_client.h"

namespace device {
namespace {

std::mutex sharedMutex;
// Weak, so that this record does not keep the client open after its last user lets go.
std::weak_ptr<JackClient> shared;

}  // namespace

// Sequentially consistent: a Detach that clears its slot and then sees no callback under way
// knows that every later callback reads the cleared slot.
class JackClient::Dispatch {
  public:
    explicit Dispatch(JackClient& client) : client_(client) {
        // Counted before any slot is read; otherwise Detach could see zero while a callback
        // already held the old hooks.
        client_.callbacksUnderWay_.fetch_add(1, std::memory_order_seq_cst);
    }
    ~Dispatch() { client_.callbacksUnderWay_.fetch_sub(1, std::memory_order_seq_cst); }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    template <typename Call>
    void ForEachUser(Call call) {
        for (std::atomic<const JackClientHooks*>& slot : client_.users_) {
            if (const JackClientHooks* hooks = slot.load(std::memory_order_seq_cst)) call(*hooks);
        }
    }

  private:
    JackClient& client_;
};

std::shared_ptr<JackClient> JackClient::Acquire() {
    // Held through Open, so two threads asking at once get the same client rather than one each.
    std::lock_guard<std::mutex> lock(sharedMutex);
    std::shared_ptr<JackClient> client = shared.lock();
    if (client != nullptr && !client->ServerGone()) return client;
    QuietAudioLibraries();
    client.reset(new JackClient());
    if (!client->Open()) return nullptr;
    shared = client;
    return client;
}

bool JackClient::Open() {
    jack_status_t status{};
    client_ = jack_client_open(MIDI_CLIENT_NAME, JackNoStartServer, &status);
    if (client_ == nullptr) return false;
    jack_set_process_callback(client_, &JackClient::Process, this);
    jack_set_xrun_callback(client_, &JackClient::Xrun, this);
    jack_on_info_shutdown(client_, &JackClient::Shutdown, this);
    // If this fails, the destructor closes the client without deactivating it.
    active_ = jack_activate(client_) == 0;
    return active_;
}

JackClient::~JackClient() {
    if (client_ == nullptr) return;
    if (active_) jack_deactivate(client_);
    jack_client_close(client_);
}

bool JackClient::Attach(const JackClientHooks* hooks) {
    for (std::atomic<const JackClientHooks*>& slot : users_) {
        // Set anew for each slot, because a failed exchange overwrites it with the hooks found
        // there.
        const JackClientHooks* empty = nullptr;
        if (slot.compare_exchange_strong(empty, hooks, std::memory_order_seq_cst)) return true;
    }
    return false;
}

// The wait covers every user's callbacks, so a Detach called from inside a hook would wait for
// itself forever.
void JackClient::Detach(const JackClientHooks* hooks) {
    for (std::atomic<const JackClientHooks*>& slot : users_) {
        const JackClientHooks* expected = hooks;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    // A callback takes microseconds; one of a server that has stopped never comes back to us.
    while (callbacksUnderWay_.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

int JackClient::Process(jack_nframes_t frames, void* self) {
    Dispatch dispatch(*static_cast<JackClient*>(self));
    dispatch.ForEachUser([frames](const JackClientHooks& hooks) {
        if (hooks.process != nullptr) hooks.process(frames, hooks.self);
    });
    return 0;
}

int JackClient::Xrun(void* self) {
    Dispatch dispatch(*static_cast<JackClient*>(self));
    dispatch.ForEachUser([](const JackClientHooks& hooks) {
        if (hooks.xrun != nullptr) hooks.xrun(hooks.self);
    });
    return 0;
}

void JackClient::Shutdown(jack_status_t, const char* reason, void* self) {
    auto* client = static_cast<JackClient*>(self);
    // The flag is raised before the hooks run, so Acquire already stops handing out this client; a
    // repeated call finds it set and leaves the hooks alone.
    if (client->serverGone_.exchange(true, std::memory_order_acq_rel)) return;
    Dispatch dispatch(*client);
    dispatch.ForEachUser([reason](const JackClientHooks& hooks) {
        if (hooks.serverGone != nullptr) hooks.serverGone(reason, hooks.self);
    });
}

std::optional<JackCycle> ReadCycleTimes(jack_client_t* client, jack_nframes_t frames) {
    jack_nframes_t frame = 0;
    jack_time_t current = 0;
    jack_time_t next = 0;
    float periodMicros = 0;
    if (jack_get_cycle_times(client, &frame, &current, &next, &periodMicros) != 0)
        return std::nullopt;
    return JackCycle{frame, frames, static_cast<double>(current), static_cast<double>(next)};
}

}  // namespace device
