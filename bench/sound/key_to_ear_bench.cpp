// Key-to-ear latency on the default output: claves played live, through the device (the
// keyboard's immediate lane of the playback stack, as the window's keys go) and through the
// main window (mouse clicks on the on-screen keyboard), recorded on a private PulseAudio server's
// null sink and dated by the recording's own sample count; against clicks through pacat with a
// 5 ms latency in the same run, which is what the server itself takes. With the server running
// before the program and with it starting together with the program.
//
//   KeyToEar/<path>/<server>    key_median_ms, key_p99_ms, key_max_ms, click_median_ms,
//                               click_p99_ms, click_max_ms, unheard, over_allowed
//   DriverLatency/<driver>/<period>x<periods>   the same through the device, with the
//                               synthesizer on each audio driver and buffer offered, and
//                               nominal_ms (BufferMilliseconds); a driver that does not open here
//                               is reported as an error with the reason.
//
// QUENBRY_BENCH_KEYS sets the number of keys (and clicks) per case: 100 by default, 30 for the
// drivers.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assembly/program_stack.h"
#include "device/audio_settings.h"
#include "device/output_settings.h"
#include "device/software_mpu401.h"
#include "ear_latency.h"
#include "mpu/event_queue.h"
#include "outputs/audio_drivers.h"
#include "panel/keyboard_layout.h"
#include "panel/keyboard_panel.h"
#include "platform/char_device.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "sink_recorder.h"
#include "song/song_file.h"
#include "sound_server.h"

namespace {

using soundtest::SinkRecorder;
using soundtest::SoundServer;

constexpr int DRUM_CHANNEL = 9;  // zero-based
constexpr int CLAVES = 75;

int Keys(int fallback) {
    const char* keys = std::getenv("QUENBRY_BENCH_KEYS");
    return keys != nullptr && std::atoi(keys) > 0 ? std::atoi(keys) : fallback;
}

const char* SoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The playback stack on the synth output of a server of its own, and the window over it when
// asked for. Check Failure() before use.
class Rig {
  public:
    Rig(bool serverRunning, bool window, const device::AudioSettings& audio) {
        if (serverRunning && !server_.WaitUntilUp()) {
            failure_ = "the sound server did not start";
            return;
        }
        setenv("PULSE_SERVER", server_.Address().c_str(), 1);
        // With the server running the recording starts first, as a listener is there before
        // the program; otherwise the program's stream is the server's first.
        if (serverRunning) recorder_ = std::make_unique<SinkRecorder>(server_.Address());
        device::DeviceOptions options;
        options.soundFont = SoundFont();
        options.audio = audio;
        mailbox_ = std::make_unique<shell::UserMessageMailbox>();
        assembly::ProgramStack opened = assembly::OpenProgramStack(options, mailbox_->Poster());
        stack_ = std::move(opened.stack);
        if (stack_ == nullptr) {
            failure_ = opened.failure.empty() ? "the synthesizer did not open" : opened.failure;
            return;
        }
        if (!recorder_) recorder_ = std::make_unique<SinkRecorder>(server_.Address());
        if (window) {
            profile_ = std::make_unique<shell::SettingsProfile>(
                folder_.filePath("quenbry.ini").toStdString());
            state_.output = &stack_->output;
            state_.profile = profile_.get();
            state_.sequencer = stack_->sequencer.get();
            window_ = std::make_unique<shell::MainWindow>(state_);
            mailbox_->SetHandler([this](int message) { window_->HandleUserMessage(message); });
            window_->PlaceAndShow();
            window_->Panel()->ChannelSpin()->setValue(DRUM_CHANNEL + 1);
        }
        if (!recorder_->WaitUntilRecording()) failure_ = "the sink could not be recorded";
    }

    ~Rig() {
        window_.reset();
        if (stack_ != nullptr) stack_->sequencer.reset();
        mailbox_.reset();
        stack_.reset();
        platform::RemoveDevice("MPU401");
        if (recorder_) recorder_->Stop();
        unsetenv("PULSE_SERVER");
    }

    const std::string& Failure() const { return failure_; }

