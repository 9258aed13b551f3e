/*
 * Dates sounds by the recorder's sample count, then searches the recorded samples from each date
 * for the loud one that answers it. DatedPresses and DatedReferenceClicks produce the dates,
 * waiting on the recording between sounds; OnsetLatencies turns them into seconds and Quantile
 * condenses those. Dates and samples must come from the same recording.
 */
#include "ear_latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "reference_click.h"
#include "sink_recorder.h"
#include "sound_server.h"
#include "tests/support/wait_until.h"

namespace soundtest {

void WaitOnRecording(const SinkRecorder& recorder, double seconds,
                     const std::function<void()>& between) {
    const double until = recorder.IndexNow() + seconds * SINK_RATE;
    // The time limit grows with the wait asked for: 0.25 s adds 250 ms to the usual allowance.
    const auto limit =
        testsupport::WaitLimit + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1e3));
    testsupport::WaitUntil([&] { return recorder.IndexNow() >= until; }, limit, between);
}

std::vector<double> DatedPresses(const SinkRecorder& recorder, int count, double spacing,
                                 const std::function<void()>& press,
                                 const std::function<void()>& between) {
    std::vector<double> at;
    for (int i = 0; i < count; ++i) {
        at.push_back(recorder.IndexNow());
        press();
        WaitOnRecording(recorder, spacing, between);
    }
    return at;
}

std::vector<double> DatedReferenceClicks(const std::string& address, const SinkRecorder& recorder,
                                         int count, double spacing) {
    std::vector<double> at;
    ReferenceClick reference(address);
    if (!reference.Started()) return at;
    // pacat's stream is connected and playing silence before the first click.
    WaitOnRecording(recorder, spacing);
    for (int i = 0; i < count; ++i) {
        const int before = reference.Written();
        const double now = recorder.IndexNow();
        reference.Click();
        // The count was read before Click, so a rise shows this click was written. A timeout ends
        // the run with the dates gathered so far.
        if (!testsupport::WaitUntil([&] { return reference.Written() > before; })) break;
        at.push_back(now);
        WaitOnRecording(recorder, spacing);
    }
    return at;
}

std::vector<double> OnsetLatencies(const std::vector<int16_t>& samples,
                                   const std::vector<double>& at) {
    std::vector<double> latencies;
    for (const double index : at) {
        // A tail still loud at the date is taken for the onset and gives a latency near zero, so
        // sounds must be spaced widely enough.
        for (auto i = static_cast<size_t>(index); i < samples.size(); ++i) {
            if (std::abs(int{samples[i]}) > ONSET_LEVEL) {
                latencies.push_back((static_cast<double>(i) - index) / SINK_RATE);
                break;
            }
        }
    }
    return latencies;
}

double Quantile(std::vector<double> values, double quantile) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Twelve values at 0.5 give rank 6, index 5; a quantile of 0 gives rank 0, held at the first
    // value.
    const auto rank = static_cast<size_t>(std::ceil(quantile * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

}  // namespace soundtest
