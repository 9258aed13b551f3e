#include "song/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace song {

namespace {

constexpr size_t FileBufferSize = 64 * 1024;

}  // namespace

std::unique_ptr<SongFile> SongFile::Open(const std::string& path) {
    std::unique_ptr<SongFile> stream(new SongFile());
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, and a device
    // node may wait for its hardware; the type is checked before anything blocks.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return stream;
    struct stat status {};
    // Only a regular file can be read twice from its start (open check, then Play); a pipe or a
    // device would hand the worker different bytes than the check saw.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return stream;
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file =
        flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return stream;
    }
    stream->file_ = file;
    stream->buffer_.resize(FileBufferSize);
    return stream;
}

std::unique_ptr<SongFile> SongFile::FromBytes(std::vector<uint8_t> bytes) {
    std::unique_ptr<SongFile> stream(new SongFile());
    stream->buffer_ = std::move(bytes);
    stream->end_ = stream->buffer_.size();
    return stream;
}

SongFile::~SongFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool SongFile::Refill() {
    if (file_ == nullptr) return false;
    bufferStart_ += end_;
    next_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    return end_ > 0;
}

size_t SongFile::Read(uint8_t* destination, size_t count) {
    size_t copied = 0;
    while (copied < count) {
        if (next_ == end_) {
            // A large block bypasses the buffer rather than passing through it.
            if (file_ != nullptr && count - copied >= buffer_.size()) {
                size_t got = std::fread(destination + copied, 1, count - copied, file_);
                bufferStart_ += end_ + got;
                next_ = end_ = 0;
                return copied + got;
            }
            if (!Refill()) break;
        }
        size_t take = std::min(count - copied, end_ - next_);
        std::memcpy(destination + copied, buffer_.data() + next_, take);
        next_ += take;
        copied += take;
    }
    return copied;
}

void SongFile::Rewind() {
    if (file_ == nullptr) {
        next_ = 0;
        return;
    }
    std::clearerr(file_);
    std::rewind(file_);
    bufferStart_ = 0;
    next_ = end_ = 0;
}

uint64_t SongFile::BytesLeft() const {
    uint64_t position = bufferStart_ + next_;
    uint64_t size = bufferStart_ + end_;
    if (file_ != nullptr) {
        struct stat status {};
        if (fstat(fileno(file_), &status) != 0) return end_ - next_;
        size = std::max<uint64_t>(size, static_cast<uint64_t>(status.st_size));
    }
    return size > position ? size - position : 0;
}

}  // namespace song
