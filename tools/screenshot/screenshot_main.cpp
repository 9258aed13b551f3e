// Renders the program's own main window, with a song playing and its keys lit, into a PNG file:
// the picture in the README. Runs the whole program stack (software MPU-401 with its output set
// to null, sequencer, main window) on whatever Qt platform it is given, normally offscreen.
//
//   quenbry-screenshot OUTPUT.png
//
// Exits 0 once the picture is written; 1 when the keys did not light within the time limit or
// the file cannot be written, saying why on standard error.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "assembly/program_stack.h"
#include "device/device_options.h"
#include "panel/key_looks.h"
#include "panel/keyboard_panel.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"

namespace {

constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 230;
constexpr int LIT_KEYS_WANTED = 6;  // a chord of three, the bass, the melody and the counter line
constexpr int TIME_LIMIT_MS = 20000;
constexpr int SECONDS_INTO_SONG = 5;

// A few bars of held chords on four channels, each in its own instrument, so that the keys show
// four colours at once: bass on channel 2, chords on 1, a melody on 4 and a counter line on 6.
smf::Bytes DemoSong() {
    constexpr int TICKS = 480;
    smf::Bytes track;
    auto event = [&track](uint32_t delta, std::initializer_list<uint8_t> bytes) {
        smf::AppendVarLen(track, delta);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 bpm
    event(0, {0xC0, 0});                             // piano
    event(0, {0xC1, 32});                            // acoustic bass
    event(0, {0xC3, 73});                            // flute
    event(0, {0xC5, 40});                            // violin
    const uint8_t chords[][3] = {{60, 64, 67}, {57, 60, 64}, {62, 65, 69}, {55, 59, 62}};
    const uint8_t bass[] = {36, 33, 38, 31};
    const uint8_t melody[] = {76, 72, 77, 74};
    const uint8_t counter[] = {52, 48, 53, 47};
    for (int repeat = 0; repeat < 4; ++repeat) {
        for (int bar = 0; bar < 4; ++bar) {
            event(0, {0x91, bass[bar], 96});
            for (const uint8_t note : chords[bar]) event(0, {0x90, note, 80});
            event(0, {0x93, melody[bar], 100});
            event(0, {0x95, counter[bar], 70});
            event(4 * TICKS, {0x81, bass[bar], 0});
            for (const uint8_t note : chords[bar]) event(0, {0x80, note, 0});
            event(0, {0x83, melody[bar], 0});
            event(0, {0x85, counter[bar], 0});
        }
    }
    event(0, {0xFF, 0x2F, 0x00});
    return smf::File(smf::Header(0, 1, TICKS), {track});
}

int LitKeys(const panel::KeyboardPanel& keys) {
    int lit = 0;
    for (const uint8_t look : keys.Looks()) lit += panel::LitChannel(look) >= 0 ? 1 : 0;
    return lit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenbry-screenshot OUTPUT.png\n");
        return 2;
    }
    // The picture must not depend on the user's settings, nor change them.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "quenbry-screenshot: no temporary folder\n");
        return 1;
    }
    setenv("MPU401_OUTPUT", "null", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenbry"));
    shell::InitResources();
    const QString output = QApplication::arguments().at(1);

    shell::SettingsProfile profile(scratch.filePath(QStringLiteral("quenbry.ini")).toStdString());
    shell::UserMessageMailbox mailbox;
    std::unique_ptr<sequencer::PlaybackStack> stack =
        assembly::OpenProgramStack(device::OptionsFromEnvironment(), mailbox.Poster()).stack;
    if (stack == nullptr) {
        std::fprintf(stderr, "quenbry-screenshot: the software MPU-401 did not open\n");
        return 1;
    }
    shell::AppState state;
    state.output = &stack->output;
    state.sequencer = stack->sequencer.get();
    state.profile = &profile;

    const QString song = scratch.filePath(QStringLiteral("demo.mid"));
    {
        const std::vector<uint8_t> bytes = DemoSong();
        std::ofstream file(song.toStdString(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    int result = 1;
    {
        auto window = std::make_unique<shell::MainWindow>(state);
        mailbox.SetHandler([&window](int message) { window->HandleUserMessage(message); });
        window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        window->show();
        window->Commands()->OpenAndPlay(song);
        QElapsedTimer waited;
        waited.start();
        while (LitKeys(*window->Panel()) < LIT_KEYS_WANTED && waited.elapsed() < TIME_LIMIT_MS) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // Into the third chord (they change every 2 s), so that the position display shows the
        // song under way; it moves on a timer of its own.
        QElapsedTimer intoSong;
        intoSong.start();
        while (intoSong.elapsed() < SECONDS_INTO_SONG * 1000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        while (LitKeys(*window->Panel()) < LIT_KEYS_WANTED && waited.elapsed() < TIME_LIMIT_MS) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        window->Panel()->setFocus();  // no text cursor blinking in a spin field
        QApplication::processEvents();
        const int lit = LitKeys(*window->Panel());
        if (lit < LIT_KEYS_WANTED) {
            std::fprintf(stderr, "quenbry-screenshot: only %d keys lit after %d ms\n", lit,
                         TIME_LIMIT_MS);
        } else if (!window->grab().toImage().save(output, "PNG")) {
            std::fprintf(stderr, "quenbry-screenshot: cannot write %s\n", qPrintable(output));
        } else {
            std::printf("%s: %d x %d, %d keys lit\n", qPrintable(output), window->width(),
                        window->height(), lit);
            result = 0;
        }
        window->Commands()->RunCommand(shell::IDM_STOP);
        mailbox.SetHandler(nullptr);
        window.reset();
    }
    state.sequencer = nullptr;
    state.output = nullptr;
    stack.reset();
    state.songFile.reset();
    return result;
}
