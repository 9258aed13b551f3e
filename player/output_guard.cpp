#include "player/output_guard.h"

#include <sys/stat.h>

#include "device/device_options.h"

namespace player {
namespace {

// Same file: the same inode on the same file system, whatever the path and however many links
// lead there. An output that does not exist yet cannot be the song.
bool SameFile(const std::string& a, const struct stat& b) {
    struct stat info {};
    return !a.empty() && ::stat(a.c_str(), &info) == 0 && info.st_dev == b.st_dev &&
           info.st_ino == b.st_ino;
}

}  // namespace

std::string OutputThatIsTheSong(const std::string& songPath, const device::DeviceOptions& device) {
    struct stat song {};
    if (::stat(songPath.c_str(), &song) != 0) return {};
    if (SameFile(device.capturePath, song)) {
        return "the capture file '" + device.capturePath + "' is the song file; choose another";
    }
    const device::OutputChoice& output = device.output;
    if (output.kind == device::OutputKind::Wav && SameFile(output.wavPath, song)) {
        return "the WAV file '" + output.wavPath + "' is the song file; choose another";
    }
    return {};
}

}  // namespace player
