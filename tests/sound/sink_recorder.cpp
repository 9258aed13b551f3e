/*
 * Records the null sink's monitor on a thread of its own, which connects, then appends one
 * fragment after another until stopped. The sample count and the time of the last read change
 * together under the mutex, so IndexNow can estimate a position between two fragments from them.
 */
#include "sink_recorder.h"

#include <chrono>

#include "sound_server.h"
#include "tests/support/wait_until.h"

namespace soundtest {
namespace {

constexpr int FRAGMENT_FRAMES = 240;  // 5 ms

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SinkRecorder::SinkRecorder(const std::string& address)
    : thread_([this, address] { Run(address); }) {}

SinkRecorder::~SinkRecorder() {
    Stop();
}

void SinkRecorder::Run(std::string address) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, SINK_RATE, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = FRAGMENT_FRAMES * sizeof(int16_t);
    const std::string monitor = std::string(NULL_SINK) + ".monitor";
    pa_simple* stream = nullptr;
    const bool connected = testsupport::WaitUntil(
        [&] {
            int error = 0;
            stream = pa_simple_new(address.c_str(), "quenbry test recorder", PA_STREAM_RECORD,
                                   monitor.c_str(), "record", &spec, nullptr, &attr, &error);
            // A stop request also ends the retries, so the wait can succeed with no stream; hence
            // both tests below.
            return stream != nullptr || stopping_.load();
        },
        std::chrono::seconds(10));
    if (!connected || stream == nullptr) {
        failed_.store(true);
        return;
    }
    int16_t fragment[FRAGMENT_FRAMES];
    while (!stopping_.load()) {
        int error = 0;
        if (pa_simple_read(stream, fragment, sizeof fragment, &error) < 0) {
            failed_.store(true);
            break;
        }
        // Taken before the lock, so that waiting for the mutex does not shift the fragment's date.
        const double now = SteadySeconds();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), fragment, fragment + FRAGMENT_FRAMES);
        count_ += FRAGMENT_FRAMES;
        lastRead_ = now;
    }
    pa_simple_free(stream);
}

bool SinkRecorder::WaitUntilRecording() {
    return testsupport::WaitUntil(
               [this] {
                   std::lock_guard<std::mutex> lock(mutex_);
                   // A failure ends the wait early, and the second look at failed_ turns it into
                   // false.
                   return count_ > 0 || failed_.load();
               },
               std::chrono::seconds(10)) &&
           !failed_.load();
}

double SinkRecorder::IndexNow() const {
    const double now = SteadySeconds();
    std::lock_guard<std::mutex> lock(mutex_);
    // The estimate runs at most one fragment ahead: with count_ at 4800, 2 ms since the read gives
    // 4896, while 20 ms gives 5040, not 5760.
    const double since = std::min(now - lastRead_, double{FRAGMENT_FRAMES} / SINK_RATE);
    return static_cast<double>(count_) + since * SINK_RATE;
}

void SinkRecorder::Stop() {
    stopping_.store(true);
    // Once joined, nothing appends to samples_ any more, so it can be read without the lock; a
    // second Stop finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

}  // namespace soundtest
