#include "device/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/library_logs.h"

namespace device {
namespace {

constexpr char CLIENT_NAME[] = "Quenbry MPU401";
constexpr size_t RING_BYTES = 1 << 18;  // room for the longest system-exclusive message, 4 times
constexpr auto DRAIN_LIMIT = std::chrono::seconds(1);

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Messages cross from the device's thread to JACK's process thread through a lock-free ring, each
// as a 32-bit length and its bytes.
class JackOutput : public MidiOutput {
  public:
    ~JackOutput() override {
        if (client_ == nullptr) return;
        if (active_) {
            Drain();
            jack_deactivate(client_);
        }
        jack_client_close(client_);
        if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    }

    bool Open(const std::string& nameFilter, bool* running) {
        jack_status_t status{};
        client_ = jack_client_open(CLIENT_NAME, JackNoStartServer, &status);
        *running = client_ != nullptr;
        if (client_ == nullptr) return false;
        ring_ = jack_ringbuffer_create(RING_BYTES);
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (ring_ == nullptr || port_ == nullptr) return false;
        jack_set_process_callback(client_, &JackOutput::Process, this);
        if (jack_activate(client_) != 0) return false;
        active_ = true;
        return Connect(nameFilter);
    }

    void Send(const OutgoingMessage& outgoing) override {
        const std::span<const uint8_t> message = outgoing.bytes;
        const auto length = static_cast<uint32_t>(message.size());
        const size_t needed = sizeof length + length;
        if (needed > RING_BYTES - 1) return;
        // In virtual time messages can come faster than JACK takes them: wait for room, briefly.
        const auto giveUp = std::chrono::steady_clock::now() + DRAIN_LIMIT;
        while (jack_ringbuffer_write_space(ring_) < needed) {
            if (std::chrono::steady_clock::now() > giveUp) {
                RecordLibraryError("JACK output full: message dropped");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(message.data()), length);
    }

  private:
    bool Connect(const std::string& nameFilter) {
        const char** ports =
            jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (ports == nullptr) return false;
        bool connected = false;
        for (const char** port = ports; *port != nullptr && !connected; ++port) {
            if (jack_port_is_mine(client_, jack_port_by_name(client_, *port))) continue;
            if (!PortNameMatches(*port, nameFilter)) continue;
            connected = jack_connect(client_, jack_port_name(port_), *port) == 0;
        }
        jack_free(ports);
        return connected;
    }

    // Until the ring is empty and two more cycles have run, so that a receiver that sees a
    // cycle's events one cycle later (JACK's asynchronous mode) has them all.
    void Drain() {
        const auto giveUp = std::chrono::steady_clock::now() + DRAIN_LIMIT;
        uint64_t emptyAt = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            const uint64_t cycles = cycles_.load(std::memory_order_acquire);
            if (jack_ringbuffer_read_space(ring_) > 0) {
                emptyAt = 0;
            } else if (emptyAt == 0) {
                emptyAt = cycles + 1;
            } else if (cycles >= emptyAt + 2) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackOutput*>(self)->WriteEvents(frames);
        return 0;
    }

    // Events wait in the ring until the connection is live in the process graph.
    void WriteEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        if (jack_port_connected(port_) > 0) {
            bool wroteAny = false;
            uint32_t length = 0;
            while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&length), sizeof length) ==
                       sizeof length &&
                   jack_ringbuffer_read_space(ring_) >= sizeof length + length) {
                jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
                if (event == nullptr && wroteAny) break;  // the rest goes in the next cycle
                jack_ringbuffer_read_advance(ring_, sizeof length);
                if (event == nullptr) {  // larger than a whole cycle's buffer: never fits
                    jack_ringbuffer_read_advance(ring_, length);
                    continue;
                }
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), length);
                wroteAny = true;
            }
        }
        cycles_.fetch_add(1, std::memory_order_release);
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool active_ = false;
    std::atomic<uint64_t> cycles_{0};
};

}  // namespace

bool PortNameMatches(const std::string& portName, const std::string& nameFilter) {
    if (nameFilter.empty()) return Lower(portName).find("midi through") == std::string::npos;
    return Lower(portName).find(Lower(nameFilter)) != std::string::npos;
}

std::unique_ptr<MidiOutput> OpenJackOutput(const std::string& nameFilter, bool* running) {
    QuietAudioLibraries();
    auto output = std::make_unique<JackOutput>();
    if (!output->Open(nameFilter, running)) return nullptr;
    return output;
}

}  // namespace device
