/*
 * Checks crc16 and crc32 against published check values, against themselves in pieces and against
 * gzip. Both take the result of an earlier call as their start value, so a long input can be fed
 * in parts; crc32 can also be called without one.
 */
#include "Infra/Src/Utils/Crc.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ToolRun.h"

namespace {

using namespace Vorna::Utils;

const unsigned char kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(CrcTest, CheckValuesOfTheCatalogue)
{
    EXPECT_EQ(crc16(0, kCheck, sizeof(kCheck)), 0xBB3D);       // CRC-16/ARC
    EXPECT_EQ(crc16(0xFFFF, kCheck, sizeof(kCheck)), 0x4B37);  // CRC-16/MODBUS
    EXPECT_EQ(crc32(kCheck, sizeof(kCheck)), 0xCBF43926u);
    EXPECT_EQ(crc32(0u, kCheck, sizeof(kCheck)), 0xCBF43926u);
    EXPECT_EQ(crc32(kCheck, 0), 0u);
    // Empty input returns the start value unchanged, which chaining over an empty piece depends
    // on.
    EXPECT_EQ(crc16(0x1234, kCheck, 0), 0x1234);
}

TEST(CrcTest, CallsChainOverPieces)
{
    std::mt19937 rng(16);
    std::vector<unsigned char> data(1000);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    const unsigned int whole32 = crc32(data.data(), data.size());
    const unsigned short whole16 = crc16(0xFFFF, data.data(), data.size());
    // Cuts at 0 and 1000 make one of the pieces empty, and 1 and 999 leave a single byte on one
    // side.
    for (size_t cut : {size_t(0), size_t(1), size_t(333), size_t(999), size_t(1000)}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(crc32(crc32(data.data(), cut), data.data() + cut, data.size() - cut), whole32);
        EXPECT_EQ(crc16(crc16(0xFFFF, data.data(), cut), data.data() + cut, data.size() - cut), whole16);
    }
}

// gzip's trailer carries the CRC-32 of the data, little-endian, an independent answer.
TEST(CrcTest, Crc32MatchesGzipTrailer)
{
    std::mt19937 rng(32);
    for (int round = 0; round < 4; ++round) {
        std::string data(rng() % 5000, '\0');
        for (char& c : data)
            c = char(rng());
        std::string gz;
        ASSERT_TRUE(Dadad::Test::runTool({"gzip", "-c", "-n"}, data, gz));
        ASSERT_GE(gz.size(), 8u);
        // The last 8 bytes are the CRC and then the data length, four bytes each, so the CRC
        // starts 8 bytes before the end.
        const auto* t = reinterpret_cast<const unsigned char*>(gz.data() + gz.size() - 8);
        // The top byte is made unsigned before the shift, as a value of 128 or more would
        // otherwise reach the sign bit of an int.
        const unsigned int expected = t[0] | (t[1] << 8) | (t[2] << 16) | (unsigned(t[3]) << 24);
        EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), expected);
    }
}

}  // namespace
