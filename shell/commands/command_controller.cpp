/*
 * Carries out the main window's commands by id. Menu choices and accelerator keys both arrive at
 * RunCommand, which calls the sequencer, opens a dialog or help, or changes an option in the
 * shared AppState. Recent songs and songs named from outside skip RunCommand and go straight to
 * OpenNamedSong. Playback state is not tracked here: it is asked from the sequencer each time the
 * items are refreshed, which happens when a menu opens or an accelerator fires. InstallMenu fills
 * the action map that the refreshing methods look up; until then they find no items and change
 * nothing.
 */
#include "shell/commands/command_controller.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <memory>
#include <utility>

#include "panel/window_id.h"
#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/accelerator_filter.h"
#include "shell/commands/menu_table.h"
#include "shell/commands/open_command.h"
#include "shell/commands/playback_items.h"
#include "shell/commands/recent_songs_menu.h"
#include "shell/commands/recording_commands.h"
#include "shell/dialogs/about_dialog.h"
#include "shell/dialogs/filters_dialog.h"
#include "shell/dialogs/midi_input_dialog.h"
#include "shell/dialogs/midi_output_dialog.h"
#include "shell/dialogs/velocity_dialog.h"
#include "shell/help/help_system.h"
#include "shell/key_option_settings.h"
#include "shell/recent_songs.h"
#include "shell/show_message.h"
#include "shell/song_position.h"

namespace shell {

using panel::LedState;

struct CommandController::Impl {
    QMainWindow& frame;
    AppState& state;
    // Menu items by command id, empty until InstallMenu. The actions belong to the menus, so these
    // pointers are only borrowed.
    std::map<int, QAction*> actions;
    std::unique_ptr<AcceleratorFilter> accelerators;
    RecentSongsMenu* recentSongs = nullptr;  // owned by the File menu

    Impl(QMainWindow& f, AppState& s) : frame(f), state(s) {}

    // The LED callback is empty until the main window sets it, and calling an empty std::function
    // would throw.
    void SetLed(LedState ledState) const {
        if (state.setPlaybackLed) state.setPlaybackLed(ledState);
    }

    void EnablePlaybackItems() const {
        const bool songOpen = state.songFile != nullptr;
        // Without a sequencer the rule is given "not playing, already ended", so there is nothing
        // to stop or resume.
        bool playing = false;
        bool songEnded = true;
        if (state.sequencer != nullptr) {
            playing = sequencer::IsPlaying(*state.sequencer);
            songEnded = sequencer::SongEnded(*state.sequencer);
        }
        const PlaybackItems items = EnabledPlaybackItems(songOpen, playing, songEnded);
        SetEnabled(IDM_PLAY, items.play);
        SetEnabled(IDM_STOP, items.stop);
        SetEnabled(IDM_CONTINUE, items.resume);
        ShowRecordingItems();
    }

    // Record is checked while a take is being recorded; Save Recording needs a take.
    void ShowRecordingItems() const {
        const live::LiveRecorder* recorder = state.recorder.get();
        const auto record = actions.find(IDM_RECORD);
        if (record != actions.end())
            record->second->setChecked(recorder != nullptr && recorder->Recording());
        SetEnabled(IDM_SAVE_RECORDING, recorder != nullptr && recorder->HasTake());
    }

    // An id that is not in the map is skipped, so this may be called before the menu is built.
    void SetEnabled(int id, bool enabled) const {
        const auto found = actions.find(id);
        if (found != actions.end()) found->second->setEnabled(enabled);
    }

    // Play needs a song: with none the worker could only report a bad track. A Play that meets
    // a running song (also one whose last notes still sound) is ignored by the sequencer, and the
    // LED stays as it is.
    void Play() const {
        if (state.sequencer == nullptr || state.songFile == nullptr) return;
        // Asked before the command is issued: afterwards, a run that Play has just started could
        // not be told from one that was already going, and the LED must change only for the
        // former.
        const bool playing = sequencer::IsPlaying(*state.sequencer);
        sequencer::PlayCommand(*state.sequencer);
        if (!playing) SetLed(LedState::Green);
    }

