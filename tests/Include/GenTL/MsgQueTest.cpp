/*
 * Sends numbered stream events through the queue and checks order, timeouts, the limit on stored
 * records and emptying. The last test runs a reader thread against repeated cleaning, where only
 * the bounds on what it receives are certain.
 */
#include "GenTL/MsgQue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenTL/StreamRecords.h"

namespace {

using Vorna::QXGenTL::structStreamEventInfo;
using Vorna::QXGenTL::TMsgQue;

structStreamEventInfo event(uint64_t blockId)
{
    structStreamEventInfo e{};
    e.eventType = Vorna::STACK_EVENT_FRAME;
    e.eventStatus = Vorna::STACK_STREAM_FRAME_DELIVERED;
    e.blockId = blockId;
    return e;
}

TEST(TMsgQueTest, RecordsArriveOldestFirst)
{
    TMsgQue<structStreamEventInfo> queue(1024, 1);
    for (uint64_t id = 1; id <= 3; ++id)
        EXPECT_TRUE(queue.sendMessage(event(id)));
    structStreamEventInfo got{};
    for (uint64_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(queue.receiveMessage(got, 100));
        EXPECT_EQ(got.blockId, id);
    }
    const auto before = std::chrono::steady_clock::now();
    // The queue is empty now, so the receive has to wait out its 50 ms before failing; an
    // immediate return would miss the 45 ms bound.
    EXPECT_FALSE(queue.receiveMessage(got, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));
}

TEST(TMsgQueTest, WithoutAReaderOrWhenFullARecordIsDropped)
{
    // The second constructor argument is the only difference from the queue below: with 0, a send
    // is refused and nothing is stored.
    TMsgQue<structStreamEventInfo> unread(1024, 0);
    EXPECT_FALSE(unread.sendMessage(event(1)));
    EXPECT_EQ(unread.size(), 0);

    TMsgQue<structStreamEventInfo> queue(1024, 1);
    for (uint64_t id = 0; id < 1024; ++id)
        ASSERT_TRUE(queue.sendMessage(event(id)));
    // Ids 0 to 1023 fill the queue. The next record is the one refused, and no stored record makes
    // room for it, so id 0 is still the first received.
    EXPECT_FALSE(queue.sendMessage(event(1024)));
    EXPECT_EQ(queue.size(), 1024);
    structStreamEventInfo got{};
    ASSERT_TRUE(queue.receiveMessage(got, 0));
    EXPECT_EQ(got.blockId, 0u);
    EXPECT_TRUE(queue.sendMessage(event(1025)));
}

TEST(TMsgQueTest, CleanEmptiesTheQueueAndLeavesNoStaleUnits)
{
    TMsgQue<structStreamEventInfo> queue(1024, 1);
    for (uint64_t id = 0; id < 5; ++id)
        queue.sendMessage(event(id));
    const auto before = std::chrono::steady_clock::now();
    queue.clean();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_EQ(queue.size(), 0);
    structStreamEventInfo got{};
    // A timeout of 0 only succeeds if something is ready at once.
    EXPECT_FALSE(queue.receiveMessage(got, 0)) << "a unit of a cleaned record was left behind";
    queue.sendMessage(event(9));
    ASSERT_TRUE(queue.receiveMessage(got, 0));
    EXPECT_EQ(got.blockId, 9u);
}

// The reader may have taken a unit just before clean() removes its record: it must find nothing rather
// than read an empty list.
TEST(TMsgQueTest, ReaderRacingCleanNeverTakesAMissingRecord)
{
    TMsgQue<structStreamEventInfo> queue(1024, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::thread reader([&queue, &stop, &received] {
        structStreamEventInfo got{};
        // The short wait brings the reader back to the stop flag even when no more records come,
        // so the join below can finish.
        while (!stop.load())
            if (queue.receiveMessage(got, 5))
                ++received;
    });
    int sent = 0;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 4; ++i)
            sent += queue.sendMessage(event(static_cast<uint64_t>(i))) ? 1 : 0;
        queue.clean();
    }
    stop = true;
    reader.join();
    // Equality can't be demanded, because cleaning discards records the reader hasn't taken. The
    // last clean follows the last send, so the queue must still end empty.
    EXPECT_LE(received.load(), sent);
    EXPECT_EQ(queue.size(), 0);
}

}  // namespace
