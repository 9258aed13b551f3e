/*
 * Forks and execs a program in the constructor, then lets the parent signal or reap it. pid_ and
 * status_ carry the state between calls: a positive pid_ with a negative status_ is a child not
 * yet reaped, which the destructor kills and waits for. Once reaped, the kept status answers
 * further Wait calls.
 */
#include "child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace soundtest {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::string& errorPath) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes it along
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        if (!errorPath.empty() && std::freopen(errorPath.c_str(), "w", stderr) == nullptr)
            _exit(126);
        // execv returns only when it fails; _exit then skips the exit handlers and stdio buffers
        // copied from the parent.
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

void ChildProcess::Signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
}

int ChildProcess::Wait() {
    if (status_ >= 0 || pid_ <= 0) return status_;
    int raw = 0;
    if (waitpid(pid_, &raw, 0) != pid_) return -1;
    // A child ended by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

}  // namespace soundtest
