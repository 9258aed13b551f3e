// The signals that ask a program to end (SIGINT from Ctrl+C, SIGTERM from kill or a shutdown,
// SIGHUP from a closed terminal or a logout), turned into bytes on a pipe, so that the program
// ends on its own threads as its user would end it: the handler only writes the signal's number,
// which is all that is safe inside a signal handler.
#pragma once

namespace platform {

// Installs the handlers (once; later calls return the same descriptor) and returns the pipe's
// read end: non-blocking, close-on-exec, one byte per signal holding its number. -1 when no pipe
// can be made; the signals then keep their default action. A second signal of the same kind
// while the first is handled ends the program at once, as the default action would.
int TerminationSignalPipe();

}  // namespace platform
