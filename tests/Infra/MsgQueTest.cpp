/*
 * Checks a bounded message queue with priority levels and the pool of fixed-size blocks that
 * serves list nodes. The queue tests cover its limit, its order, blocking receives and several
 * threads at once. The pool tests cover reuse, chunk growth and frees that arrive while the
 * process exits. The second argument of sendMessage is a level, while that of receiveMessage is
 * how long to wait, with 0 returning at once.
 */
#include <Infra/MsgQue.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/PoolAllocator.h>
#include <Infra/SharedPtr.h>

namespace {

using Vorna::Memory::TPoolAllocator;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::Detail::CMemPool;
using Vorna::Utils::TMsgQue;

TEST(TMsgQueTest, BoundKeepsOrder)
{
    TMsgQue<int> queue;
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(queue.sendMessage(i, 0));
    EXPECT_FALSE(queue.sendMessage(1024, 0));  // the 1025th is dropped
    EXPECT_EQ(1024, queue.size());
    for (int i = 0; i < 1024; ++i) {
        int message = -1;
        ASSERT_TRUE(queue.receiveMessage(message, 0));
        ASSERT_EQ(i, message);
    }
    int message = -1;
    EXPECT_FALSE(queue.receiveMessage(message, 0));
    EXPECT_TRUE(queue.sendMessage(5, 0));  // room again
}

TEST(TMsgQueTest, PrioritiesOutsideTheLevelsAreRefused)
{
    // A queue made without arguments has the single level 0, so 1 is already out of range.
    TMsgQue<std::string> queue;
    EXPECT_FALSE(queue.sendMessage("a", 1));
    EXPECT_FALSE(queue.sendMessage("a", -1));
    EXPECT_EQ(0, queue.size());
}

TEST(TMsgQueTest, HigherLevelsFirstThenInOrderSent)
{
    TMsgQue<std::string> queue(1024, 2);
    queue.sendMessage("a", 0);
    queue.sendMessage("b", 1);
    queue.sendMessage("c", 0);
    queue.sendMessage("d", 1);
    std::string got;
    for (const char* expected : {"b", "d", "a", "c"}) {
        ASSERT_TRUE(queue.receiveMessage(got, 0));
        EXPECT_EQ(expected, got);
    }
    TMsgQue<int> three(1024, 3);
    // Each pair is level, then value, the reverse of the argument order of sendMessage. Level 2
    // yields 2 and 4, level 1 yields 3 and 6, level 0 yields 1 and 5.
    const int sent[][2] = {{0, 1}, {2, 2}, {1, 3}, {2, 4}, {0, 5}, {1, 6}};
    for (const auto& s : sent)
        three.sendMessage(s[1], s[0]);
    int v = 0;
    for (int expected : {2, 4, 3, 6, 1, 5}) {
        ASSERT_TRUE(three.receiveMessage(v, 0));
        EXPECT_EQ(expected, v);
    }
}

TEST(TMsgQueTest, BlockedReceiverWakesForTheMessage)
{
    TMsgQue<TSharedPtr<int>> queue;
    TSharedPtr<int> got;
    // Without a wait argument the call blocks until a message comes.
    std::thread receiver([&] { queue.receiveMessage(got); });
    // Gives the receiver time to block first. If it is slower than that, the message waits in the
    // queue and the outcome is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TSharedPtr<int> sent(new int(9));
    ASSERT_TRUE(queue.sendMessage(sent));
    receiver.join();
    EXPECT_EQ(sent.get(), got.get());
    EXPECT_EQ(2, sent.use_count());  // the queue kept no copy
}

TEST(TMsgQueTest, ConcurrentProducersAndConsumers)
{
    TMsgQue<int> queue;
    std::atomic<int> received{0};
    std::atomic<long> sum{0};
    std::atomic<int> dropped{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < 3; ++c) {
        threads.emplace_back([&] {
            int v = 0;
            // The consumers get no stop signal: each ends when a wait of 500 passes without a
            // message.
            while (queue.receiveMessage(v, 500)) {
                sum += v;
                ++received;
            }
        });
    }
    for (int p = 0; p < 3; ++p) {
        threads.emplace_back([&] {
            for (int i = 1; i <= 3000; ++i) {
                // The producers can outrun the consumers and hit the queue's limit. Counting the
                // refused messages keeps the total at 3 * 3000 = 9000 either way.
                if (!queue.sendMessage(i))
                    ++dropped;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(9000, received.load() + dropped.load());
    EXPECT_EQ(0, queue.size());
    // The sum is known only if nothing was dropped: 3 * 4501500 = 13504500.
    if (dropped.load() == 0) {
        EXPECT_EQ(3L * 3000 * 3001 / 2, sum.load());
    }
}

TEST(CMemPoolTest, FreedBlockComesBackAndChunksHold64)
{
    CMemPool pool(24, 64);
    void* first = pool.malloc();
    pool.free(first);
    EXPECT_EQ(first, pool.malloc());
    std::set<void*> blocks{first};
    // first has been taken again, so 63 more blocks fill the chunk of 64.
    for (int i = 1; i < 64; ++i)
        blocks.insert(pool.malloc());
    EXPECT_EQ(64u, blocks.size());
    EXPECT_EQ(1u, pool.chunkCount());
    blocks.insert(pool.malloc());  // the 65th starts a second chunk
    EXPECT_EQ(2u, pool.chunkCount());
    EXPECT_EQ(65u, blocks.size());
    for (void* b : blocks)
        pool.free(b);

    CMemPool tiny(3, 4);  // raised to 8 bytes
    // Two blocks taken in a row from a new chunk lie next to each other, so their distance is the
    // block size.
    char* a = static_cast<char*>(tiny.malloc());
    char* b = static_cast<char*>(tiny.malloc());
    EXPECT_EQ(8, b - a);
}

// A queue held by an object that a static destructor ends (a fake camera in a test's static network,
// an application's static camera) may still free nodes after the pool's own static would have gone.
void freeNodesAfterThePoolsStaticWasMade()
{
    struct SOddSize
    {
        char bytes[1237];  // a block size of its own: no earlier case has made this pool
    };
    using List = std::list<SOddSize, TPoolAllocator<SOddSize>>;
    static std::unique_ptr<List> holder;  // made before the pool, so ended after it
    holder = std::make_unique<List>();
    holder->push_back(SOddSize{});
    // The list still holds a node, so that node is freed from a static destructor during exit.
    std::exit(0);
}

TEST(CMemPoolTest, NodesFreedByAStaticDestructorAtExit)
{
    // The function runs in a child process, so its exit does not end the test program. A crash in
    // the static destructors would show as a different exit status.
    EXPECT_EXIT(freeNodesAfterThePoolsStaticWasMade(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
