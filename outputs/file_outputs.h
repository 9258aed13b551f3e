// The state the program shares with its file outputs (a WAV render, a capture file): whether one
// has failed to write what it was given, so that the program can end with a failure status when
// its recording is incomplete, and a request to stop rendering at once, for an interrupt in the
// middle of a long render. Any thread; the stores are lock-free.
#pragma once

namespace device {

void NoteFileOutputFailed();
bool AnyFileOutputFailed();

// Renders write no more audio; what is written stays a valid file.
void StopFileRenders();
bool FileRendersStopped();

}  // namespace device
