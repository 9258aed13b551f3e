// The JACK side of the MIDI input. JACK's process thread must never lock or allocate: it copies
// each event into a lock-free ring made at the open and posts a POSIX semaphore (lock-free, safe
// from any thread); the input's own thread waits on it and plays what the ring holds.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inputs/midi_input.h"
#include "outputs/jack_client.h"

namespace inputs {
namespace {

// Seconds of a keyboard played flat out, and a long system-exclusive message with it.
constexpr size_t RING_BYTES = 1 << 18;

struct EventHeader {
    uint32_t length;
};

class JackMidiInput : public MidiInput {
  public:
    explicit JackMidiInput(live::LiveNotes& notes) : MidiInput(notes) {}

    ~JackMidiInput() override {
        if (attached_) client_->Detach(&hooks_);
        if (thread_.joinable()) {
            quit_.store(true, std::memory_order_release);
            sem_post(&arrived_);
            thread_.join();
        }
        if (port_ != nullptr) jack_port_unregister(client_->Handle(), port_);
        if (ring_ != nullptr) jack_ringbuffer_free(ring_);
        if (semaphoreMade_) sem_destroy(&arrived_);
    }

    bool Open() {
        client_ = device::JackClient::Acquire();
        if (client_ == nullptr) return false;
        semaphoreMade_ = sem_init(&arrived_, 0, 0) == 0;
        ring_ = jack_ringbuffer_create(RING_BYTES);
        if (!semaphoreMade_ || ring_ == nullptr) return false;
        jack_ringbuffer_mlock(ring_);
        port_ =
            jack_port_register(client_->Handle(), "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (port_ == nullptr) return false;
        thread_ = std::thread([this] { Run(); });
        hooks_ = {&JackMidiInput::Process, nullptr, nullptr, this};
        attached_ = client_->Attach(&hooks_);
        return attached_;
    }

    std::string Api() const override { return "jack"; }
    std::string PortName() const override { return jack_port_name(port_); }

    bool Connect(const MidiSource& source) override {
        if (source.api != "jack") return false;
        const int result =
            jack_connect(client_->Handle(), source.name.c_str(), jack_port_name(port_));
        return result == 0 || result == EEXIST;
    }

    void DisconnectAll() override { jack_port_disconnect(client_->Handle(), port_); }

  private:
    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackMidiInput*>(self)->TakeEvents(frames);
        return 0;
    }

    // An event that finds no room is lost (the input's thread has stalled for seconds).
    void TakeEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        bool wrote = false;
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
            const EventHeader header{static_cast<uint32_t>(event.size)};
            if (jack_ringbuffer_write_space(ring_) < sizeof header + event.size) break;
            jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
            jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(event.buffer), event.size);
            wrote = true;
        }
        if (wrote) sem_post(&arrived_);
    }

    void Run() {
        std::vector<uint8_t> bytes;
        while (true) {
            while (sem_wait(&arrived_) != 0 && errno == EINTR) {
            }
            if (quit_.load(std::memory_order_acquire)) return;
            EventHeader header{};
            // The process thread writes a header and its bytes one after the other: an event is
            // read once both are in.
            while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&header), sizeof header) ==
                       sizeof header &&
                   jack_ringbuffer_read_space(ring_) >= sizeof header + header.length) {
                jack_ringbuffer_read_advance(ring_, sizeof header);
                bytes.resize(header.length);
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(bytes.data()), header.length);
                Deliver(bytes);
            }
        }
    }

    std::shared_ptr<device::JackClient> client_;
    device::JackClientHooks hooks_;
    bool attached_ = false;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    sem_t arrived_{};
    bool semaphoreMade_ = false;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MidiInput> OpenJackMidiInput(live::LiveNotes& notes) {
    auto input = std::make_unique<JackMidiInput>(notes);
    if (!input->Open()) return nullptr;
    return input;
}

}  // namespace inputs
