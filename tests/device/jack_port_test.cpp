// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <condition_variable>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "device_host.h"
#include "mpu/mpu_protocol.h"

namespace devicetest {
namespace {

// A JACK client with one MIDI input that keeps what arrives.
class JackMidiSink {
public:
    explicit JackMidiSink(const std::string& name) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackMidiSink::Process, this);
        active_ = port_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackMidiSink() {
        if (client_ != nullptr) jack_client_close(client_);
    }

    bool Ready() const { return active_; }
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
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
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Bytes> messages_;
};

TEST(JackPortTest, PortOutputDeliversTheMessagesInOrderToAnotherJackClient) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    const std::string sinkName = "quenbry-device-sink-" + std::to_string(getpid());
    JackMidiSink sink(sinkName);
    ASSERT_TRUE(sink.Ready());

    VirtualSetup setup;
    device::DeviceOptions options = setup.Options("port:" + sinkName);
    const std::vector<Bytes> sent = {{0xC0, 0x13},
                                     {0x90, 0x3C, 0x64},
                                     {0xB0, 0x40, 0x7F},
                                     {0x80, 0x3C, 0x00},
                                     {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                     {0xE0, 0x00, 0x40}};
    {
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened());
        host.Start();
        EXPECT_EQ(host.Answer({0x00, 0xC0, 0x13}), 0u);
        EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3C, 0x64}), 0u);
        EXPECT_EQ(host.Answer({0x0A, 0xB0, 0x40, 0x7F}), 0u);
        EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
        ASSERT_TRUE(host.WaitForRequest());
        EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, sent[4]), 0u);
        EXPECT_EQ(host.Answer({0x0A, 0xE0, 0x00, 0x40}), 0u);
        ASSERT_TRUE(host.WaitForRequest());
        // Closing releases the pedal: one more message.
    }
    ASSERT_TRUE(sink.WaitForMessages(sent.size() + 1, std::chrono::seconds(5)))
        << sink.Messages().size() << " messages arrived";
    std::vector<Bytes> expected = sent;
    expected.push_back({0xB0, 0x40, 0x00});
    EXPECT_EQ(sink.Messages(), expected);
}

}  // namespace
}  // namespace devicetest
