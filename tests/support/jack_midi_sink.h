// A JACK client with one MIDI input port ("NAME:in") that keeps every message that arrives, for
// tests that check what reached a JACK port. Needs a running JACK server.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A JACK client with one MIDI input that keeps what arrives.
class JackMidiSink {
  public:
    explicit JackMidiSink(const std::string& name) {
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
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }
    std::vector<std::vector<uint8_t>> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // The JACK frame at which each message arrived.
    std::vector<jack_nframes_t> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // The time JACK's own mapping gave each arrival frame in its cycle, in microseconds of
    // jack_get_time() (the monotonic clock).
    std::vector<jack_time_t> Times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    jack_nframes_t SampleRate() const { return jack_get_sample_rate(client_); }
    jack_nframes_t Period() const { return jack_get_buffer_size(client_); }

  private:
    static int CountXrun(void* self) {
        static_cast<JackMidiSink*>(self)->xruns_.fetch_add(1);
        return 0;
    }
    static int Process(jack_nframes_t frames, void* self) {
        auto* sink = static_cast<JackMidiSink*>(self);
        void* buffer = jack_port_get_buffer(sink->port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0) return 0;
        const jack_nframes_t cycleStart = jack_last_frame_time(sink->client_);
        std::lock_guard<std::mutex> lock(sink->mutex_);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                sink->messages_.emplace_back(event.buffer, event.buffer + event.size);
                sink->frames_.push_back(cycleStart + event.time);
                sink->times_.push_back(jack_frames_to_time(sink->client_, cycleStart + event.time));
            }
        }
        sink->arrived_.notify_all();
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    bool active_ = false;
    std::atomic<int> xruns_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<jack_nframes_t> frames_;
    std::vector<jack_time_t> times_;
};

}  // namespace testsupport
