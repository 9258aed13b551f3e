// The profile's writes from a thread of their own: what reaches the disk and in which order, what
// reads see while a write waits, how the end of the program waits for the writes, and a failing
// write said once. The disk is held either by a stand-in that waits at a gate or by holding the
// profile folder's lock as another instance of the program would.
#include "shell/profile_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/settings_profile.h"
#include "tests/support/case_name.h"

namespace {

using namespace shell;
using namespace std::chrono_literals;

constexpr auto Generous = 10s;  // a loaded machine's disk, never reached when all is well

class ProfileFolder : public testing::Test {
  protected:
    QTemporaryDir folder;
    std::string path = folder.filePath("quenbry.ini").toStdString();

    SettingsProfile Reopened() const { return SettingsProfile(path); }
};

// Stands in for the disk: records each write, and holds the first one until Release.
class HeldDisk {
  public:
    ProfileWriter::WriteFunction Function() {
        return [this](const std::string& key, const std::vector<uint8_t>& value) {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool first = written_.empty() && !started_;
            started_ = true;
            changed_.notify_all();
            if (first) changed_.wait(lock, [this] { return released_; });
            written_.emplace_back(key, value);
            if (then_) {
                lock.unlock();
                then_(key, value);
            }
        };
    }
    // Runs after each recorded write, on the writer's thread.
    void Then(ProfileWriter::WriteFunction then) { then_ = std::move(then); }
    void WaitUntilFirstStarted() {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, Generous, [this] { return started_; }));
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Written() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> written_;
    ProfileWriter::WriteFunction then_;
};

