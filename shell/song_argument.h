// Songs that reach the window from outside it: the file named on the command line
// (`quenbry [FILE]`, the desktop file's "Exec=quenbry %f") and a file dropped on the window.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;

namespace shell {

// The song named by the program's arguments (the first one is the program itself): the first
// argument that is not an option; "--" ends the options. A "file:" URL becomes its local path.
std::optional<QString> SongArgument(const QStringList& arguments);

// The first local file of a drag or drop, or nothing when it carries none.
std::optional<QString> DroppedSongPath(const QMimeData& data);

}  // namespace shell