    // Unlike Play and Continue this needs no open song, and the LED goes dark even when nothing
    // was playing.
    void Stop() const {
        if (state.sequencer == nullptr) return;
        sequencer::StopCommand(*state.sequencer);
        SetLed(LedState::Dark);
    }

    // Continue resumes only a song of the open file that was stopped before its end: after the
    // end, or once another file was opened, the track table holds nothing of this song to resume.
    void Continue() const {
        if (state.sequencer == nullptr || state.songFile == nullptr) return;
        if (sequencer::SongEnded(*state.sequencer)) return;
        // Read before the command for the same reason as in Play; a resumed song shows red where a
        // fresh start shows green.
        const bool playing = sequencer::IsPlaying(*state.sequencer);
        sequencer::ContinueCommand(*state.sequencer);
        if (!playing) SetLed(LedState::Red);
    }

    // A recent song that has gone is taken out of the list once its message has been shown.
    void OpenRecent(const std::string& path) const {
        const OpenOutcome outcome = OpenNamedSong(state, frame, QString::fromStdString(path));
        // Only a file that could not be opened is forgotten. REFUSED keeps the entry, since it
        // also covers a user who backed out at the unsaved recording prompt while the file itself
        // is fine.
        if (outcome == OpenOutcome::CANNOT_OPEN && state.profile != nullptr) {
            ForgetRecentSong(*state.profile, path);
        }
    }

    // A checkable Options item: the option turns over, the item shows it, the profile keeps it
    // and the window follows at once.
    void ToggleKeyOption(int id) const {
        panel::KeyOptions& options = state.keyOptions;
        // A reference into the shared AppState, so turning it over changes the option itself. Any
        // id other than IDM_COMPUTER_KEYS selects strikeVelocity, so callers must pass one of
        // these two ids.
        bool& option = id == IDM_COMPUTER_KEYS ? options.computerKeys : options.strikeVelocity;
        option = !option;
        // A click has already flipped the item's own check mark, while a call through RunCommand
        // has not; setting it from the option makes both agree. setChecked does not emit
        // triggered, so the command is not run again.
        ShowKeyOptions();
        if (state.profile != nullptr) WriteKeyOptions(*state.profile, options);
        if (state.keyOptionsChanged) state.keyOptionsChanged();
    }

    void ShowKeyOptions() const {
        for (const auto& [id, on] :
             {std::pair{IDM_COMPUTER_KEYS, state.keyOptions.computerKeys},
              std::pair{IDM_STRIKE_VELOCITY, state.keyOptions.strikeVelocity}}) {
            const auto found = actions.find(id);
            if (found == actions.end()) continue;
            // Made checkable here because BuildMenu creates plain items; repeating it on later
            // calls changes nothing.
            found->second->setCheckable(true);
            found->second->setChecked(on);
        }
    }

    void Help(int id) const {
        HelpSystem* help = state.help;
        if (help == nullptr) return;
        switch (id) {
            case IDM_WELCOME:
                help->ExtendedHelp(&frame);
                break;
            case IDM_HELP_FOR_HELP:
                help->HelpForHelp();
                break;
            case IDM_KEYS_HELP:
                help->KeysHelp();
                break;
            case IDM_HELP_INDEX:
                help->HelpIndex();
                break;
            default:
                break;
        }
    }
};

// Frame and state are kept by reference, so both must outlive the controller.
CommandController::CommandController(QMainWindow& frame, AppState& state)
    : impl_(new Impl(frame, state)) {}

CommandController::~CommandController() {
    // Also destroys the accelerator filter, which takes itself off the application's event
    // filters.
    delete impl_;
}

// The order matters: the action map must be filled before anything looks up an item, and Record
// must be checkable before EnablePlaybackItems sets its check mark.
void CommandController::InstallMenu() {
    QMenuBar* bar = impl_->frame.menuBar();
    impl_->actions = BuildMenu(*bar, [this](int id) { RunCommand(id); });
    InstallRecorder(impl_->state);
    if (const auto record = impl_->actions.find(IDM_RECORD); record != impl_->actions.end())
        record->second->setCheckable(true);
    // BuildMenu parents the menus to the bar, so they are found here. Each refreshes the items
    // just before it shows, because a song can end without the menu being told.
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        connect(menu, &QMenu::aboutToShow, this, [this] { impl_->EnablePlaybackItems(); });
    }
    const auto recent = impl_->actions.find(IDM_RECENT_SONGS);
    // An action added by text has its menu as parent, so this yields the File menu; with no Open
    // Recent item the cast gets null and the submenu is left out.
    auto* fileMenu =
        qobject_cast<QMenu*>(recent != impl_->actions.end() ? recent->second->parent() : nullptr);
    if (fileMenu != nullptr) {
        impl_->recentSongs =
            new RecentSongsMenu(*fileMenu, *recent->second, impl_->state.profile,
                                [this](const std::string& path) { impl_->OpenRecent(path); });
    }
    impl_->EnablePlaybackItems();
    impl_->ShowKeyOptions();
    impl_->accelerators = std::make_unique<AcceleratorFilter>(impl_->frame, [this](int command) {
        // As when a menu opens: the items show the state the command starts from.
        impl_->EnablePlaybackItems();
        RunCommand(command);
    });
}

