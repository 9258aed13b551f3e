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

}  // namespace shell
