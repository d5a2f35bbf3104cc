// Splitting one coalesced receive into its datagrams, over the two buffers the receive fills.
#include "GigEStack/Src/UdpCoalesced.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace Vorna {
namespace QXGenTL {
namespace {

TEST(UdpCoalescedTest, SplitsAtTheReportedSizeAcrossBothBuffersAndLeavesOutACutTail)
{
    struct SCase
    {
        size_t length;
        size_t segment;
        size_t head;  // bytes the first buffer took
        bool cut;
        std::vector<size_t> expected;  // offsets into the received run and sizes, alternating
    };
    const SCase cases[] = {
        {1400, 0, 1400, false, {0, 1400}},     // not coalesced
        {1400, 1400, 1400, false, {0, 1400}},  // one of the reported size
        {900, 1400, 1400, true, {0, 900}},     // shorter than a segment: a single datagram as it came
        {4200, 1400, 1400, false, {0, 1400, 1400, 1400, 2800, 1400}},  // the first whole in head
        {3300, 1400, 1400, false, {0, 1400, 1400, 1400, 2800, 500}},   // the flow's last one is shorter
        {3300, 1400, 1400, true, {0, 1400, 1400, 1400}},               // the shorter one was cut
        {4200, 1400, 1400, true, {0, 1400, 1400, 1400, 2800, 1400}},   // cut at a boundary: all whole
        {4200, 1400, 2000, false, {0, 1400, 1400, 1400, 2800, 1400}},  // the second lies across both
        {2000, 0, 1500, false, {0, 2000}},                             // one longer than head
    };
    std::vector<uint8_t> run(8192);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<uint8_t>(i * 13 + 1);
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " by " << c.segment << ", head " << c.head
                                        << (c.cut ? ", cut" : ""));
        // the received run as the kernel wrote it: its first part in one buffer, the rest in another
        const std::vector<uint8_t> head(run.begin(), run.begin() + static_cast<long>(c.head));
        const std::vector<uint8_t> tail(run.begin() + static_cast<long>(c.head), run.end());
        std::vector<uint8_t> scratch(c.length);
        std::vector<size_t> seen;
        size_t at = 0;
        forEachCoalesced(head.data(), head.size(), tail.data(), c.length, c.segment, c.cut, scratch.data(),
                         [&](const uint8_t* datagram, size_t bytes) {
                             // datagrams come in order, each where the one before ended
                             seen.push_back(at);
                             seen.push_back(bytes);
                             EXPECT_TRUE(at + bytes <= run.size() &&
                                         std::equal(datagram, datagram + bytes, run.begin() + static_cast<long>(at)))
                                 << "at " << at;
                             at += bytes;
                         });
        EXPECT_EQ(seen, c.expected);
    }
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
