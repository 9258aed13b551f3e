/*
 * Runs a private pulseaudio process whose socket, home and log lie in one temporary folder. The
 * constructor forks and returns without waiting, so callers either retry their connection or call
 * WaitUntilUp first. The destructor ends the process and then deletes the folder.
 */
#include "sound_server.h"

#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace soundtest {

bool SoundServerAvailable() {
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

SoundServer::SoundServer() : folder_(testsupport::UniqueTempPath("pulse")) {
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/home");
    chmod((folder_ + "/run").c_str(), 0700);
    // Must name the same socket path as the module argument below, or clients would look in the
    // wrong place.
    address_ = "unix:" + folder_ + "/run/native";
    const std::string sink = std::string("--load=module-null-sink sink_name=") + NULL_SINK +
                             " rate=" + std::to_string(SINK_RATE);
    const std::string socket =
        "--load=module-native-protocol-unix socket=" + folder_ + "/run/native auth-anonymous=1";
    const std::string log = folder_ + "/pulse.log";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes it along
        setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        setenv("HOME", (folder_ + "/home").c_str(), 1);
        unsetenv("PULSE_SERVER");
        if (std::freopen(log.c_str(), "w", stderr) == nullptr) _exit(126);
        // With -n no default script is loaded, leaving just the two modules given here, and the
        // idle time of -1 keeps the server alive while no client is connected.
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disable-shm=yes", sink.c_str(), socket.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
}

SoundServer::~SoundServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child and makes sure it has ended before its folder is removed.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

bool SoundServer::WaitUntilUp() const {
    return testsupport::WaitUntil(
        [this] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, SINK_RATE, 1};
            int error = 0;
            // Opening a playback stream proves more than a socket that accepts: the server must
            // also have a sink to play to.
            pa_simple* probe =
                pa_simple_new(address_.c_str(), "quenbry test probe", PA_STREAM_PLAYBACK, nullptr,
                              "probe", &spec, nullptr, nullptr, &error);
            if (probe == nullptr) return false;
            pa_simple_free(probe);
            return true;
        },
        std::chrono::seconds(10));
}

}  // namespace soundtest
