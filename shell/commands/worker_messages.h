// The message boxes of the playback workers' warnings.
#pragma once

namespace shell {

struct WorkerMessageBox {
    int message;
    const char* caption;
    const char* text;
};

// Null for a message that has no box (the start and end of playback, or any other).
const WorkerMessageBox* FindWorkerMessageBox(int message);

}  // namespace shell
