// Keys pressed and released through the immediate lane on a thread of their own, as a user plays
// the keyboard while the song runs, until told to finish; the player keeps what it played, in
// order, for a test to compare with what the device sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "mpu/event_queue.h"
#include "mpu/immediate_lane.h"

namespace stress {

class KeyPlayer {
  public:
    KeyPlayer(mpu::EventQueue& queue, uint8_t channel, uint64_t seed)
        : thread_([this, &queue, channel, seed] {
              std::mt19937_64 random(seed);
              for (int k = 0; !done_.load() || k % 2 == 1; ++k) {
                  const auto key = static_cast<uint8_t>(40 + (k / 2) % 40);
                  const uint8_t velocity =
                      k % 2 == 0 ? static_cast<uint8_t>(1 + random() % 126) : 0;
                  WaitForRoom(queue.lane);
                  mpu::QueueImmediateNote(queue, channel, key, velocity, velocity != 0);
                  played_.push_back({midi::StatusOf(midi::KIND_NOTE_ON, channel), key, velocity});
                  std::this_thread::sleep_for(std::chrono::microseconds(100 + random() % 400));
              }
          }) {}
    KeyPlayer(const KeyPlayer&) = delete;
    KeyPlayer& operator=(const KeyPlayer&) = delete;
    ~KeyPlayer() {
        if (thread_.joinable()) Finish();
    }

    // Ends on a release, so no key is left down. The note-ons as sent, releases included
    // (velocity 0).
    std::vector<std::vector<uint8_t>> Finish() {
        done_.store(true);
        thread_.join();
        return played_;
    }

  private:
    // The player is far faster than hands, and on a loaded machine under a sanitizer the output
    // thread may not run for tens of milliseconds: the player waits while the lane is half full,
    // so that only a device that takes nothing for a second makes the lane drop a key.
    static void WaitForRoom(const mpu::ImmediateLane& lane) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (lane.written.load() - lane.taken.load() >= mpu::ImmediateLaneCapacity / 2 &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    std::atomic<bool> done_{false};
    std::vector<std::vector<uint8_t>> played_;  // the player's thread until Finish
    std::thread thread_;
};

}  // namespace stress
