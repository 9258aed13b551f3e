/*
 * Turns samples into a loudness curve and measures on such curves where sound starts, ends and how
 * far one lags another. ReadWavMono supplies mono samples and their rate, Envelope reduces them to
 * bins of BIN_SECONDS, and LagOf, SoundStart and SoundEnd work on the bins alone. Since a bin has
 * the same length at any sample rate, curves from recordings of different rates can be compared
 * directly.
 */
#include "envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace soundtest {

std::vector<double> Envelope(const std::vector<int16_t>& samples, int rate) {
    const double hop = BIN_SECONDS * rate;
    const auto window = static_cast<size_t>(RMS_WINDOW_SECONDS * rate);
    // sums[i] holds the squares of the first i samples added up, so the energy of a window is one
    // subtraction, however much the windows overlap.
    std::vector<double> sums(samples.size() + 1, 0.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto sample = static_cast<double>(samples[i]);
        sums[i + 1] = sums[i] + sample * sample;
    }
    const auto bins = static_cast<size_t>(static_cast<double>(samples.size()) / hop);
    std::vector<double> envelope(bins, 0.0);
    for (size_t bin = 0; bin < bins; ++bin) {
        // The hop stays fractional so that bins don't drift from real time: at 44100 Hz it is
        // 22.05 samples, and bin 30 starts at sample 661, where a hop cut to 22 would give 660.
        const auto from = static_cast<size_t>(static_cast<double>(bin) * hop);
        const size_t to = std::min(samples.size(), from + window);
        // Windows cut short by the end of the samples are still divided by the full length, as if
        // silence followed.
        envelope[bin] =
            std::sqrt(std::max(0.0, sums[to] - sums[from]) / static_cast<double>(window));
    }
    return envelope;
}

std::optional<double> LagOf(const std::vector<double>& render, const std::vector<double>& heard,
                            double fromSeconds, double lengthSeconds, double minLag,
                            double maxLag) {
    const auto from = static_cast<long>(fromSeconds / BIN_SECONDS);
    const auto length = static_cast<long>(lengthSeconds / BIN_SECONDS);
    // The render's stretch must lie wholly inside it, while bins beyond either end of the heard
    // curve count as silence below.
    if (from < 0 || from + length > static_cast<long>(render.size())) return std::nullopt;
    double renderEnergy = 0;
    for (long i = 0; i < length; ++i)
        renderEnergy +=
            render[static_cast<size_t>(from + i)] * render[static_cast<size_t>(from + i)];
    // A length of zero also ends here, having no energy, which keeps the division in the score
    // defined.
    if (renderEnergy <= 0) return std::nullopt;
    // Rounding outwards keeps both limits inside the search: 0.0012 to 0.0018 s becomes bins 2 to
    // 4.
    const auto lowest = static_cast<long>(std::floor(minLag / BIN_SECONDS));
    const auto highest = static_cast<long>(std::ceil(maxLag / BIN_SECONDS));
    std::vector<double> scores;
    long best = 0;
    double bestScore = -1;
    for (long lag = lowest; lag <= highest; ++lag) {
        double product = 0;
        double energy = 0;
        for (long i = 0; i < length; ++i) {
            const long at = from + i + lag;
            const double h = at >= 0 && at < static_cast<long>(heard.size())
                                 ? heard[static_cast<size_t>(at)]
                                 : 0.0;
            product += render[static_cast<size_t>(from + i)] * h;
            energy += h * h;
        }
        // Dividing by both energies makes the score independent of volume: it is 1 when one curve
        // is a scaled copy of the other.
        const double score = energy > 0 ? product / std::sqrt(renderEnergy * energy) : 0;
        scores.push_back(score);
        // On a tie the smaller lag stays, as it was tried first.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    // An empty lag range ends here too, with bestScore still at -1.
    if (bestScore < 0.8) return std::nullopt;
    // A parabola through the best score and its neighbours puts the peak between bins.
    const auto index = static_cast<size_t>(best - lowest);
    double shift = 0;
    if (index > 0 && index + 1 < scores.size()) {
        const double left = scores[index - 1];
        const double right = scores[index + 1];
        // Scores of 0.90, 0.96 and 0.94 give a curve of -0.08 and a shift of 0.25 bins towards the
        // higher neighbour. A best score at the edge of the search has only one neighbour and
        // stays unshifted.
        const double curve = left - 2 * scores[index] + right;
        if (curve < 0) shift = 0.5 * (left - right) / curve;
    }
    return (static_cast<double>(best) + shift) * BIN_SECONDS;
}

double SoundStart(const std::vector<double>& envelope, double fraction) {
    // The envelope must not be empty, since the result of max_element is dereferenced. In a silent
    // one no bin exceeds the threshold, and the result is 0.
    const double loudest = *std::max_element(envelope.begin(), envelope.end());
    for (size_t i = 0; i < envelope.size(); ++i)
        if (envelope[i] > fraction * loudest) return static_cast<double>(i) * BIN_SECONDS;
    return 0;
}

double SoundEnd(const std::vector<double>& envelope, double fraction) {
    const double loudest = *std::max_element(envelope.begin(), envelope.end());
    // Gives the end of the last loud bin, not its start: if that is bin 9, i is 10 and the result
    // 0.005 s.
    for (size_t i = envelope.size(); i > 0; --i)
        if (envelope[i - 1] > fraction * loudest) return static_cast<double>(i) * BIN_SECONDS;
    return 0;
}

std::vector<int16_t> ReadWavMono(const std::string& path, int* rate) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> mono;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return mono;
    int channels = 0;
    size_t at = 12;
    // Walks the chunks, each an id of four bytes, a size of four and then the body. Samples are
    // read only once a fmt chunk has given the channel count; a data chunk before it is skipped.
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        const char* id = &bytes[at];
        if (std::memcmp(id, "fmt ", 4) == 0 && at + 16 <= bytes.size()) {
            uint16_t count = 0;
            uint32_t frames = 0;
            std::memcpy(&count, &bytes[at + 10], 2);
            std::memcpy(&frames, &bytes[at + 12], 4);
            channels = count;
            *rate = static_cast<int>(frames);
        } else if (std::memcmp(id, "data", 4) == 0 && channels > 0) {
            // A size reaching past the end of the file is cut to the bytes present, and an
            // incomplete last frame is dropped.
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 2 * static_cast<size_t>(channels) <= end;
                 i += 2 * static_cast<size_t>(channels)) {
                int sum = 0;
                for (int c = 0; c < channels; ++c) {
                    int16_t sample = 0;
                    std::memcpy(&sample, &bytes[i + 2 * static_cast<size_t>(c)], 2);
                    sum += sample;
                }
                // The mean can't leave the 16-bit range: 30000 and 20000 give 25000.
                mono.push_back(static_cast<int16_t>(sum / channels));
            }
            return mono;
        }
        // Chunks are padded to an even length, so a body of 5 bytes moves on by 14.
        at += 8 + size + (size & 1);
    }
    return mono;
}

}  // namespace soundtest
