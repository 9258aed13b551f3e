// The check the Open command runs on a newly opened song file.
#pragma once

#include "song/show_message.h"
#include "song/song_file.h"

namespace song {

// 1 when the header reads and announces tracks (the file is then back at its first byte);
// 0 after an "Error" message box that says why the file is refused.
int CheckSongFile(SongFile& file, const ShowMessageHook& showMessage);

}  // namespace song
