#include "song/open_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace song {

namespace {

std::string Failure(const std::string& path, const std::string& reason) {
    return "cannot open " + path + ": " + reason;
}

}  // namespace

std::string SongOpenFailure(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Failure(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return Failure(path, "is a directory");
    // A FIFO or a device opens, and the song reader refuses it as no song file.
    if (!S_ISREG(info.st_mode)) return {};
    // Without O_NONBLOCK a name swapped for a FIFO since the check would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure(path, std::strerror(errno));
    ::close(fd);
    return {};
}

}  // namespace song
