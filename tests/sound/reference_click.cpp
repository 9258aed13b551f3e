/*
 * Plays clicks through a pacat child that reads raw samples from a pipe. A feeder thread keeps
 * writing short pieces, silent or loud, so the stream runs on between clicks. Click() only raises
 * a counter, which Feed compares with its own tally to start one click per request.
 */
#include "reference_click.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "sound_server.h"

namespace soundtest {
namespace {

constexpr int PIECE_FRAMES = 96;   // 2 ms
constexpr int CLICK_FRAMES = 480;  // 10 ms of a loud square

}  // namespace

ReferenceClick::ReferenceClick(const std::string& address) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes it along
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        close(ends[1]);
        const std::string server = "--server=" + address;
        const std::string sink = std::string("--device=") + NULL_SINK;
        execlp("pacat", "pacat", "--playback", server.c_str(), sink.c_str(), "--raw",
               "--format=s16le", "--channels=1", "--rate=48000", "--latency-msec=5",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    pipe_ = ends[1];
    if (pid_ < 0) return;
    feeder_ = std::thread([this] { Feed(); });
}

ReferenceClick::~ReferenceClick() {
    stopping_.store(true);
    // Feed writes to the pipe until it sees stopping_, so it must have returned before the
    // descriptor is closed.
    if (feeder_.joinable()) feeder_.join();
    if (pipe_ >= 0) close(pipe_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void ReferenceClick::Feed() {
    std::vector<int16_t> piece(PIECE_FRAMES);
    int clickLeft = 0;
    int taken = 0;
    auto due = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        // A click spans five pieces (480 / 96), and requests made meanwhile wait their turn.
        if (clickLeft == 0 && clicks_.load() > taken) {
            ++taken;
            clickLeft = CLICK_FRAMES;
            written_.store(taken);
        }
        for (int i = 0; i < PIECE_FRAMES; ++i) {
            // The sign flips every 24 frames: clickLeft 480 gives 20 and +20000, 479 to 456 give
            // 19 and -20000.
            const bool loud = clickLeft > 0;
            piece[static_cast<size_t>(i)] =
                loud ? static_cast<int16_t>((clickLeft / 24) % 2 == 0 ? 20000 : -20000) : 0;
            if (loud) --clickLeft;
        }
        if (write(pipe_, piece.data(), piece.size() * sizeof(int16_t)) < 0) return;
        // Adding 2000 us to the last due time, not to the present, keeps late wake-ups from adding
        // up.
        due += std::chrono::microseconds(1000000LL * PIECE_FRAMES / SINK_RATE);
        std::this_thread::sleep_until(due);
    }
}

}  // namespace soundtest
