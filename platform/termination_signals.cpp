#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int number) {
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request to end; the byte is not needed.
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

int Install() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    writeEnd.store(ends[1]);
    for (const int number : Signals) {
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        // SA_RESETHAND: a second signal while the program is still ending is the user's
        // insistence, and it takes the default action.
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);  // unsigned flags, int field
        sigemptyset(&action.sa_mask);
        for (const int other : Signals) sigaddset(&action.sa_mask, other);
        ::sigaction(number, &action, nullptr);
    }
    return ends[0];
}

}  // namespace

int TerminationSignalPipe() {
    static const int readEnd = Install();
    return readEnd;
}

}  // namespace platform
