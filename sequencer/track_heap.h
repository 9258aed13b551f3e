// The live tracks of a merge, ordered by (next event time, track index): a binary heap, so
// picking the next event costs O(log tracks) instead of a scan of every track. The keys are
// unique (one per track), so the order is total and the merge deterministic.
//
// Used by the playback worker only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sequencer {

struct TrackKey {
    uint64_t tick;   // song time of the track's next event
    uint32_t track;  // index in the TrackTable
};

inline bool Earlier(const TrackKey& a, const TrackKey& b) {
    return a.tick < b.tick || (a.tick == b.tick && a.track < b.track);
}

class TrackHeap {
  public:
    bool Empty() const { return keys_.empty(); }
    size_t Size() const { return keys_.size(); }
    const TrackKey& Top() const { return keys_.front(); }

    void Clear() { keys_.clear(); }
    void Reserve(size_t count) { keys_.reserve(count); }
    // Adds without ordering; Order() must follow before the heap is used.
    void Append(const TrackKey& key) { keys_.push_back(key); }
    void Order() {
        for (size_t i = keys_.size() / 2; i-- > 0;) SiftDown(i);
    }
    // The top track's next event is now key (same track): the common case of a track that goes
    // on, cheaper than a pop and a push.
    void ReplaceTop(const TrackKey& key) {
        keys_.front() = key;
        SiftDown(0);
    }
    void PopTop() {
        keys_.front() = keys_.back();
        keys_.pop_back();
        if (!keys_.empty()) SiftDown(0);
    }

  private:
    void SiftDown(size_t index) {
        const size_t size = keys_.size();
        const TrackKey moving = keys_[index];
        for (;;) {
            size_t child = 2 * index + 1;
            if (child >= size) break;
            if (child + 1 < size && Earlier(keys_[child + 1], keys_[child])) ++child;
            if (!Earlier(keys_[child], moving)) break;
            keys_[index] = keys_[child];
            index = child;
        }
        keys_[index] = moving;
    }

    std::vector<TrackKey> keys_;
};

}  // namespace sequencer
