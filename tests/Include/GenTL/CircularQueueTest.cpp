/*
 * Drives the ring through pushes, pops, clearing and renewal, checking its indices and counters
 * against hand-worked values. Shared pointers serve as elements in the later tests, because their
 * use count shows whether the ring ended each copy it held.
 */
#include "GenTL/CircularQueue.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

using Vorna::QXGenTL::TCircularQueue;

// Counts the live copies of itself, as a frame with a buffer reference would hold one.
using CLive = std::shared_ptr<int>;

TEST(TCircularQueueTest, IndicesAndCountersFollowPushesAndPops)
{
    TCircularQueue<int> ring(2);
    EXPECT_TRUE(ring.push(1));
    EXPECT_TRUE(ring.push(2));
    ring.pop();
    EXPECT_TRUE(ring.push(3));
    ring.pop();
    // With two slots, 1 and 2 fill slots 0 and 1, the first pop moves the head to 1, and 3 wraps
    // into slot 0. The second pop wraps the head to 0 as well, leaving the tail at 1.
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.tail(), 1);
    EXPECT_EQ(ring.size(), 1);
    EXPECT_EQ(ring.pushCount(), 3u);
    EXPECT_EQ(ring.popCount(), 2u);
    EXPECT_EQ(ring.front(), 3);
    EXPECT_EQ(ring.back(), 3);

    // Clearing counts the element still held as popped, so the pop count goes from 2 to 3 and
    // meets the push count.
    ring.clear();
    EXPECT_EQ(ring.popCount(), 3u);
    EXPECT_EQ(ring.pushCount(), 3u);
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.tail(), 0);
    EXPECT_TRUE(ring.empty());
}

TEST(TCircularQueueTest, OldestAndNewestAcrossTheWrap)
{
    TCircularQueue<int> ring(3);
    for (int i = 0; i < 3; ++i)
        ring.push(i);
    ring.pop();
    ring.push(3);  // lands in slot 0
    EXPECT_EQ(ring.front(), 1);
    EXPECT_EQ(ring.back(), 3);
    EXPECT_EQ(ring.at(1), 2);
    EXPECT_EQ(ring.at(2), 3);
}

TEST(TCircularQueueTest, FullOrEmptyRingsRefuseInsteadOfCorrupting)
{
    const CLive live = std::make_shared<int>(7);
    TCircularQueue<CLive> ring(1);
    EXPECT_TRUE(ring.push(live));
    EXPECT_FALSE(ring.push(live)) << "a push into a full ring would build over a live element";
    EXPECT_EQ(live.use_count(), 2);
    EXPECT_EQ(ring.pushCount(), 1u);
    ring.pop();
    // The ring is already empty here, so this pop must change neither the size nor the pop count.
    ring.pop();
    EXPECT_EQ(ring.popCount(), 1u);
    EXPECT_EQ(ring.size(), 0);

    TCircularQueue<CLive> none(0);
    EXPECT_FALSE(none.push(live));
    none.pop();
    none.clear();
    EXPECT_EQ(live.use_count(), 1);
}

TEST(TCircularQueueTest, ClearRenewAndDestructionEndEveryElement)
{
    const CLive live = std::make_shared<int>(1);
    {
        TCircularQueue<CLive> ring(4);
        for (int i = 0; i < 3; ++i)
            ring.push(live);
        ring.clear();
        EXPECT_EQ(live.use_count(), 1);

        ring.push(live);
        ring.push(live);
        // Renewal starts over: elements are ended, not carried across, and both counters return to
        // zero.
        ring.renewQueue(8);
        EXPECT_EQ(live.use_count(), 1) << "the storage went with references still in it";
        EXPECT_EQ(ring.capacity(), 8);
        EXPECT_EQ(ring.pushCount() + ring.popCount() + static_cast<uint32_t>(ring.size()), 0u);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(ring.push(live));
        EXPECT_TRUE(ring.full());
    }
    // The ring went out of scope full, so its destructor had eight references to end.
    EXPECT_EQ(live.use_count(), 1);
}

}  // namespace