// Another instance of the program in the middle of its write: holds the profile folder's lock.
class FolderLock {
  public:
    explicit FolderLock(const QTemporaryDir& folder)
        : fd_(::open(folder.path().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~FolderLock() { Release(); }
    bool Locked() const { return locked_; }
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    bool locked_ = false;
};

// The writes of one case, one byte each, the first of them held at the disk while the rest are
// made.
struct OrderCase {
    const char* description;
    std::vector<std::pair<const char*, uint8_t>> writes;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> onDisk;  // in this order
};
using testsupport::PrintTo;

class ProfileWriterOrder : public ProfileFolder, public testing::WithParamInterface<OrderCase> {};

TEST_P(ProfileWriterOrder, WritesTheLatestValueOfEachKeyInTheOrderOfTheLatestWrites) {
    const OrderCase& c = GetParam();
    SettingsProfile profile(path);
    HeldDisk disk;
    {
        ProfileWriter writer(profile, disk.Function());
        for (size_t i = 0; i < c.writes.size(); ++i) {
            profile.WriteData(c.writes[i].first, &c.writes[i].second, 1);
            if (i == 0) disk.WaitUntilFirstStarted();
        }
        disk.Release();
        EXPECT_TRUE(writer.WaitUntilWritten(Generous));
        EXPECT_EQ(writer.PendingCount(), 0u);
    }
    EXPECT_EQ(disk.Written(), c.onDisk);
}

using Bytes = std::vector<uint8_t>;
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriterOrder,
    testing::Values(OrderCase{"different keys in the order written",
                              {{"A", 1}, {"B", 1}, {"C", 1}},
                              {{"A", Bytes{1}}, {"B", Bytes{1}}, {"C", Bytes{1}}}},
                    OrderCase{
                        "a waiting key keeps its latest value and moves behind the later keys",
                        {{"A", 1}, {"B", 1}, {"C", 1}, {"B", 2}},
                        {{"A", Bytes{1}}, {"C", Bytes{1}}, {"B", Bytes{2}}}},
                    OrderCase{"a key written again while it is written is written once more",
                              {{"A", 1}, {"A", 2}},
                              {{"A", Bytes{1}}, {"A", Bytes{2}}}},
                    OrderCase{"many writes of one key while the disk is busy make one more write",
                              {{"A", 1}, {"A", 2}, {"A", 3}, {"A", 4}, {"A", 5}},
                              {{"A", Bytes{1}}, {"A", Bytes{5}}}}),
    [](const testing::TestParamInfo<OrderCase>& param) {
        return testsupport::CaseName(param.param.description);
    });

TEST_F(ProfileFolder, ReadsSeeAWriteAtOnceWhileItWaitsAndTheFileOnceItIsWritten) {
    SettingsProfile profile(path);
    HeldDisk disk;
    disk.Then([&profile](const std::string& key, const std::vector<uint8_t>& value) {
        profile.WriteDataNow(key.c_str(), value.data(), value.size());
    });
    ProfileWriter writer(profile, disk.Function());

    ASSERT_TRUE(profile.WriteVelocity(42));
    disk.WaitUntilFirstStarted();
    int32_t velocity = 0;
    EXPECT_TRUE(profile.QueryVelocity(velocity) && velocity == 42) << "being written";
    ASSERT_TRUE(profile.WriteVelocity(43));
    ASSERT_TRUE(profile.WriteString(KEY_OPEN_DIRECTORY, "/songs/"));
    EXPECT_TRUE(profile.QueryVelocity(velocity) && velocity == 43) << "waiting behind that";
    std::string directory;
    EXPECT_TRUE(profile.QueryString(KEY_OPEN_DIRECTORY, directory) && directory == "/songs/");
    EXPECT_FALSE(Reopened().QueryVelocity(velocity)) << "not yet in the file";

    disk.Release();
    ASSERT_TRUE(writer.WaitUntilWritten(Generous));
    EXPECT_EQ(writer.Pending(KEY_VELOCITY), std::nullopt);
    EXPECT_TRUE(Reopened().QueryVelocity(velocity) && velocity == 43);
    directory.clear();
    EXPECT_TRUE(Reopened().QueryString(KEY_OPEN_DIRECTORY, directory) && directory == "/songs/");
}

// As at the end of the program: the window has gone, the writes wait for another instance's lock.
TEST_F(ProfileFolder, WritesHeldByAnotherInstancesLockAreOnTheDiskOnceTheWriterEnds) {
    SettingsProfile profile(path);
    FolderLock other(folder);
    ASSERT_TRUE(other.Locked());
    {
        ProfileWriter writer(profile, {});
        ASSERT_TRUE(profile.WriteVelocity(17));
        ASSERT_TRUE(profile.WriteWindowPos(KEY_MAIN_WINDOW_POS, {10, 20, 640, 200}));
        int32_t velocity = 0;
        EXPECT_TRUE(profile.QueryVelocity(velocity) && velocity == 17);
        EXPECT_FALSE(writer.WaitUntilWritten(50ms)) << "the lock holds the write";
        EXPECT_FALSE(Reopened().QueryVelocity(velocity));
        std::thread release([&other] {
            std::this_thread::sleep_for(200ms);
            other.Release();
        });
        EXPECT_TRUE(writer.WaitUntilWritten(Generous));
        release.join();
    }
    int32_t velocity = 0;
    SavedWindowPos pos{};
    EXPECT_TRUE(Reopened().QueryVelocity(velocity) && velocity == 17);
    EXPECT_TRUE(Reopened().QueryWindowPos(KEY_MAIN_WINDOW_POS, pos) && pos.x == 10 &&
                pos.cx == 640);
}

// Writes made to the end, also the last one just before the writer is destroyed, none lost.
TEST_F(ProfileFolder, TheLastValueOfEveryKeyReachesTheDiskWhileTheWriterWrites) {
    SettingsProfile profile(path);
    {
        ProfileWriter writer(profile, {});
        for (int i = 0; i < 200; ++i) {
            profile.WriteVelocity(i % 128);
            profile.WriteFilter(static_cast<uint16_t>(i));
            int32_t velocity = -1;
            ASSERT_TRUE(profile.QueryVelocity(velocity));
            ASSERT_EQ(velocity, i % 128);
        }
    }
    int32_t velocity = -1;
    uint16_t filter = 0;
    EXPECT_TRUE(Reopened().QueryVelocity(velocity) && velocity == 199 % 128);
    EXPECT_TRUE(Reopened().QueryFilter(filter) && filter == 199);
}

TEST_F(ProfileFolder, AFailingWriteFromTheWritersThreadIsSaidOnceOnStandardError) {
    std::ofstream(path) << "[Quenbry]\n";
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    SettingsProfile profile(path);
    testing::internal::CaptureStderr();
    {
        ProfileWriter writer(profile, {});
        EXPECT_TRUE(profile.WriteVelocity(5)) << "handed over";
        EXPECT_TRUE(profile.WriteFilter(6));
        EXPECT_TRUE(profile.WriteWindowPos(KEY_VELOCITY_DIALOG_POS, {1, 2, 300, 100}));
        EXPECT_TRUE(writer.WaitUntilWritten(Generous));
        int32_t velocity = 0;
        EXPECT_FALSE(profile.QueryVelocity(velocity)) << "the file's value once the write failed";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    EXPECT_EQ(said.find("Quenbry:"), said.rfind("Quenbry:")) << said;
}

}  // namespace
