#include "outputs/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <thread>

#include "outputs/jack_client.h"
#include "outputs/jack_schedule.h"
#include "outputs/library_logs.h"
#include "outputs/midi_client.h"

namespace device {
namespace {

constexpr size_t RING_BYTES = 1 << 20;  // the longest system-exclusive message 12 times over
// The part of the ring only releases may take: when a stalled server lets the ring fill up, what
// ends sound still goes in, in its place, tens of thousands of releases deep.
constexpr size_t RELEASE_RESERVE = 1 << 18;
// Room for the closing's messages and for the releases sent again after an xrun (the last goes a
// second after it).
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);
// A server that runs no cycle for this long is stopped or hung: as long as it waits for a late
// client before it runs the graph on without it (its client timeout, unless set).
constexpr auto CYCLELESS_LIMIT = std::chrono::milliseconds(500);

struct Totals {
    std::atomic<uint64_t> messages{0};
    std::atomic<uint64_t> late{0};
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint64_t> resent{0};
    std::atomic<uint64_t> dropped{0};
};
Totals totals;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An event of length bytes at offset, or null when the buffer has no room for it. JACK reports a
// full buffer through its error function, which takes a lock: the room is checked first.
jack_midi_data_t* ReserveEvent(void* buffer, uint32_t offset, size_t length) {
    if (jack_midi_max_event_size(buffer) < length) return nullptr;
    return jack_midi_event_reserve(buffer, offset, length);
}

// Messages cross from the device's thread to JACK's process thread through a lock-free ring, each
// as its device time, its length and its bytes.
class JackOutput : public MidiOutput {
  public:
    // The client is the process's shared one: the output takes its port off it and lets go of
    // it, and the client stays while the MIDI input still has its port there.
    ~JackOutput() override {
        if (shared_ == nullptr) return;
        if (active_) {
            Drain();
            shared_->Detach(&hooks_);
        }
        if (port_ != nullptr) jack_port_unregister(client_, port_);
        shared_.reset();
        if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    }

    bool Open(const std::string& nameFilter, bool* running) {
        shared_ = JackClient::Acquire();
        *running = shared_ != nullptr;
        if (shared_ == nullptr) return false;
        client_ = shared_->Handle();
        ring_ = jack_ringbuffer_create(RING_BYTES);
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (ring_ == nullptr || port_ == nullptr) return false;
        sampleRate_ = jack_get_sample_rate(client_);
        hooks_ = {&JackOutput::Process, &JackOutput::CountXrun, &JackOutput::ServerGone, this};
        if (!shared_->Attach(&hooks_)) return false;
        active_ = true;
        return Connect(nameFilter);
    }

