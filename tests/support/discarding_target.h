// A queue target that keeps nothing: the fuzz target and the load-and-merge benchmark run the
// sequencer's workers into it, so that only reading, decoding and merging are measured or
// searched. afterTimedEntry, when set, runs after each timed entry (the fuzz target stops a run
// there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sequencer/queue_target.h"

namespace testsupport {

class DiscardingTarget final : public sequencer::QueueTarget {
  public:
    std::function<void()> afterTimedEntry;

    void Note(uint32_t, int, int, int, int) override { Timed(); }
    void ProgramChange(uint32_t, int, int) override { Timed(); }
    void ChannelMessage(uint32_t, int, int, int, int) override { Timed(); }
    void ChannelMessageShort(uint32_t, int, int, int) override { Timed(); }
    void Command(int) override {}
    void CommandData(int, int) override {}
    void SystemExclusive(uint32_t, const uint8_t* message, size_t length) override {
        // The queue copies the message; reading it all lets the sanitizers see a bad pointer.
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + message[i]);
        sink_ = sum;
        Timed();
    }
    void Wait(uint32_t) override {}
    void DrainAndWait() override {}
    void SetTag(const mpu::SongTag& tag) override { tagged_ = tag.sequence != 0; }
    // Whether the entries queued now belong to a song event (a chased state is untagged).
    bool Tagged() const { return tagged_; }

  private:
    bool tagged_ = false;
    void Timed() {
        if (afterTimedEntry) afterTimedEntry();
    }
    volatile uint8_t sink_ = 0;
};

}  // namespace testsupport
