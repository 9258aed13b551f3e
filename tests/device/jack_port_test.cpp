// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"

namespace devicetest {
namespace {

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
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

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
        std::lock_guard<std::mutex> lock(sink->mutex_);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                sink->messages_.emplace_back(event.buffer, event.buffer + event.size);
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
    std::vector<Bytes> messages_;
};

const std::vector<Bytes> SENT = {{0xC0, 0x13},
                                 {0x90, 0x3C, 0x64},
                                 {0xB0, 0x40, 0x7F},
                                 {0x80, 0x3C, 0x00},
                                 {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                 {0xE0, 0x00, 0x40}};

// Plays SENT through a device whose output is port:sinkName, then closes it.
void PlayThroughPort(const std::string& sinkName) {
    VirtualSetup setup;
    DeviceHost host(setup.Options("port:" + sinkName));
    ASSERT_TRUE(host.Opened());
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0xC0, 0x13}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xB0, 0x40, 0x7F}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, SENT[4]), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xE0, 0x00, 0x40}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
}

TEST(JackPortTest, PortOutputDeliversTheMessagesInOrderToAnotherJackClient) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    std::vector<Bytes> expected = SENT;
    expected.push_back({0xB0, 0x40, 0x00});  // closing releases the pedal
    // An attempt spoilt by an xrun says nothing about the device; a few are allowed.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A name of its own each time: a client closed just before may linger under the old one.
        const std::string sinkName =
            "quenbry-device-sink-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        JackMidiSink sink(sinkName);
        ASSERT_TRUE(sink.Ready());
        PlayThroughPort(sinkName);
        const bool arrived = sink.WaitForMessages(expected.size(), std::chrono::seconds(5));
        if (!arrived && sink.XrunHappened()) continue;
        ASSERT_TRUE(arrived) << sink.Messages().size() << " messages arrived";
        EXPECT_EQ(sink.Messages(), expected);
        return;
    }
    FAIL() << "every attempt was spoilt by an xrun";
}

}  // namespace
}  // namespace devicetest
