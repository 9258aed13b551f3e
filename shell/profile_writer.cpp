#include "shell/profile_writer.h"

#include <algorithm>

#include "shell/settings_profile.h"

namespace shell {

ProfileWriter::ProfileWriter(SettingsProfile& profile, WriteFunction write)
    : profile_(profile), write_(std::move(write)) {
    if (!write_) {
        write_ = [&profile](const std::string& key, const std::vector<uint8_t>& value) {
            profile.WriteDataNow(key.c_str(), value.data(), value.size());
        };
    }
    thread_ = std::thread([this] { Run(); });
    profile_.DeferWritesTo(this);
}

ProfileWriter::~ProfileWriter() {
    profile_.DeferWritesTo(nullptr);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ProfileWriter::Put(const char* key, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Write write{key, std::vector<uint8_t>(bytes, bytes + size)};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                      [&write](const Write& w) { return w.key == write.key; }),
                       waiting_.end());
        waiting_.push_back(std::move(write));
    }
    wake_.notify_one();
}

std::optional<std::vector<uint8_t>> ProfileWriter::Pending(const char* key) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A waiting value is newer than the one being written.
    for (const Write& write : waiting_) {
        if (write.key == key) return write.value;
    }
    // Until its write has returned, the file may or may not hold it yet.
    if (inProgress_ && inProgress_->key == key) return inProgress_->value;
    return std::nullopt;
}

bool ProfileWriter::WaitUntilWritten(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> lock(mutex_);
    return written_.wait_for(lock, longest, [this] { return waiting_.empty() && !inProgress_; });
}

size_t ProfileWriter::PendingCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + (inProgress_ ? 1 : 0);
}

// Ends only with nothing left to write, so that a write made just before the end is not lost.
void ProfileWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        inProgress_ = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        // The disk is written without the lock, so that Put and Pending never wait for it.
        lock.unlock();
        write_(inProgress_->key, inProgress_->value);
        lock.lock();
        inProgress_.reset();
        if (waiting_.empty()) written_.notify_all();
    }
}

}  // namespace shell
