// The keyboard's lit keys on the real program stack (software MPU-401 with the null output, real
// clock, offscreen window): how often the keys are repainted while a dense song plays, and the
// CPU the whole process uses while the window sits idle, before a song has played and after one
// has been stopped (when nothing is playing the panel runs no timer).
//
// Counters: repaints_per_s (paint events that drew keys), cpu_us_per_s (process CPU time per
// second of wall time), key_timer_running (whether the panel still polls the sounding notes).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "assembly/program_stack.h"
#include "device/device_options.h"
#include "panel/keyboard_panel.h"
#include "platform/char_device.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/commands/open_command.h"
#include "shell/main_window.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"

namespace {

constexpr int kMeasureMs = 4000;

// Format 0, 480 ticks a quarter at 180 bpm, 20 s: each sixteenth, the 15 channels other than
// the drums start a note one after another, 8 ticks (5.6 ms) apart, and end it 100 ticks later,
// so some key changes look every few milliseconds: about 360 changes a second, far more than
// the panel may repaint.
std::vector<uint8_t> DenseSong() {
    constexpr int kSixteenth = 120;
    constexpr int kStagger = 8;
    constexpr int kLength = 100;
    constexpr int kSteps = 20 * 3 * 4;  // 20 s of sixteenths at 3 beats a second
    struct Event {
        uint32_t tick;
        uint8_t status, key, velocity;
    };
    std::vector<Event> events;
    for (int step = 0; step < kSteps; ++step) {
        int slot = 0;
        for (int channel = 0; channel < 16; ++channel) {
            if (channel == 9) continue;
            const auto key = static_cast<uint8_t>(36 + (channel * 5 + step * 7) % 60);
            const auto on = static_cast<uint32_t>(step * kSixteenth + slot++ * kStagger);
            events.push_back({on, static_cast<uint8_t>(0x90 | channel), key, 90});
            events.push_back({on + kLength, static_cast<uint8_t>(0x80 | channel), key, 0});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x05, 0x16, 0x15};  // 333,333 us
    uint32_t last = 0;
    for (const Event& event : events) {
        smf::AppendVarLen(track, event.tick - last);
        last = event.tick;
        track.insert(track.end(), {event.status, event.key, event.velocity});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = smf::Header(0, 1, 480);
    smf::AppendTrack(file, track);
    return file;
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The event loop as the program runs it: blocked until something is due.
void RunLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class WindowRig {
  public:
    WindowRig() {
        const std::vector<uint8_t> song = DenseSong();
        std::ofstream out(folder_.filePath("dense.mid").toStdString(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(song.data()),
                  static_cast<std::streamsize>(song.size()));
        out.close();
        device::DeviceOptions options;
        options.output.kind = device::OutputKind::None;
        profile_ =
            std::make_unique<shell::SettingsProfile>(folder_.filePath("quenbry.ini").toStdString());
        stack_ = assembly::OpenProgramStack(options, mailbox_.Poster()).stack;
        if (stack_ == nullptr) return;
        state_.output = &stack_->output;
        state_.sequencer = stack_->sequencer.get();
        state_.profile = profile_.get();
        window_ = std::make_unique<shell::MainWindow>(state_);
        mailbox_.SetHandler([this](int message) { window_->HandleUserMessage(message); });
        window_->resize(1200, 240);
        window_->show();
        RunLoop(300);
    }
    ~WindowRig() {
        if (window_ != nullptr) {
            Command(shell::IDM_STOP);
            RunLoop(200);
            mailbox_.SetHandler(nullptr);
            window_.reset();
        }
        stack_.reset();
        platform::RemoveDevice("MPU401");
    }
    bool Ready() const { return window_ != nullptr; }
    panel::KeyboardPanel& Panel() { return *window_->Panel(); }
    void PlayDenseSong() {
        shell::OpenNamedSong(state_, *window_, folder_.filePath("dense.mid"));
        Command(shell::IDM_PLAY);
    }
    void Command(int id) { window_->Commands()->RunCommand(id); }

  private:
    QTemporaryDir folder_;
    shell::UserMessageMailbox mailbox_;
    std::unique_ptr<shell::SettingsProfile> profile_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    shell::AppState state_;
    std::unique_ptr<shell::MainWindow> window_;
};

// Runs the window for the measuring time and counts the key repaints and the process's CPU.
void MeasureWindow(WindowRig& rig, benchmark::State& state) {
    const int64_t paintsBefore = rig.Panel().KeyPaints();
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunLoop(kMeasureMs);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    state.counters["repaints_per_s"] =
        static_cast<double>(rig.Panel().KeyPaints() - paintsBefore) / seconds;
    state.counters["cpu_us_per_s"] = (ProcessCpuSeconds() - cpuBefore) * 1e6 / seconds;
}

void BM_KeyRepaintsDuringADenseSong(benchmark::State& state) {
    WindowRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the software MPU-401 did not open");
        return;
    }
    for (auto _ : state) {
        rig.PlayDenseSong();
        RunLoop(1000);  // past the start, into the steady part
        MeasureWindow(rig, state);
        rig.Command(shell::IDM_STOP);
        RunLoop(300);
    }
}

// phase 0: the window has just opened; phase 1: a song has played and been stopped.
void BM_IdleWindowCpu(benchmark::State& state) {
    WindowRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the software MPU-401 did not open");
        return;
    }
    if (state.range(0) == 1) {
        rig.PlayDenseSong();
        RunLoop(1500);
        rig.Command(shell::IDM_STOP);
        RunLoop(500);
    }
    for (auto _ : state) {
        MeasureWindow(rig, state);
        state.counters["key_timer_running"] = rig.Panel().PollingSoundingKeys() ? 1 : 0;
    }
}

}  // namespace

BENCHMARK(BM_KeyRepaintsDuringADenseSong)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWindowCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
