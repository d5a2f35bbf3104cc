// Splitting one coalesced receive into its datagrams, over the two buffers the receive fills.
#include "GigEStack/Src/UdpCoalesced.h"

#include <algorithm>
#include <cstdint>
#include <random>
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

// Whatever the sizes, the datagrams handed over join back into the received run, each of the reported
// size but a last shorter one, which a cut leaves out.
TEST(UdpCoalescedTest, RandomRunsJoinBackIntoWhatWasReceived)
{
    std::minstd_rand random(31);
    std::vector<uint8_t> run(0x10000);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<uint8_t>(random());
    for (int round = 0; round < 500; ++round) {
        const size_t length = 1 + random() % run.size();
        const size_t segment = random() % 4 == 0 ? 0 : 1 + random() % 9000;
        const size_t head = std::min(length, 1 + random() % 9000);
        const bool cut = random() % 2 == 0;
        SCOPED_TRACE(testing::Message() << length << " by " << segment << ", head " << head << (cut ? ", cut" : ""));
        std::vector<uint8_t> scratch(length);
        std::vector<uint8_t> joined;
        size_t shorter = 0;
        forEachCoalesced(run.data(), head, run.data() + head, length, segment, cut, scratch.data(),
                         [&](const uint8_t* datagram, size_t bytes) {
                             if (segment != 0 && segment < length && bytes != segment)
                                 ++shorter;
                             joined.insert(joined.end(), datagram, datagram + bytes);
                         });
        const bool tailLeftOut = cut && segment != 0 && segment < length && length % segment != 0;
        const size_t expected = tailLeftOut ? length - length % segment : length;
        ASSERT_EQ(joined.size(), expected);
        EXPECT_TRUE(std::equal(joined.begin(), joined.end(), run.begin()));
        EXPECT_LE(shorter, tailLeftOut ? 0u : 1u);
    }
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
