#include "shell/settings_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <type_traits>
#include <vector>

namespace shell {
namespace {

// A profile is a few hundred bytes; anything far larger is not ours, and reading it whole
// would only cost memory. Such a file reads as empty and is never rewritten.
constexpr off_t MaximumProfileBytes = 1 << 20;
constexpr size_t MaximumOpenDirectoryLength = 255;
// Window positions far outside any desktop come from a hand-edited file; they would overflow
// the geometry arithmetic further on.
constexpr int32_t MaximumCoordinate = 1 << 24;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// nullopt when the file exists but cannot be read whole (or is not a plain file); an empty
// list when it does not exist.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    // O_NONBLOCK: a profile path that names a pipe must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<std::string>{};
        return std::nullopt;
    }
    struct stat info {};
    std::string whole;
    bool readable =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaximumProfileBytes;
    char chunk[4096];
    while (readable) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            readable = got == 0;
            break;
        }
        whole.append(chunk, static_cast<size_t>(got));
        readable = whole.size() <= static_cast<size_t>(MaximumProfileBytes);
    }
    ::close(fd);
    if (!readable) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream text(whole);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsSection(const std::string& line, std::string* name) {
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
    if (name != nullptr) *name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return true;
}

bool KeyOfLine(const std::string& line, std::string& key, std::string& value) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    key = Trim(line.substr(0, equals));
    value = Trim(line.substr(equals + 1));
    return true;
}

// Index of the first line of the application's section (its header), or nullopt.
std::optional<size_t> FindSection(const std::vector<std::string>& lines) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSection(lines[i], &name) && name == PROFILE_APPLICATION) return i;
    }
    return std::nullopt;
}

// Indices of every line of the section that sets key, in file order.
std::vector<size_t> FindKeyLines(const std::vector<std::string>& lines, size_t section,
                                 const char* key) {
    std::vector<size_t> found;
    std::string name, value;
    for (size_t i = section + 1; i < lines.size() && !IsSection(lines[i], nullptr); ++i) {
        if (KeyOfLine(lines[i], name, value) && name == key) found.push_back(i);
    }
    return found;
}

std::optional<std::string> LookUp(const std::string& path, const char* key) {
    const auto lines = ReadLines(path);
    if (!lines) return std::nullopt;
    const auto section = FindSection(*lines);
    if (!section) return std::nullopt;
    const auto keyLines = FindKeyLines(*lines, *section, key);
    if (keyLines.empty()) return std::nullopt;
    std::string name, value;
    KeyOfLine((*lines)[keyLines.front()], name, value);
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

void SetKey(std::vector<std::string>& lines, const char* key, const std::string& value) {
    const std::string line = std::string(key) + "=" + value;
    auto section = FindSection(lines);
    if (!section) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back(std::string("[") + PROFILE_APPLICATION + "]");
        lines.push_back(line);
        return;
    }
    const auto keyLines = FindKeyLines(lines, *section, key);
    if (keyLines.empty()) {
        size_t end = *section + 1;
        while (end < lines.size() && !IsSection(lines[end], nullptr)) ++end;
        // Keep blank lines that separate the section from the next one after the new key.
        while (end > *section + 1 && Trim(lines[end - 1]).empty()) --end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), line);
        return;
    }
    lines[keyLines.front()] = line;
    // Later duplicates of a hand-edited file would otherwise hide nothing but confuse readers.
    for (auto it = keyLines.rbegin(); it + 1 != keyLines.rend(); ++it) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file that a rename must replace: a symbolic link's target, so the link survives.
std::string ResolvedTarget(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes text to a temporary file beside path, flushes it to the disk and renames it over path,
// so the profile is either the old file or the new one, never a part of either. Returns an
// empty string on success, else the reason.
std::string ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const std::string target = ResolvedTarget(path);
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return std::strerror(errno);
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                               : static_cast<mode_t>(0644);
    int error = 0;
    if (fchmod(fd, mode) != 0 || !WriteAll(fd, text) || fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        fsync(folder);  // makes the rename itself durable; a failure here loses nothing
        ::close(folder);
    }
    return {};
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

template <typename T>
void StoreLittleEndian(T value, uint8_t* bytes) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(bits & 0xFF);
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
    }
}

template <typename T>
T LoadLittleEndian(const uint8_t* bytes) {
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = sizeof(T); i-- > 0;) {
        bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | bytes[i]);
    }
    return static_cast<T>(bits);
}

bool InCoordinateRange(int32_t value) {
    return value > -MaximumCoordinate && value < MaximumCoordinate;
}

}  // namespace

