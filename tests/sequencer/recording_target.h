// A queue target that writes down every entry the sequencer queues, as the queue would encode
// it: "timing: bytes" for timed messages (a note-off is a note-on with velocity 0), "cmd ..." for
// device commands, and the names of the untimed steps ("drain", "stop"). It stands for a device
// that plays every entry the moment it is queued, so what has sounded is the last tagged timed
// entry, at queue time 0. Safe to use from the worker and the main thread at once.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "sequencer/queue_target.h"

namespace testing_support {

class RecordingTarget : public sequencer::QueueTarget {
  public:
    // Called on the worker after each timed entry, with the number of timed entries so far.
    std::function<void(int timedCount)> afterTimedEntry;
    // Called inside DrainAndWait, after "drain" is written down.
    std::function<void()> whileDraining;
    // Called inside StopSong, after "stop" is written down.
    std::function<void()> onStop;

    void Note(uint32_t timing, int channel, int note, int velocity, int on) override {
        Timed(timing, {0x90 | (channel & 15), note, on ? velocity : 0});
    }
    void ProgramChange(uint32_t timing, int channel, int program) override {
        Timed(timing, {0xC0 | (channel & 15), program});
    }
    void ChannelMessage(uint32_t timing, int channel, int status, int data1, int data2) override {
        Timed(timing, {(status & 0xF0) | (channel & 15), data1, data2});
    }
    void ChannelMessageShort(uint32_t timing, int channel, int status, int data1) override {
        Timed(timing, {(status & 0xF0) | (channel & 15), data1});
    }
    void Command(int command) override { Add("cmd" + Hex({command})); }
    void CommandData(int command, int data) override { Add("cmd" + Hex({command, data})); }
    void SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) override {
        std::vector<int> bytes(message, message + length);
        Timed(timing, bytes);
    }
    // Written as the queue sends it: the timing and the no-operation mark.
    void Wait(uint32_t timing) override {
        if (timing != 0) Timed(timing, {0xF8});
    }
    void DrainAndWait() override {
        Add("drain");
        if (whileDraining) whileDraining();
    }
    void StopSong() override {
        Add("stop");
        if (onStop) onStop();
    }
    void SetTag(const mpu::SongTag& tag) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tag_ = tag;
    }
    mpu::SoundedPosition Sounded() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return {sounded_.sequence, sounded_.songMicros, 0};
    }
    void ResetSounded() override {
        std::lock_guard<std::mutex> lock(mutex_);
        sounded_ = {};
    }

    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    // Only the timed messages, in order.
    std::vector<std::string> Timed() const {
        std::vector<std::string> timed;
        for (const std::string& entry : Entries()) {
            if (entry.find(':') != std::string::npos) timed.push_back(entry);
        }
        return timed;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        timedCount_ = 0;
    }

  private:
    static std::string Hex(const std::vector<int>& bytes) {
        std::string text;
        char piece[4];
        for (int byte : bytes) {
            std::snprintf(piece, sizeof piece, " %02x", byte & 0xFF);
            text += piece;
        }
        return text;
    }
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    // With mutex_ held: the timed entry just queued has played (commands, untagged on the real
    // queue, never count).
    void Sound() {
        if (tag_.sequence != 0) sounded_ = tag_;
    }
    void Timed(uint32_t timing, const std::vector<int>& bytes) {
        int count;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(std::to_string(timing) + ":" + Hex(bytes));
            Sound();
            count = ++timedCount_;
        }
        if (afterTimedEntry) afterTimedEntry(count);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    int timedCount_ = 0;
    mpu::SongTag tag_;
    mpu::SongTag sounded_;
};

}  // namespace testing_support
