// What a program wrote on standard error, without the line that says its time-critical threads
// got no real-time priority: whether they do depends on the machine's limits, not on what a test
// does (tests/platform/thread_priority_test.cpp checks that line).
#pragma once

#include <filesystem>
#include <string>

#include "platform/thread.h"
#include "tests/support/whole_file.h"

namespace testsupport {

inline std::string ReadProgramErrors(const std::filesystem::path& path) {
    std::string text = ReadWhole(path);
    const std::string notice = platform::NO_REAL_TIME_NOTICE;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, notice.size(), notice) == 0) {
            text.erase(at, next - at);
        } else {
            at = next;
        }
    }
    return text;
}

}  // namespace testsupport
