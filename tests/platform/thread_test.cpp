/*
 * Checks a thread object that runs one body at a time: Create starts it, Wait returns once it has
 * ended, and a stop is only a request that the body must look for itself. Semaphores keep the
 * bodies in step with the test, with waits of at most five seconds.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/semaphore.h"

namespace {

using platform::EventSemaphore;
using platform::Thread;
using platform::ThreadPriority;
using namespace std::chrono_literals;

TEST(Thread, RunsTheBodyAndWaitReturnsWhenItHasEnded) {
    Thread thread;
    std::atomic<int> runs{0};
    ASSERT_TRUE(thread.Create([&] { ++runs; }));
    thread.Wait();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(thread.Running());
}

TEST(Thread, RefusesASecondBodyWhileTheFirstStillRuns) {
    Thread thread;
    EventSemaphore release;
    // The body holds the thread until it is released, so the second Create surely meets a running
    // one.
    ASSERT_TRUE(thread.Create([&] { release.WaitFor(5s); }));
    EXPECT_FALSE(thread.Create([] {}));
    release.Post();
    thread.Wait();
    EXPECT_TRUE(thread.Create([] {}));  // a finished thread is waited for and replaced
}

TEST(Thread, ABodyStopsCooperativelyWhenAskedTo) {
    Thread thread;
    EventSemaphore wake;
    std::atomic<bool> sawStop{false};
    ASSERT_TRUE(thread.Create([&] {
        while (!thread.StopRequested()) {
            wake.WaitFor(5s);
            // A post that falls between the wait and this reset is lost without harm, because the
            // stop request was set before it and the loop looks at that next.
            wake.Reset();
        }
        sawStop = true;
    }));
    // The request comes before the post: the other way round, the body could wake, see no request
    // and wait again for up to five seconds.
    thread.RequestStop();
    wake.Post();
    thread.Wait();
    EXPECT_TRUE(sawStop.load());
}

TEST(Thread, WaitWithoutAThreadReturnsAtOnce) {
    Thread thread;
    thread.Wait();
    EXPECT_FALSE(thread.Exists());
    EXPECT_FALSE(thread.SetPriority(ThreadPriority::TimeCritical));
}

// Whether the system grants real-time scheduling depends on the machine; what must hold is that
// every request returns and the thread goes on running.
TEST(Thread, PriorityChangesNeverStopTheThread) {
    Thread thread;
    EventSemaphore step;
    EventSemaphore done;
    ASSERT_TRUE(thread.Create([&] {
        for (int i = 0; i < 3; ++i) {
            step.WaitFor(5s);
            // Reset before done is posted: the test posts the next step only after done, so a
            // later reset could wipe out that post and stall the body.
            step.Reset();
            done.Post();
        }
    }));
    for (ThreadPriority priority :
         {ThreadPriority::TimeCritical, ThreadPriority::Idle, ThreadPriority::TimeCritical}) {
        // The result is ignored, since the system may refuse the change; each round only proves
        // that the body still answers a step.
        thread.SetPriority(priority);
        step.Post();
        ASSERT_TRUE(done.WaitFor(5s));
        done.Reset();
    }
    thread.Wait();
}

}  // namespace
