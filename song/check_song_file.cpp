/*
 * Judges a song file by its header's track count alone, where -1 stands for an unusable header.
 */
#include "song/check_song_file.h"

#include "song/song_header.h"

namespace song {

int CheckSongFile(SongFile& file, const ShowMessageHook& showMessage) {
    SongHeader header;
    ReadSongHeader(file, header);
    if (header.trackCount == -1) {
        if (showMessage) showMessage("Error", "Bad File format - missing or invalid header");
        return 0;
    }
    if (header.trackCount == 0) {
        if (showMessage) showMessage("Error", "Strange File format - no tracks!");
        return 0;
    }
    // Only an accepted file is rewound; a refused one stays where ReadSongHeader left it.
    file.Rewind();
    return 1;
}

}  // namespace song
