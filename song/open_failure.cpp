#include "song/open_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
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
    if (!S_ISREG(info.st_mode)) return Failure(path, "not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Failure(path, std::strerror(errno));
    std::fclose(file);
    return {};
}

}  // namespace song
