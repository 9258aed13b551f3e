/*
 * Plays a renderer's samples through a PulseAudio server, using the library's threaded main loop.
 * Connect starts the loop's thread, reaches the server and learns its sample rate; Start then
 * opens a stream with the settings, after which the server's write requests arrive on the loop's
 * thread and pull samples from the renderer. Drain stops the pulling and lets the buffered sound
 * finish. The caller's thread and the callbacks share one State, guarded by the loop's lock, which
 * the library holds while a callback runs.
 */
#include "outputs/pulse_stream.h"

#include <pulse/pulseaudio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device/audio_settings.h"
#include "outputs/audio_clock.h"
#include "platform/thread.h"

namespace device {
namespace {

constexpr int CHANNELS = 2;
// Two floats of 4 bytes make 8 bytes a frame.
constexpr size_t FRAME_BYTES = CHANNELS * sizeof(float);
// A server started together with the program takes a second or so to take connections.
constexpr double PATIENT_CONNECT_SECONDS = 5.0;
constexpr double CONNECT_RETRY_SECONDS = 0.1;

}  // namespace

// Owns the loop, context and stream. Callbacks receive its plain address, so it must stay in place
// until the loop's thread has stopped.
struct PulseStream::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Renderer renderer;
    int periodFrames = 256;
    int serverRate = AUTOMATIC_SAMPLE_RATE;
    std::string defaultSink;
    bool prioritySet = false;  // the loop's thread's own
    // Set by Drain; from then on Write renders nothing more.
    std::atomic<bool> draining{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> failureSaid{false};
    std::vector<float> silence;

    ~State() {
        // The thread stops first, so no callback can run during the teardown and the rest needs no
        // lock. The loop is freed last because the stream and the context work through it.
        if (loop != nullptr) pa_threaded_mainloop_stop(loop);
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) pa_threaded_mainloop_free(loop);
    }

    // When the next sample written is heard: the server's own account of what it still has to
    // play and its sink's latency, interpolated between its updates.
    double HeardAtNextWrite(double now) const {
        pa_usec_t latency = 0;
        int negative = 0;
        // Fails while the server has sent no timing yet. The full target buffer then serves as the
        // estimate: 6144 bytes at 48000 Hz are 768 frames, so 16 ms from now.
        if (pa_stream_get_latency(stream, &latency, &negative) != 0) {
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
            const pa_usec_t buffered =
                attr != nullptr ? pa_bytes_to_usec(attr->tlength, pa_stream_get_sample_spec(stream))
                                : 0;
            return now + static_cast<double>(buffered) / 1e6;
        }
        const double seconds = static_cast<double>(latency) / 1e6;
        // The library gives the size and the sign apart; a negative latency puts the moment before
        // now.
        return negative != 0 ? now - seconds : now + seconds;
    }

    void Write(size_t bytes) {
        // The priority belongs to the calling thread, so it is set from inside the first callback
        // and not from Start.
        if (!prioritySet) {
            prioritySet = true;
            platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        }
        while (bytes >= FRAME_BYTES) {
            if (draining.load(std::memory_order_acquire)) return;
            void* data = nullptr;
            // At most one period goes to the renderer at a time, each with a fresh time. With
            // periodFrames 256, a request for 6144 bytes becomes three rounds of 2048, if the
            // server grants each in full.
            size_t size = std::min(bytes, static_cast<size_t>(periodFrames) * FRAME_BYTES);
            if (pa_stream_begin_write(stream, &data, &size) != 0 || data == nullptr) return;
            // pa_stream_begin_write may have changed size, so the frame count is taken from it
            // only now, cut to whole frames.
            size -= size % FRAME_BYTES;
            const int frames = static_cast<int>(size / FRAME_BYTES);
            const double now = AudioClock::SteadySeconds();
            if (!renderer(now, HeardAtNextWrite(now), frames, static_cast<float*>(data))) {
                // A renderer that returns false has nothing to play: the buffer is given back
                // unwritten and the rest of the request stays unanswered.
                pa_stream_cancel_write(stream);
                return;
            }
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) != 0) return;
            bytes -= size;
        }
    }

    void SayLost(const char* what) {
        if (failed.exchange(true)) return;
        if (!failureSaid.exchange(true))
            std::fprintf(stderr, "MPU401: the sound server %s: the synthesizer is silent\n", what);
    }
};

namespace {

// Wakes ConnectContext only for the states that end its wait; the steps in between, such as
// authorizing, need no wake.
void OnContextState(pa_context* context, void* data) {
    auto* state = static_cast<PulseStream::State*>(data);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            pa_threaded_mainloop_signal(state->loop, 0);
            break;
        default:
            break;
    }
}

