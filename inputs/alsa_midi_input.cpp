// The ALSA side of the MIDI input: a sequencer client of the device's name with one writable
// port, read by a thread of its own that waits in poll() on the sequencer and on an eventfd that
// the close wakes it with.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inputs/alsa_ports.h"
#include "inputs/midi_input.h"
#include "outputs/midi_client.h"

namespace inputs {
namespace {

// Room to decode one event that is not system exclusive, which comes as it stands.
constexpr size_t DECODE_BYTES = 16;

// Open starts the reading thread as its last step, so the thread finds the port, the decoder and
// the eventfd ready without a lock; the destructor ends it before it frees them.
class AlsaMidiInput : public MidiInput {
  public:
    explicit AlsaMidiInput(live::LiveNotes& notes) : MidiInput(notes) {}

    ~AlsaMidiInput() override {
        // A failed Open can leave any later member unset, so each one is tested before its
        // release.
        if (thread_.joinable()) {
            // An eventfd takes 8-byte writes; a count above zero makes it readable, which ends the
            // poll in Run.
            const uint64_t one = 1;
            if (write(wake_, &one, sizeof one) < 0) {
            }
            thread_.join();
        }
        if (decoder_ != nullptr) snd_midi_event_free(decoder_);
        if (sequencer_ != nullptr) snd_seq_close(sequencer_);
        if (wake_ >= 0) close(wake_);
    }

    bool Open() {
        if (!device::AlsaSequencerRunning()) return false;
        // Non-blocking, so that reading an empty queue returns an error and ends the loop in
        // ReadEvents; a blocking read would hold the thread where the eventfd cannot wake it.
        if (snd_seq_open(&sequencer_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            sequencer_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(sequencer_, device::MIDI_CLIENT_NAME);
        port_ = snd_seq_create_simple_port(
            sequencer_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) return false;
        if (snd_midi_event_new(DECODE_BYTES, &decoder_) < 0) {
            decoder_ = nullptr;
            return false;
        }
        snd_midi_event_no_status(decoder_, 1);  // every message with its status byte
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    std::string Api() const override { return "alsa"; }
    std::string PortName() const override { return std::string(device::MIDI_CLIENT_NAME) + ":in"; }

    bool Connect(const MidiSource& source) override {
        if (source.api != "alsa") return false;
        const std::optional<AlsaAddress> address = FindAlsaSource(sequencer_, source.name);
        if (!address) return false;
        const int result = snd_seq_connect_from(sequencer_, port_, address->client, address->port);
        // ALSA answers -EBUSY when the two ports are already connected, which is as good as
        // success.
        return result == 0 || result == -EBUSY;
    }

    void DisconnectAll() override {
        // AlsaSenders returns a finished list, so removing connections does not disturb the query
        // that found them.
        for (const AlsaAddress& sender : AlsaSenders(sequencer_, port_))
            snd_seq_disconnect_from(sequencer_, port_, sender.client, sender.port);
    }

  private:
    void Run() {
        const int count = snd_seq_poll_descriptors_count(sequencer_, POLLIN);
        // One slot more than the sequencer needs: with a count of 1, fds[0] is the sequencer's and
        // fds[1] the eventfd's.
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_seq_poll_descriptors(sequencer_, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = {wake_, POLLIN, 0};
        while (true) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            // Tested before reading, so a close does not wait for the events still queued.
            if ((fds.back().revents & POLLIN) != 0) return;
            ReadEvents();
        }
    }

    void ReadEvents() {
        snd_seq_event_t* event = nullptr;
        // Drains the queue before the next poll, since one wake-up can stand for several events.
        while (snd_seq_event_input(sequencer_, &event) >= 0 && event != nullptr) {
            if (event->type == SND_SEQ_EVENT_SYSEX) {
                // The data lies outside the event and can be longer than DECODE_BYTES, so it skips
                // the decoder and its buffer.
                Deliver({static_cast<const uint8_t*>(event->data.ext.ptr), event->data.ext.len});
                continue;
            }
            uint8_t bytes[DECODE_BYTES];
            const long length = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
            // The decoder returns a negative number for an event that has no MIDI form; such
            // events are passed over.
            if (length > 0) Deliver({bytes, static_cast<size_t>(length)});
        }
    }

    snd_seq_t* sequencer_ = nullptr;
    int port_ = -1;
    snd_midi_event_t* decoder_ = nullptr;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MidiInput> OpenAlsaMidiInput(live::LiveNotes& notes) {
    auto input = std::make_unique<AlsaMidiInput>(notes);
    if (!input->Open()) return nullptr;
    return input;
}

}  // namespace inputs
