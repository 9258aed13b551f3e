// The workers' messages reach the main thread later, one at a time, in the order posted.
#include "shell/user_message_mailbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace {

TEST(UserMessageMailbox, HandsMessagesPostedOnAnotherThreadToTheMainThreadInOrder) {
    shell::UserMessageMailbox mailbox;
    std::vector<int> handled;
    const std::thread::id mainThread = std::this_thread::get_id();
    // The handler combines each call into this flag, so a single call on another thread leaves it
    // false for good.
    bool onMainThread = true;
    mailbox.SetHandler([&](int message) {
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        handled.push_back(message);
    });
    const sequencer::PostUserMessage post = mailbox.Poster();
    std::vector<int> posted;
    for (int i = 0; i < 200; ++i) posted.push_back(4096 + i % 7);
    std::thread worker([&] {
        for (const int message : posted) post(message);
    });
    // The main thread runs no events before the join is over, so all 200 messages must still be
    // waiting afterwards.
    worker.join();
    EXPECT_TRUE(handled.empty()) << "nothing is handled inside the post";
    // Each pass of the wait runs the event loop, which is what delivers the messages; sleeping
    // alone would leave handled empty.
    testsupport::WaitUntil([&] { return handled.size() >= posted.size(); }, testsupport::WaitLimit,
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
    EXPECT_EQ(handled, posted);
    EXPECT_TRUE(onMainThread);
}

}  // namespace
