// The USB3 Vision tools: byte order on this little-endian host, the transport's own CRC-32, intervals,
// and the process-wide counters under concurrent use.
#include "U3VStack/Src/U3VTools.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Time.h>

namespace Vorna {
namespace QXGenTL {
namespace {

TEST(CU3VToolsTest, ByteOrderConvertsExactlyWhenTheHostDiffersFromTheWireOrder)
{
    const CU3VTools& tools = *CU3VTools::getInstance();
    EXPECT_EQ(&tools, CU3VTools::getInstance());
    const uint16_t probe = 0x1122;
    uint8_t first = 0;
    // Copies the byte at the lowest address: 0x22, the low half, on a little-endian host and 0x11
    // on a big-endian one.
    std::memcpy(&first, &probe, 1);
    ASSERT_EQ(first, 0x22) << "the cases below are those of a little-endian host";

    // The little-endian conversions must return their input and the big-endian ones reverse its
    // bytes. The last row guards against sign extension: 0x80000001 has to become 0x01000080, and
    // a signed shift of the top byte would smear ones into the result.
    const struct
    {
        const char* name;
        unsigned long got;
        unsigned long expected;
    } rows[] = {
        {"mle16toh", tools.mle16toh(0x1122), 0x1122},
        {"mhtole16", tools.mhtole16(0x1122), 0x1122},
        {"mle32toh", tools.mle32toh(0x11223344u), 0x11223344u},
        {"mhtole32", tools.mhtole32(0x11223344u), 0x11223344u},
        {"mle64toh", tools.mle64toh(0x1122334455667788ul), 0x1122334455667788ul},
        {"mhtole64", tools.mhtole64(0x1122334455667788ul), 0x1122334455667788ul},
        {"mhtobe16", tools.mhtobe16(0x1122), 0x2211},
        {"mbe16toh", tools.mbe16toh(0x1122), 0x2211},
        {"mhtobe32", tools.mhtobe32(0x11223344u), 0x44332211u},
        {"mbe32toh", tools.mbe32toh(0x11223344u), 0x44332211u},
        {"mhtobe64", tools.mhtobe64(0x1122334455667788ul), 0x8877665544332211ul},
        {"mbe64toh", tools.mbe64toh(0x1122334455667788ul), 0x8877665544332211ul},
        {"mhtobe32 of a value with the top bit", tools.mhtobe32(0x80000001u), 0x01000080u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.expected);
    }
}

// The widespread CRC-32 starts from all ones and complements the result, giving 0xCBF43926 for
// "123456789". This variant does neither, hence 0x2DFD2D88, and 0 for empty input.
TEST(CU3VToolsTest, Crc32StartsAtZeroWithoutFinalComplement)
{
    const CU3VTools& tools = *CU3VTools::getInstance();
    const struct
    {
        const char* text;
        unsigned int crc;
    } rows[] = {{"", 0u}, {"abc", 0xCA6598D0u}, {"123456789", 0x2DFD2D88u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(tools.U3VTools_CRC32(reinterpret_cast<const unsigned char*>(row.text),
                                       static_cast<unsigned int>(std::strlen(row.text))),
                  row.crc);
    }
    // With length 0 the pointer must not be read, so null is accepted.
    EXPECT_EQ(tools.U3VTools_CRC32(nullptr, 0), 0u);
}

TEST(CU3VToolsTest, TimerElapsedTakesNowForANullTime)
{
    const unsigned long start = 1000;
    const unsigned long end = 251000;
    // 251000 - 1000 = 250000, in microseconds like the clock below.
    EXPECT_EQ(CU3VTools::timer_elapsed(&start, &end), 250000ul);
    // The two clock readings enclose the one made inside the call, so the interval can be checked
    // without knowing its exact value.
    const unsigned long before = Infra::CTime::getCurrentMicroSecond();
    const unsigned long sinceBefore = CU3VTools::timer_elapsed(&before, nullptr);
    const unsigned long after = Infra::CTime::getCurrentMicroSecond();
    EXPECT_LE(sinceBefore, after - before);
    // Lies 5 s after a reading already taken. The call reads the clock later still, so the result
    // is at most 5000000, and above 0 unless the test stalls for those 5 s.
    const unsigned long later = after + 5000000;
    const unsigned long untilLater = CU3VTools::timer_elapsed(nullptr, &later);
    EXPECT_GT(untilLater, 0ul);
    EXPECT_LE(untilLater, 5000000ul);
}

TEST(CU3VToolsTest, CountersCountEveryCallOfEveryThreadApart)
{
    CU3VTools& tools = *CU3VTools::getInstance();
    // Reading this counter also raises it, as the next line shows. The counters belong to the
    // process and other tests may have moved them, so the checks work with differences.
    const unsigned int online = tools.onLineFrequency();
    EXPECT_EQ(tools.onLineFrequency(), online + 1);
    const unsigned int offline = tools.offLineFrequency();
    const unsigned int errors = tools.getStreamErrFrequency();

    constexpr int kThreads = 8;
    constexpr int kCalls = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&tools] {
            for (int i = 0; i < kCalls; ++i) {
                tools.onLineFrequency();
                tools.addStreamErrFrequency();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 * 10000 = 80000 calls from the threads, one from the second reading above and one from
    // this reading. A lost update between threads would leave the sum short.
    EXPECT_EQ(tools.onLineFrequency(), online + 1 + kThreads * kCalls + 1);
    // Reading the error count does not raise it, so exactly the 80000 additions appear.
    EXPECT_EQ(tools.getStreamErrFrequency(), errors + kThreads * kCalls);
    EXPECT_EQ(tools.offLineFrequency(), offline + 1) << "the offline count is a count of its own";
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
