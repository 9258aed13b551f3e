/*
 * Formats the elapsed time, length and title into one line and keeps it current on a terminal.
 * Show redraws only when needed, judging by shown_, the last full text, and drawn_, which tells
 * whether that text still stands on the current line. Clear and Finish reset drawn_, so the next
 * Show draws again even if the text is the same.
 */
#include "player/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cinttypes>
#include <utility>

namespace player {

// 72,900,000 gives "1:12", and 3,725,000,000 gives "1:02:05".
std::string ClockText(int64_t micros) {
    if (micros < 0) return "-:--";
    const int64_t seconds = micros / 1'000'000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                      static_cast<int>(seconds % 60));
    }
    return text;
}

std::string StatusText(int64_t elapsedMicros, int64_t lengthMicros, const std::string& title) {
    return ClockText(elapsedMicros) + " / " + ClockText(lengthMicros) + "  " + title;
}

StatusLine::StatusLine(std::FILE* stream, bool enabled, std::string title)
    : stream_(stream), enabled_(enabled), title_(std::move(title)) {}

StatusLine StatusLine::ForTerminal(std::FILE* stream, std::string title) {
    return StatusLine(stream, isatty(fileno(stream)) != 0, std::move(title));
}

std::string StatusLine::Fitted(const std::string& text) const {
    winsize size{};
    // Without a usable width the text goes out uncut.
    if (ioctl(fileno(stream_), TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return text;
    // The last column stays free: 80 columns leave room for 79 bytes.
    const size_t room = size.ws_col - 1u;
    if (text.size() <= room) return text;
    // Cut on a character's first byte, not inside a UTF-8 sequence of the title.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

void StatusLine::Show(int64_t elapsedMicros, int64_t lengthMicros) {
    if (!enabled_) return;
    const std::string text = StatusText(elapsedMicros, lengthMicros, title_);
    if (drawn_ && text == shown_) return;
    // Erasing after the text removes what a longer earlier line left behind.
    std::fprintf(stream_, "\r%s\033[K", Fitted(text).c_str());
    std::fflush(stream_);
    shown_ = text;
    drawn_ = true;
}

void StatusLine::Clear() {
    if (!enabled_ || !drawn_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
}

void StatusLine::Finish() {
    if (!enabled_ || !drawn_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    drawn_ = false;
}

}  // namespace player
