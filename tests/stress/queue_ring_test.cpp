// The event queue at full speed: producers on two threads against the output thread, with a
// device that asks for data at once every time, so the ring is full and emptied again and again.
// Every entry must go out exactly once, in the order its producer queued it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mpu/mpu_output.h"
#include "tests/stress/program_rig.h"
#include "tests/support/scripted_device.h"

namespace stress {
namespace {

constexpr int Producers = 2;
constexpr int EntriesPerProducer = 16000;  // the two data bytes count to 16383
// The race it looks for is rare in any one round; under ThreadSanitizer a round takes far longer
// and the scheduling is shaken up anyway.
#if defined(__SANITIZE_THREAD__)
constexpr int Rounds = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int Rounds = 3;
#else
constexpr int Rounds = 8;
#endif
#else
constexpr int Rounds = 8;
#endif

void RunRound() {
    testsupport::ScopedScriptedDevice device;
    device->AnswerIdleReadsWith(0xF0);  // a request whenever the thread reads
    auto output = std::make_unique<mpu::MpuOutput>();
    ASSERT_TRUE(mpu::OpenOutput(*output));
    mpu::StartOutput(*output);
    device->ClearCalls();

    // Producer p queues key pressure on channel p, the data bytes counting 0, 1, 2, ...
    const bool finished = RunBounded(
        [&] {
            std::vector<std::thread> producers;
            for (int p = 0; p < Producers; ++p) {
                producers.emplace_back([&output, p] {
                    for (int n = 0; n < EntriesPerProducer; ++n)
                        mpu::QueueChannelMessage(output->queue, 0, p, 0xA0, n >> 7, n & 0x7F);
                });
            }
            for (std::thread& producer : producers) producer.join();
            mpu::DrainAndWait(output->queue);
        },
        HangLimit * 4, [&] { mpu::CloseOutput(*output); });
    mpu::CloseOutput(*output);
    ASSERT_TRUE(finished) << "the producers or the drain did not finish";

    std::vector<int> next(Producers, 0);  // by producer: the entry due next
    int wrong = 0;
    for (const testsupport::DeviceCall& call : device->CallsOf(testsupport::CallKind::Write)) {
        if (call.bytes.size() != 4 || (call.bytes[1] & 0xF0) != 0xA0) continue;
        const size_t p = call.bytes[1] & 0x0Fu;
        const int n = call.bytes[2] << 7 | call.bytes[3];
        if (p >= next.size() || n != next[p]) {
            if (++wrong <= 5)
                ADD_FAILURE() << "producer " << p << " entry " << n << " went out where " << next[p]
                              << " was due";
            if (p < next.size() && n > next[p]) next[p] = n + 1;
            continue;
        }
        ++next[p];
    }
    EXPECT_EQ(wrong, 0);
    for (size_t p = 0; p < next.size(); ++p)
        EXPECT_EQ(next[p], EntriesPerProducer) << "producer " << p;
}

TEST(QueueRing, EveryEntryGoesOutOnceAndInOrderWhileTheRingFillsAndEmptiesAtFullSpeed) {
    for (int round = 0; round < Rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunRound();
    }
}

}  // namespace
}  // namespace stress
