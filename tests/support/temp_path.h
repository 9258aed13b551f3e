// Paths in the test temporary folder that no other test process shares. ctest runs every test
// case as a process of its own, many at once, so a fixed file name is written by one case while
// another reads it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace testsupport {

inline std::string UniqueTempPath(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return testing::TempDir() + "quenbry-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + "-" + name;
}

}  // namespace testsupport
