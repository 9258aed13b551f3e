#include "sequencer/playback_control.h"

#include "sequencer/sequencer_state.h"

namespace sequencer {

namespace {

void Post(Sequencer& sequencer, int message) {
    if (sequencer.post) sequencer.post(message);
}

void ReleaseTable(Sequencer& sequencer) {
    sequencer.table.slots.clear();
    sequencer.table.slots.shrink_to_fit();
    sequencer.table.trackCount = 0;
    sequencer.merge = MergeState{};
}

// A song that cannot be loaded leaves nothing to continue: the table it replaced is gone.
void FailPlay(Sequencer& sequencer) {
    ReleaseTable(sequencer);
    sequencer.songEnded.store(1, std::memory_order_release);
    Post(sequencer, UM_BAD_TRACK_HEADER);
    sequencer.playing.store(0, std::memory_order_release);
    Post(sequencer, UM_PLAYBACK_ENDED);
}

// The format and track-count rules; returns the number of tracks to load.
int TracksToLoad(Sequencer& sequencer) {
    const song::SongHeader& header = sequencer.header;
    if (header.format == 0 && header.trackCount > 1) {
        Post(sequencer, UM_TRACK_COUNT_INVALID);
        return 1;
    }
    return header.trackCount;
}

bool LoadTracks(Sequencer& sequencer, int trackCount) {
    ReleaseTable(sequencer);
    sequencer.table.slots.resize(static_cast<size_t>(trackCount));
    for (int i = 0; i < trackCount; ++i) {
        if (!song::LoadTrack(*sequencer.songFile, sequencer.table.slots[static_cast<size_t>(i)]))
            return false;
        // Loading takes no time worth stopping for; a Stop meanwhile is seen by the merger, so
        // that a later Continue finds the whole song.
    }
    sequencer.table.trackCount = trackCount;
    song::ResetDecoderState(sequencer.decoder, trackCount);
    RewindTracks(sequencer.table, sequencer.merge);
    return true;
}

void MergeAndDrain(Sequencer& sequencer) {
    Post(sequencer, UM_PLAYBACK_STARTED);
    MergeTracks(sequencer.table, sequencer.merge, sequencer.decoder, sequencer.dispatcher,
                sequencer.playing, sequencer.songEnded);
    // A stopped run is silenced by the Stop command; one that played to its end may have left
    // notes of its own sounding.
    if (sequencer.songEnded.load(std::memory_order_acquire) != 0)
        sequencer.target.ReleaseSounding();
    sequencer.target.DrainAndWait();
    Post(sequencer, UM_PLAYBACK_ENDED);
}

void StartWorker(Sequencer& sequencer, void (*body)(Sequencer&)) {
    // Play and Continue are offered only while no run is playing; one that arrives anyway
    // (an accelerator) must not wait here for the whole song.
    if (sequencer.playing.load(std::memory_order_acquire) != 0) return;
    // A previous worker may still be draining after its merge cleared Playing.
    sequencer.worker.Wait();
    sequencer.playing.store(1, std::memory_order_release);
    if (!sequencer.worker.Create([&sequencer, body] { body(sequencer); })) {
        sequencer.playing.store(0, std::memory_order_release);
        Post(sequencer, UM_PLAYBACK_ENDED);
    }
}

}  // namespace

void PlayWorker(Sequencer& sequencer) {
    song::SongFile* file = sequencer.songFile;
    if (file == nullptr) {
        FailPlay(sequencer);
        return;
    }
    file->Rewind();
    song::ReadSongHeader(*file, sequencer.header);
    // The file may have changed on disk since the open check: a header that no longer reads,
    // announces no tracks, or gives ticks no length is refused here, before anything is queued.
    if (sequencer.header.trackCount <= 0 ||
        !DivisionHasTickLength(sequencer.header.division)) {
        FailPlay(sequencer);
        return;
    }
    const int trackCount = TracksToLoad(sequencer);
    sequencer.dispatcher.StartSong(sequencer.header.division);
    if (!LoadTracks(sequencer, trackCount)) {
        FailPlay(sequencer);
        return;
    }
    MergeAndDrain(sequencer);
}

void ContinueWorker(Sequencer& sequencer) { MergeAndDrain(sequencer); }

std::unique_ptr<Sequencer> CreateSequencerFor(QueueTarget& target, PostUserMessage post) {
    return std::make_unique<Sequencer>(target, std::move(post));
}

Sequencer* CreateSequencer(mpu::EventQueue& queue, PostUserMessage post) {
    auto target = std::make_unique<EventQueueTarget>(queue);
    Sequencer* sequencer = new Sequencer(*target, std::move(post));
    sequencer->ownedTarget = std::move(target);
    return sequencer;
}

void DestroySequencer(Sequencer* sequencer) {
    if (sequencer == nullptr) return;
    StopWorkerAndWait(*sequencer);
    delete sequencer;
}

void SetSongFile(Sequencer& sequencer, song::SongFile* file) { sequencer.songFile = file; }

std::atomic<int>& Playing(Sequencer& sequencer) { return sequencer.playing; }
std::atomic<int>& SongEnded(Sequencer& sequencer) { return sequencer.songEnded; }
std::atomic<uint16_t>& FilterFlags(Sequencer& sequencer) { return sequencer.filterFlags; }

void PlayCommand(Sequencer& sequencer) { StartWorker(sequencer, PlayWorker); }
void ContinueCommand(Sequencer& sequencer) { StartWorker(sequencer, ContinueWorker); }

void StopCommand(Sequencer& sequencer) {
    sequencer.playing.store(0, std::memory_order_release);
    sequencer.target.StopSong();
    sequencer.worker.Wait();
}

void StopWorkerAndWait(Sequencer& sequencer) {
    sequencer.playing.store(0, std::memory_order_release);
    sequencer.target.StopSong();
    sequencer.worker.Wait();
}

}  // namespace sequencer
