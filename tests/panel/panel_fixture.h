// A keyboard panel of its own (Qt offscreen, 500 x 300, shown) over a queue of its own: the
// fixture of the panel's widget tests, which read what it sends and how it draws.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/keyboard_panel.h"

namespace paneltest {

class PanelFixture : public testing::Test {
  protected:
    std::unique_ptr<mpu::EventQueue> queue = std::make_unique<mpu::EventQueue>();
    int32_t velocity = 127;
    std::atomic<uint16_t> filter{0};
    live::LiveNotes live{queue.get()};
    panel::KeyOptions options;
    panel::KeyboardPanel panel{panel::PanelOutput{queue.get(), &velocity, &filter, &live, &options},
                               nullptr, panel::FontMetrics{16, 13}};

    void SetUp() override {
        panel.resize(500, 300);
        panel.show();
    }
};

}  // namespace paneltest
