// A queue target that stands for the queue, the output thread and the device in virtual time:
// every queued entry gets the device time at which it plays (its wait in clocks at the rate the
// timebase and tempo commands set, counted from the entry before), and the test says how far
// the device has played. It reports what has sounded as the real queue does, stops the song by
// itself (discarding what has not played, refusing the worker until the next run), and paces the
// worker like the real queue: at most Capacity entries wait unplayed.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/mpu401_protocol.h"
#include "sequencer/queue_target.h"
#include "tests/support/wait_until.h"

namespace testing_support {

struct PlayedEntry {
    double at;                   // device seconds
    std::vector<uint8_t> bytes;  // a MIDI message, or the command and its data for commands
    bool command;
    mpu::SongTag tag;
};

class DeviceModel : public sequencer::QueueTarget {
  public:
    static constexpr size_t Capacity = 50;

    void Note(uint32_t timing, int channel, int note, int velocity, int on) override {
        Timed(timing, {static_cast<uint8_t>(0x90 | (channel & 15)), static_cast<uint8_t>(note),
                       static_cast<uint8_t>(on ? velocity : 0)});
    }
    void ProgramChange(uint32_t timing, int channel, int program) override {
        Timed(timing, {static_cast<uint8_t>(0xC0 | (channel & 15)), static_cast<uint8_t>(program)});
    }
    void ChannelMessage(uint32_t timing, int channel, int status, int data1, int data2) override {
        Timed(timing, {static_cast<uint8_t>((status & 0xF0) | (channel & 15)),
                       static_cast<uint8_t>(data1), static_cast<uint8_t>(data2)});
    }
    void ChannelMessageShort(uint32_t timing, int channel, int status, int data1) override {
        Timed(timing, {static_cast<uint8_t>((status & 0xF0) | (channel & 15)),
                       static_cast<uint8_t>(data1)});
    }
    void Command(int command) override { Commanded({static_cast<uint8_t>(command)}); }
    void CommandData(int command, int data) override {
        Commanded({static_cast<uint8_t>(command), static_cast<uint8_t>(data)});
    }
    void SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) override {
        Timed(timing, std::vector<uint8_t>(message, message + length));
    }
    // Plays nothing: only the time it stands for moves the entries after it.
    void Wait(uint32_t timing) override {
        if (timing == 0) return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitForRoom(lock)) return;
        cursor_ += timing / Rate();
    }
    void DrainAndWait() override {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopped_ && played_ < entries_.size()) {
            waitingForRoom_ = true;  // waiting all the same
            changed_.wait(lock);
        }
        waitingForRoom_ = false;
    }

    void SetTag(const mpu::SongTag& tag) override { tag_ = tag; }
    void StopSong() override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.resize(played_);
        playLimit_ = std::numeric_limits<size_t>::max();
        stopped_ = true;
        cursor_ = now_;
        ++stops_;
        changed_.notify_all();
    }
    void AcceptSongEntries() override {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = false;
    }
    mpu::SoundedPosition Sounded() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = played_; i-- > firstOfRun_;) {
            if (entries_[i].tag.sequence != 0)
                return {entries_[i].tag.sequence, entries_[i].tag.songMicros, entries_[i].at};
        }
        return {};
    }
    void ResetSounded() override {
        std::lock_guard<std::mutex> lock(mutex_);
        firstOfRun_ = entries_.size();
    }
    double Now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    // The time is seconds: the device plays every entry due by then (also those queued later).
    void PlayUntil(double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = std::max(now_, seconds);
        playLimit_ = std::numeric_limits<size_t>::max();
        Advance();
    }
    // The time is seconds, and the device has played no more than the first count entries of
    // everything queued so far (the next one is held).
    void PlayEntries(size_t count, double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = std::max(now_, seconds);
        playLimit_ = count;
        Advance();
    }
    // Until the worker waits for room or for the drain (or has ended); false after 5 s.
    bool WaitUntilQueueFull(const std::function<bool()>& workerDone) {
        return testsupport::WaitUntil([&] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (waitingForRoom_) return true;
            }
            return workerDone();
        });
    }

    std::vector<PlayedEntry> Played() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<PlayedEntry>(entries_.begin(),
                                        entries_.begin() + static_cast<std::ptrdiff_t>(played_));
    }
    size_t QueuedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

  private:
    void Advance() {
        const size_t before = played_;
        while (played_ < entries_.size() && played_ < playLimit_ && entries_[played_].at <= now_)
            ++played_;
        if (played_ != before) waitingForRoom_ = false;  // until the worker finds it full again
        changed_.notify_all();
    }
    double Rate() const { return static_cast<double>(tempo_) * timebase_ / 60.0; }

    void Timed(uint32_t timing, std::vector<uint8_t> bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitForRoom(lock)) return;
        cursor_ += timing / Rate();
        entries_.push_back({cursor_, std::move(bytes), false, tag_});
        Advance();
    }
    void Commanded(std::vector<uint8_t> bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitForRoom(lock)) return;
        const int timebase = mpu::MpuTimebaseOf(bytes[0]);
        if (timebase != 0) timebase_ = timebase;
        if (bytes[0] == mpu::MPU_CMD_SET_TEMPO && bytes.size() == 2) tempo_ = bytes[1];
        // Commands are untagged on the real queue too: they go ahead of their event's time.
        entries_.push_back({cursor_, std::move(bytes), true, mpu::SongTag{}});
        Advance();
    }
    bool WaitForRoom(std::unique_lock<std::mutex>& lock) {
        while (!stopped_ && entries_.size() - played_ >= Capacity) {
            waitingForRoom_ = true;
            changed_.wait(lock);
        }
        waitingForRoom_ = false;
        return !stopped_;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PlayedEntry> entries_;
    size_t played_ = 0;
    size_t playLimit_ = 0;
    size_t firstOfRun_ = 0;
    double now_ = 0;
    double cursor_ = 0;
    int tempo_ = 100;
    int timebase_ = 120;
    bool stopped_ = false;
    bool waitingForRoom_ = false;
    int stops_ = 0;
    mpu::SongTag tag_;
};

}  // namespace testing_support
