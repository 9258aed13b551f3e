// Takes the profile's disk writes off the main thread. Each write to the profile is flushed to the
// disk, which takes milliseconds on a quiet disk and tens of them on a busy one; the window must
// not stop answering for that. Once a writer is attached, a write only records the key's new value
// and returns; one thread of the writer's own writes the keys to the file, one at a time, by the
// profile's own safe path (SettingsProfile::WriteDataNow). Reads of the profile see a key's
// pending value at once.
//
// The file receives the keys in the order of their latest values: a key written again while still
// waiting keeps only its latest value and moves behind the keys written since. A write that fails
// is said on standard error once, as without the writer.
//
// Put, Pending and WaitUntilWritten are for one thread (the main thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell {

class SettingsProfile;

class ProfileWriter {
  public:
    // Writes one key's bytes to the disk; runs on the writer's thread.
    using WriteFunction = std::function<void(const std::string& key, const std::vector<uint8_t>&)>;

    // Attaches itself to the profile: its writes go through this writer from now on, written by
    // the profile's WriteDataNow, unless write is given (a test's stand-in for the disk).
    explicit ProfileWriter(SettingsProfile& profile, WriteFunction write = {});
    // Detaches from the profile, finishes the write in progress and every one still waiting; the
    // owner bounds that wait beforehand with WaitUntilWritten.
    ~ProfileWriter();
    ProfileWriter(const ProfileWriter&) = delete;
    ProfileWriter& operator=(const ProfileWriter&) = delete;

    // Never waits for the disk.
    void Put(const char* key, const void* data, size_t size);
    // The value the file is about to hold, while it does not yet hold it for sure.
    std::optional<std::vector<uint8_t>> Pending(const char* key) const;
    // True once every write so far is on the disk (or has failed and been said); false when that
    // takes longer than longest.
    bool WaitUntilWritten(std::chrono::milliseconds longest);
    // The keys not yet written: waiting, or being written.
    size_t PendingCount() const;

  private:
    struct Write {
        std::string key;
        std::vector<uint8_t> value;
    };

    void Run();

    SettingsProfile& profile_;
    WriteFunction write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // a write waits, or the writer is to end
    std::condition_variable written_;  // a write has reached the disk
    std::vector<Write> waiting_;       // oldest first, one per key
    std::optional<Write> inProgress_;  // taken from waiting_, not yet on the disk
    bool ending_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace shell