    // Keys, then pacat's clicks, each `count`; the latencies of both, and how many of either
    // were not heard.
    void Measure(int count, std::vector<double>* keys, std::vector<double>* clicks, int* unheard) {
        const std::function<void()> press =
            window_ ? std::function<void()>([this] {
                panel::KeyboardPanel& panel = *window_->Panel();
                QTest::mouseClick(&panel, Qt::LeftButton, {},
                                  panel.KeyRect(CLAVES - panel::BaseNote).center());
            })
                    : std::function<void()>([this] {
                          mpu::EventQueue& queue = stack_->output.queue;
                          mpu::QueueImmediateNote(queue, DRUM_CHANNEL, CLAVES, 127, 1);
                          mpu::QueueImmediateNote(queue, DRUM_CHANNEL, CLAVES, 0, 0);
                      });
        const std::vector<double> pressed = soundtest::DatedPresses(
            *recorder_, count, soundtest::PRESS_SPACING_SECONDS, press, ProcessEvents);
        const std::vector<double> clicked = soundtest::DatedReferenceClicks(
            server_.Address(), *recorder_, count, soundtest::PRESS_SPACING_SECONDS);
        recorder_->Stop();
        *keys = soundtest::OnsetLatencies(recorder_->Samples(), pressed);
        *clicks = soundtest::OnsetLatencies(recorder_->Samples(), clicked);
        *unheard = 2 * count - static_cast<int>(keys->size() + clicks->size());
    }

  private:
    SoundServer server_;
    std::unique_ptr<SinkRecorder> recorder_;
    QTemporaryDir folder_;
    std::unique_ptr<shell::SettingsProfile> profile_;
    std::unique_ptr<shell::UserMessageMailbox> mailbox_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    shell::AppState state_;
    std::unique_ptr<shell::MainWindow> window_;
    std::string failure_;
};

// over_allowed: keys heard later than one period and 5 ms beyond the clicks' median, the most
// a live note may take.
void Report(benchmark::State& state, const device::AudioSettings& audio,
            const std::vector<double>& keys, const std::vector<double>& clicks, int unheard) {
    using soundtest::Quantile;
    const double allowed = Quantile(clicks, 0.5) +
                           static_cast<double>(audio.periodFrames) / soundtest::SINK_RATE + 0.005;
    state.counters["over_allowed"] = static_cast<double>(
        std::count_if(keys.begin(), keys.end(), [&](double key) { return key > allowed; }));
    state.SetIterationTime(Quantile(keys, 0.5));
    state.counters["key_median_ms"] = Quantile(keys, 0.5) * 1e3;
    state.counters["key_p99_ms"] = Quantile(keys, 0.99) * 1e3;
    state.counters["key_max_ms"] = Quantile(keys, 1.0) * 1e3;
    state.counters["click_median_ms"] = Quantile(clicks, 0.5) * 1e3;
    state.counters["click_p99_ms"] = Quantile(clicks, 0.99) * 1e3;
    state.counters["click_max_ms"] = Quantile(clicks, 1.0) * 1e3;
    state.counters["unheard"] = unheard;
}

void KeyToEar(benchmark::State& state, bool window, bool serverRunning) {
    for (auto _ : state) {
        const device::AudioSettings audio;
        Rig rig(serverRunning, window, audio);
        if (!rig.Failure().empty()) {
            state.SkipWithError(rig.Failure().c_str());
            break;
        }
        std::vector<double> keys;
        std::vector<double> clicks;
        int unheard = 0;
        rig.Measure(Keys(100), &keys, &clicks, &unheard);
        Report(state, audio, keys, clicks, unheard);
    }
}

void DriverLatency(benchmark::State& state, const std::string& driver, int period, int periods) {
    device::AudioSettings audio;
    audio.driver = driver;
    audio.periodFrames = period;
    audio.periods = periods;
    audio.sampleRate = soundtest::SINK_RATE;
    state.counters["nominal_ms"] = device::BufferMilliseconds(audio);
    for (auto _ : state) {
        Rig rig(true, false, audio);
        if (!rig.Failure().empty()) {
            state.SkipWithError(("does not open here: " + rig.Failure()).c_str());
            break;
        }
        std::vector<double> keys;
        std::vector<double> clicks;
        int unheard = 0;
        rig.Measure(Keys(30), &keys, &clicks, &unheard);
        Report(state, audio, keys, clicks, unheard);
    }
}

void RegisterAll() {
    for (const bool window : {false, true}) {
        for (const bool running : {true, false}) {
            const std::string name = std::string("KeyToEar/") + (window ? "window" : "device") +
                                     (running ? "/server_running" : "/server_starts_with_it");
            benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& state) { KeyToEar(state, window, running); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    const std::pair<int, int> buffers[] = {{64, 2}, {256, 2}, {1024, 2}, {256, 4}};
    for (const std::string& driver : device::AudioDriverNames()) {
        for (const auto& [period, periods] : buffers) {
            const std::string name = "DriverLatency/" + driver + "/" + std::to_string(period) +
                                     "x" + std::to_string(periods);
            benchmark::RegisterBenchmark(
                name.c_str(),
                [=](benchmark::State& state) { DriverLatency(state, driver, period, periods); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    shell::InitResources();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
