// The queue on its own: the test plays the output thread's part with ConsumeOne, so the ring's
// indices, flags and blocking can be checked step by step.
#include "mpu/event_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mpu/queue_consumer.h"
#include "platform/thread.h"
#include "tests/mpu/device_traffic.h"
#include "tests/support/wait_until.h"

namespace {

using namespace mpu;
using namespace std::chrono_literals;
using mputest::Hex;

// What one queued entry holds, as text: "data 00 93 3C 64", "data F8 x3" (a run of three
// timing overflows), "command C4", "drain", "sysex 6".
std::string EntryText(const EventQueue& queue, const QueueEntry& entry) {
    // The meaning of count depends on the kind. A data entry counts its timing byte, so "data 00
    // 93 3C 64" has a count of 4. A command entry leaves out the command byte, so "command C4" has
    // 0 and "command E0 64" has 1, which is why that case adds one.
    switch (entry.kind) {
        case ENTRY_DATA:
            // A single overflow prints as plain "data F8"; the " xN" suffix appears only from two
            // upwards.
            return "data " + Hex(std::vector<uint8_t>(entry.bytes, entry.bytes + entry.count)) +
                   (OverflowsOf(entry) > 1 ? " x" + std::to_string(OverflowsOf(entry)) : "");
        case ENTRY_COMMAND:
            return "command " +
                   Hex(std::vector<uint8_t>(entry.bytes, entry.bytes + 1 + entry.count));
        case ENTRY_DRAIN:
            return "drain";
        case ENTRY_SYSTEM_EXCLUSIVE: {
            // The message bytes lie in the queue's pool rather than in the entry, so this text has
            // to be made before the entry is released and its pool room is used again.
            const uint8_t* bytes = SysexBytesOf(queue, entry);
            return "sysex " + Hex(std::vector<uint8_t>(bytes, bytes + entry.count));
        }
        default:
            return "kind " + std::to_string(entry.kind);
    }
}

// Reads the ring from oldest to newest without consuming and without a lock, so call it only while
// no producer thread is running.
std::vector<std::string> Pending(const EventQueue& queue) {
    std::vector<std::string> texts;
    const int read = queue.readIndex.load();
    // Equal indices mean either an empty or a full ring, and only QueueFull tells them apart.
    // Adding the capacity keeps the remainder from going negative after a wrap: with read 49 and
    // write 1, (1 - 49 + 50) % 50 gives 2.
    const int count = QueueFull(queue) ? QueueCapacity
                                       : (queue.writeIndex - read + QueueCapacity) % QueueCapacity;
    for (int i = 0; i < count; ++i)
        texts.push_back(EntryText(queue, queue.entries[(read + i) % QueueCapacity]));
    return texts;
}

// Consumes the entry at readIndex as the output thread does, without a device.
std::string ConsumeOne(EventQueue& queue) {
    std::string text;
    {
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        // A copy, because the slot may be refilled once it is released. The text is taken before
        // the release for the same reason.
        const QueueEntry entry = EntryToConsume(queue);
        text = EntryText(queue, entry);
        ReleaseConsumedEntry(queue, entry);
    }
    // Wakes a producer waiting for a slot or for pool room. The guard's block has ended by now, so
    // the lock is not held during the post.
    queue.SpaceAvailable.Post();
    return text;
}

class EventQueueTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Releases any producer still blocked, so a failed test ends instead of hanging.
        queue->closing.store(true);
        // The flag is set before the semaphores are cancelled, so a woken producer finds the queue
        // closing instead of going back to wait.
        queue->SpaceAvailable.Cancel();
        queue->Drained.Cancel();
        // The threads use the queue, so they must end before the fixture destroys it.
        for (auto& thread : producers) thread->Wait();
    }

    // Runs a producer call on its own thread; Finished tells whether it has returned.
    platform::Thread& StartProducer(std::function<void()> call) {
        // Each Thread is held by pointer, so the returned reference stays valid when the vector
        // grows for a later producer.
        producers.push_back(std::make_unique<platform::Thread>());
        producers.back()->Create(std::move(call));
        return *producers.back();
    }
    static bool FinishedWithin(const platform::Thread& thread, std::chrono::milliseconds limit) {
        // Blocking can only be observed for a while, so tests expecting it pass 30 or 50 ms. Tests
        // expecting a return pass 5 s, a limit that is used up only on failure.
        return testsupport::WaitUntil([&thread] { return !thread.Running(); }, limit);
    }
    bool PostedWithin(uint32_t posts, std::chrono::milliseconds limit) {
        return testsupport::WaitUntil(
            [this, posts] { return queue->EntriesAvailable.PostCount() >= posts; }, limit);
    }
    // Notes are numbered from 0 on each call. This runs on the test's own thread, so asking for
    // more entries than there are free slots would block the test itself.
    void Fill(int entries) {
        for (int i = 0; i < entries; ++i) QueueNote(*queue, 0, 0, i, 100, 1);
    }

    std::unique_ptr<EventQueue> queue = std::make_unique<EventQueue>();
    std::vector<std::unique_ptr<platform::Thread>> producers;
};

