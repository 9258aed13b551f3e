// What the keyboard has sent through the queue's immediate lane, for the panel's tests: each
// message as timing 0 and its bytes, the shape of a timed entry, since the lane sends at once.
#pragma once

#include <cstdint>
#include <vector>

#include "mpu/event_queue.h"

namespace paneltest {

inline std::vector<std::vector<int>> LaneEntries(const mpu::EventQueue& queue) {
    std::vector<std::vector<int>> entries;
    const uint32_t written = queue.lane.written.load();
    for (uint32_t i = 0; i < written; ++i) {
        const mpu::ImmediateMessage& message = queue.lane.messages[i % mpu::ImmediateLaneCapacity];
        std::vector<int> entry{0};
        entry.insert(entry.end(), message.bytes, message.bytes + message.count);
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace paneltest
