// An output whose work is slow (rendering audio, writing a file) runs on a thread of its own: the
// device only puts each message into a ring, and the thread hands them on in order with their
// times, so where a message lands depends on its time and never on when the work got done.
#include <atomic>
#include <thread>

#include "device/midi_output.h"
#include "outputs/message_ring.h"
#include "outputs/midi_outputs.h"

namespace device {
namespace {

constexpr size_t RING_BYTES = 1 << 20;  // the longest system-exclusive message, many times over

class ThreadedOutput : public MidiOutput {
  public:
    explicit ThreadedOutput(std::unique_ptr<MidiOutput> slow)
        : slow_(std::move(slow)), ring_(RING_BYTES), thread_([this] { Run(); }) {}
    ~ThreadedOutput() override { Close(0); }

    void Send(const OutgoingMessage& message) override { ring_.Push(message); }

    void Close(double seconds) override {
        if (!thread_.joinable()) return;
        closing_.store(true, std::memory_order_release);
        ring_.Wake();
        thread_.join();
        slow_->Close(seconds);
    }

  private:
    void Run() {
        const auto forward = [this](const OutgoingMessage& message) { slow_->Send(message); };
        for (;;) {
            const uint32_t seen = ring_.Signals();
            const bool closing = closing_.load(std::memory_order_acquire);
            if (ring_.Drain(forward) == 0) {
                if (closing) return;
                ring_.WaitForChange(seen);
            }
        }
    }

    std::unique_ptr<MidiOutput> slow_;
    MessageRing ring_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MidiOutput> OnItsOwnThread(std::unique_ptr<MidiOutput> slow) {
    return std::make_unique<ThreadedOutput>(std::move(slow));
}

}  // namespace device
