// A program run by a test with environment variables of its own, waited for or signalled.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace soundtest {

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& errorPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int number) const;
    // The exit status as the shell gives it (128 + signal), -1 when it could not be had.
    int Wait();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace soundtest
