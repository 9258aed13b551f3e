/*
 * Checks a semaphore that counts its posts: a wait passes while the count is above zero and leaves
 * it unchanged, Reset returns it and sets it to zero, and Cancel ends present and later waits with
 * false.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using platform::EventSemaphore;
using namespace std::chrono_literals;

TEST(EventSemaphore, ResetReturnsEveryPostSinceThePreviousReset) {
    EventSemaphore semaphore;
    semaphore.Post();
    semaphore.Post();
    semaphore.Post();
    EXPECT_EQ(semaphore.Reset(), 3u);
    EXPECT_EQ(semaphore.Reset(), 0u);
    semaphore.Post();
    EXPECT_EQ(semaphore.Reset(), 1u);
}

TEST(EventSemaphore, WaitReturnsAtOnceWhilePostedAndKeepsTheCount) {
    EventSemaphore semaphore;
    semaphore.Post();
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_EQ(semaphore.PostCount(), 1u);
}

TEST(EventSemaphore, WaitBlocksUntilAnotherThreadPosts) {
    EventSemaphore semaphore;
    // Nothing has been posted yet, so this wait runs out its 20 ms and returns false.
    EXPECT_FALSE(semaphore.WaitFor(20ms));
    std::thread poster([&] { semaphore.Post(); });
    EXPECT_TRUE(semaphore.WaitFor(5s));
    poster.join();
}

TEST(EventSemaphore, CancelWakesABlockedWaiterAndEveryLaterWaitWithFalse) {
    EventSemaphore semaphore;
    bool result = true;
    EventSemaphore finished;
    std::thread waiter([&] {
        result = semaphore.Wait();
        finished.Post();
    });
    // Gives the waiter time to block. If it is slower, the test still holds, since a wait begun
    // after Cancel also returns false.
    std::this_thread::sleep_for(10ms);
    semaphore.Cancel();
    ASSERT_TRUE(finished.WaitFor(5s));
    waiter.join();
    EXPECT_FALSE(result);
    // A post does not undo a cancel.
    semaphore.Post();
    EXPECT_FALSE(semaphore.Wait());
    EXPECT_TRUE(semaphore.Cancelled());
}

}  // namespace
