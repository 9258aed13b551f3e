#include "sequencer/playback_control.h"

#include "sequencer/sequencer_state.h"

namespace sequencer {

namespace {

void Post(Sequencer& sequencer, int message) {
    if (sequencer.post) sequencer.post(message);
}

void ReleaseTable(Sequencer& sequencer) {
    for (song::TrackSlot& slot : sequencer.table.slots) slot = song::TrackSlot{};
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
    if (header.trackCount > song::MaxTracks) {
        Post(sequencer, UM_TOO_MANY_TRACKS);
        return song::MaxTracks;
    }
    return header.trackCount;
}

bool LoadTracks(Sequencer& sequencer, int trackCount) {
    ReleaseTable(sequencer);
    song::ResetDecoderState(sequencer.decoder);
    for (int i = 0; i < trackCount; ++i) {
        song::TrackSlot& slot = sequencer.table.slots[i];
        if (!song::LoadTrack(*sequencer.songFile, slot)) return false;
        ReadPendingDelta(slot);
        // Loading takes no time worth stopping for; a Stop meanwhile is seen by the merger, so
        // that a later Continue finds the whole song.
    }
    sequencer.table.trackCount = trackCount;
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

SequencerPtr CreateSequencer(QueueTarget& target, PostUserMessage post) {
    return SequencerPtr(new Sequencer(target, std::move(post)));
}

void SequencerDeleter::operator()(Sequencer* sequencer) const {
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
    StopWorkerAndWait(sequencer);
    sequencer.target.FlushQueue();
    sequencer.target.SustainOff();
    sequencer.target.AllNotesOff();
}

void StopWorkerAndWait(Sequencer& sequencer) {
    sequencer.playing.store(0, std::memory_order_release);
    // The worker may be in the middle of queuing a wait of days; the merger sees the cleared
    // flag only once the event behind it is queued.
    sequencer.target.CutLongWaits(true);
    sequencer.worker.Wait();
    sequencer.target.CutLongWaits(false);
}

}  // namespace sequencer