bool CommandController::HandleUserMessage(int message) {
    // For example, 4100 finds the "Too many tracks" box and returns true, while 4096 (playback
    // ended) has none, so the caller gets false and handles it itself.
    const sequencer::UserMessageBox* box = sequencer::MessageBoxFor(message);
    if (box == nullptr) return false;
    ShowMessage(&impl_->frame, box->caption, box->text);
    return true;
}

void CommandController::OpenAndPlay(const QString& path) {
    // Play must depend on OPENED: when the user backs out at the unsaved recording prompt the
    // previous song is still open, and an unconditional Play would start that one.
    if (OpenNamedSong(impl_->state, impl_->frame, path) == OpenOutcome::OPENED) impl_->Play();
}

void CommandController::RunCommand(int id) {
    AppState& state = impl_->state;
    switch (id) {
        case IDM_OPEN:
            OpenCommand(state, impl_->frame);
            break;
        case IDM_EXIT:
            // Goes through the frame's close event, like closing the window by hand, rather than
            // quitting the application directly.
            impl_->frame.close();
            break;
        case IDM_RECORD:
            ToggleRecording(state, impl_->frame);
            // The clicked item has flipped its own check mark whatever came of the command, so it
            // is set again from what the recorder is really doing.
            impl_->ShowRecordingItems();
            break;
        case IDM_SAVE_RECORDING:
            SaveRecording(state, impl_->frame);
            impl_->ShowRecordingItems();
            break;
        case IDM_PLAY:
            impl_->Play();
            break;
        case IDM_STOP:
            impl_->Stop();
            break;
        case IDM_CONTINUE:
            impl_->Continue();
            break;
        case IDM_JUMP_BACK:
            JumpBy(state, -JUMP_STEP_MICROS);
            break;
        case IDM_JUMP_FORWARD:
            JumpBy(state, JUMP_STEP_MICROS);
            break;
        case IDM_VELOCITY: {
            // The dialog lives on the stack and exec returns once it is closed; the braces are
            // needed because a later case label may not jump past its construction.
            VelocityDialog dialog(&impl_->frame, state);
            dialog.exec();
            break;
        }
        case IDM_FILTERS: {
            FiltersDialog dialog(&impl_->frame, state);
            dialog.exec();
            break;
        }
        case IDM_MIDI_OUTPUT: {
            MidiOutputDialog dialog(&impl_->frame, state);
            dialog.exec();
            break;
        }
        case IDM_MIDI_INPUT: {
            MidiInputDialog dialog(&impl_->frame, state);
            dialog.exec();
            break;
        }
        case IDM_ABOUT: {
            AboutDialog dialog(&impl_->frame);
            dialog.exec();
            break;
        }
        case IDM_COMPUTER_KEYS:
        case IDM_STRIKE_VELOCITY:
            impl_->ToggleKeyOption(id);
            break;
        case IDM_WELCOME:
        case IDM_HELP_FOR_HELP:
        case IDM_KEYS_HELP:
        case IDM_HELP_INDEX:
            impl_->Help(id);
            break;
        default:
            break;
    }
}

}  // namespace shell
