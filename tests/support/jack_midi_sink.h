// A JACK client with one MIDI input port ("NAME:in") that keeps every message that arrives, for
// tests that check what reached a JACK port. Needs a running JACK server.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outputs/jack_client.h"
#include "outputs/jack_schedule.h"

namespace testsupport {

// A JACK client with one MIDI input that keeps what arrives. Its process callback neither locks
// nor allocates (a receiver that does is what misses JACK's deadlines on a loaded machine): each
// arrival goes into room set aside at the start, published by one atomic count.
class JackMidiSink {
  public:
    // Room for the releases an output sends again after each of many xruns as well.
    static constexpr size_t MAX_MESSAGES = 1 << 16;
    static constexpr size_t MAX_BYTES = 1 << 18;

    explicit JackMidiSink(const std::string& name)
        : arrivals_(new Arrival[MAX_MESSAGES]), bytes_(new uint8_t[MAX_BYTES]) {
        jack_status_t status{};
        client_ = jack_client_open(
            name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
            &status);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackMidiSink::Process, this);
        jack_set_xrun_callback(client_, &JackMidiSink::CountXrun, this);
        active_ = port_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackMidiSink() {
        if (client_ != nullptr) jack_client_close(client_);
    }

    bool Ready() const { return active_; }
    // JACK drops a cycle's MIDI when a client misses its deadline, as under a sanitizer's stalls.
    bool XrunHappened() const { return xruns_.load() > 0; }
    int Xruns() const { return xruns_.load(); }
    // Cycles this client ran out of step: not one period after the one before, or after their end.
    int SuspectCycles() const { return suspectCycles_.load(); }
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
        const auto giveUp = std::chrono::steady_clock::now() + timeout;
        while (Count() < count) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::vector<std::vector<uint8_t>> Messages() const {
        std::vector<std::vector<uint8_t>> messages;
        const size_t count = Count();
        for (size_t i = 0; i < count; ++i) {
            const Arrival& arrival = arrivals_[i];
            const uint8_t* first = bytes_.get() + arrival.firstByte;
            messages.emplace_back(first, first + arrival.length);
        }
        return messages;
    }
    // The JACK frame at which each message arrived.
    std::vector<jack_nframes_t> Frames() const {
        return Collect<jack_nframes_t>([](const Arrival& arrival) { return arrival.frame; });
    }
    // The time JACK's own mapping gave each arrival frame in its cycle, in microseconds of
    // jack_get_time() (the monotonic clock).
    std::vector<jack_time_t> Times() const {
        return Collect<jack_time_t>([](const Arrival& arrival) { return arrival.time; });
    }
    // Whether each message arrived in a cycle this client ran out of step (SuspectCycles).
    std::vector<bool> InSuspectCycle() const {
        return Collect<bool>([](const Arrival& arrival) { return arrival.suspect; });
    }
    // The full names of the ports connected to this one.
    std::vector<std::string> Connections() const {
        std::vector<std::string> names;
        const char** ports = jack_port_get_connections(port_);
        if (ports == nullptr) return names;
        for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
        jack_free(ports);
        return names;
    }
    jack_nframes_t SampleRate() const { return jack_get_sample_rate(client_); }
    jack_nframes_t Period() const { return jack_get_buffer_size(client_); }
    // From now on, every `cycles`-th cycle runs `stall` past its end after reading its events, as
    // a receiver busy with something else would: the server reports an xrun for it. 0: none.
    void StallEvery(int cycles, std::chrono::microseconds stall) {
        stallMicros_.store(stall.count());
        stallEvery_.store(cycles);
    }

  private:
    struct Arrival {
        jack_nframes_t frame;
        jack_time_t time;
        size_t firstByte;
        size_t length;
        bool suspect;
    };

    size_t Count() const { return count_.load(std::memory_order_acquire); }
    template <typename T, typename Field>
    std::vector<T> Collect(Field field) const {
        std::vector<T> values;
        const size_t count = Count();
        for (size_t i = 0; i < count; ++i) values.push_back(field(arrivals_[i]));
        return values;
    }

    static int CountXrun(void* self) {
        static_cast<JackMidiSink*>(self)->xruns_.fetch_add(1);
        return 0;
    }
    // Whether this cycle follows the one before by one period and runs before its end.
    bool InStep(jack_nframes_t frames) {
        const std::optional<device::JackCycle> cycle = device::ReadCycleTimes(client_, frames);
        return cycle && cycleStep_.InStep(*cycle, static_cast<double>(jack_get_time()));
    }
    static int Process(jack_nframes_t frames, void* self) {
        auto* sink = static_cast<JackMidiSink*>(self);
        const bool inStep = sink->InStep(frames);
        if (!inStep) sink->suspectCycles_.fetch_add(1);
        void* buffer = jack_port_get_buffer(sink->port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        const jack_nframes_t cycleStart = jack_last_frame_time(sink->client_);
        size_t stored = sink->count_.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count && stored < MAX_MESSAGES; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            if (sink->usedBytes_ + event.size > MAX_BYTES) break;
            std::copy(event.buffer, event.buffer + event.size,
                      sink->bytes_.get() + sink->usedBytes_);
            const jack_nframes_t frame = cycleStart + event.time;
            sink->arrivals_[stored++] = {frame, jack_frames_to_time(sink->client_, frame),
                                         sink->usedBytes_, event.size, !inStep};
            sink->usedBytes_ += event.size;
        }
        sink->count_.store(stored, std::memory_order_release);
        const int every = sink->stallEvery_.load();
        if (every > 0 && ++sink->cyclesSinceStall_ >= every) {
            sink->cyclesSinceStall_ = 0;
            std::this_thread::sleep_for(std::chrono::microseconds(sink->stallMicros_.load()));
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    bool active_ = false;
    std::atomic<int> xruns_{0};
    std::atomic<int> suspectCycles_{0};
    // Written by the process callback only; read up to count_.
    std::unique_ptr<Arrival[]> arrivals_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t usedBytes_ = 0;
    device::JackCycleStep cycleStep_;
    std::atomic<size_t> count_{0};
    std::atomic<int> stallEvery_{0};
    std::atomic<int64_t> stallMicros_{0};
    int cyclesSinceStall_ = 0;
};

}  // namespace testsupport
