// A folder of one test's own in the test temporary folder (TEST_TMPDIR when set, as the test
// command sets it). Its name is made unique by mkdtemp, so cases that ctest runs at once and two
// test runs on one machine never share a folder, whatever the case is called; it goes, with
// everything in it, when the object does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TestFolder {
  public:
    // label only helps a person find a folder left behind by a test that crashed.
    explicit TestFolder(const std::string& label = "test") {
        std::string pattern = testing::TempDir() + "quenbry-" + label + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder like " << pattern;
            return;
        }
        path_ = pattern;
    }
    ~TestFolder() {
        if (path_.empty()) return;
        // A test may have taken its write permission away to see what a read-only folder does.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
