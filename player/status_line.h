// The player's one status line on a terminal: "0:12 / 3:45  jig.mid", rewritten in place
// (carriage return, then the line cleared to its end) while the song plays or renders. Nothing is
// drawn when standard error is not a terminal, so logs and pipes get only the messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace player {

// m:ss, or h:mm:ss from an hour on; "-:--" for a negative (unknown) time. Cut to whole seconds.
std::string ClockText(int64_t micros);
// "ELAPSED / LENGTH  TITLE".
std::string StatusText(int64_t elapsedMicros, int64_t lengthMicros, const std::string& title);

class StatusLine {
  public:
    // enabled: the stream is a terminal (see ForTerminal).
    StatusLine(std::FILE* stream, bool enabled, std::string title);
    // Draws on stream when it is a terminal, else nothing.
    static StatusLine ForTerminal(std::FILE* stream, std::string title);

    // Redraws when the text has changed since the last drawing.
    void Show(int64_t elapsedMicros, int64_t lengthMicros);
    // Wipes the line, so that a message can take its place; the next Show draws it again.
    void Clear();
    // Leaves the last drawing standing and moves to the next line.
    void Finish();

  private:
    // Cut to the terminal's width, so that the line never wraps and the carriage return still
    // goes back to its start.
    std::string Fitted(const std::string& text) const;

    std::FILE* stream_;
    bool enabled_;
    std::string title_;
    std::string shown_;
    bool drawn_ = false;
};

}  // namespace player
