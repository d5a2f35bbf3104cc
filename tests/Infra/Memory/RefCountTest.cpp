#include "Infra/Src/Memory/RefCount.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Vorna::Memory::CRefCount;

TEST(CRefCountTest, CountsAndConditionalIncrement)
{
    CRefCount count;
    EXPECT_EQ(count.getStrong(), 1);
    EXPECT_EQ(count.getWeak(), 1);
    EXPECT_EQ(count.tryIncStrong(), 2);
    EXPECT_EQ(count.incStrong(), 3);
    EXPECT_EQ(count.incWeak(), 2);
    EXPECT_EQ(count.decWeak(), 1);
    EXPECT_EQ(count.decStrong(), 2);
    EXPECT_EQ(count.decStrong(), 1);
    EXPECT_EQ(count.decStrong(), 0);
    EXPECT_EQ(count.tryIncStrong(), 0);  // gone: stays gone
    EXPECT_EQ(count.getStrong(), 0);
}

// Holders come and go on several threads while one lets go of the last original reference: a
// conditional increment never revives a count that reached 0.
TEST(CRefCountTest, TryIncStrongNeverRevivesAcrossThreads)
{
    for (int round = 0; round < 50; ++round) {
        CRefCount count;
        std::atomic<int> revived{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&count, &revived] {
                for (int i = 0; i < 200; ++i) {
                    if (count.tryIncStrong() == 0)
                        return;
                    if (count.decStrong() == 0)
                        ++revived;  // only the last holder may see 0
                }
            });
        }
        const bool lastHere = count.decStrong() == 0;
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(count.getStrong(), 0);
        EXPECT_EQ(int(lastHere) + revived.load(), 1);
    }
}

}  // namespace
