// Quenbry's entry point: start-up, the message loop and shut-down, in that fixed order.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/device_options.h"
#include "mpu/event_queue.h"
#include "mpu/mpu_output.h"
#include "platform/termination_signals.h"
#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/help/help_system.h"
#include "shell/key_option_settings.h"
#include "shell/main_window.h"
#include "shell/midi_input_settings.h"
#include "shell/output_settings.h"
#include "shell/output_switch.h"
#include "shell/playback_settings.h"
#include "shell/profile_writer.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/signal_close.h"
#include "shell/song_argument.h"
#include "shell/user_message_mailbox.h"
#include "song/song_file.h"

namespace {

constexpr int KEYS_HELP_PANEL = 1223;
// How long the program stays after its window has gone while settings are still being written: a
// flush to a busy disk takes tens of milliseconds, another instance holds the profile's lock for
// as long; a disk that takes seconds is not waited for.
constexpr auto PROFILE_WRITE_WAIT = std::chrono::seconds(2);

}  // namespace

int main(int argc, char** argv) {
    // Before anything can sound: a signal then ends the program as closing the window does.
    platform::TerminationSignalPipe();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenbry"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quenbry"));
    shell::InitResources();

    shell::SettingsProfile profile(shell::ProfilePathFromEnvironment());
    // The window's commands write settings without waiting for the disk.
    shell::ProfileWriter profileWriter(profile);
    std::unique_ptr<shell::HelpSystem> help = shell::HelpSystem::Create();

    // The mailbox outlives the sequencer, whose workers post to it.
    shell::UserMessageMailbox mailbox;
    shell::AppState state;
    shell::OutputSwitch outputs(state, mailbox.Poster());
    state.outputs = &outputs;
    // The profile's output, unless MPU401_OUTPUT or MPU401_SOUNDFONT say otherwise. An output
    // that does not open leaves the program running without sound; the window then opens the
    // MIDI Output dialog with the reason (the device has also said it on standard error).
    const bool opened = outputs.Open(shell::OptionsFor(device::OptionsFromEnvironment(),
                                                       shell::ReadOutputSettings(profile),
                                                       shell::OverridesFromEnvironment()));
    state.profile = &profile;
    state.help = help.get();
    const shell::PlaybackSettings settings = shell::ReadPlaybackSettings(profile);
    state.velocity = settings.velocity;
    state.keyOptions = shell::ReadKeyOptions(profile);
    sequencer::FilterFlags(*state.sequencer).store(settings.filter);
    // The MIDI keyboard's port, connected to the sources chosen before that are there now.
    shell::StartMidiInput(state, profile);

    {
        auto window = std::make_unique<shell::MainWindow>(state);
        mailbox.SetHandler([&window](int message) { window->HandleUserMessage(message); });
        shell::CloseOnTerminationSignals(*window, [&state] {
            if (state.output != nullptr) mpu::StopSong(state.output->queue);
            // A signal ends the program now: no box may wait for an answer first.
            if (state.recorder != nullptr) state.recorder->Discard();
        });
        window->PlaceAndShow();
        if (help) help->Associate(window.get(), [] { return KEYS_HELP_PANEL; });
        // From inside the loop, so that the window is up when a message box has to say why
        // the song cannot be played.
        if (!opened) {
            QTimer::singleShot(0, window.get(), [&window] {
                window->Commands()->RunCommand(shell::IDM_MIDI_OUTPUT);
            });
        }
        if (const std::optional<QString> song = shell::SongArgument(QApplication::arguments())) {
            QTimer::singleShot(0, window.get(),
                               [&window, path = *song] { window->Commands()->OpenAndPlay(path); });
        }

        QApplication::exec();

        mailbox.SetHandler(nullptr);
        window.reset();
    }
    // Nothing played from outside reaches the device while it closes.
    state.midiInput.reset();
    outputs.Close();
    state.songFile.reset();
    if (!profileWriter.WaitUntilWritten(PROFILE_WRITE_WAIT)) {
        std::fprintf(stderr, "Quenbry: %zu settings could not be saved in time in the profile %s\n",
                     profileWriter.PendingCount(), profile.Path().c_str());
        std::fflush(stderr);
        // The writer's thread may be held for a long time yet; the file stays as it was.
        std::_Exit(0);
    }
    return 0;
}
