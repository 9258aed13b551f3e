/*
 * Streams 16-bit samples to disk behind a 44-byte header whose data size stays zero until the end.
 * Opening writes that header, each append writes at an offset worked out from the bytes taken so
 * far, and finishing trims any partial frame and rewrites the header with the real size. An error
 * met while appending is not returned there: it is remembered, blocks further appends and is
 * reported when the file is finished.
 */
#include "outputs/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace device {
namespace {

// The header's first size field counts 36 header bytes besides the data and is 32 bits wide, so
// the sum must not pass 0xFFFFFFFF.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;
constexpr size_t HEADER_BYTES = 44;

// Least significant byte first: 44100 (0xAC44) in four bytes gives 44 AC 00 00. bytes must be at
// most 4, as a shift by 32 is undefined.
void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Closes a file that was never finished; the header from Open then stays, giving a data size of
// zero.
WavFile::~WavFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool WavFile::Open(const std::string& path, int sampleRate, int channels, std::string* error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    if (!WriteHeader(0)) {
        *error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// Written in place at the start, so it needs no new room on a full disk.
bool WavFile::WriteHeader(uint64_t dataBytes) {
    uint8_t header[HEADER_BYTES] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                    'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};  // PCM
    const uint32_t blockAlign = static_cast<uint32_t>(channels_) * 2;
    PutLittleEndian(header + 4, static_cast<uint32_t>(36 + dataBytes), 4);
    PutLittleEndian(header + 22, static_cast<uint32_t>(channels_), 2);
    PutLittleEndian(header + 24, static_cast<uint32_t>(sampleRate_), 4);
    PutLittleEndian(header + 28, static_cast<uint32_t>(sampleRate_) * blockAlign, 4);
    PutLittleEndian(header + 32, blockAlign, 2);
    PutLittleEndian(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, static_cast<uint32_t>(dataBytes), 4);
    return ::pwrite(fd_, header, HEADER_BYTES, 0) == static_cast<ssize_t>(HEADER_BYTES);
}

void WavFile::Append(const int16_t* samples, size_t frames) {
    if (fd_ < 0 || frames == 0 || Stopped()) return;
    const size_t frameBytes = static_cast<size_t>(channels_) * 2;
    if (dataBytes_ + frames * frameBytes > MAX_DATA_BYTES) {
        full_ = true;
        // Keeps only whole frames that still fit: an empty stereo file takes at most 1073741814,
        // or 4294967256 bytes. The result can be zero, and the loop below then writes nothing.
        frames = (MAX_DATA_BYTES - dataBytes_) / frameBytes;
    }
    // Samples are written in the machine's order, which is little endian on every target here.
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    size_t left = frames * frameBytes;
    while (left > 0) {
        const ssize_t written =
            ::pwrite(fd_, bytes, left, static_cast<off_t>(HEADER_BYTES + dataBytes_));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that takes nothing without an error counts as a full disk. dataBytes_
            // already includes what earlier passes wrote, which may end inside a frame.
            writeError_ = written < 0 ? errno : ENOSPC;
            return;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
        dataBytes_ += static_cast<uint64_t>(written);
    }
}

bool WavFile::Finish(std::string* error) {
    if (fd_ < 0) return true;
    // A write cut short may have left part of a frame: the file ends at the last whole one.
    const uint64_t frameBytes = static_cast<uint64_t>(channels_) * 2;
    // With 4-byte stereo frames, 4098 bytes taken become 4096, and the file is cut to 4140 with
    // its header.
    const uint64_t whole = dataBytes_ - dataBytes_ % frameBytes;
    // The first failure is the one reported. Later steps run regardless, so the header is still
    // rewritten and the descriptor closed.
    int failure = writeError_;
    if (whole != dataBytes_ && ::ftruncate(fd_, static_cast<off_t>(HEADER_BYTES + whole)) != 0 &&
        failure == 0) {
        failure = errno;
    }
    if (!WriteHeader(whole) && failure == 0) failure = errno != 0 ? errno : EIO;
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (failure != 0) {
        *error = std::strerror(failure);
        return false;
    }
    if (full_) {
        *error = "the recording reached the WAV format's 4 GiB limit and was cut short";
        return false;
    }
    return true;
}

}  // namespace device
