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

#include "device/jack_schedule.h"
#include "device/library_logs.h"

namespace device {
namespace {

constexpr char CLIENT_NAME[] = "Quenbry MPU401";
constexpr size_t RING_BYTES = 1 << 18;  // room for the longest system-exclusive message, 4 times
constexpr auto DRAIN_LIMIT = std::chrono::seconds(1);

struct Totals {
    std::atomic<uint64_t> messages{0};
    std::atomic<uint64_t> late{0};
    std::atomic<uint64_t> xruns{0};
};
Totals totals;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Messages cross from the device's thread to JACK's process thread through a lock-free ring, each
// as its device time, its length and its bytes.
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
        sampleRate_ = jack_get_sample_rate(client_);
        jack_set_process_callback(client_, &JackOutput::Process, this);
        jack_set_xrun_callback(client_, &JackOutput::CountXrun, nullptr);
        if (jack_activate(client_) != 0) return false;
        active_ = true;
        return Connect(nameFilter);
    }

    // The message goes into the ring with its device time; the process callback maps that to
    // JACK's clock with the mapping as it stands by then (the readings of the messages handed
    // over with this one have improved it) and puts the message at its frame within the cycle,
    // one period later: a constant latency every message has.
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
        mapping_.Observe(outgoing.sentSeconds, static_cast<double>(jack_get_time()));
        offsetMicros_.store(mapping_.OffsetMicros(), std::memory_order_release);
        const RecordHeader header{outgoing.seconds, length};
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

    static int CountXrun(void*) {
        totals.xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // JACK's own times of this cycle, and whether it ran as a cycle should: one period after the
    // one before and before its end. Otherwise the server was running late (an xrun) and what
    // goes out now may not arrive at its frame.
    bool ReadCycle(jack_nframes_t frames, JackCycle* cycle) {
        jack_nframes_t frame = 0;
        jack_time_t current = 0;
        jack_time_t next = 0;
        float periodMicros = 0;
        if (jack_get_cycle_times(client_, &frame, &current, &next, &periodMicros) != 0) {
            return false;
        }
        *cycle = {frame, frames, static_cast<double>(current), static_cast<double>(next)};
        const bool followsOn = !haveLastCycle_ || frame == lastCycleFrame_ + frames;
        haveLastCycle_ = true;
        lastCycleFrame_ = frame;
        return followsOn && jack_get_time() <= next;
    }

    // Events wait in the ring until the connection is live in the process graph. Each goes at
    // the frame of its time plus one period in this cycle's own mapping of JACK's clock to
    // frames, which receivers map back with; a message whose time has passed (the device was
    // late handing it over) goes at the cycle's start, and none goes before the one ahead of it.
    // No allocation, no lock: the ring is JACK's lock-free one.
    void WriteEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        JackCycle cycle{};
        const bool timed = ReadCycle(frames, &cycle);
        if (jack_port_connected(port_) > 0) {
            const double latencyMicros = frames * 1e6 / sampleRate_;
            const double offsetMicros = offsetMicros_.load(std::memory_order_acquire);
            uint32_t lastOffset = 0;
            bool wroteAny = false;
            RecordHeader header{};
            while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&header), sizeof header) ==
                       sizeof header &&
                   jack_ringbuffer_read_space(ring_) >= sizeof header + header.length) {
                // Before JACK's clock runs for this client its cycle has no times: at once.
                JackPlacement place{JackPlacement::Where::ThisCycle, lastOffset, false};
                if (cycle.frames != 0) {
                    const double atMicros = header.seconds * 1e6 + offsetMicros + latencyMicros;
                    place = PlaceInCycle(atMicros, cycle, lastOffset);
                }
                if (place.where == JackPlacement::Where::LaterCycle) break;
                jack_midi_data_t* event =
                    jack_midi_event_reserve(buffer, place.offset, header.length);
                if (event == nullptr && wroteAny) break;  // the rest goes in the next cycle
                jack_ringbuffer_read_advance(ring_, sizeof header);
                if (event == nullptr) {  // larger than a whole cycle's buffer: never fits
                    jack_ringbuffer_read_advance(ring_, header.length);
                    continue;
                }
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), header.length);
                lastOffset = place.offset;
                wroteAny = true;
                totals.messages.fetch_add(1, std::memory_order_relaxed);
                if (place.late || (cycle.frames != 0 && !timed)) {
                    totals.late.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        cycles_.fetch_add(1, std::memory_order_release);
    }

    struct RecordHeader {
        double seconds;  // the message's device time
        uint32_t length;
    };

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool active_ = false;
    double sampleRate_ = 48000;
    JackClockMapping mapping_{JACK_CLOCK_MAPPING};  // the device's thread's alone
    std::atomic<double> offsetMicros_{0};           // its offset, for the process callback
    bool haveLastCycle_ = false;                    // these two: the process thread's alone
    jack_nframes_t lastCycleFrame_ = 0;
    std::atomic<uint64_t> cycles_{0};
};

}  // namespace

bool PortNameMatches(const std::string& portName, const std::string& nameFilter) {
    if (nameFilter.empty()) return Lower(portName).find("midi through") == std::string::npos;
    return Lower(portName).find(Lower(nameFilter)) != std::string::npos;
}

JackOutputCounts JackOutputTotals() {
    return {totals.messages.load(std::memory_order_relaxed),
            totals.late.load(std::memory_order_relaxed),
            totals.xruns.load(std::memory_order_relaxed)};
}

std::unique_ptr<MidiOutput> OpenJackOutput(const std::string& nameFilter, bool* running) {
    QuietAudioLibraries();
    auto output = std::make_unique<JackOutput>();
    if (!output->Open(nameFilter, running)) return nullptr;
    return output;
}

}  // namespace device