void OnStreamState(pa_stream* stream, void* data) {
    auto* state = static_cast<PulseStream::State*>(data);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED && state->stream == stream) state->SayLost("went away");
    // Signals on each change; StartStream reads the state again after waking and decides there.
    pa_threaded_mainloop_signal(state->loop, 0);
}

void OnWrite(pa_stream*, size_t bytes, void* data) {
    static_cast<PulseStream::State*>(data)->Write(bytes);
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* state = static_cast<PulseStream::State*>(data);
    // A failed query passes null: the rate and the sink name keep their values, and the signal
    // below still wakes WaitFor.
    if (info != nullptr) {
        if (info->sample_spec.rate > 0)
            state->serverRate = static_cast<int>(info->sample_spec.rate);
        if (info->default_sink_name != nullptr) state->defaultSink = info->default_sink_name;
    }
    pa_threaded_mainloop_signal(state->loop, 0);
}

// The default sink's own rate wins over the server's default: a stream at it is not resampled.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int last, void* data) {
    auto* state = static_cast<PulseStream::State*>(data);
    // The library calls once with the sink and once more with last nonzero and no info, which this
    // test passes over.
    if (last == 0 && info != nullptr && info->sample_spec.rate > 0)
        state->serverRate = static_cast<int>(info->sample_spec.rate);
    pa_threaded_mainloop_signal(state->loop, 0);
}

// Under the loop's lock.
void WaitFor(PulseStream::State& state, pa_operation* operation) {
    // The wait releases the lock while it sleeps and can be woken by an unrelated signal, hence
    // the loop. A null operation, a request that could not be sent, returns at once.
    while (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(state.loop);
    if (operation != nullptr) pa_operation_unref(operation);
}

void OnDrained(pa_stream*, int, void* data) {
    pa_threaded_mainloop_signal(static_cast<PulseStream::State*>(data)->loop, 0);
}

// Under the loop's lock.
bool ConnectContext(PulseStream::State& state, double giveUpAt, std::string* failure) {
    for (;;) {
        // Each try needs a new context, since one that has failed cannot be connected again.
        state.context = pa_context_new(pa_threaded_mainloop_get_api(state.loop), "Quenbry");
        if (state.context == nullptr) {
            *failure = "cannot make a sound server connection";
            return false;
        }
        pa_context_set_state_callback(state.context, OnContextState, &state);
        if (pa_context_connect(state.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
            for (;;) {
                const pa_context_state_t now = pa_context_get_state(state.context);
                if (now == PA_CONTEXT_READY) return true;
                if (!PA_CONTEXT_IS_GOOD(now)) break;
                pa_threaded_mainloop_wait(state.loop);
            }
        }
        *failure =
            std::string("no sound server (") + pa_strerror(pa_context_errno(state.context)) + ")";
        pa_context_unref(state.context);
        state.context = nullptr;
        // An impatient call has giveUpAt at its start time, so it makes one try. A patient one
        // repeats for 5 seconds with 0.1 between tries, so about 50 times when each fails at once.
        // The last error stays in *failure.
        if (AudioClock::SteadySeconds() >= giveUpAt) return false;
        // Sleeping with the lock held would block the loop's thread.
        pa_threaded_mainloop_unlock(state.loop);
        std::this_thread::sleep_for(std::chrono::duration<double>(CONNECT_RETRY_SECONDS));
        pa_threaded_mainloop_lock(state.loop);
    }
}

// Under the loop's lock.
bool StartStream(PulseStream::State& state, const AudioSettings& settings, std::string* failure) {
    // The sample format is the machine's own float, which lets the renderer write straight into
    // the server's buffer.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(settings.sampleRate),
                              CHANNELS};
    state.stream = pa_stream_new(state.context, "Quenbry synthesizer", &spec, nullptr);
    if (state.stream == nullptr) {
        *failure = std::string("cannot make a sound stream (") +
                   pa_strerror(pa_context_errno(state.context)) + ")";
        return false;
    }
    // Both callbacks are in place before the connection starts, so no state change or write
    // request is missed.
    pa_stream_set_state_callback(state.stream, OnStreamState, &state);
    pa_stream_set_write_callback(state.stream, OnWrite, &state);
    // The whole latency is the buffer asked for: the server fits its sink's to it, asks for a
    // period whenever one has played, and starts as soon as one is there.
    const auto period =
        static_cast<uint32_t>(static_cast<size_t>(settings.periodFrames) * FRAME_BYTES);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // With periodFrames 256 and periods 3, a period is 2048 bytes and the target 6144. The fields
    // set to -1 leave the choice to the server; fragsize matters only for recording.
    attr.tlength = period * static_cast<uint32_t>(settings.periods);
    attr.prebuf = period;
    attr.minreq = period;
    attr.fragsize = static_cast<uint32_t>(-1);
    // ADJUST_LATENCY makes tlength cover the sink's share too; the two timing flags keep the
    // figure that HeardAtNextWrite asks for current between server updates.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(state.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        *failure = std::string("cannot play on the sound server (") +
                   pa_strerror(pa_context_errno(state.context)) + ")";
        return false;
    }
    for (;;) {
        const pa_stream_state_t now = pa_stream_get_state(state.stream);
        if (now == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(now)) {
            *failure = std::string("cannot play on the sound server (") +
                       pa_strerror(pa_context_errno(state.context)) + ")";
            return false;
        }
        pa_threaded_mainloop_wait(state.loop);
    }
}

}  // namespace

