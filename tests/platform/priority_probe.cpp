// Asks for time-critical priority for its main thread and for a thread it creates, as the
// output and device threads do, and prints what each got, one line each: "fifo PRIORITY" or
// "other NICENESS". With --without-sys-nice it first gives up CAP_SYS_NICE, so that only the
// limits it was started with (prlimit) decide.
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/semaphore.h"
#include "platform/thread.h"

namespace {

constexpr int CAPABILITY_SYS_NICE = 23;

bool DropSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned mask = ~(1u << CAPABILITY_SYS_NICE);
    data[0].effective &= mask;
    data[0].permitted &= mask;
    data[0].inheritable &= mask;
    return syscall(SYS_capset, &header, data) == 0;
}

void PrintOwnPriority() {
    int policy = SCHED_OTHER;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    if (policy == SCHED_FIFO) {
        std::printf("fifo %d\n", param.sched_priority);
        return;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    std::printf("other %d\n", nice);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--without-sys-nice") == 0 && !DropSysNice()) {
        std::perror("capset");
        return 2;
    }
    platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
    PrintOwnPriority();
    std::fflush(stdout);
    platform::EventSemaphore prioritySet;
    platform::Thread thread;
    if (!thread.Create([&] {
            prioritySet.Wait();
            PrintOwnPriority();
        }))
        return 2;
    thread.SetPriority(platform::ThreadPriority::TimeCritical);
    prioritySet.Post();
    thread.Wait();
    return 0;
}