    // The message goes into the ring with its device time; the process callback maps that to
    // JACK's clock with the mapping as it stands by then (the readings of the messages handed
    // over with this one have improved it) and puts the message at its frame within the cycle,
    // one period later: a constant latency every message has. Never waits: see JackHeldReleases
    // for what happens when the ring is full.
    void Send(const OutgoingMessage& outgoing) override {
        if (serverGone_.load(std::memory_order_acquire)) {
            totals.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const double jackNowSeconds = static_cast<double>(jack_get_time()) / 1e6;
        mapping_.Observe(outgoing.sentSeconds, jackNowSeconds - outgoing.sentSeconds);
        offsetMicros_.store(mapping_.OffsetSeconds() * 1e6, std::memory_order_release);
        lastSeconds_ = outgoing.seconds;
        const bool release = EndsSound(outgoing.bytes);
        if (WriteHeld() && Write(outgoing.bytes, release ? 0 : RELEASE_RESERVE)) return;
        if (release) {
            held_.Hold(outgoing.bytes);
        } else {
            Drop();
        }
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

    // Into the ring if it leaves keepFree bytes free; the device's thread's alone.
    bool Write(std::span<const uint8_t> message, size_t keepFree) {
        const auto length = static_cast<uint32_t>(message.size());
        const size_t needed = sizeof(RecordHeader) + length;
        if (jack_ringbuffer_write_space(ring_) < needed + keepFree) return false;
        const RecordHeader header{lastSeconds_, length};
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(message.data()), length);
        return true;
    }

    // The releases that found no room, ahead of anything after them; true once none is left.
    bool WriteHeld() {
        if (held_.Empty()) return true;
        held_.WriteHeld([this](std::span<const uint8_t> message) { return Write(message, 0); });
        return held_.Empty();
    }

    void Drop() {
        totals.dropped.fetch_add(1, std::memory_order_relaxed);
        if (reportedDrop_) return;
        reportedDrop_ = true;
        std::fprintf(stderr,
                     "MPU401: the JACK server takes no MIDI from the output: messages are dropped "
                     "until it does (note-offs are kept)\n");
    }

    // Until the ring and the held releases are empty, every release due to go again after an
    // xrun has gone and two more cycles have run, so that a receiver that sees a cycle's events
    // one cycle later (JACK's asynchronous mode) has them all. At once when the server is gone,
    // and soon when it runs no cycles (stopped or hung): nothing would go out.
    void Drain() {
        const auto start = std::chrono::steady_clock::now();
        auto lastCycleSeen = start;
        uint64_t lastCycles = cycles_.load(std::memory_order_acquire);
        uint64_t emptyAt = 0;
        for (auto now = start; now < start + DRAIN_LIMIT; now = std::chrono::steady_clock::now()) {
            if (serverGone_.load(std::memory_order_acquire)) return;
            const uint64_t cycles = cycles_.load(std::memory_order_acquire);
            if (cycles != lastCycles) {
                lastCycles = cycles;
                lastCycleSeen = now;
            } else if (now > lastCycleSeen + CYCLELESS_LIMIT) {
                return;
            }
            if (!WriteHeld() || jack_ringbuffer_read_space(ring_) > 0 ||
                settling_.load(std::memory_order_acquire)) {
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

    static void CountXrun(void* self) {
        static_cast<JackOutput*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
        totals.xruns.fetch_add(1, std::memory_order_relaxed);
    }

    // JACK's thread, once: from then on the client is dead and nothing it sends goes anywhere.
    static void ServerGone(const char* reason, void* self) {
        auto* output = static_cast<JackOutput*>(self);
        if (output->serverGone_.exchange(true, std::memory_order_acq_rel)) return;
        std::fprintf(stderr, "MPU401: the JACK server has shut down (%s): MIDI goes nowhere\n",
                     reason != nullptr && *reason != '\0' ? reason : "no reason given");
    }

    // JACK's own times of this cycle, and whether it ran as a cycle should: one period after the
    // one before and before its end. Otherwise the server was running late (an xrun) and what
    // goes out now may not arrive at its frame.
    bool ReadCycle(jack_nframes_t frames, double nowMicros, JackCycle* cycle) {
        const std::optional<JackCycle> read = ReadCycleTimes(client_, frames);
        if (!read) return false;
        *cycle = *read;
        return cycleStep_.InStep(*cycle, nowMicros);
    }

    // A cycle of this output's own run late or out of step, one that ended late, or an xrun the
    // server reported since the last cycle: what went out around it may not have arrived.
    void WatchForXruns(const JackCycle& cycle, bool inStep, double nowMicros) {
        const uint64_t xruns = xruns_.load(std::memory_order_relaxed);
        if ((cycle.frames != 0 && !inStep) || endedLate_ || xruns != xrunsSeen_) {
            resend_.Sign(nowMicros, cycle.frames * 1e6 / sampleRate_);
        }
        xrunsSeen_ = xruns;
        if (const std::optional<double> since = resend_.Due(nowMicros)) {
            releases_.MarkSince(*since);
        }
    }

    // Releases due to go again, at the cycle's start, ahead of the ring's messages. JACK copies
    // them in itself, as it copies the ring's: the buffer is shared with the receivers, which
    // JACK's own synchronisation hands it to.
    void WriteResent(void* buffer, double nowMicros) {
        const size_t resent =
            releases_.WriteMarked(nowMicros, [buffer](std::span<const uint8_t> message) {
                return jack_midi_max_event_size(buffer) >= message.size() &&
                       jack_midi_event_write(buffer, 0, message.data(), message.size()) == 0;
            });
        totals.resent.fetch_add(resent, std::memory_order_relaxed);
    }

    // Events wait in the ring until the connection is live in the process graph. Each goes at
    // the frame of its time plus one period in this cycle's own mapping of JACK's clock to
    // frames, which receivers map back with; a message whose time has passed (the device was
    // late handing it over, or its cycle did not run) goes at the cycle's start, and none goes
    // before the one ahead of it. What does not fit waits for the next cycle. No allocation, no
    // lock: the ring is JACK's lock-free one.
    void WriteRing(void* buffer, const JackCycle& cycle, bool inStep, double nowMicros) {
        const double latencyMicros = cycle.frames * 1e6 / sampleRate_;
        const double offsetMicros = offsetMicros_.load(std::memory_order_acquire);
        uint32_t lastOffset = 0;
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
            jack_midi_data_t* event = ReserveEvent(buffer, place.offset, header.length);
            if (event == nullptr && jack_midi_get_event_count(buffer) > 0) break;
            jack_ringbuffer_read_advance(ring_, sizeof header);
            if (event == nullptr) {  // larger than a whole cycle's buffer: never fits
                jack_ringbuffer_read_advance(ring_, header.length);
                totals.dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), header.length);
            releases_.Wrote(std::span<const uint8_t>(event, header.length), nowMicros);
            lastOffset = place.offset;
            totals.messages.fetch_add(1, std::memory_order_relaxed);
            if (place.late || (cycle.frames != 0 && !inStep)) {
                totals.late.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    void WriteEvents(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        const auto nowMicros = static_cast<double>(jack_get_time());
        JackCycle cycle{};
        const bool inStep = ReadCycle(frames, nowMicros, &cycle);
        WatchForXruns(cycle, inStep, nowMicros);
        if (jack_port_connected(port_) > 0) {
            WriteResent(buffer, nowMicros);
            WriteRing(buffer, cycle, inStep, nowMicros);
        }
        settling_.store(resend_.Pending() || releases_.AnyMarked(), std::memory_order_release);
        endedLate_ = cycle.frames != 0 && static_cast<double>(jack_get_time()) > cycle.nextMicros;
        cycles_.fetch_add(1, std::memory_order_release);
    }

    struct RecordHeader {
        double seconds;  // the message's device time
        uint32_t length;
    };

    std::shared_ptr<JackClient> shared_;
    JackClientHooks hooks_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool active_ = false;
    double sampleRate_ = 48000;
    std::atomic<bool> serverGone_{false};
    // The device's thread's alone, these five.
    ClockOffsetTracker mapping_{JACK_CLOCK_MAPPING};
    double lastSeconds_ = 0;  // the device time of the message in hand
    JackHeldReleases held_;
    bool reportedDrop_ = false;
    std::atomic<double> offsetMicros_{0};  // the mapping's offset, for the process callback
    // The process thread's alone, these five.
    JackCycleStep cycleStep_;
    bool endedLate_ = false;
    uint64_t xrunsSeen_ = 0;
    JackReleases releases_;
    JackResendSchedule resend_{JACK_RESEND_SCHEDULE};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<bool> settling_{false};  // releases are still to go again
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
            totals.xruns.load(std::memory_order_relaxed),
            totals.resent.load(std::memory_order_relaxed),
            totals.dropped.load(std::memory_order_relaxed)};
}

std::unique_ptr<MidiOutput> OpenJackOutput(const std::string& nameFilter, bool* running) {
    QuietAudioLibraries();
    auto output = std::make_unique<JackOutput>();
    if (!output->Open(nameFilter, running)) return nullptr;
    return output;
}

}  // namespace device
