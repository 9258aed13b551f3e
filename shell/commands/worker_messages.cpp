/*
 * Finds the caption and text of the box for a worker's message by scanning a fixed table, with
 * null for a message that has no row.
 */
#include "shell/commands/worker_messages.h"

#include "sequencer/user_messages.h"

namespace shell {

namespace {

const WorkerMessageBox WORKER_MESSAGE_BOXES[] = {
    {sequencer::UM_TOO_MANY_TRACKS, "Sorry - Program Limitation",
     "Too many tracks - only 16 will play"},
    {sequencer::UM_TRACK_COUNT_INVALID, "Warning",
     "Invalid number of tracks for this file format.  Only first track will play"},
    {sequencer::UM_BAD_TRACK_HEADER, "Error", "Invalid track header"},
};

}  // namespace

const WorkerMessageBox* FindWorkerMessageBox(int message) {
    for (const WorkerMessageBox& box : WORKER_MESSAGE_BOXES) {
        // Points into the static table, so the caller must not free it.
        if (box.message == message) return &box;
    }
    return nullptr;
}

}  // namespace shell
