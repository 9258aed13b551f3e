// The window closes, as its user would close it, when the program is asked to end by a signal:
// SIGTERM (kill, a shutdown), SIGINT (Ctrl+C in the terminal that started it) or SIGHUP (that
// terminal closed, a logout). Closing stops the song and silences every channel, and the
// profile and any capture file are left whole, where the signals' default action would leave
// notes sounding on a MIDI port.
#pragma once

#include <functional>

class QWidget;

namespace shell {

// Main thread. At a signal, stopNow runs first (it stops the song at once, so that the close
// does not wait for the music), then the dialogs open at the time are cancelled and window is
// closed.
void CloseOnTerminationSignals(QWidget& window, std::function<void()> stopNow);

}  // namespace shell
