// Why a song named from outside the file dialog (a command line, a dropped file, a recent song)
// cannot be read at all. Such a name may point at nothing, at a folder or at a file without read
// permission; the header check would call each of them a file without a header, which sends the
// user looking in the wrong place.
#pragma once

#include <string>

namespace song {

// "cannot open PATH: REASON" when path names nothing, a folder or a file that may not be read,
// REASON being the system's error text ("No such file or directory", "Permission denied") or
// "is a directory". Empty otherwise: other kinds of file (a FIFO, a device) are left to the song
// reader, which refuses them without reading.
std::string SongOpenFailure(const std::string& path);

}  // namespace song
