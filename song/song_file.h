// The open song: a buffered binary read stream over a regular file or a block of memory.
//
// A file that cannot be opened (or is not a regular file) gives a stream that is at its end at
// once, so the open check refuses it as a file without a header. The stream is used by one
// thread at a time (the main thread for the open check, then the playback worker) and takes no
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace song {

class SongFile {
  public:
    static std::unique_ptr<SongFile> Open(const std::string& path);
    // A stream over bytes held in memory, for tests and the fuzz target.
    static std::unique_ptr<SongFile> FromBytes(std::vector<uint8_t> bytes);

    ~SongFile();
    SongFile(const SongFile&) = delete;
    SongFile& operator=(const SongFile&) = delete;

    // 0..255, or -1 at the end of the stream.
    int GetByte() {
        if (next_ == end_ && !Refill()) return -1;
        return buffer_[next_++];
    }
    // Reads up to count bytes; returns how many were read (fewer only at the end).
    size_t Read(uint8_t* destination, size_t count);
    // Back to the first byte.
    void Rewind();
    // How many bytes the stream still holds from the current position, as far as is known now
    // (a file is asked again each time, since it may have changed on disk).
    uint64_t BytesLeft() const;

  private:
    SongFile() = default;
    bool Refill();

    std::FILE* file_ = nullptr;  // null for a memory stream or a file that could not be opened
    std::vector<uint8_t> buffer_;
    size_t next_ = 0;           // next unread byte of buffer_
    size_t end_ = 0;            // bytes of buffer_ that hold data
    uint64_t bufferStart_ = 0;  // stream offset of buffer_[0]
};

}  // namespace song
