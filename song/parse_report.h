// Problems in a song's data: one line each on standard output, and reading goes on with the
// value in hand. Only the playback worker and the open check report, one at a time.
#pragma once

namespace song {

void ReportParseError(const char* text);

}  // namespace song
