// The stress run with the keyboard played through the panel's own rules (press, glide, hold,
// release, the spin buttons, the computer keys, the close), at pointer positions on a laid-out
// keyboard. Everything else is as in the core stress run: the real sequencer, queue, output thread
// and software MPU-401 in virtual time, in two runs of their own (seeds s and s+1).
// QUENBRY_STRESS_SEED replays them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "live/live_notes.h"
#include "panel/computer_keys.h"
#include "panel/keyboard_layout.h"
#include "panel/keyboard_player.h"
#include "tests/stress/song_maker.h"
#include "tests/stress/stress_seed.h"
#include "tests/stress/user_actions.h"
#include "tests/support/temp_path.h"

namespace {

// A keyboard 850 pixels wide and 200 high, with a font 16 pixels high.
const panel::PanelLayout Layout = panel::ComputeLayout(850, 200, {16, 9});

class PanelKeyboard final : public stress::Keyboard {
  public:
    void Attach(mpu::EventQueue& queue, const int32_t* velocity,
                const std::atomic<uint16_t>* filterFlags) override {
        state_ = panel::KeyboardState{};
        computer_ = panel::ComputerKeys{};
        live_ = std::make_unique<live::LiveNotes>(&queue);
        output_ = {&queue, velocity, filterFlags, live_.get()};
    }
    void Button1Down(int key) override {
        const Point at = key == NoKey ? ControlBand() : OnKey(key);
        panel::Button1Down(state_, output_, geometry_, at.x, at.y);
    }
    void MoveTo(int key) override {
        const Point at = key == NoKey ? OffTheKeys() : OnKey(key);
        panel::MouseMove(state_, output_, geometry_, at.x, at.y);
    }
    void Button1Up(int key) override {
        const Point at = key == NoKey ? OffTheKeys() : OnKey(key);
        panel::Button1Up(state_, output_, geometry_, at.x, at.y);
    }
    void Button2Down() override { panel::Button2Down(state_); }
    void Button2Up() override {
        panel::Button2Up(state_, output_);
        if (!panel::Holding(state_)) panel::ReleaseHeldComputerNotes(computer_, output_);
    }
    void ChannelChanged(int channel) override { panel::ChannelChanged(state_, channel); }
    void ProgramChanged(int program) override { panel::ProgramChanged(state_, output_, program); }
    void SilenceKeys() override {
        state_.keyHolding = false;
        panel::EndComputerKeys(computer_, output_);
        panel::SilenceKeys(state_, output_);
    }
    void ComputerKeyDown(int step) override {
        panel::ComputerKeyDown(computer_, state_, output_, step);
    }
    void ComputerKeyUp(int step) override {
        panel::ComputerKeyUp(computer_, state_, output_, step);
    }
    void OctaveBy(int by) override { panel::MoveOctave(computer_, by); }
    void HoldKeyDown() override { state_.keyHolding = true; }
    void HoldKeyUp() override {
        if (!state_.keyHolding) return;
        panel::HoldKeyUp(state_, output_);
        if (!panel::Holding(state_)) panel::ReleaseHeldComputerNotes(computer_, output_);
    }
    void ComputerKeysUp() override {
        for (int step = 0; step < panel::COMPUTER_KEY_STEPS; ++step) ComputerKeyUp(step);
        HoldKeyUp();
    }

  private:
    struct Point {
        int x, y;
    };
    // In the upper part of the keys, in the middle of the key's slice.
    static Point OnKey(int key) {
        return {static_cast<int>((key + 0.5) * 0.5833 * static_cast<double>(Layout.keyUnit)),
                Layout.keyboardHeight * 3 / 4};
    }
    static Point ControlBand() { return {40, Layout.keyboardHeight + 4}; }
    static Point OffTheKeys() { return {-6, Layout.keyboardHeight / 2}; }

    panel::KeyboardState state_;
    panel::ComputerKeys computer_;
    std::unique_ptr<live::LiveNotes> live_;
    panel::PanelOutput output_;
    const panel::KeyboardGeometry geometry_{Layout.keyboardHeight, Layout.keyUnit};
};

int ActionCount() {
    const char* chosen = std::getenv("QUENBRY_STRESS_ACTIONS");
    return chosen != nullptr && *chosen != '\0' ? std::atoi(chosen) : 1000;
}

constexpr int Runs = 2;

class PanelActions : public testing::TestWithParam<int> {};

TEST_P(PanelActions, NothingHangsSoundsOnOrGoesOutTwiceWhenTheKeysArePlayedThroughThePanel) {
    stress::StressOptions options;
    const stress::SongShape shapes[] = {
        {.seed = 21, .tracks = 4, .eventsPerTrack = 300, .division = 96, .longestGap = 24},
        {.seed = 22, .tracks = 2, .eventsPerTrack = 400, .division = 192, .longestGap = 96},
    };
    for (const stress::SongShape& shape : shapes) {
        const std::string path =
            testsupport::UniqueTempPath("panel-stress-" + std::to_string(shape.seed) + ".mid");
        ASSERT_TRUE(stress::WriteSongFile(path, stress::MakeSong(shape)));
        options.goodSongs.push_back(path);
    }
    options.badSongs = stress::CorpusFiles(QUENBRY_CORPUS_DIR);
    options.seed = stress::StressSeed() + static_cast<uint64_t>(GetParam());
    options.actions = ActionCount();
    // The panel sends one note-off for a key struck twice while held, as it is meant to.
    options.noteOffEndsEveryStart = true;

    PanelKeyboard keyboard;
    const stress::StressFigures figures = stress::RunUserActions(options, keyboard);
    std::printf("%llu actions in %llu sequences over %llu program runs; %llu tags\n",
                static_cast<unsigned long long>(figures.actions),
                static_cast<unsigned long long>(figures.checkpoints),
                static_cast<unsigned long long>(figures.programRuns),
                static_cast<unsigned long long>(figures.tags));
    EXPECT_EQ(figures.actions, static_cast<uint64_t>(options.actions));
    for (const std::string& path : options.goodSongs) std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, PanelActions, testing::Range(0, Runs));

}  // namespace
