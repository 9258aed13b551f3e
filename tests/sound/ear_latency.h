// Key-to-ear latency measured on a recording of the sink: each press or reference click is dated
// by the recording's own sample count as it is made, and its latency is the time from there to
// the first loud sample after it. Shared by the listening tests and the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soundtest {

class SinkRecorder;

// Of 32767: the sample where a click's onset is heard.
constexpr int ONSET_LEVEL = 1500;
// Between presses: long enough for the claves' tail to fall below ONSET_LEVEL.
constexpr double PRESS_SPACING_SECONDS = 0.25;

// Waits on the recording's own clock; between runs while waiting (a Qt test's events).
void WaitOnRecording(
    const SinkRecorder& recorder, double seconds, const std::function<void()>& between = [] {});

// Calls press `count` times, `spacing` apart on the recording's clock, the first at once;
// returns the recording's index at each press.
std::vector<double> DatedPresses(
    const SinkRecorder& recorder, int count, double spacing, const std::function<void()>& press,
    const std::function<void()>& between = [] {});

// Starts pacat on the server and clicks `count` times through it, `spacing` apart; the index of
// each click as it was handed to the pipe. Empty when pacat did not start.
std::vector<double> DatedReferenceClicks(const std::string& address, const SinkRecorder& recorder,
                                         int count, double spacing);

// Seconds from each dated index to the first sample louder than ONSET_LEVEL after it; a press
// that was never heard is left out.
std::vector<double> OnsetLatencies(const std::vector<int16_t>& samples,
                                   const std::vector<double>& at);

// The value below which `quantile` of them lie (nearest rank); 0 for none.
double Quantile(std::vector<double> values, double quantile);

}  // namespace soundtest
