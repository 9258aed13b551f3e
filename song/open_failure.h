// Why a song named from outside the file dialog (a command line, a dropped file, a recent song)
// cannot be read at all. Such a name may point at nothing, at a folder or at a file without read
// permission; the header check would call each of them a file without a header, which sends the
// user looking in the wrong place.
#pragma once

#include <string>

namespace song {

// Empty when path names a regular file that can be opened for reading; otherwise the text
// "cannot open PATH: REASON", REASON being the system's error text ("No such file or directory",
// "Permission denied") or "is a directory" / "not a regular file".
std::string SongOpenFailure(const std::string& path);

}  // namespace song
