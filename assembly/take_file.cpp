/*
 * Copies a take's messages into the song writer's form, adds the song's tempo map when the take
 * lined up with one, and writes the resulting bytes out.
 */
#include "assembly/take_file.h"

#include <memory>

#include "song/song_file.h"
#include "song/song_writer.h"
#include "song/tempo_map.h"

namespace assembly {

std::vector<uint8_t> TakeFileBytes(const live::Take& take, const std::string& songPath) {
    std::vector<song::TimedTempo> tempos;
    if (take.linedUpWithSong && !songPath.empty()) {
        const std::unique_ptr<song::SongFile> file = song::SongFile::Open(songPath);
        tempos = song::ReadTempoMap(*file);
    }
    std::vector<song::TimedMessage> messages;
    messages.reserve(take.messages.size());
    for (const live::RecordedMessage& recorded : take.messages) {
        // Three bytes are copied whatever the message's size; the length goes with them because a
        // program change, for instance, has only two.
        messages.push_back({recorded.micros,
                            {recorded.bytes[0], recorded.bytes[1], recorded.bytes[2]},
                            recorded.length});
    }
    return song::WriteSongBytes(messages, tempos);
}

std::string SaveTake(const live::Take& take, const std::string& songPath, const std::string& path) {
    return song::WriteFileBytes(path, TakeFileBytes(take, songPath));
}

}  // namespace assembly
