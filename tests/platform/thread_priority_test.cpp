// The priority a time-critical thread takes, on the real kernel: a probe process asks for it
// under the real-time limit a case sets with prlimit, without CAP_SYS_NICE where the case says
// so, and prints what its main thread and a created thread got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "tests/support/whole_file.h"

extern char** environ;

namespace {

constexpr int NO_LIMIT = -1;  // the probe runs under the test's own limits

struct ProbeRun {
    int exitStatus = -1;
    std::string out, err;
};

// The probe under prlimit with the real-time limit and a niceness limit that allows no raise.
ProbeRun RunProbe(int realTimeLimit, bool withoutSysNice) {
    std::vector<std::string> arguments;
    if (realTimeLimit != NO_LIMIT) {
        const std::string limit = std::to_string(realTimeLimit);
        arguments = {"prlimit", "--rtprio=" + limit + ":" + limit, "--nice=0:0", "--"};
    }
    arguments.push_back(PRIORITY_PROBE);
    if (withoutSysNice) arguments.push_back("--without-sys-nice");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string out = testsupport::UniqueTempPath("probe.out");
    const std::string err = testsupport::UniqueTempPath("probe.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProbeRun run;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = testsupport::ReadWhole(out);
    run.err = testsupport::ReadWhole(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

bool HasSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[0].effective & (1u << 23)) != 0;  // CAP_SYS_NICE
}

// A limit can be lowered by anyone, raised only up to the hard limit.
bool MaySetRealTimeLimit(int limit) {
    rlimit current{};
    if (getrlimit(RLIMIT_RTPRIO, &current) != 0) return false;
    return current.rlim_max == RLIM_INFINITY || static_cast<rlim_t>(limit) <= current.rlim_max;
}

struct PriorityCase {
    const char* name;
    int realTimeLimit;
    bool withoutSysNice;
    const char* expected;  // what each of the two threads got; NICE: this process's niceness
    const char* err;
};

std::string WithOwnNiceness(std::string text) {
    const std::string own = std::to_string(getpriority(PRIO_PROCESS, 0));
    for (size_t at = text.find("NICE"); at != std::string::npos; at = text.find("NICE"))
        text.replace(at, 4, own);
    return text;
}

using testsupport::PrintTo;

class TimeCriticalPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(TimeCriticalPriority, IsTheModerateOneOrTheHighestTheLimitAllowsAndSaysWhenItHasNone) {
    const PriorityCase& limits = GetParam();
    if (!limits.withoutSysNice && !HasSysNice())
        GTEST_SKIP() << "this test process has no CAP_SYS_NICE";
    if (limits.realTimeLimit != NO_LIMIT && !MaySetRealTimeLimit(limits.realTimeLimit))
        GTEST_SKIP() << "the hard real-time limit here is below " << limits.realTimeLimit;
    const ProbeRun run = RunProbe(limits.realTimeLimit, limits.withoutSysNice);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, WithOwnNiceness(std::string(limits.expected) + limits.expected));
    EXPECT_EQ(run.err, WithOwnNiceness(limits.err));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeCriticalPriority,
    testing::Values(
        // Privileged: the moderate priority, not the highest the system has.
        PriorityCase{"WithCapSysNice", NO_LIMIT, false, "fifo 4\n", ""},
        PriorityCase{"UnderALimitAboveIt", 50, true, "fifo 4\n", ""},
        // A lower one before none at all.
        PriorityCase{"UnderALimitOfTwo", 2, true, "fifo 2\n", ""},
        PriorityCase{"UnderALimitOfOne", 1, true, "fifo 1\n", ""},
        // One line for the whole process, though two threads asked.
        PriorityCase{"UnderALimitOfZero", 0, true, "other NICE\n",
                     "No real-time priority (the real-time limit is 0): time-critical threads "
                     "run at niceness NICE\n"}),
    [](const testing::TestParamInfo<PriorityCase>& param) {
        return std::string(param.param.name);
    });

// The order in which the priorities are asked for, against the kernel's rule for a thread
// without CAP_SYS_NICE (a priority up to RLIMIT_RTPRIO), for limits a test process may not set.
TEST(TakeRealTimePriority, AsksFromTheModerateOneDownAndTakesTheFirstGranted) {
    struct LimitCase {
        int limit;
        int taken;
        std::vector<int> asked;
    };
    for (const LimitCase& limits :
         {LimitCase{99, 4, {4}}, LimitCase{4, 4, {4}}, LimitCase{3, 3, {4, 3}},
          LimitCase{1, 1, {4, 3, 2, 1}}, LimitCase{0, 0, {4, 3, 2, 1}}}) {
        std::vector<int> asked;
        const int taken = platform::TakeRealTimePriority([&](int priority) {
            asked.push_back(priority);
            return priority <= limits.limit;
        });
        EXPECT_EQ(taken, limits.taken) << "limit " << limits.limit;
        EXPECT_EQ(asked, limits.asked) << "limit " << limits.limit;
    }
}

}  // namespace