// --- what each producer queues ---

struct ProducerCase {
    const char* name;
    std::function<void(EventQueue&)> produce;
    std::vector<std::string> entries;
};

// GoogleTest finds this by argument lookup and shows the case's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const ProducerCase& c, std::ostream* os) {
    *os << c.name;
}

// EventQueueTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProducerTest : public EventQueueTest, public ::testing::WithParamInterface<ProducerCase> {};

const uint8_t kSysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// An overflow stands for 240 clocks and the remainder goes into the next entry's timing byte: 500
// is 2 x 240 + 20, giving "F8 x2" and then 14 hex. 0xFFFFFFFF is 17895697 x 240 + 15. Channels
// keep their low four bits, so 17 becomes 1 and the status 91. Test names allow no spaces, hence
// the index as suffix.
INSTANTIATE_TEST_SUITE_P(
    Producers, ProducerTest,
    ::testing::Values(
        ProducerCase{
            "note on", [](EventQueue& q) { QueueNote(q, 0, 3, 60, 100, 1); }, {"data 00 93 3C 64"}},
        ProducerCase{"note off drops the velocity",
                     [](EventQueue& q) { QueueNote(q, 5, 3, 60, 100, 0); },
                     {"data 05 93 3C 00"}},
        ProducerCase{"note on with velocity 0",
                     [](EventQueue& q) { QueueNote(q, 0, 0, 60, 0, 1); },
                     {"data 00 90 3C 00"}},
        ProducerCase{"channel 17 is channel 1, bytes keep their low 8 bits",
                     [](EventQueue& q) { QueueNote(q, 0, 17, 0x13C, 0x164, 1); },
                     {"data 00 91 3C 64"}},
        ProducerCase{"program change",
                     [](EventQueue& q) { QueueProgramChange(q, 7, 9, 40); },
                     {"data 07 C9 28"}},
        ProducerCase{"control change takes the channel",
                     [](EventQueue& q) { QueueChannelMessage(q, 0, 3, 0xB0, 7, 90); },
                     {"data 00 B3 07 5A"}},
        ProducerCase{"pitch bend ignores the status's low nibble",
                     [](EventQueue& q) { QueueChannelMessage(q, 0, 15, 0xE5, 0, 64); },
                     {"data 00 EF 00 40"}},
        ProducerCase{"channel pressure",
                     [](EventQueue& q) { QueueChannelMessageShort(q, 1, 2, 0xD0, 33); },
                     {"data 01 D2 21"}},
        ProducerCase{"command", [](EventQueue& q) { QueueCommand(q, 0xC4); }, {"command C4"}},
        ProducerCase{"command with data",
                     [](EventQueue& q) { QueueCommandData(q, 0xE0, 100); },
                     {"command E0 64"}},
        ProducerCase{"a wait of 239 clocks fits the timing byte",
                     [](EventQueue& q) { QueueNote(q, 239, 0, 60, 1, 1); },
                     {"data EF 90 3C 01"}},
        ProducerCase{"a wait of 240 clocks is one overflow",
                     [](EventQueue& q) { QueueNote(q, 240, 0, 60, 1, 1); },
                     {"data F8", "data 00 90 3C 01"}},
        ProducerCase{"a wait of 500 clocks is a run of two overflows and 20",
                     [](EventQueue& q) { QueueProgramChange(q, 500, 0, 1); },
                     {"data F8 x2", "data 14 C0 01"}},
        // 0x0FFFFFFF clocks: 1,118,481 overflows and 15 clocks, in two slots of the ring.
        ProducerCase{"a wait of days takes one slot however long it is",
                     [](EventQueue& q) { QueueNote(q, 0x0FFFFFFF, 0, 60, 1, 1); },
                     {"data F8 x1118481", "data 0F 90 3C 01"}},
        ProducerCase{"the longest wait there is takes one slot too",
                     [](EventQueue& q) { QueueNote(q, 0xFFFFFFFF, 0, 60, 1, 1); },
                     {"data F8 x17895697", "data 0F 90 3C 01"}},
        ProducerCase{"system exclusive at once",
                     [](EventQueue& q) { QueueSystemExclusive(q, 0, kSysex, sizeof kSysex); },
                     {"sysex F0 7E 7F 09 01 F7"}},
        ProducerCase{"system exclusive after a wait keeps the wait as a no-operation",
                     [](EventQueue& q) { QueueSystemExclusive(q, 100, kSysex, sizeof kSysex); },
                     {"data 64 F8", "sysex F0 7E 7F 09 01 F7"}},
        ProducerCase{"system exclusive after 490 clocks",
                     [](EventQueue& q) { QueueSystemExclusive(q, 490, kSysex, sizeof kSysex); },
                     {"data F8 x2", "data 0A F8", "sysex F0 7E 7F 09 01 F7"}},
        ProducerCase{"system exclusive after exactly 480 clocks needs no no-operation",
                     [](EventQueue& q) { QueueSystemExclusive(q, 480, kSysex, sizeof kSysex); },
                     {"data F8 x2", "sysex F0 7E 7F 09 01 F7"}}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST_P(ProducerTest, QueuesExactlyTheseEntries) {
    GetParam().produce(*queue);
    EXPECT_EQ(Pending(*queue), GetParam().entries);
    // One post per slot, not per overflow: a run of 1118481 overflows still counts as one.
    EXPECT_EQ(queue->EntriesAvailable.PostCount(), GetParam().entries.size());
}

TEST_F(EventQueueTest, SystemExclusiveLongerThanTheDeviceCallCanCarryIsRefused) {
    std::vector<uint8_t> message(SysexMaxLength + 1, 0x11);
    // The wait of 300 clocks would need entries of its own, so the empty ring below shows that the
    // length is refused before any part of the wait is queued.
    EXPECT_FALSE(QueueSystemExclusive(*queue, 300, message.data(), message.size()));
    EXPECT_FALSE(QueueSystemExclusive(*queue, 0, nullptr, 4));
    EXPECT_FALSE(QueueSystemExclusive(*queue, 0, message.data(), 0));
    EXPECT_TRUE(Pending(*queue).empty());
}

// --- full ring, blocking and wrap ---

TEST_F(EventQueueTest, TheFiftiethEntrySetsFullAndTheNextProducerWaitsForOneFreedSlot) {
    Fill(49);
    EXPECT_FALSE(QueueFull(*queue));
    Fill(1);
    EXPECT_TRUE(QueueFull(*queue));
    // Both are 0 here: fifty entries have brought writeIndex round to its start.
    EXPECT_EQ(queue->writeIndex, queue->readIndex.load());

    platform::Thread& producer = StartProducer([&] { QueueNote(*queue, 0, 5, 99, 1, 1); });
    EXPECT_FALSE(FinishedWithin(producer, 50ms));
    EXPECT_EQ(ConsumeOne(*queue), "data 00 90 00 64");
    ASSERT_TRUE(FinishedWithin(producer, 5s));
    // Lets the thread end before the slot and writeIndex it wrote are read.
    producer.Wait();
    // The one slot just freed, slot 0, took the waiting entry, and the ring is full again.
    EXPECT_EQ(EntryText(*queue, queue->entries[0]), "data 00 95 63 01");
    // One entry was consumed, so readIndex is 1 as well, and equal indices again go with a full
    // ring.
    EXPECT_EQ(queue->writeIndex, 1);
    EXPECT_TRUE(QueueFull(*queue));
}

TEST_F(EventQueueTest, IndicesWrapFromFortyNineToZeroAndOrderIsKept) {
    // 120 passes wrap the ring twice, after 50 and after 100, and leave both indices at 20.
    for (int i = 0; i < 120; ++i) {
        QueueNote(*queue, 0, 0, i, 1, 1);
        EXPECT_EQ(ConsumeOne(*queue), "data 00 90 " + Hex({static_cast<uint8_t>(i)}) + " 01");
        EXPECT_EQ(queue->readIndex.load(), (i + 1) % QueueCapacity);
        EXPECT_EQ(queue->writeIndex, (i + 1) % QueueCapacity);
    }
    // The indices are equal here too, but this time because the ring is empty.
    EXPECT_FALSE(QueueFull(*queue));
}

TEST_F(EventQueueTest, AProducerBlockedOnAFullRingReturnsWhenTheQueueCloses) {
    Fill(50);
    platform::Thread& producer = StartProducer([&] { QueueNote(*queue, 0, 0, 1, 1, 1); });
    EXPECT_FALSE(FinishedWithin(producer, 30ms));
    queue->closing.store(true);
    queue->SpaceAvailable.Cancel();
    EXPECT_TRUE(FinishedWithin(producer, 5s));
    // Fill(50) already wrapped the index to 0; a queued note would have moved it to 1.
    EXPECT_EQ(queue->writeIndex, 0);  // nothing was queued
}

TEST_F(EventQueueTest, SystemExclusiveWaitsForPoolRoomAndStartsAgainAtThePoolsBeginning) {
    std::vector<uint8_t> first(40000, 0x21);
    std::vector<uint8_t> second(40000, 0x42);
    ASSERT_TRUE(QueueSystemExclusive(*queue, 0, first.data(), first.size()));
    bool secondQueued = false;
    platform::Thread& producer = StartProducer(
        [&] { secondQueued = QueueSystemExclusive(*queue, 0, second.data(), second.size()); });
    EXPECT_FALSE(FinishedWithin(producer, 50ms));  // the ring has room, the pool has not
    // Releasing the first message frees its 40000 pool bytes, the room the second one is waiting
    // for.
    ConsumeOne(*queue);
    ASSERT_TRUE(FinishedWithin(producer, 5s));
    // secondQueued is a plain bool written by the producer thread, so the thread must have ended
    // before it is read.
    producer.Wait();
    EXPECT_TRUE(secondQueued);
    // Slot 0 held the first message, so the second is in slot 1, although its bytes start at pool
    // offset 0 again.
    const QueueEntry& entry = queue->entries[1];
    EXPECT_EQ(entry.kind, ENTRY_SYSTEM_EXCLUSIVE);
    EXPECT_EQ(entry.sysexOffset, 0u);
    EXPECT_EQ(
        std::vector<uint8_t>(SysexBytesOf(*queue, entry), SysexBytesOf(*queue, entry) + 40000),
        second);
}

// --- drain ---

TEST_F(EventQueueTest, DrainAndWaitReturnsWhenTheMarkerIsConsumed) {
    QueueNote(*queue, 0, 0, 60, 1, 1);
    platform::Thread& drainer = StartProducer([&] { DrainAndWait(*queue); });
    // The two posts are the note and the drain marker. Without this wait the test could consume
    // before the drainer has queued its marker.
    ASSERT_TRUE(PostedWithin(2, 5s));
    EXPECT_EQ(ConsumeOne(*queue), "data 00 90 3C 01");
    // Consuming the note ahead of the marker must not release the drainer.
    EXPECT_FALSE(FinishedWithin(drainer, 30ms));
    EXPECT_EQ(ConsumeOne(*queue), "drain");
    queue->Drained.Post();  // the output thread posts it on reaching the marker
    EXPECT_TRUE(FinishedWithin(drainer, 5s));
}

}  // namespace
