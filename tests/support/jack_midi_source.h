// A JACK client with one MIDI output port ("NAME:out") that plays what a test hands it, as a MIDI
// keyboard or another program would: each message goes out at the start of the next cycle, and
// the client notes when it did on a clock the test chooses. Messages wait until the port is
// connected. Needs a running JACK server.
//
// SentAt and SentCount count probes too.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace testsupport {

class JackMidiSource {
  public:
    static constexpr size_t MAX_SENT = 4096;
    static constexpr uint8_t PROBE_CONTROLLER = 102;

    // clock: what the send times are read on (null: none are read).
    explicit JackMidiSource(const std::string& name, const platform::Clock* clock = nullptr)
        : clock_(clock), sentAt_(new double[MAX_SENT]) {
        jack_status_t status{};
        client_ = jack_client_open(
            name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
            &status);
        if (client_ == nullptr) return;
        ring_ = jack_ringbuffer_create(1 << 17);
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackMidiSource::Process, this);
        jack_set_xrun_callback(client_, &JackMidiSource::CountXrun, this);
        active_ = ring_ != nullptr && port_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackMidiSource() {
        if (client_ != nullptr) jack_client_close(client_);
        if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    }
    JackMidiSource(const JackMidiSource&) = delete;
    JackMidiSource& operator=(const JackMidiSource&) = delete;

    bool Ready() const { return active_; }
    std::string PortName() const { return jack_port_name(port_); }
    // Whether the port is connected to the named one.
    bool ConnectedTo(const std::string& port) const {
        return jack_port_connected_to(port_, port.c_str()) != 0;
    }

    // One event of the port: a whole message, or any bytes a sender may put in one event. The
    // messages of one call go out in the same cycle, in order.
    void Send(const std::vector<std::vector<uint8_t>>& events) {
        for (const std::vector<uint8_t>& event : events) {
            const auto length = static_cast<uint32_t>(event.size());
            jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&length), sizeof length);
            jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(event.data()), length);
        }
        const uint32_t end = 0;  // the call's events are all in: they may go
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&end), sizeof end);
        queuedCalls_.fetch_add(1, std::memory_order_release);
    }
    // A probe: a controller message no test plays otherwise (controller 102, undefined), on any
    // channel, as a receiver may move it to another.
    static bool IsProbe(const std::vector<uint8_t>& message) {
        return message.size() == 3 && (message[0] & 0xF0) == 0xB0 && message[1] == PROBE_CONTROLLER;
    }
    // Plays probes, one at a time, each given `wait` to arrive, until arrived says one has: the
    // way through is then open. The first events through a new connection can be lost: a
    // receiver under a sanitizer takes longer than a cycle over its first report in its process
    // callback (suppressed: JACK's own synchronisation is invisible to it), and this client's next
    // cycle clears the buffer the receiver is still reading. False when none of `tries` arrived.
    bool OpenTheWay(const std::function<bool(uint8_t probe)>& arrived, int tries = 10,
                    std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) {
        for (int probe = 1; probe <= tries; ++probe) {
            Send({{0xB0, PROBE_CONTROLLER, static_cast<uint8_t>(probe)}});
            const auto giveUp = std::chrono::steady_clock::now() + wait;
            while (std::chrono::steady_clock::now() < giveUp) {
                if (arrived(static_cast<uint8_t>(probe))) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return false;
    }

    // Sends events and waits, up to `wait`, until arrived() says they came through. What a
    // receiver running late (as under a sanitizer) has not read when this client's next cycle
    // begins is lost, and the server reports an xrun for that cycle: only after one do the
    // events go again, once the receiver has had time to catch up. A loss without an xrun is
    // the receiver's own: false then, and when nothing arrived in `wait`.
    bool SendUntilArrived(const std::vector<std::vector<uint8_t>>& events,
                          const std::function<bool()>& arrived,
                          std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        constexpr auto CATCH_UP = std::chrono::milliseconds(200);
        const auto giveUp = std::chrono::steady_clock::now() + wait;
        int xrunsBefore = Xruns();
        Send(events);
        std::optional<std::chrono::steady_clock::time_point> xrunAt;
        for (auto now = std::chrono::steady_clock::now(); now < giveUp;
             now = std::chrono::steady_clock::now()) {
            if (arrived()) return true;
            if (!xrunAt && Xruns() != xrunsBefore) xrunAt = now;
            if (xrunAt && now > *xrunAt + CATCH_UP) {
                xrunsBefore = Xruns();
                xrunAt.reset();
                Send(events);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return arrived();
    }
    int Xruns() const { return xruns_.load(std::memory_order_acquire); }

    // How many events have gone out, and the clock's time when each did.
    size_t SentCount() const { return sent_.load(std::memory_order_acquire); }
    double SentAt(size_t index) const { return sentAt_[index]; }
    bool WaitUntilSent(size_t count, std::chrono::milliseconds timeout) const {
        const auto giveUp = std::chrono::steady_clock::now() + timeout;
        while (SentCount() < count) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    static int CountXrun(void* self) {
        static_cast<JackMidiSource*>(self)->xruns_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackMidiSource*>(self)->WriteEvents(frames);
        return 0;
    }
    void WriteEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        // Until the connection is live in the process graph, what went out would reach no one.
        if (jack_port_connected(port_) == 0) return;
        while (takenCalls_ < queuedCalls_.load(std::memory_order_acquire)) {
            ++takenCalls_;
            uint32_t length = 0;
            while (jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&length), sizeof length) ==
                       sizeof length &&
                   length != 0) {
                jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
                if (event != nullptr) {
                    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), length);
                } else {
                    jack_ringbuffer_read_advance(ring_, length);
                }
                const size_t index = sent_.load(std::memory_order_relaxed);
                if (index < MAX_SENT) {
                    sentAt_[index] = clock_ != nullptr ? clock_->Now() : 0;
                    sent_.store(index + 1, std::memory_order_release);
                }
            }
        }
    }

    const platform::Clock* clock_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool active_ = false;
    std::atomic<uint64_t> queuedCalls_{0};
    uint64_t takenCalls_ = 0;  // the process thread's
    std::unique_ptr<double[]> sentAt_;
    std::atomic<size_t> sent_{0};
    std::atomic<int> xruns_{0};
};

}  // namespace testsupport
