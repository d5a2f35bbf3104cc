/*
 * Exercises a reference-counted memory block: a data buffer that the caller supplies, plus a
 * zeroed extra area that comes with the block. Copies share both areas, and the last copy to go
 * calls the two release delegates. A clone gets data and extra memory of its own. Most blocks here
 * sit over stack arrays, so their data delegate is either empty or just records the call.
 * Recorders are declared before the blocks that call them, because a release can come as late as
 * the end of a scope.
 */
#include <Infra/Block.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Vorna::Memory::CBlock;
using Release = CBlock::ReleaseFunction;
using Fill = CBlock::FillFunction;

// Records the order and the pointers of release calls.
struct SOwner
{
    void releaseData(unsigned char* p)
    {
        order.push_back('d');
        data = p;
    }
    void releaseExtra(unsigned char* p)
    {
        order.push_back('e');
        extra = p;
    }
    // One letter per call, so a second release of the same area would show as an additional
    // letter, and {'e', 'd'} means the extra area went first.
    std::vector<char> order;
    unsigned char* data = nullptr;
    unsigned char* extra = nullptr;
};

TEST(CBlockTest, ExtraAreaStartsZeroed)
{
    unsigned char bytes[4] = {1, 2, 3, 4};
    const CBlock block(bytes, 4, 112, Release(), Release());
    EXPECT_TRUE(block.valid());
    EXPECT_EQ(bytes, block.data());
    EXPECT_EQ(4u, block.size());
    ASSERT_EQ(112u, block.extraSize());
    for (unsigned int i = 0; i < 112; ++i)
        ASSERT_EQ(0, block.extraData()[i]);
    const CBlock invalid;
    EXPECT_FALSE(invalid.valid());
    EXPECT_EQ(nullptr, invalid.data());
    EXPECT_EQ(0u, invalid.size());
    EXPECT_EQ(nullptr, invalid.extraData());
    EXPECT_EQ(0u, invalid.extraSize());
    // Null data makes the block invalid even with non-zero sizes for both areas.
    EXPECT_FALSE(CBlock(nullptr, 4, 8, Release(), Release()).valid());
}

TEST(CBlockTest, LastCopyReleasesExtraThenData)
{
    SOwner owner;
    unsigned char bytes[8];
    unsigned char* extra = nullptr;
    {
        CBlock a(bytes, 8, 16, Release(&SOwner::releaseData, &owner), Release(&SOwner::releaseExtra, &owner));
        extra = a.extraData();
        CBlock b(a);
        CBlock c;
        c = b;
        // Self-assignment must not give up the reference before taking it again, or the block
        // could be released here.
        c = c;
        a.reset();
        b.reset(c);  // already shares c's implementation: no change
        b.reset();
        EXPECT_TRUE(owner.order.empty());
        EXPECT_EQ(bytes, c.data());
    }
    // With a and b reset, c held the last reference, so both calls come from the end of its scope.
    EXPECT_EQ((std::vector<char>{'e', 'd'}), owner.order);
    EXPECT_EQ(bytes, owner.data);
    EXPECT_EQ(extra, owner.extra);
}

TEST(CBlockTest, CloneOwnsItsCopy)
{
    SOwner owner;
    unsigned char bytes[5] = {'h', 'e', 'l', 'l', 'o'};
    CBlock source(bytes, 5, 4, Release(), Release(&SOwner::releaseExtra, &owner));
    source.extraData()[0] = 7;
    unsigned char* cloneExtra = nullptr;
    {
        const CBlock copy = source.clone();
        ASSERT_TRUE(copy.valid());
        EXPECT_NE(bytes, copy.data());
        EXPECT_EQ(0, std::memcmp(copy.data(), "hello", 5));
        EXPECT_EQ(4u, copy.extraSize());
        EXPECT_EQ(7, copy.extraData()[0]);
        // Kept for comparison only; the area is gone by the time the pointer is checked.
        cloneExtra = copy.extraData();
        bytes[0] = 'j';  // independent of the source
        EXPECT_EQ('h', copy.data()[0]);
    }
    // the clone's data went back with free (a leak would show under the sanitizer); the source's extra
    // delegate saw the clone's extra area
    EXPECT_EQ((std::vector<char>{'e'}), owner.order);
    // The source is still alive here, so the single 'e' can only come from the clone.
    EXPECT_EQ(cloneExtra, owner.extra);
    EXPECT_FALSE(CBlock().clone().valid());
}

TEST(CBlockTest, CloneWithFill)
{
    struct SFiller
    {
        void fill(unsigned char* area, unsigned int size)
        {
            seenSize = size;
            for (unsigned int i = 0; i < size; ++i) {
                EXPECT_EQ(0, area[i]);  // zeroed, not copied
                area[i] = static_cast<unsigned char>(i + 1);
            }
        }
        unsigned int seenSize = 0;
    } filler;
    unsigned char bytes[3] = {1, 2, 3};
    CBlock source(bytes, 3, 6, Release(), Release());
    // A non-zero pattern, so that an extra area copied from the source would fail the zero check
    // in fill().
    std::memset(source.extraData(), 0xAA, 6);
    const CBlock copy = source.clone(Fill(&SFiller::fill, &filler));
    ASSERT_TRUE(copy.valid());
    EXPECT_EQ(6u, filler.seenSize);
    // fill() writes i + 1, so index 5 holds 6.
    EXPECT_EQ(6, copy.extraData()[5]);
    // An empty fill delegate makes the clone fail; it does not fall back to copying the extra
    // area.
    EXPECT_FALSE(source.clone(Fill()).valid());
    EXPECT_FALSE(CBlock().clone(Fill(&SFiller::fill, &filler)).valid());
}

// Copies made and dropped on eight threads: the delegates run once.
TEST(CBlockTest, ConcurrentCopiesReleaseOnce)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> releases{0};
        struct SCounter
        {
            std::atomic<int>* releases;
            void onRelease(unsigned char*) { ++*releases; }
        } counter{&releases};
        unsigned char bytes[16];
        std::vector<std::thread> threads;
        {
            CBlock block(bytes, 16, 8, Release(&SCounter::onRelease, &counter), Release());
            for (int t = 0; t < 8; ++t) {
                // Captures by value: each thread owns a copy of the block, so the original may go
                // out of scope while the threads still run.
                threads.emplace_back([block] {
                    for (int i = 0; i < 2000; ++i) {
                        CBlock copy(block);
                        CBlock other;
                        other = copy;
                        other.reset(copy);
                    }
                });
            }
        }
        // The count is final only after the joins, since any of the threads may hold the last
        // copy.
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(1, releases.load());
    }
}

}  // namespace
