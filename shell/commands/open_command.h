// The Open command: the file dialog, the stop of a running song, the header check, the title
// and the remembered directory.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

class QWidget;

namespace shell {

struct AppState;

constexpr char PROGRAM_TITLE[] = "Quenbry";
// Room of the remembered directory; a longer one is not stored.
constexpr size_t OPEN_DIRECTORY_MAX = 255;

struct SplitPath {
    std::string directory;  // up to and including the last '/', empty when there is none
    std::string fileName;   // after it
};
SplitPath SplitAtLastSeparator(const std::string& fullPath);

// "Quenbry - NAME", with any "[*]" in the name kept as written (Qt would read it as the
// window-modified marker).
QString SongTitle(const QString& fileName);

// The "Open MIDI File" dialog, starting in directory (the current one when empty). Returns the
// chosen file, or nothing when the dialog was cancelled.
std::optional<QString> ChooseSongFile(QWidget* owner, const std::string& directory);

// The whole command, on the main thread. The frame's title changes only after a good open.
void OpenCommand(AppState& state, QWidget& frame);

// The command's steps after the dialog, for the file chosen there: offers an unsaved recording
// for saving (Cancel opens nothing) and lets the take go, stops the old song, runs the header
// check with its messages, and on success makes the file the song, names the window and
// remembers the folder ("OpenDir") and the song (the recent songs). True when the file was opened.
bool OpenChosenSong(AppState& state, QWidget& frame, const QString& chosen);

enum class OpenOutcome { OPENED, REFUSED, CANNOT_OPEN };

// A song named from outside the file dialog (the command line, a drop, a recent song): the
// path is made absolute; a file that cannot be read at all is reported as "cannot open PATH:
// REASON" in an "Error" box and the open song is kept; otherwise as OpenChosenSong.
OpenOutcome OpenNamedSong(AppState& state, QWidget& frame, const QString& path);

}  // namespace shell
