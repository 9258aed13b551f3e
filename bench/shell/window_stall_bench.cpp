// How long the main window stops answering when the user stops, opens, plays or closes while a
// song plays: the song has one note every 4 s at 60 beats a minute, so anything that waits for
// the music waits seconds. The figure is the longest stall of the main thread: the command's own
// time, or a later gap between two ticks of a 1 ms timer on that thread while the command's
// after-effects (a worker ending, a deferred close) run out, whichever is longer.
//
// The profile is written as the program writes it: by its writer's thread, so a command only
// hands its settings over.
//
// Each benchmark reports stall_median_ms and stall_max_ms over its iterations. Real clock and
// the null output: the device keeps time as for a synthesizer, nothing is heard.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assembly/program_stack.h"
#include "device/device_options.h"
#include "platform/char_device.h"
#include "sequencer/playback_control.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/commands/open_command.h"
#include "shell/dialogs/filters_dialog.h"
#include "shell/dialogs/velocity_dialog.h"
#include "shell/main_window.h"
#include "shell/profile_writer.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"

namespace {

constexpr int kAfterEffectsMs = 250;

// Format 0, 96 ticks a quarter at 60 bpm: `notes` notes of 3.5 s, one every 4 s.
std::vector<uint8_t> SparseSong(int notes) {
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // 1 s a quarter
    for (int i = 0; i < notes; ++i) {
        const uint8_t key = static_cast<uint8_t>(60 + i % 12);
        smf::AppendVarLen(track, i == 0 ? 0 : 48);
        track.insert(track.end(), {0x90, key, 90});
        smf::AppendVarLen(track, 336);
        track.insert(track.end(), {0x80, key, 0});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = smf::Header(0, 1, 96);
    smf::AppendTrack(file, track);
    return file;
}

// Runs the event loop for ms and returns the longest gap between ticks of a 1 ms timer.
double LongestGapMs(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return static_cast<double>(longest) / 1e6;
}

void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The program's own rig: the software MPU-401, the playback chain, the profile and the window.
class WindowRig {
  public:
    WindowRig() {
        // 160 s: more entries than the queue holds, so the worker is merging all along. The
        // short one (80 s) is queued whole at once: its worker only waits for the music, as at
        // the end of any song.
        Write("a.mid", SparseSong(40));
        Write("b.mid", SparseSong(40));
        Write("short.mid", SparseSong(20));
        device::DeviceOptions options;
        options.output.kind = device::OutputKind::None;
        profile_ =
            std::make_unique<shell::SettingsProfile>(folder_.filePath("quenbry.ini").toStdString());
        // QUENBRY_BENCH_PROFILE_AT_ONCE: each write to the disk on the main thread, for comparison.
        if (qEnvironmentVariableIsEmpty("QUENBRY_BENCH_PROFILE_AT_ONCE"))
            writer_ = std::make_unique<shell::ProfileWriter>(*profile_);
        stack_ = assembly::OpenProgramStack(options, mailbox_.Poster()).stack;
        state_.output = &stack_->output;
        state_.sequencer = stack_->sequencer.get();
        state_.profile = profile_.get();
    }
    ~WindowRig() {
        CloseWindow();
        writer_.reset();
        stack_.reset();
        platform::RemoveDevice("MPU401");
    }

    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_.filePath(name).toStdString(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    bool Ready() const { return stack_ != nullptr; }

    shell::MainWindow& Window() {
        if (window_ == nullptr) {
            window_ = std::make_unique<shell::MainWindow>(state_);
            mailbox_.SetHandler([this](int message) {
                if (window_ != nullptr) window_->HandleUserMessage(message);
            });
            window_->PlaceAndShow();
        }
        return *window_;
    }
    void CloseWindow() {
        if (window_ == nullptr) return;
        window_->close();
        // A close that waits for the worker to end finishes from the event loop.
        for (int i = 0; i < 400 && window_->isVisible(); ++i) Pump(5);
        mailbox_.SetHandler(nullptr);
        window_.reset();
    }

    void Open(const char* name) { shell::OpenNamedSong(state_, Window(), folder_.filePath(name)); }
    void Command(int id) { Window().Commands()->RunCommand(id); }

    // Shown as the menu shows it, but without a modal loop, so that its OK can be timed.
    template <typename Dialog>
    Dialog& ShowDialog() {
        auto dialog = std::make_unique<Dialog>(&Window(), state_);
        Dialog& shown = *dialog;
        dialog_ = std::move(dialog);
        shown.show();
        Pump(50);  // its placement written and settled
        return shown;
    }
    void AcceptDialog() {
        dialog_->accept();
        dialog_.reset();
    }

  private:
    QTemporaryDir folder_;
    shell::UserMessageMailbox mailbox_;
    std::unique_ptr<shell::SettingsProfile> profile_;
    std::unique_ptr<shell::ProfileWriter> writer_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    shell::AppState state_;
    std::unique_ptr<shell::MainWindow> window_;
    std::unique_ptr<QDialog> dialog_;
};

// setup brings the song to the point of the command; command is timed, then its aftermath.
void MeasureStall(benchmark::State& state, const std::function<void(WindowRig&)>& setup,
                  const std::function<void(WindowRig&)>& command) {
    WindowRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the software MPU-401 did not open");
        return;
    }
    std::vector<double> stalls;
    for (auto _ : state) {
        setup(rig);
        QElapsedTimer timer;
        timer.start();
        command(rig);
        const double commandMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(commandMs / 1e3);
        stalls.push_back(std::max(commandMs, LongestGapMs(kAfterEffectsMs)));
    }
    std::sort(stalls.begin(), stalls.end());
    if (stalls.empty()) return;
    state.counters["stall_median_ms"] = stalls[stalls.size() / 2];
    state.counters["stall_max_ms"] = stalls.back();
}

// Playing, and well past the first note, so that the queue holds the song's next entries.
void StartPlayingSong(WindowRig& rig, const char* song) {
    rig.Open(song);
    rig.Command(shell::IDM_PLAY);
    Pump(300);
}
void StartPlaying(WindowRig& rig) {
    StartPlayingSong(rig, "a.mid");
}

void BM_Stop(benchmark::State& state) {
    MeasureStall(state, StartPlaying, [](WindowRig& rig) { rig.Command(shell::IDM_STOP); });
}

void BM_OpenWhilePlaying(benchmark::State& state) {
    MeasureStall(state, StartPlaying, [](WindowRig& rig) { rig.Open("b.mid"); });
}

// Play right after Stop: the stopped worker is joined first.
void BM_StopThenPlay(benchmark::State& state) {
    MeasureStall(state, StartPlaying, [](WindowRig& rig) {
        rig.Command(shell::IDM_STOP);
        rig.Command(shell::IDM_PLAY);
    });
}

// Play while the song's last entries go out: its merge has ended, its worker still waits for the
// music. The run counts as playing until that has sounded, so Play (from its accelerator; the
// menu does not offer it) is refused at once rather than waiting for the end.
void BM_PlayWhileTheEndDrains(benchmark::State& state) {
    MeasureStall(
        state, [](WindowRig& rig) { StartPlayingSong(rig, "short.mid"); },
        [](WindowRig& rig) { rig.Command(shell::IDM_PLAY); });
}

// Open right after Stop, and Open while a song's last entries go out: the old run still ends.
void BM_StopThenOpen(benchmark::State& state) {
    MeasureStall(state, StartPlaying, [](WindowRig& rig) {
        rig.Command(shell::IDM_STOP);
        rig.Open("b.mid");
    });
}
void BM_OpenWhileTheEndDrains(benchmark::State& state) {
    MeasureStall(
        state, [](WindowRig& rig) { StartPlayingSong(rig, "short.mid"); },
        [](WindowRig& rig) { rig.Open("b.mid"); });
}

void BM_CloseWhilePlaying(benchmark::State& state) {
    MeasureStall(state, StartPlaying, [](WindowRig& rig) { rig.CloseWindow(); });
}

// OK of the Velocity dialog while a song plays: the velocity is stored in the profile.
void BM_VelocityOk(benchmark::State& state) {
    int velocity = 0;
    MeasureStall(
        state,
        [&velocity](WindowRig& rig) {
            StartPlaying(rig);
            rig.ShowDialog<shell::VelocityDialog>().Slider()->setValue(++velocity % 128);
        },
        [](WindowRig& rig) { rig.AcceptDialog(); });
}

// OK of the Filters dialog while a song plays: the filters are stored in the profile.
void BM_FiltersOk(benchmark::State& state) {
    MeasureStall(
        state,
        [](WindowRig& rig) {
            StartPlaying(rig);
            rig.ShowDialog<shell::FiltersDialog>();
        },
        [](WindowRig& rig) { rig.AcceptDialog(); });
}

BENCHMARK(BM_Stop)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWhilePlaying)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopThenPlay)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayWhileTheEndDrains)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopThenOpen)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWhileTheEndDrains)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWhilePlaying)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelocityOk)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersOk)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
