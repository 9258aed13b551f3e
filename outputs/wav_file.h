// A 16-bit PCM WAV file written as it grows: the header's sizes are filled in at Finish, so the
// file is complete and valid once Finish has returned true. When a write fails (a full disk)
// nothing more is written, and Finish still leaves a valid file of the whole frames that reached
// it, with the header saying how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace device {

class WavFile {
  public:
    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // false with *error set when the file cannot be created.
    bool Open(const std::string& path, int sampleRate, int channels, std::string* error);
    // Interleaved samples; frames beyond the format's 4 GiB limit are dropped and make Finish
    // report the file as cut short. Nothing is written after a failed write.
    void Append(const int16_t* samples, size_t frames);
    // A write has failed or the format's limit is reached: appending more is lost work.
    bool Stopped() const { return writeError_ != 0 || full_; }
    // false with *error set when writing failed at any point.
    bool Finish(std::string* error);

  private:
    bool WriteHeader(uint64_t dataBytes);

    int fd_ = -1;
    int sampleRate_ = 0;
    int channels_ = 0;
    uint64_t dataBytes_ = 0;  // bytes after the header that the file has taken
    bool full_ = false;
    int writeError_ = 0;
};

}  // namespace device
