#include "platform/thread.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

namespace platform {
namespace {

constexpr int NICE_LOWEST = -20;
constexpr int NICE_NORMAL = 0;
constexpr int CAPABILITY_SYS_NICE = 23;

int CurrentTid() {
    return static_cast<int>(syscall(SYS_gettid));
}

// Capability 23 lies in the first 32-bit word, so data[0] is the one to test; the header's pid of
// 0 means the calling thread.
bool HasSysNiceCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[0].effective & (1u << CAPABILITY_SYS_NICE)) != 0;
}

int NicenessOf(int tid) {
    // -1 is a valid niceness as well as the error return, so only errno tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? nice : NICE_NORMAL;
}

// The kernel lets a thread leave SCHED_IDLE (or lower its niceness) only with CAP_SYS_NICE or
// when RLIMIT_NICE covers the niceness, where the limit is expressed as 20 - nice.
bool MayRaiseAgain(int tid) {
    if (HasSysNiceCapability()) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    // Niceness 0 needs a limit of at least 20, and niceness -5 needs 25.
    return static_cast<rlim_t>(20 - NicenessOf(tid)) <= limit.rlim_cur;
}

bool SetPolicy(pthread_t handle, int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(handle, policy, &param) == 0;
}

// Back to the time-sharing class, which setpriority needs to have an effect.
void LeaveSpecialPolicy(pthread_t handle) {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(handle, &policy, &param) == 0 && policy != SCHED_OTHER)
        SetPolicy(handle, SCHED_OTHER, 0);
}

// The lowest niceness the system grants, trying from the very lowest upwards.
bool SetLowestNiceness(int tid) {
    const int current = NicenessOf(tid);
    // With a limit of 30, the tries from -20 to -11 are refused and -10 is granted. The last try
    // is the current niceness, which needs no privilege.
    for (int nice = NICE_LOWEST; nice <= current; ++nice) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
    }
    return false;
}

// Once per process, so that lowering and raising a thread again says nothing new.
void SayNoRealTimePriority(int tid) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    rlimit limit{};
    const bool known = getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    std::fprintf(stderr,
                 "%s (the real-time limit is %s): time-critical threads run at niceness %d\n",
                 NO_REAL_TIME_NOTICE, known ? std::to_string(limit.rlim_cur).c_str() : "unknown",
                 NicenessOf(tid));
}

bool ApplyPriority(pthread_t handle, int tid, ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::TimeCritical: {
            auto take = [handle](int level) { return SetPolicy(handle, SCHED_FIFO, level); };
            if (TakeRealTimePriority(take) != 0) return true;
            LeaveSpecialPolicy(handle);
            const bool niced = SetLowestNiceness(tid);
            SayNoRealTimePriority(tid);
            return niced;
        }
        case ThreadPriority::Idle:
            if (!MayRaiseAgain(tid)) return false;
            return SetPolicy(handle, SCHED_IDLE, 0);
        case ThreadPriority::Normal:
            LeaveSpecialPolicy(handle);
            return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NICE_NORMAL) == 0;
    }
    return false;
}

}  // namespace

Thread::~Thread() {
    Wait();
}

bool Thread::Create(std::function<void()> body) {
    if (Running()) return false;
    // A finished body leaves thread_ joinable, and assigning over a joinable std::thread
    // terminates the program.
    Wait();
    stopRequested_.store(false, std::memory_order_release);
    tid_.store(0, std::memory_order_release);
    // Set before the thread starts; set later, it could overwrite the false stored by a short
    // body.
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, run = std::move(body)] {
            tid_.store(CurrentTid(), std::memory_order_release);
            tid_.notify_all();
            // An exception leaving the thread's function would terminate the program, and running_
            // would never be cleared.
            try {
                run();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "Internal error (Thread): %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "Internal error (Thread): unknown exception\n");
            }
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    // SetPriority needs the kernel id, so it must be known before Create returns.
    tid_.wait(0, std::memory_order_acquire);
    return true;
}

void Thread::Wait() {
    // A body calling Wait on its own thread returns here, as a thread cannot join itself.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
}

bool Thread::SetPriority(ThreadPriority priority) {
    if (!Running()) return false;
    const int tid = tid_.load(std::memory_order_acquire);
    return ApplyPriority(thread_.native_handle(), tid, priority);
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
    return ApplyPriority(pthread_self(), CurrentTid(), priority);
}

int TakeRealTimePriority(const std::function<bool(int priority)>& take) {
    // Asked for one by one rather than read from RLIMIT_RTPRIO: the capability, the limit and a
    // control group's real-time budget all have a say.
    for (int level = REAL_TIME_PRIORITY; level >= 1; --level) {
        if (take(level)) return level;
    }
    return 0;
}

}  // namespace platform
