/*
 * Writes 16-bit sample frames behind a 44-byte header that goes out twice. Open writes it with no
 * data counted, to hold its place; Append adds frames after it and counts the bytes written;
 * Finish goes back and fills in the sizes. Append returns nothing, so a failed write waits in
 * writeError_ until Finish reports it.
 */
#include "device/wav_file.h"

#include <cerrno>
#include <cstring>

namespace device {
namespace {

// The RIFF size field holds 36 + the data bytes in 32 bits, so the data must stay 36 below the
// field's maximum.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

WavFile::~WavFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool WavFile::Open(const std::string& path, int sampleRate, int channels, std::string* error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    if (!WriteHeader()) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool WavFile::WriteHeader() {
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                          'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};  // PCM
    // Two bytes a sample: stereo at 44,100 Hz gives 4 bytes a frame and 176,400 bytes a second.
    const uint32_t blockAlign = static_cast<uint32_t>(channels_) * 2;
    PutLittleEndian(header + 4, static_cast<uint32_t>(36 + dataBytes_), 4);
    PutLittleEndian(header + 22, static_cast<uint32_t>(channels_), 2);
    PutLittleEndian(header + 24, static_cast<uint32_t>(sampleRate_), 4);
    PutLittleEndian(header + 28, static_cast<uint32_t>(sampleRate_) * blockAlign, 4);
    PutLittleEndian(header + 32, blockAlign, 2);
    PutLittleEndian(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, static_cast<uint32_t>(dataBytes_), 4);
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, 44, file_) == 44;
}

void WavFile::Append(const int16_t* samples, size_t frames) {
    if (file_ == nullptr || frames == 0) return;
    const size_t frameBytes = static_cast<size_t>(channels_) * 2;
    if (dataBytes_ + frames * frameBytes > MAX_DATA_BYTES) {
        full_ = true;
        // Only whole frames are kept: in stereo at most 1,073,741,814 of them, 4,294,967,256
        // bytes.
        frames = (MAX_DATA_BYTES - dataBytes_) / frameBytes;
    }
    // Samples are written in the machine's order, which is little endian on every target here.
    const size_t written = std::fwrite(samples, frameBytes, frames, file_);
    // The first error is the one kept; EIO stands in when errno is 0, because 0 here means no
    // error.
    if (written != frames && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    dataBytes_ += written * frameBytes;
}

bool WavFile::Finish(std::string* error) {
    if (file_ == nullptr) return true;
    bool ok = writeError_ == 0 && WriteHeader();
    if (!ok && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    // fclose writes out what stdio still buffers, so it too can fail, for instance on a full disk.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        writeError_ = errno;
    }
    file_ = nullptr;
    if (!ok) {
        *error = std::strerror(writeError_);
        return false;
    }
    if (full_) {
        *error = "the recording reached the WAV format's 4 GiB limit and was cut short";
        return false;
    }
    return true;
}

}  // namespace device
