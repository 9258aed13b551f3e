// The main window on the default output, with its sound server started just before it as a
// desktop starts one on demand: keys clicked with the mouse on the on-screen keyboard sound
// within one audio period of what the server itself takes (a pacat click in the same run), from
// the first click; a song opened and played in the window is heard with one latency against an
// offline render of it, to the end of its release tail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/program_stack.h"
#include "child_process.h"
#include "device/audio_settings.h"
#include "device/software_mpu401.h"
#include "ear_latency.h"
#include "envelope.h"
#include "heard_song.h"
#include "panel/keyboard_layout.h"
#include "panel/keyboard_panel.h"
#include "platform/char_device.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/commands/command_controller.h"
#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "sink_recorder.h"
#include "song/song_file.h"
#include "sound_server.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_path.h"

namespace soundtest {
namespace {

constexpr int KEYS = 8;
constexpr int DRUM_CHANNEL = 10;  // as the channel spin shows it
constexpr int CLAVES = 75;        // a click that starts at once
constexpr double ALLOWED_BEYOND_SERVER = 0.005;
constexpr double SONG_SECONDS = 10;
constexpr double WINDOW_SECONDS = 3;
constexpr double LOUDNESS_FLOOR = 0.01;  // of the loudest: where a tail counts as over
constexpr double START_LEVEL = 0.05;     // of the loudest: the first note has begun

const char* SoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class WindowSoundTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!SoundServerAvailable()) GTEST_SKIP() << "no pulseaudio program";
        QApplication::setQuitOnLastWindowClosed(false);
        shell::InitResources();
        ASSERT_TRUE(folder_.isValid());
        profile_ =
            std::make_unique<shell::SettingsProfile>(folder_.filePath("quenbry.ini").toStdString());
    }

    void TearDown() override {
        window_.reset();
        if (stack_ != nullptr) stack_->sequencer.reset();
        mailbox_.reset();
        state_.songFile.reset();
        stack_.reset();
        platform::RemoveDevice("MPU401");
        if (recorder_) recorder_->Stop();
        recorder_.reset();
        server_.reset();
        unsetenv("PULSE_SERVER");
    }

    // The server, then at once the window's stack on the synth output (which waits for the
    // server as the program does), the recorder and the window.
    void OpenWindowOnANewServer() {
        server_ = std::make_unique<SoundServer>();
        ASSERT_TRUE(server_->Started());
        setenv("PULSE_SERVER", server_->Address().c_str(), 1);
        device::DeviceOptions options;
        options.soundFont = SoundFont();
        options.observer = observer_;
        mailbox_ = std::make_unique<shell::UserMessageMailbox>();
        assembly::ProgramStack opened = assembly::OpenProgramStack(options, mailbox_->Poster());
        stack_ = std::move(opened.stack);
        ASSERT_NE(stack_, nullptr)
            << "the synthesizer did not open on the sound server: " << opened.failure;
        state_.output = &stack_->output;
        state_.profile = profile_.get();
        state_.sequencer = stack_->sequencer.get();
        recorder_ = std::make_unique<SinkRecorder>(server_->Address());
        window_ = std::make_unique<shell::MainWindow>(state_);
        mailbox_->SetHandler([this](int message) { window_->HandleUserMessage(message); });
        window_->PlaceAndShow();
        ASSERT_TRUE(recorder_->WaitUntilRecording()) << "the sink could not be recorded";
    }

    panel::KeyboardPanel& Panel() const { return *window_->Panel(); }

    // The claves' key played with the mouse: press and release.
    void ClickClaves() const {
        const QPoint middle = Panel().KeyRect(CLAVES - panel::BaseNote).center();
        QTest::mouseClick(&Panel(), Qt::LeftButton, {}, middle);
    }

    int ClavesPlayed() const {
        int count = 0;
        for (const auto& message : observer_->Messages()) {
            count += message.bytes == std::vector<uint8_t>{0x99, CLAVES, 127} ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir folder_;
    std::unique_ptr<shell::SettingsProfile> profile_;
    std::shared_ptr<testsupport::MessageRecorder> observer_ =
        std::make_shared<testsupport::MessageRecorder>();
    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<SinkRecorder> recorder_;
    std::unique_ptr<shell::UserMessageMailbox> mailbox_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    shell::AppState state_;
    std::unique_ptr<shell::MainWindow> window_;
};

TEST_F(WindowSoundTest, ClickedKeysSoundWithinAPeriodOfWhatTheServerTakes) {
    OpenWindowOnANewServer();
    Panel().ChannelSpin()->setValue(DRUM_CHANNEL);
    const std::vector<double> pressed = DatedPresses(
        *recorder_, KEYS, PRESS_SPACING_SECONDS, [this] { ClickClaves(); }, ProcessEvents);
    const std::vector<double> clicked =
        DatedReferenceClicks(server_->Address(), *recorder_, KEYS, PRESS_SPACING_SECONDS);
    recorder_->Stop();
    ASSERT_EQ(ClavesPlayed(), KEYS) << "a click on the key did not play the claves";
    ASSERT_EQ(clicked.size(), static_cast<size_t>(KEYS)) << "pacat did not take every click";
    const std::vector<double> keys = OnsetLatencies(recorder_->Samples(), pressed);
    const std::vector<double> clicks = OnsetLatencies(recorder_->Samples(), clicked);
    ASSERT_EQ(keys.size(), static_cast<size_t>(KEYS)) << "a key was not heard";
    ASSERT_EQ(clicks.size(), static_cast<size_t>(KEYS)) << "a reference click was not heard";
    const device::AudioSettings audio;
    const double period = static_cast<double>(audio.periodFrames) / SINK_RATE;
    const double serverTakes = Quantile(clicks, 0.5);
    for (size_t key = 0; key < keys.size(); ++key) {
        EXPECT_LE(keys[key], serverTakes + period + ALLOWED_BEYOND_SERVER)
            << "click " << key << " was heard after " << keys[key] * 1e3 << " ms (the server takes "
            << serverTakes * 1e3 << " ms)";
    }
    std::printf("window keys: median %.1f ms, max %.1f ms; the server's click %.1f ms\n",
                Quantile(keys, 0.5) * 1e3, Quantile(keys, 1.0) * 1e3, serverTakes * 1e3);
}

TEST_F(WindowSoundTest, APlayedSongIsHeardWithOneLatencyToTheEndOfItsTail) {
    const std::string song = testsupport::UniqueTempPath("window-heard.mid");
    const std::string render = testsupport::UniqueTempPath("window-render.wav");
    ASSERT_TRUE(WriteHeardSong(song, SONG_SECONDS));
    {
        ChildProcess offline({QUENBRY_PLAY, "--output", "wav:" + render, "--virtual-time",
                              "--soundfont", SoundFont(), song},
                             {{"MPU401_AUDIO_RATE", std::to_string(SINK_RATE)}}, "/dev/null");
        ASSERT_EQ(offline.Wait(), 0) << "the offline render failed";
    }
    int rate = 0;
    const std::vector<int16_t> samples = ReadWavMono(render, &rate);
    std::remove(render.c_str());
    ASSERT_FALSE(samples.empty()) << "the render is no WAV file";
    ASSERT_EQ(rate, SINK_RATE);
    const std::vector<double> rendered = Envelope(samples, rate);
    const double renderStart = SoundStart(rendered, START_LEVEL);
    const double renderEnd = SoundEnd(rendered, LOUDNESS_FLOOR);

    OpenWindowOnANewServer();
    const double playedAt = recorder_->IndexNow() / SINK_RATE;
    window_->Commands()->OpenAndPlay(QString::fromStdString(song));
    // The whole render's length and a second more on the recording's clock: the song, its tail
    // and the silence after it are in the recording.
    WaitOnRecording(*recorder_, renderEnd + 1.0, ProcessEvents);
    recorder_->Stop();
    std::remove(song.c_str());
    const std::vector<double> heard = Envelope(recorder_->Samples(), SINK_RATE);
    ASSERT_FALSE(heard.empty());

    const double heardStart = SoundStart(heard, START_LEVEL);
    ASSERT_GT(heardStart, playedAt) << "sound before the song was played";
    const std::optional<double> first =
        LagOf(rendered, heard, renderStart, WINDOW_SECONDS, heardStart - renderStart - 0.2,
              heardStart - renderStart + 0.2);
    ASSERT_TRUE(first.has_value()) << "the song's opening is not in the recording";
    for (double at = renderStart + WINDOW_SECONDS; at + WINDOW_SECONDS < renderStart + SONG_SECONDS;
         at += WINDOW_SECONDS) {
        const std::optional<double> lag =
            LagOf(rendered, heard, at, WINDOW_SECONDS, *first - 0.05, *first + 0.05);
        ASSERT_TRUE(lag.has_value()) << "the stretch from " << at << " s is not heard";
        EXPECT_NEAR(*lag, *first, 0.0025) << "the stretch from " << at << " s";
    }
    const double heardLength = SoundEnd(heard, LOUDNESS_FLOOR) - heardStart;
    EXPECT_NEAR(heardLength, renderEnd - renderStart, 0.030) << "the end or its tail was cut";
    std::printf("window song: heard %.1f ms after Play against the render\n",
                (*first - playedAt) * 1e3);
}

}  // namespace
}  // namespace soundtest
