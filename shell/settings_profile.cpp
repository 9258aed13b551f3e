#include "shell/settings_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/profile_writer.h"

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

std::vector<std::string> SplitLines(const std::string& whole) {
    std::vector<std::string> lines;
    std::istringstream text(whole);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The whole of an open profile, or nullopt when it is not a regular file (a pipe must not hang
// the program), is too large to be ours or cannot be read. Closes fd.
std::optional<std::string> ReadOpenFile(int fd) {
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
    return whole;
}

// nullopt when the file exists but cannot be read whole (or is not a plain file); an empty
// list when it does not exist.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<std::string>{};
        return std::nullopt;
    }
    const std::optional<std::string> whole = ReadOpenFile(fd);
    if (!whole) return std::nullopt;
    return SplitLines(*whole);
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

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symbolic links at the end of path leads (path itself when it is none), and
// whether one was followed. The folders on the way are taken as they are.
struct LinkEnd {
    std::string path;
    bool throughLink = false;
    bool loops = false;
};

LinkEnd FollowLinks(const std::string& path) {
    constexpr int MaximumLinks = 40;  // as the kernel allows
    LinkEnd end{path};
    for (int hops = 0; hops <= MaximumLinks; ++hops) {
        struct stat info {};
        if (::lstat(end.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return end;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(end.path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) break;
        target.resize(static_cast<size_t>(length));
        end.path = target.front() == '/' ? target : FolderOf(end.path) + "/" + target;
        end.throughLink = true;
    }
    end.loops = true;
    return end;
}

// Our temporary files: hidden beside the profile, ".NAME.save-" and six characters of mkstemp's
// alphabet, so nothing of the user's can match.
constexpr char TemporaryInfix[] = ".save-";
constexpr size_t TemporaryRandomLength = 6;

std::string TemporaryPrefix(const std::string& name) {
    return "." + name + TemporaryInfix;
}

bool IsOurTemporaryName(const std::string& entry, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    if (entry.size() != prefix.size() + TemporaryRandomLength || entry.rfind(prefix, 0) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    }
    return true;
}

// Creates a new temporary file in the folder; -1 with errno set when none can be made.
int CreateTemporary(int folder, const std::string& name, std::string& created) {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = TemporaryPrefix(name);
        for (size_t i = 0; i < TemporaryRandomLength; ++i)
            created.push_back(alphabet[entropy() % (sizeof alphabet - 1)]);
        const int fd = ::openat(folder, created.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The folder that holds the profile, open for the *at calls, and locked against the other
// instances of the program while it is held: each of them re-reads the file, changes one key
// and renames the new file into place under this lock, so no write is lost. A folder that
// cannot be read (only searched) is used without the lock.
class LockedFolder {
  public:
    explicit LockedFolder(const std::string& path, bool wait = true) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 && errno == EACCES) {
            fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            searchOnly_ = true;
            locked_ = fd_ >= 0;  // nothing to lock; go on as if held
            return;
        }
        if (fd_ < 0) return;
        // A writer holds the lock for one small file's write and its flush to the disk, which a
        // busy disk can stretch to a second or more; one that holds it far longer is not ours,
        // and the window must not freeze behind it for good.
        constexpr auto LongestWait = std::chrono::seconds(5);
        const auto giveUp = std::chrono::steady_clock::now() + LongestWait;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || !wait ||
                std::chrono::steady_clock::now() >= giveUp) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LockedFolder() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    int Fd() const { return fd_; }
    bool Opened() const { return fd_ >= 0; }
    bool Locked() const { return locked_; }
    bool Listable() const { return locked_ && !searchOnly_; }

  private:
    int fd_ = -1;
    bool locked_ = false;
    bool searchOnly_ = false;
};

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

// Writes text to a temporary file in the folder, flushes it to the disk and renames it over the
// named file, so the profile is either the old file or the new one, never a part of either. The
// new file keeps the old one's owner and mode. Returns an empty string on success, else the
// reason.
std::string ReplaceFileAtomically(int folder, const std::string& name, const struct stat* existing,
                                  const std::string& text) {
    std::string temporary;
    const int fd = CreateTemporary(folder, name, temporary);
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    const char* failure = nullptr;
    if (existing != nullptr &&
        (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
        fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        failure = "its owner cannot be kept";
    }
    const mode_t mode =
        existing != nullptr ? (existing->st_mode & 07777) : static_cast<mode_t>(0644);
    if (failure == nullptr && (fchmod(fd, mode) != 0 || !WriteAll(fd, text) || fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (failure == nullptr && error == 0 &&
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = errno;
    }
    if (failure != nullptr || error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return failure != nullptr ? failure : std::strerror(error);
    }
    fsync(folder);  // makes the rename itself durable; a failure here loses nothing
    return {};
}

// Reads the named file of the folder whole, without following a link or waiting on a pipe, and
// only when it is still the file that was checked, not one put in its place since.
std::optional<std::string> ReadAt(int folder, const std::string& name, const struct stat& seen) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_ino != seen.st_ino || info.st_dev != seen.st_dev) {
        ::close(fd);
        return std::nullopt;
    }
    return ReadOpenFile(fd);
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

// A write that was killed before its rename leaves its temporary file behind. Only while no
// other instance writes (the folder's lock is free) is every such file stale.
void RemoveStaleTemporaries(const std::string& path) {
    const LinkEnd end = FollowLinks(path);
    if (end.loops) return;
    const LockedFolder folder(FolderOf(end.path), false);
    if (!folder.Listable()) return;
    const int listing = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const std::string name = NameOf(end.path);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat info {};
        if (IsOurTemporaryName(entry->d_name, name) &&
            ::fstatat(folder.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            stale.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    for (const std::string& file : stale) ::unlinkat(folder.Fd(), file.c_str(), 0);
}

bool InCoordinateRange(int32_t value) {
    return value > -MaximumCoordinate && value < MaximumCoordinate;
}

}  // namespace

std::string ProfilePathFromEnvironment() {
    const char* path = std::getenv("QUENBRY_INI");
    return path != nullptr ? std::string(path) : std::string("./quenbry.ini");
}

SettingsProfile::SettingsProfile(std::string path) : path_(std::move(path)) {
    RemoveStaleTemporaries(path_);
}

std::optional<std::vector<uint8_t>> SettingsProfile::StoredBytes(const char* key) const {
    if (writer_ != nullptr) {
        if (auto pending = writer_->Pending(key)) return pending;
    }
    const auto value = LookUp(path_, key);
    if (!value) return std::nullopt;
    return FromHex(*value);
}

bool SettingsProfile::QueryData(const char* key, void* buffer, size_t size) const {
    const auto bytes = StoredBytes(key);
    if (!bytes || bytes->size() != size) return false;
    if (size > 0) std::memcpy(buffer, bytes->data(), size);
    return true;
}

bool SettingsProfile::WriteData(const char* key, const void* data, size_t size) {
    if (writer_ == nullptr) return WriteDataNow(key, data, size);
    writer_->Put(key, data, size);
    return true;
}

bool SettingsProfile::WriteDataNow(const char* key, const void* data, size_t size) {
    const std::string value = ToHex(static_cast<const uint8_t*>(data), size);
    const LinkEnd end = FollowLinks(path_);
    if (end.loops) return Refuse(key, "too many levels of symbolic links");
    const LockedFolder folder(FolderOf(end.path));
    if (!folder.Opened()) return Refuse(key, std::strerror(errno));
    if (!folder.Locked()) return Refuse(key, "another program holds the profile's lock");
    const std::string name = NameOf(end.path);

    struct stat info {};
    if (::fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Refuse(key, std::strerror(errno));
        // A link may lead to a profile yet to be made, but only in a folder of the user's own:
        // in anyone else's it would plant a file where that user does not expect one.
        struct stat owner {};
        if (end.throughLink && (::fstat(folder.Fd(), &owner) != 0 || owner.st_uid != ::geteuid()))
            return RefuseForeign(end.path);
        std::vector<std::string> lines;
        SetKey(lines, key, value);
        return Done(key, ReplaceFileAtomically(folder.Fd(), name, nullptr, Join(lines)));
    }
    // Only a plain profile of its own may hold anything else; a file that is reachable under
    // another name too (a link's target, a hard link) is rewritten only when it is a profile.
    if (!S_ISREG(info.st_mode)) {
        if (end.throughLink) return RefuseForeign(end.path);
        // Rewriting a file we could not read would throw its other contents away.
        return Refuse(key, "the existing profile cannot be read");
    }
    const std::optional<std::string> whole = ReadAt(folder.Fd(), name, info);
    if (!whole) return Refuse(key, "the existing profile cannot be read");
    std::vector<std::string> lines = SplitLines(*whole);
    const bool shared = end.throughLink || info.st_nlink > 1;
    if (shared && !whole->empty() && !FindSection(lines)) return RefuseForeign(end.path);
    // Root may write any file; a profile without a write permission is read-only all the same.
    if ((info.st_mode & 0222) == 0 ||
        ::faccessat(folder.Fd(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return RefuseReadOnly();
    }
    SetKey(lines, key, value);
    return Done(key, ReplaceFileAtomically(folder.Fd(), name, &info, Join(lines)));
}

bool SettingsProfile::Done(const char* key, const std::string& failure) {
    return failure.empty() || Refuse(key, failure);
}

bool SettingsProfile::Refuse(const char* key, const std::string& reason) {
    SayOnce("could not save \"" + std::string(key) + "\" in the profile " + path_ + ": " + reason);
    return false;
}

bool SettingsProfile::RefuseForeign(const std::string& target) {
    SayOnce("the profile " + path_ + " leads to " + target +
            ", which is not a Quenbry profile; it is left alone and settings are not saved");
    return false;
}

bool SettingsProfile::RefuseReadOnly() {
    SayOnce("the profile " + path_ + " is read-only; settings are not saved");
    return false;
}

void SettingsProfile::SayOnce(const std::string& text) const {
    if (reportedWriteFailure_.exchange(true)) return;
    std::fprintf(stderr, "Quenbry: %s\n", text.c_str());
}

bool SettingsProfile::QueryString(const char* key, std::string& value) const {
    const auto bytes = StoredBytes(key);
    if (!bytes || bytes->size() > MaximumOpenDirectoryLength) return false;
    for (uint8_t byte : *bytes) {
        if (byte == 0) return false;  // the stored string ends at its terminating zero
    }
    value.assign(bytes->begin(), bytes->end());
    return true;
}

bool SettingsProfile::WriteString(const char* key, const std::string& value) {
    if (value.size() > MaximumOpenDirectoryLength || value.find('\0') != std::string::npos) {
        return Refuse(key, "the value is longer than " +
                               std::to_string(MaximumOpenDirectoryLength) + " characters");
    }
    return WriteData(key, value.data(), value.size());
}

bool SettingsProfile::QueryInt32(const char* key, int32_t& value) const {
    uint8_t bytes[4];
    if (!QueryData(key, bytes, sizeof bytes)) return false;
    value = LoadLittleEndian<int32_t>(bytes);
    return true;
}

bool SettingsProfile::QueryVelocity(int32_t& velocity) const {
    int32_t value = 0;
    if (!QueryInt32(KEY_VELOCITY, value) || value < 0 || value > 127) return false;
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

bool SettingsProfile::WriteInt32(const char* key, int32_t value) {
    uint8_t bytes[4];
    StoreLittleEndian(value, bytes);
    return WriteData(key, bytes, sizeof bytes);
}

bool SettingsProfile::WriteVelocity(int32_t velocity) {
    return WriteInt32(KEY_VELOCITY, velocity);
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
