// The messages the playback workers post to the main window, with both parameters 0.
#pragma once

#include <functional>

namespace sequencer {

constexpr int UM_PLAYBACK_ENDED = 4096;
constexpr int UM_PLAYBACK_STARTED = 4097;
constexpr int UM_TOO_MANY_TRACKS = 4100;
constexpr int UM_TRACK_COUNT_INVALID = 4101;
constexpr int UM_BAD_TRACK_HEADER = 4102;
// The song's header no longer reads at Play, or gives its ticks no length (a division of 0).
constexpr int UM_BAD_SONG_HEADER = 4103;

// Callable from any thread and never blocking; the receiver handles each message later on its
// own (main) thread, in the order posted.
using PostUserMessage = std::function<void(int message)>;

// The message box the main window shows for a worker's warning or error.
struct UserMessageBox {
    const char* caption;
    const char* text;
};

// The box for UM_TOO_MANY_TRACKS, UM_TRACK_COUNT_INVALID, UM_BAD_TRACK_HEADER and
// UM_BAD_SONG_HEADER (in the words the open check uses for a header it refuses); null for the
// messages that only change the playback indicator.
inline const UserMessageBox* MessageBoxFor(int message) {
    static constexpr UserMessageBox TooManyTracks{"Sorry - Program Limitation",
                                                  "Too many tracks - only 16 will play"};
    static constexpr UserMessageBox TrackCountInvalid{
        "Warning", "Invalid number of tracks for this file format.  Only first track will play"};
    static constexpr UserMessageBox BadTrackHeader{"Error", "Invalid track header"};
    static constexpr UserMessageBox BadSongHeader{"Error",
                                                  "Bad File format - missing or invalid header"};
    switch (message) {
        case UM_TOO_MANY_TRACKS:
            return &TooManyTracks;
        case UM_TRACK_COUNT_INVALID:
            return &TrackCountInvalid;
        case UM_BAD_TRACK_HEADER:
            return &BadTrackHeader;
        case UM_BAD_SONG_HEADER:
            return &BadSongHeader;
        default:
            return nullptr;
    }
}

}  // namespace sequencer