// A cheap guess without connecting: a nonempty PULSE_SERVER is enough, otherwise a PulseAudio or
// PipeWire socket must exist in the user's runtime directory. A socket left by a dead server also
// counts.
bool SoundServerExpected() {
    if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat info {};
    const std::string pulse = std::string(runtime) + "/pulse/native";
    const std::string pipewire = std::string(runtime) + "/pipewire-0";
    return stat(pulse.c_str(), &info) == 0 || stat(pipewire.c_str(), &info) == 0;
}

PulseStream::PulseStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defaulted here, where State is complete, because the unique_ptr must be able to delete it.
PulseStream::~PulseStream() = default;

std::unique_ptr<PulseStream> PulseStream::Connect(bool patient, std::string* failure) {
    auto state = std::make_unique<State>();
    state->loop = pa_threaded_mainloop_new();
    if (state->loop == nullptr || pa_threaded_mainloop_start(state->loop) < 0) {
        *failure = "cannot start the sound server's thread";
        return nullptr;
    }
    // From here the loop's thread is running, so the context may be touched only under this lock.
    pa_threaded_mainloop_lock(state->loop);
    const double giveUpAt = AudioClock::SteadySeconds() + (patient ? PATIENT_CONNECT_SECONDS : 0.0);
    const bool connected = ConnectContext(*state, giveUpAt, failure);
    if (connected) {
        WaitFor(*state, pa_context_get_server_info(state->context, OnServerInfo, state.get()));
        // WaitFor has returned, so the name is filled in if the server gave one; without it the
        // server's default rate stands.
        if (!state->defaultSink.empty()) {
            WaitFor(*state,
                    pa_context_get_sink_info_by_name(state->context, state->defaultSink.c_str(),
                                                     OnSinkInfo, state.get()));
        }
    }
    // Must come before the return below: destroying state stops the loop, which waits for its
    // thread and would deadlock with the lock held.
    pa_threaded_mainloop_unlock(state->loop);
    if (!connected) return nullptr;
    return std::unique_ptr<PulseStream>(new PulseStream(std::move(state)));
}

// Stays AUTOMATIC_SAMPLE_RATE when the server reported no rate. Reading needs no lock, as the
// queries that write it were waited for in Connect.
int PulseStream::ServerRate() const {
    return state_->serverRate;
}

bool PulseStream::Start(const AudioSettings& settings, Renderer renderer, std::string* failure) {
    State& state = *state_;
    // Stored before the stream exists, because Write uses both on the loop's thread as soon as the
    // server asks for samples.
    state.renderer = std::move(renderer);
    state.periodFrames = settings.periodFrames;
    pa_threaded_mainloop_lock(state.loop);
    const bool started = StartStream(state, settings, failure);
    pa_threaded_mainloop_unlock(state.loop);
    return started;
}

// Call after a successful Start. Blocks until the buffered sound has played or timeoutSeconds have
// passed.
void PulseStream::Drain(double timeoutSeconds) {
    State& state = *state_;
    pa_threaded_mainloop_lock(state.loop);
    // Set before the drain is requested, so that no new samples follow the ones being played out.
    state.draining.store(true, std::memory_order_release);
    pa_operation* operation = nullptr;
    if (pa_stream_get_state(state.stream) == PA_STREAM_READY)
        operation = pa_stream_drain(state.stream, OnDrained, &state);
    const double giveUpAt = AudioClock::SteadySeconds() + timeoutSeconds;
    while (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           AudioClock::SteadySeconds() < giveUpAt) {
        // Polls every 2 ms because a wait on the loop has no time limit; the lock is let go
        // meanwhile so the loop's thread can finish the drain.
        pa_threaded_mainloop_unlock(state.loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(state.loop);
    }
    if (operation != nullptr) pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(state.loop);
}

}  // namespace device
