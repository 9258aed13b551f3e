#include "device/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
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
// as its JACK frame, its length and its bytes.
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

    // The message belongs at the JACK frame of its device time: the device handed it over
    // (sentSeconds - seconds) late, so its time on JACK's clock is that much before now. JACK's
    // own mapping from its clock to frames places it; the process callback writes it one period
    // after that frame, a constant latency that every message has in time.
    void Send(const OutgoingMessage& outgoing) override {
        const std::span<const uint8_t> message = outgoing.bytes;
        const auto length = static_cast<uint32_t>(message.size());
        const size_t needed = sizeof(RecordHeader) + length;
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
        const RecordHeader header{FrameOf(outgoing), length};
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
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

    jack_nframes_t FrameOf(const OutgoingMessage& message) const {
        const double lateSeconds = std::max(0.0, message.sentSeconds - message.seconds);
        const jack_time_t now = jack_get_time();
        const auto late = static_cast<jack_time_t>(std::llround(lateSeconds * 1e6));
        return jack_time_to_frames(client_, late < now ? now - late : 0);
    }

    // Events wait in the ring until the connection is live in the process graph. Each goes at
    // its frame plus one period, at the offset of that frame in its cycle; a message whose place
    // has passed (the device was late handing it over) goes at the cycle's start, and none goes
    // before the one ahead of it. No allocation, no lock: the ring is JACK's lock-free one.
    void WriteEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        if (jack_port_connected(port_) > 0) {
            const jack_nframes_t cycleStart = jack_last_frame_time(client_);
            jack_nframes_t lastOffset = 0;
            bool wroteAny = false;
            RecordHeader header{};
            while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&header), sizeof header) ==
                       sizeof header &&
                   jack_ringbuffer_read_space(ring_) >= sizeof header + header.length) {
                // Frame counts wrap around at 2^32: differences are signed.
                auto offset = static_cast<int32_t>(header.frame + frames - cycleStart);
                // A frame taken before JACK's clock ran for this client (just after the
                // port opened) can lie anywhere; a real one is at most a cycle or so ahead.
                // Such a message goes now rather than holding up every message behind it.
                if (offset > static_cast<int32_t>(4 * frames)) offset = 0;
                if (offset >= static_cast<int32_t>(frames)) break;  // a later cycle's
                const jack_nframes_t at =
                    std::max(lastOffset, static_cast<jack_nframes_t>(std::max(offset, 0)));
                jack_midi_data_t* event = jack_midi_event_reserve(buffer, at, header.length);
                if (event == nullptr && wroteAny) break;  // the rest goes in the next cycle
                jack_ringbuffer_read_advance(ring_, sizeof header);
                if (event == nullptr) {  // larger than a whole cycle's buffer: never fits
                    jack_ringbuffer_read_advance(ring_, header.length);
                    continue;
                }
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), header.length);
                lastOffset = at;
                wroteAny = true;
            }
        }
        cycles_.fetch_add(1, std::memory_order_release);
    }

    struct RecordHeader {
        jack_nframes_t frame;  // of the message's device time, on JACK's frame clock
        uint32_t length;
    };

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
