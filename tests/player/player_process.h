// quenbry-play as a child process with what a hostile run needs: a file size limit (a full
// disk), a signal sent once a condition holds, and a bound on its run time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_errors.h"
#include "tests/support/test_folder.h"
#include "tests/support/whole_file.h"

namespace playertest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ReadWhole;

struct ProcessRun {
    int exitStatus = -1;  // -1: did not end in time (killed); 128 + N: ended by signal N
    std::string out, err;
    // From the signal to the end of the process, when one was sent.
    std::optional<std::chrono::steady_clock::duration> endedAfterSignal;
};

// A scratch folder for one run of a program, its own: the song it plays, the capture file it
// writes and its profile. Removed again when the test ends.
struct ProgramFolder {
    ProgramFolder(const std::string& name, const std::string& songName,
                  const std::vector<uint8_t>& songBytes, const std::string& profileText)
        : scratch(name),
          folder(scratch.Path()),
          song(folder / songName),
          capture(folder / "capture.txt"),
          profile(folder / "quenbry.ini") {
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(songBytes.data()),
                   static_cast<std::streamsize>(songBytes.size()));
        std::ofstream(profile) << profileText;
    }
    // A run on the null output that captures into the folder and keeps its settings in the
    // folder's profile, the window offscreen.
    std::vector<std::pair<std::string, std::string>> Environment() const {
        return {{"MPU401_OUTPUT", "null"},
                {"MPU401_CAPTURE", capture.string()},
                {"QUENBRY_INI", profile.string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    const testsupport::TestFolder scratch;
    const fs::path folder, song, capture, profile;
};

// The MIDI messages of a capture file (a line each: the time, then the bytes in hex), in order; a
// line without bytes gives an empty message.
inline std::vector<std::vector<uint8_t>> CapturedMessages(const std::string& text) {
    std::vector<std::vector<uint8_t>> messages;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        double seconds = 0;
        fields >> seconds;
        std::vector<uint8_t> bytes;
        for (unsigned byte = 0; fields >> std::hex >> byte;)
            bytes.push_back(static_cast<uint8_t>(byte));
        messages.push_back(bytes);
    }
    return messages;
}

struct ProcessOptions {
    std::vector<std::string> arguments;                            // after the program's name
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::optional<rlim_t> fileSizeLimit;  // bytes any one file of the child may take
    int signal = 0;                       // sent once ready() holds (at once without it)
    std::function<bool()> ready;
    std::chrono::seconds limit = 30s;
};

// Runs program with the options; standard output and error go to files in folder.
inline ProcessRun RunProcess(const std::string& program, const fs::path& folder,
                             const ProcessOptions& options) {
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    std::vector<std::string> arguments = options.arguments;
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ProcessRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (options.fileSizeLimit) {
            // A full disk: writes past the limit fail with EFBIG instead of killing the child.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> signalled;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (options.signal != 0 && !signalled && (!options.ready || options.ready())) {
            ::kill(pid, options.signal);
            signalled = std::chrono::steady_clock::now();
        }
        if (now - started > options.limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " did not end in time";
            run.out = ReadWhole(out);
            run.err = testsupport::ReadProgramErrors(err);
            return run;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (signalled) run.endedAfterSignal = std::chrono::steady_clock::now() - *signalled;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWhole(out);
    run.err = testsupport::ReadProgramErrors(err);
    return run;
}

}  // namespace playertest