std::string ProfilePathFromEnvironment() {
    const char* path = std::getenv("QUENBRY_INI");
    return path != nullptr ? std::string(path) : std::string("./quenbry.ini");
}

SettingsProfile::SettingsProfile(std::string path) : path_(std::move(path)) {}

bool SettingsProfile::QueryData(const char* key, void* buffer, size_t size) const {
    const auto value = LookUp(path_, key);
    if (!value) return false;
    const auto bytes = FromHex(*value);
    if (!bytes || bytes->size() != size) return false;
    if (size > 0) std::memcpy(buffer, bytes->data(), size);
    return true;
}

bool SettingsProfile::WriteData(const char* key, const void* data, size_t size) {
    const std::string value = ToHex(static_cast<const uint8_t*>(data), size);
    auto lines = ReadLines(path_);
    std::string reason;
    if (!lines) {
        // Rewriting a file we could not read would throw its other contents away.
        reason = "the existing profile cannot be read";
    } else {
        SetKey(*lines, key, value);
        reason = ReplaceFileAtomically(path_, Join(*lines));
    }
    if (reason.empty()) return true;
    if (!reportedWriteFailure_) {
        reportedWriteFailure_ = true;
        std::fprintf(stderr, "Quenbry: could not save \"%s\" in the profile %s: %s\n", key,
                     path_.c_str(), reason.c_str());
    }
    return false;
}

bool SettingsProfile::QueryString(const char* key, std::string& value) const {
    const auto stored = LookUp(path_, key);
    if (!stored) return false;
    const auto bytes = FromHex(*stored);
    if (!bytes || bytes->size() > MaximumOpenDirectoryLength) return false;
    for (uint8_t byte : *bytes) {
        if (byte == 0) return false;  // the stored string ends at its terminating zero
    }
    value.assign(bytes->begin(), bytes->end());
    return true;
}

bool SettingsProfile::WriteString(const char* key, const std::string& value) {
    if (value.size() > MaximumOpenDirectoryLength || value.find('\0') != std::string::npos) {
        if (!reportedWriteFailure_) {
            reportedWriteFailure_ = true;
            std::fprintf(stderr,
                         "Quenbry: could not save \"%s\" in the profile %s: the value is longer "
                         "than %zu characters\n",
                         key, path_.c_str(), MaximumOpenDirectoryLength);
        }
        return false;
    }
    return WriteData(key, value.data(), value.size());
}

bool SettingsProfile::QueryVelocity(int32_t& velocity) const {
    uint8_t bytes[4];
    if (!QueryData(KEY_VELOCITY, bytes, sizeof bytes)) return false;
    const auto value = LoadLittleEndian<int32_t>(bytes);
    if (value < 0 || value > 127) return false;
    velocity = value;
    return true;
}

bool SettingsProfile::QueryFilter(uint16_t& filter) const {
    uint8_t bytes[2];
    if (!QueryData(KEY_FILTER, bytes, sizeof bytes)) return false;
    filter = LoadLittleEndian<uint16_t>(bytes);
    return true;
}

bool SettingsProfile::QueryWindowPos(const char* key, SavedWindowPos& pos) const {
    uint8_t bytes[16];
    if (!QueryData(key, bytes, sizeof bytes)) return false;
    const SavedWindowPos read{
        LoadLittleEndian<int32_t>(bytes), LoadLittleEndian<int32_t>(bytes + 4),
        LoadLittleEndian<int32_t>(bytes + 8), LoadLittleEndian<int32_t>(bytes + 12)};
    if (!InCoordinateRange(read.x) || !InCoordinateRange(read.y)) return false;
    if (read.cx <= 0 || read.cy <= 0 || read.cx >= MaximumCoordinate ||
        read.cy >= MaximumCoordinate) {
        return false;
    }
    pos = read;
    return true;
}

bool SettingsProfile::WriteVelocity(int32_t velocity) {
    uint8_t bytes[4];
    StoreLittleEndian(velocity, bytes);
    return WriteData(KEY_VELOCITY, bytes, sizeof bytes);
}

bool SettingsProfile::WriteFilter(uint16_t filter) {
    uint8_t bytes[2];
    StoreLittleEndian(filter, bytes);
    return WriteData(KEY_FILTER, bytes, sizeof bytes);
}

bool SettingsProfile::WriteWindowPos(const char* key, const SavedWindowPos& pos) {
    uint8_t bytes[16];
    StoreLittleEndian(pos.x, bytes);
    StoreLittleEndian(pos.y, bytes + 4);
    StoreLittleEndian(pos.cx, bytes + 8);
    StoreLittleEndian(pos.cy, bytes + 12);
    return WriteData(key, bytes, sizeof bytes);
}

}  // namespace shell
