// The streamed payload copy: every byte where a plain copy puts it, none beyond, at every alignment of
// the destination and at the lengths around its thresholds.
#include "GigEStack/Src/StreamCopy.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace Vorna {
namespace QXGenTL {
namespace {

TEST(StreamCopyTest, CopiesExactlyTheBytesAtEveryAlignment)
{
    constexpr size_t kGuard = 128;
    constexpr uint8_t kUntouched = 0xA5;
    const size_t lengths[] = {0,    1,    63,  64, kStreamMinBytes - 1, kStreamMinBytes, kStreamMinBytes + 1,
                              1364, 8936, 8999};
    std::vector<uint8_t> source(9100 + 64);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t length : lengths) {
        for (size_t align = 0; align < kStreamCacheLine; ++align) {
            for (size_t from : {size_t(0), size_t(5)}) {
                std::vector<uint8_t> target(kGuard + kStreamCacheLine + length + kGuard, kUntouched);
                // the target area starts at the wanted offset from a cache line
                const size_t base = (kStreamCacheLine -
                                     (reinterpret_cast<uintptr_t>(target.data() + kGuard) & (kStreamCacheLine - 1))) &
                                    (kStreamCacheLine - 1);
                uint8_t* to = target.data() + kGuard + base + align;
                streamCopy(to, source.data() + from, length);
                streamFence();
                size_t wrong = 0;
                for (size_t i = 0; i < length; ++i)
                    wrong += to[i] != source[from + i];
                size_t outside = 0;
                for (uint8_t* p = target.data(); p < to; ++p)
                    outside += *p != kUntouched;
                for (uint8_t* p = to + length; p < target.data() + target.size(); ++p)
                    outside += *p != kUntouched;
                EXPECT_EQ(wrong, 0u) << "length " << length << " alignment " << align << " from " << from;
                EXPECT_EQ(outside, 0u) << "length " << length << " alignment " << align << " from " << from;
            }
        }
    }
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
