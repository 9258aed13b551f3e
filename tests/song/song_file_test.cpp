// Opening a song path that is not a regular file: every kind is refused at once, without
// waiting on a pipe's writer or a device, and reads as an empty stream.
#include "song/song_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::PrintTo;

struct PathCase {
    const char* name;
    // Makes the path; returns false when this machine cannot give one.
    std::function<bool(const std::string& path)> make;
    bool readable;  // a song stream with the file's bytes
};

class SongFileOpen : public testing::TestWithParam<PathCase> {
  protected:
    std::string path = testsupport::UniqueTempPath(GetParam().name);
    void TearDown() override {
        std::error_code ignored;
        for (const char* suffix : {"", ".target", ".fifo"}) fs::remove_all(path + suffix, ignored);
    }
};

TEST_P(SongFileOpen, NeverWaitsAndReadsOnlyARegularFile) {
    if (!GetParam().make(path)) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    auto opened = std::async(std::launch::async, [this] { return song::SongFile::Open(path); });
    if (opened.wait_for(5s) != std::future_status::ready) {
        // Let the stuck open return so that the test can end: a writer releases a FIFO's reader.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening " << GetParam().name << " waited";
        opened.wait();
        if (writer >= 0) ::close(writer);
        return;
    }
    const std::unique_ptr<song::SongFile> file = opened.get();
    ASSERT_NE(file, nullptr);
    if (GetParam().readable) {
        EXPECT_EQ(file->GetByte(), 'M');
        EXPECT_EQ(file->BytesLeft(), 3u);
    } else {
        EXPECT_EQ(file->GetByte(), -1);
        EXPECT_EQ(file->BytesLeft(), 0u);
    }
}

bool LinkTo(const std::string& target, const std::string& path) {
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SongFileOpen,
    testing::Values(
        PathCase{"regular_file",
                 [](const std::string& path) {
                     std::ofstream(path, std::ios::binary) << "MThd";
                     return true;
                 },
                 true},
        PathCase{"link_to_a_regular_file",
                 [](const std::string& path) {
                     std::ofstream(path + ".target", std::ios::binary) << "MThd";
                     return LinkTo(path + ".target", path);
                 },
                 true},
        PathCase{"fifo_without_a_writer",
                 [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
        PathCase{"link_to_a_fifo",
                 [](const std::string& path) {
                     return ::mkfifo((path + ".fifo").c_str(), 0600) == 0 &&
                            LinkTo(path + ".fifo", path);
                 },
                 false},
        PathCase{"folder", [](const std::string& path) { return fs::create_directory(path); },
                 false},
        PathCase{"endless_character_device",
                 [](const std::string& path) { return LinkTo("/dev/zero", path); }, false},
        PathCase{"missing", [](const std::string&) { return true; }, false},
        PathCase{"unreadable",
                 [](const std::string& path) {
                     std::ofstream(path, std::ios::binary) << "MThd";
                     // Root reads it anyway; the case says nothing there.
                     return ::chmod(path.c_str(), 0) == 0 && ::geteuid() != 0;
                 },
                 false}),
    [](const testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

}  // namespace
