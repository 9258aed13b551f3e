#include "shell/commands/open_command.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/commands/recording_commands.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/recent_songs.h"
#include "shell/settings_profile.h"
#include "shell/show_message.h"
#include "song/check_song_file.h"
#include "song/open_failure.h"
#include "song/song_file.h"

namespace shell {

SplitPath SplitAtLastSeparator(const std::string& fullPath) {
    const size_t slash = fullPath.rfind('/');
    if (slash == std::string::npos) return {"", fullPath};
    return {fullPath.substr(0, slash + 1), fullPath.substr(slash + 1)};
}

QString SongTitle(const QString& fileName) {
    QString name = fileName;
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return QStringLiteral("%1 - %2").arg(QString::fromLatin1(PROGRAM_TITLE), name);
}

std::optional<QString> ChooseSongFile(QWidget* owner, const std::string& directory) {
    QFileDialog dialog(owner, QStringLiteral("Open MIDI File"));
    SetDialogFrame(dialog, CloseButton::With);
    // Qt's own dialog everywhere, so it behaves alike on every desktop and tests can drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Songs come from systems that write the extension in capitals as often as not.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(
        {QStringLiteral("MIDI files (*.mid *.midi *.kar *.smf)"), QStringLiteral("All files (*)")});
    dialog.setDirectory(directory.empty() ? QDir::currentPath()
                                          : QFile::decodeName(directory.c_str()));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}

namespace {

// Play, Stop and Continue must not meet a worker of the old song: a song that plays (its last
// notes sounding too) is stopped and silenced as Stop does, so none of its notes keeps sounding;
// a worker that only finishes a stopped run is waited for.
void StopOldSong(sequencer::Sequencer& sequencer) {
    if (sequencer::IsPlaying(sequencer)) {
        sequencer::StopCommand(sequencer);
    } else {
        sequencer::StopWorkerAndWait(sequencer);
    }
}

void RememberDirectory(AppState& state, const std::string& directory) {
    if (directory.size() > OPEN_DIRECTORY_MAX) return;
    state.openDirectory = directory;
    if (state.profile != nullptr) state.profile->WriteString(KEY_OPEN_DIRECTORY, directory);
}

}  // namespace

void OpenCommand(AppState& state, QWidget& frame) {
    if (state.profile != nullptr)
        state.profile->QueryString(KEY_OPEN_DIRECTORY, state.openDirectory);
    const std::optional<QString> chosen = ChooseSongFile(&frame, state.openDirectory);
    if (!chosen) return;
    OpenChosenSong(state, frame, *chosen);
}

bool OpenChosenSong(AppState& state, QWidget& frame, const QString& chosen) {
    // A take lines up with the song it was played along with: it goes with that song.
    if (!OfferUnsavedRecording(state, frame)) return false;
    if (state.recorder != nullptr) state.recorder->Discard();
    if (state.sequencer != nullptr) {
        StopOldSong(*state.sequencer);
        // The track table still holds the old song; Continue must not resume it.
        sequencer::SetSongFile(*state.sequencer, nullptr);
    }
    state.songFile.reset();
    state.songPath.clear();
    if (state.positionMoved) state.positionMoved();

    const std::string path = QFile::encodeName(chosen).toStdString();
    std::unique_ptr<song::SongFile> file = song::SongFile::Open(path);
    const auto showMessage = [&frame](const std::string& caption, const std::string& text) {
        ShowMessage(&frame, caption, text);
    };
    if (song::CheckSongFile(*file, showMessage) == 0) return false;

    state.songFile = std::move(file);
    state.songPath = path;
    if (state.sequencer != nullptr) sequencer::SetSongFile(*state.sequencer, state.songFile.get());
    RememberDirectory(state, SplitAtLastSeparator(path).directory);
    if (state.profile != nullptr) RememberRecentSong(*state.profile, path);
    frame.setWindowTitle(SongTitle(QFileInfo(chosen).fileName()));
    if (state.positionMoved) state.positionMoved();
    return true;
}

OpenOutcome OpenNamedSong(AppState& state, QWidget& frame, const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const std::string failure = song::SongOpenFailure(QFile::encodeName(absolute).toStdString());
    if (!failure.empty()) {
        ShowMessage(&frame, "Error", failure);
        return OpenOutcome::CANNOT_OPEN;
    }
    return OpenChosenSong(state, frame, absolute) ? OpenOutcome::OPENED : OpenOutcome::REFUSED;
}

}  // namespace shell
