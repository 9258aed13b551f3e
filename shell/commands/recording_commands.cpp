/*
 * Runs a take from the window: starts and stops it, writes it to a file the user picks, and offers
 * it for saving before it would be lost. The functions share the recorder held by the state, so
 * InstallRecorder has to come first; without a recorder, recording and saving do nothing and the
 * offer lets its caller go on. A new take passes through the offer, and the answer Save runs the
 * whole save, so a cancelled file dialog or a failed write also holds back the new take.
 */
#include "shell/commands/recording_commands.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "assembly/take_file.h"
#include "live/live_recorder.h"
#include "panel/window_id.h"
#include "platform/clock.h"
#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/commands/open_command.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/settings_profile.h"
#include "shell/show_message.h"

namespace shell {
namespace {

// The recorder hears what is played on any thread that plays. It reads state.sequencer only
// while LiveNotes points at a device: the output switch lets go of the device (under LiveNotes'
// lock) before it replaces the sequencer and points it at the new one after, so every read
// meets a sequencer that exists.
live::RecordingClock ClockFor(AppState& state) {
    // The song callbacks keep a reference to state, so state must outlive every copy of this
    // clock.
    return live::RecordingClock{
        [] { return platform::SteadyClock().Now(); },
        [&state] { return state.sequencer != nullptr && sequencer::IsPlaying(*state.sequencer); },
        [&state] {
            return state.sequencer != nullptr ? sequencer::ElapsedMicros(*state.sequencer) : 0;
        },
    };
}

// Tries the folder of the last saved recording, then the one Open remembers, then the home
// directory, so the dialog has a starting place even without a profile.
std::string StartFolder(const AppState& state) {
    std::string folder;
    if (state.profile != nullptr && state.profile->QueryString(KEY_RECORDING_DIRECTORY, folder) &&
        !folder.empty())
        return folder;
    if (!state.openDirectory.empty()) return state.openDirectory;
    return QFile::encodeName(QDir::homePath()).toStdString();
}

std::optional<std::string> ChooseRecordingFile(QWidget& frame, const std::string& folder) {
    QFileDialog dialog(&frame, QStringLiteral("Save Recording"));
    panel::SetWindowId(&dialog, IDD_SAVE_RECORDING);
    SetDialogFrame(dialog, CloseButton::With);
    // Qt's own dialog everywhere, as Open's, so it behaves alike on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // In save mode Qt itself asks before an existing file is accepted, so no such question follows
    // here.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {QStringLiteral("MIDI files (*.mid *.midi)"), QStringLiteral("All files (*)")});
    // A name typed without a suffix gets this one: "take" becomes "take.mid", while "take.midi"
    // stays as typed.
    dialog.setDefaultSuffix(QStringLiteral("mid"));
    dialog.setDirectory(QFile::decodeName(folder.c_str()));
    dialog.selectFile(QStringLiteral("recording.mid"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.front()).toStdString();
}

// For "/music/a.mid" this stores "/music/". With no profile, or a folder that is empty or over the
// limit, nothing is written and an earlier entry stays.
void RememberFolder(AppState& state, const std::string& path) {
    const std::string folder = SplitAtLastSeparator(path).directory;
    if (state.profile == nullptr || folder.empty() || folder.size() > OPEN_DIRECTORY_MAX) return;
    state.profile->WriteString(KEY_RECORDING_DIRECTORY, folder);
}

enum class Offer { Save, Discard, Cancel };

Offer AskAboutUnsaved(QWidget& frame) {
    QMessageBox box(&frame);
    panel::SetWindowId(&box, IDD_UNSAVED_RECORDING);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Quenbry"));
    box.setText(QStringLiteral("The recording has not been saved. Save it?"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(QStringLiteral("&Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    panel::SetWindowId(save, IDC_UNSAVED_SAVE);
    panel::SetWindowId(discard, IDC_UNSAVED_DISCARD);
    panel::SetWindowId(cancel, IDC_UNSAVED_CANCEL);
    box.setDefaultButton(save);
    // Esc and the title bar's close button then count as Cancel, so dismissing the box does not
    // lose the take.
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    SetDialogFrame(box, CloseButton::With);
    box.exec();
    if (box.clickedButton() == save) return Offer::Save;
    if (box.clickedButton() == discard) return Offer::Discard;
    return Offer::Cancel;
}

}  // namespace

void InstallRecorder(AppState& state) {
    // An existing recorder is kept, and its take with it; a repeated call only sets the listener
    // again.
    if (state.recorder == nullptr)
        state.recorder = std::make_shared<live::LiveRecorder>(ClockFor(state));
    state.liveNotes->SetListener(state.recorder);
}

void ToggleRecording(AppState& state, QWidget& frame) {
    live::LiveRecorder* recorder = state.recorder.get();
    if (recorder == nullptr) return;
    // Stopping asks nothing. The question comes later, when something would replace the take.
    if (recorder->Recording()) {
        recorder->Stop();
        return;
    }
    if (!OfferUnsavedRecording(state, frame)) return;
    recorder->Start();
}

bool SaveRecording(AppState& state, QWidget& frame) {
    live::LiveRecorder* recorder = state.recorder.get();
    if (recorder == nullptr || !recorder->HasTake()) return false;
    // Ended before the file dialog opens, so that notes played while the user picks a place do not
    // join the take. Cancelling the dialog does not resume it.
    recorder->Stop();
    const std::optional<std::string> path = ChooseRecordingFile(frame, StartFolder(state));
    if (!path) return false;
    // An empty text means success; any other is the reason shown to the user.
    const std::string failure = assembly::SaveTake(recorder->Copy(), state.songPath, *path);
    if (!failure.empty()) {
        ShowMessage(&frame, "Error",
                    "cannot save the recording as " + *path + ": " + failure +
                        "\nThe recording is kept; choose another place.");
        return false;
    }
    // Reached only after a good write, so a take whose save failed is offered again.
    recorder->MarkSaved();
    RememberFolder(state, *path);
    return true;
}

bool OfferUnsavedRecording(AppState& state, QWidget& frame) {
    live::LiveRecorder* recorder = state.recorder.get();
    if (recorder == nullptr || !recorder->Unsaved()) return true;
    switch (AskAboutUnsaved(frame)) {
        case Offer::Save:
            // False here covers a cancelled file dialog and a failed write, and the caller must
            // then leave the take alone.
            return SaveRecording(state, frame);
        case Offer::Discard:
            recorder->Discard();
            return true;
        case Offer::Cancel:
            break;
    }
    return false;
}

}  // namespace shell
