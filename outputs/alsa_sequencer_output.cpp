#include "outputs/alsa_sequencer_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "device/midi_message.h"
#include "outputs/library_logs.h"
#include "outputs/midi_client.h"
#include "outputs/queue_schedule.h"

namespace device {
namespace {

// Room in the client's output buffer for the longest system-exclusive message the device sends.
constexpr size_t OUTPUT_BUFFER_BYTES = MidiStreamParser::MAX_SYSTEM_EXCLUSIVE + 4096;
// A queued event holds kernel memory of the client's pool until it goes out, 28 bytes a cell; a
// system-exclusive message longer than this would not fit and goes direct, after the queue has
// emptied, so it still keeps its place.
constexpr int POOL_CELLS = 2000;
constexpr size_t LONGEST_QUEUED_BYTES = 8192;
// How long to wait for the queue to deliver what it holds; a receiver that takes no more
// (a stuck client) does not hold the device or its closing longer.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(1);

class AlsaSequencerOutput : public MidiOutput {
  public:
    ~AlsaSequencerOutput() override {
        if (encoder_ != nullptr) snd_midi_event_free(encoder_);
        if (status_ != nullptr) snd_seq_queue_status_free(status_);
        if (pool_ != nullptr) snd_seq_client_pool_free(pool_);
        if (sequencer_ == nullptr) return;
        if (queue_ >= 0) {
            snd_seq_stop_queue(sequencer_, queue_, nullptr);
            snd_seq_drain_output(sequencer_);
            snd_seq_free_queue(sequencer_, queue_);
        }
        snd_seq_close(sequencer_);
    }

    bool Open(const SequencerAddress& destination) {
        if (snd_seq_open(&sequencer_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            sequencer_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(sequencer_, MIDI_CLIENT_NAME);
        port_ = snd_seq_create_simple_port(
            sequencer_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) return false;
        queue_ = snd_seq_alloc_named_queue(sequencer_, MIDI_CLIENT_NAME);
        if (queue_ < 0) return false;
        if (snd_seq_set_output_buffer_size(sequencer_, OUTPUT_BUFFER_BYTES) < 0) return false;
        snd_seq_set_client_pool_output(sequencer_, POOL_CELLS);  // refused: the default stays
        if (snd_seq_queue_status_malloc(&status_) < 0) return false;
        if (snd_seq_client_pool_malloc(&pool_) < 0) return false;
        if (snd_midi_event_new(MidiStreamParser::MAX_SYSTEM_EXCLUSIVE, &encoder_) < 0) {
            encoder_ = nullptr;
            return false;
        }
        if (snd_seq_connect_to(sequencer_, port_, destination.client, destination.port) < 0) {
            return false;
        }
        if (snd_seq_start_queue(sequencer_, queue_, nullptr) < 0) return false;
        return snd_seq_drain_output(sequencer_) >= 0;
    }

    // Preallocated status, encoder and output buffer: the send path reads the queue's clock,
    // encodes into the encoder's buffer and writes to the sequencer, allocating nothing.
    void Send(const OutgoingMessage& message) override {
        if (snd_seq_get_queue_status(sequencer_, queue_, status_) < 0) {
            RecordLibraryError("ALSA sequencer queue unreadable: message dropped");
            return;
        }
        const snd_seq_real_time_t* now = snd_seq_queue_status_get_real_time(status_);
        const QueueRealTime at = ToQueueRealTime(schedule_.Place(
            message.seconds, message.sentSeconds, FromQueueRealTime(now->tv_sec, now->tv_nsec)));
        const snd_seq_real_time_t time{at.seconds, at.nanoseconds};
        const bool direct = message.bytes.size() > LONGEST_QUEUED_BYTES;
        if (direct) WaitUntilDelivered();

        const uint8_t* bytes = message.bytes.data();
        long left = static_cast<long>(message.bytes.size());
        bool failed = false;
        while (left > 0 && !failed) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            const long used = snd_midi_event_encode(encoder_, bytes, left, &event);
            if (used <= 0) {
                failed = true;
                break;
            }
            bytes += used;
            left -= used;
            if (event.type == SND_SEQ_EVENT_NONE) continue;
            snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
            snd_seq_ev_set_subs(&event);
            if (direct) {
                snd_seq_ev_set_direct(&event);
            } else {
// ALSA's macro clears the event's time flags with an int mask on an unsigned char.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
                snd_seq_ev_schedule_real(&event, static_cast<unsigned char>(queue_), 0, &time);
#pragma GCC diagnostic pop
            }
            failed = snd_seq_event_output(sequencer_, &event) < 0;
        }
        // A write the kernel refuses stays in the buffer and would block every later one.
        if (failed || snd_seq_drain_output(sequencer_) < 0) {
            snd_seq_drop_output_buffer(sequencer_);
            snd_midi_event_reset_encode(encoder_);
            RecordLibraryError("ALSA sequencer output: message dropped");
        }
    }

    // Every message goes at most the latency after it was handed over: wait until the queue has
    // delivered them all.
    void Close(double) override {
        snd_seq_drain_output(sequencer_);
        WaitUntilDelivered();
    }

  private:
    // Until every cell of the client's output pool is free again: the queue holds nothing.
    void WaitUntilDelivered() {
        const auto giveUp = std::chrono::steady_clock::now() + DRAIN_LIMIT;
        while (snd_seq_get_client_pool(sequencer_, pool_) >= 0 &&
               snd_seq_client_pool_get_output_free(pool_) <
                   snd_seq_client_pool_get_output_pool(pool_) &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    snd_seq_t* sequencer_ = nullptr;
    snd_seq_queue_status_t* status_ = nullptr;
    snd_seq_client_pool_t* pool_ = nullptr;
    snd_midi_event_t* encoder_ = nullptr;
    int port_ = -1;
    int queue_ = -1;
    QueueSchedule schedule_{ALSA_QUEUE_SCHEDULE};
};

}  // namespace

std::optional<SequencerAddress> AddressInPortName(const std::string& portName) {
    const size_t space = portName.find_last_of(' ');
    const size_t colon = portName.find_last_of(':');
    if (space == std::string::npos || colon == std::string::npos || colon < space) {
        return std::nullopt;
    }
    SequencerAddress address{};
    const char* text = portName.data();
    const auto client = std::from_chars(text + space + 1, text + colon, address.client);
    const auto port = std::from_chars(text + colon + 1, text + portName.size(), address.port);
    if (client.ec != std::errc{} || client.ptr != text + colon || port.ec != std::errc{} ||
        port.ptr != text + portName.size() || address.client < 0 || address.port < 0) {
        return std::nullopt;
    }
    return address;
}

std::unique_ptr<MidiOutput> OpenAlsaSequencerOutput(const SequencerAddress& destination) {
    auto output = std::make_unique<AlsaSequencerOutput>();
    if (!output->Open(destination)) return nullptr;
    return output;
}

}  // namespace device
