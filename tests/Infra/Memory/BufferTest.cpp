/*
 * Checks a growable byte buffer that keeps its size apart from its capacity. Appending and
 * resizing enlarge the block in multiples of an optional step, while reserve takes exactly what is
 * asked. The last test feeds sizes near the largest unsigned long and verifies through captured
 * print output that each failure is reported and leaves the contents alone.
 */
#include "Infra/Src/Memory/Buffer.h"

#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Support/PrintCapture.h"

namespace {

using Vorna::Memory::CBuffer;

std::vector<unsigned char> pattern(size_t n, unsigned char seed)
{
    std::vector<unsigned char> bytes(n);
    // The cast wraps at 256: 60 bytes from seed 200 run up to 255 and then from 0 to 3.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i);
    return bytes;
}

TEST(CBufferTest, GrowsInSteps)
{
    CBuffer buffer;
    EXPECT_EQ(buffer.getBuffer(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
    // Setting a step on an empty buffer allocates one step at once.
    ASSERT_TRUE(buffer.setIncreasedSize(100));
    EXPECT_EQ(buffer.capacity(), 100u);
    EXPECT_EQ(buffer.getBuffer(), nullptr);  // capacity, but size 0

    auto first = pattern(150, 1), second = pattern(60, 200);
    EXPECT_EQ(buffer.putBuffer(first.data(), first.size()), 150u);
    EXPECT_EQ(buffer.size(), 150u);
    // 150 rounds up to two steps of 100; the 210 bytes after the next append need three.
    EXPECT_EQ(buffer.capacity(), 200u);
    EXPECT_EQ(buffer.putBuffer(second.data(), second.size()), 60u);
    EXPECT_EQ(buffer.size(), 210u);
    EXPECT_EQ(buffer.capacity(), 300u);
    ASSERT_NE(buffer.getBuffer(), nullptr);
    EXPECT_EQ(0, std::memcmp(buffer.getBuffer(), first.data(), first.size()));
    EXPECT_EQ(0, std::memcmp(buffer.getBuffer() + 150, second.data(), second.size()));

    ASSERT_TRUE(buffer.resize(250));  // fits
    EXPECT_EQ(buffer.capacity(), 300u);
    ASSERT_TRUE(buffer.resize(301));  // the next step
    EXPECT_EQ(buffer.size(), 301u);
    EXPECT_EQ(buffer.capacity(), 400u);
    EXPECT_EQ(0, std::memcmp(buffer.getBuffer() + 150, second.data(), second.size()));  // kept across moves
}

TEST(CBufferTest, ResizeReserveAndReset)
{
    CBuffer buffer;
    ASSERT_TRUE(buffer.setIncreasedSize(100));
    auto bytes = pattern(200, 7);
    buffer.putBuffer(bytes.data(), 200);
    EXPECT_EQ(buffer.capacity(), 200u);
    ASSERT_TRUE(buffer.resize(250));
    EXPECT_EQ(buffer.size(), 250u);
    EXPECT_EQ(buffer.capacity(), 300u);
    // Size 0 hides the block, so getBuffer answers null, but the memory is kept for reuse; reset
    // is what gives it up.
    ASSERT_TRUE(buffer.resize(0));
    EXPECT_EQ(buffer.getBuffer(), nullptr);
    EXPECT_EQ(buffer.capacity(), 300u);

    ASSERT_TRUE(buffer.reserve(1000));  // exactly the need, step or not
    EXPECT_EQ(buffer.capacity(), 1000u);
    ASSERT_TRUE(buffer.reserve(10));  // never shrinks
    EXPECT_EQ(buffer.capacity(), 1000u);
    buffer.reset();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.size(), 0u);

    CBuffer exact;  // without a step, growth is exactly to the need
    ASSERT_TRUE(exact.resize(10));
    EXPECT_EQ(exact.capacity(), 10u);
    // Appends behind the 10 bytes that resize made, so the need is 10 + 5 = 15.
    exact.putBuffer(bytes.data(), 5);
    EXPECT_EQ(exact.capacity(), 15u);
    CBuffer reserved;
    ASSERT_TRUE(reserved.reserve(64));
    EXPECT_EQ(reserved.size(), 0u);
    EXPECT_EQ(reserved.capacity(), 64u);
}

// Sizes that would wrap must not turn into a small block and a long copy.
TEST(CBufferTest, SizesBeyondTheAddressSpaceFailAndLog)
{
    Dadad::Test::CPrintCapture log;
    CBuffer buffer;
    // On a buffer without a block, reserve reports under the resize text; once a block exists it
    // has its own, as seen below.
    EXPECT_FALSE(buffer.reserve(ULONG_MAX - 8));
    EXPECT_EQ(log.count(" CBuffer resize Malloc fail:"), 1u);
    EXPECT_FALSE(buffer.setIncreasedSize(ULONG_MAX));
    EXPECT_EQ(log.count(" CBuffer setIncreasedSize Malloc fail:"), 1u);

    auto bytes = pattern(16, 0);
    ASSERT_EQ(buffer.putBuffer(bytes.data(), 16), 16u);
    // 16 + (ULONG_MAX - 4) wraps to 11, which would seem to fit the 16 bytes held, so the sum
    // can't be trusted for the check.
    EXPECT_EQ(buffer.putBuffer(bytes.data(), ULONG_MAX - 4), 0u);
    EXPECT_EQ(log.count("CBuffer putbuffer ReMalloc fail:"), 1u);
    EXPECT_FALSE(buffer.resize(ULONG_MAX - 4));
    EXPECT_EQ(log.count(" CBuffer resize ReMalloc fail:"), 1u);
    EXPECT_FALSE(buffer.reserve(ULONG_MAX - 4));
    EXPECT_EQ(log.count(" CBuffer reserve Malloc fail:"), 1u);
    // The step is half the number range. A need of one byte more rounds up to two steps, which is
    // exactly the range and wraps to 0.
    ASSERT_TRUE(buffer.setIncreasedSize(ULONG_MAX / 2 + 1));  // rounding up to the step would wrap
    EXPECT_FALSE(buffer.resize(ULONG_MAX / 2 + 2));
    // After all the failures the 16 bytes, their size and their capacity are as before.
    EXPECT_EQ(buffer.size(), 16u);
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_EQ(0, std::memcmp(buffer.getBuffer(), bytes.data(), 16));
}

}  // namespace
