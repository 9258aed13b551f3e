// A 16-bit PCM WAV file written as it grows: the header's sizes are filled in at Finish, so the
// file is complete and valid once Finish has returned true.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // report the file as cut short.
    void Append(const int16_t* samples, size_t frames);
    // false with *error set when writing failed at any point.
    bool Finish(std::string* error);

  private:
    bool WriteHeader();

    std::FILE* file_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    uint64_t dataBytes_ = 0;
    bool full_ = false;
    int writeError_ = 0;
};

}  // namespace device
