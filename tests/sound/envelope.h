// Comparing a recording with an offline render of the same song by their sound envelopes: the
// loudness in short bins, correlated window by window. Onsets of real instruments are soft and
// overlap; a correlation uses the whole shape of the sound and so finds the lag between the two
// to a fraction of a bin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soundtest {

constexpr double BIN_SECONDS = 0.0005;
constexpr double RMS_WINDOW_SECONDS = 0.004;

// The loudness every BIN_SECONDS: the RMS level of the RMS_WINDOW_SECONDS that start there, of
// mono samples at rate. A peak per bin follows the waveform's own swings, not the sound's shape.
std::vector<double> Envelope(const std::vector<int16_t>& samples, int rate);

// The lag, in seconds, at which `heard` best matches `render`'s bins [from, from + length):
// heard is later by the result. Searches lags from minLag to maxLag seconds. Nothing when the
// window is silent or the best match is poor.
std::optional<double> LagOf(const std::vector<double>& render, const std::vector<double>& heard,
                            double fromSeconds, double lengthSeconds, double minLag, double maxLag);

// The first and last bins louder than `fraction` of the loudest, in seconds.
double SoundStart(const std::vector<double>& envelope, double fraction);
double SoundEnd(const std::vector<double>& envelope, double fraction);

// A 16-bit PCM WAV file, mixed to mono; *rate gets its rate. Empty when it is no such file.
std::vector<int16_t> ReadWavMono(const std::string& path, int* rate);

}  // namespace soundtest
