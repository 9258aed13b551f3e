/*
 * Funnels the error callbacks of ALSA, JACK and FluidSynth into one process-wide string under one
 * mutex. The handlers end in RecordLibraryError, which replaces the text kept before, and
 * TakeLibraryError swaps it out, so a message is handed over once.
 */
#include "outputs/library_logs.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace device {
namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touched only while LogMutex is held.
std::string& LastError() {
    static std::string last;
    return last;
}

__attribute__((format(printf, 5, 6))) void AlsaError(const char*, int, const char*, int,
                                                     const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    RecordLibraryError(text);
}

void JackError(const char* message) {
    RecordLibraryError(message);
}
void JackInfo(const char*) {}

void FluidLog(int level, const char* message, void*) {
    // FluidSynth's levels rise as severity falls, so this keeps panics and errors and drops the
    // rest.
    if (level <= FLUID_ERR) RecordLibraryError(message);
}

}  // namespace

void QuietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(AlsaError);
        jack_set_error_function(JackError);
        jack_set_info_function(JackInfo);
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            fluid_set_log_function(level, FluidLog, nullptr);
        }
    });
}

void RecordLibraryError(const std::string& message) {
    const size_t begin = message.find_first_not_of(" \n\t");
    const size_t end = message.find_last_not_of(" \n\t");
    std::lock_guard<std::mutex> lock(LogMutex());
    // A blank message stores an empty string and so erases an earlier error; " \nfoo\n" has begin
    // 2 and end 4, which keeps the three characters "foo".
    LastError() = begin == std::string::npos ? "" : message.substr(begin, end - begin + 1);
}

std::string TakeLibraryError() {
    std::lock_guard<std::mutex> lock(LogMutex());
    std::string last;
    last.swap(LastError());
    return last;
}

}  // namespace device
