// Codecs of the simulator: GVSP packets of a block and GVCP command parsing, fed bytes directly.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "Gvcp.h"
#include "Gvsp.h"
#include "Protocol.h"
#include "Wire.h"

namespace {

using namespace Dadad::Gvsim;

// Checks both header layouts byte for byte. The standard form takes 8 bytes with a 16-bit block id
// and a 24-bit packet id; the extended form takes 20 with a 64-bit block id and a 32-bit packet
// id.
TEST(GvspPacketTest, HeadersInStandardAndExtendedForm)
{
    uint8_t p[32] = {};
    ASSERT_EQ(writeGvspHeader(p, 0x0100, 0x1234, Gvsp::Payload, 0x0A0B0C, false), 8u);
    const uint8_t standard[] = {0x01, 0x00,         // status
                                0x12, 0x34,         // block id
                                0x03,               // format: payload
                                0x0A, 0x0B, 0x0C};  // packet id
    EXPECT_EQ(0, std::memcmp(p, standard, sizeof(standard)));

    // The same buffer is used again, so the extended header has to write its zero fields too:
    // bytes 2 and 3 still hold 0x12 0x34 from the first header and must become the flags.
    ASSERT_EQ(writeGvspHeader(p, 0, 0x0000000100000002ull, Gvsp::Trailer, 0x01020304, true), 20u);
    const uint8_t extended[] = {0x00, 0x00,                                      // status
                                0x00, 0x00,                                      // flags
                                0x82,                                            // extended ids, trailer
                                0x00, 0x00, 0x00,                                // reserved
                                0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // block id
                                0x01, 0x02, 0x03, 0x04};                         // packet id
    EXPECT_EQ(0, std::memcmp(p, extended, sizeof(extended)));
}

TEST(GvspPacketTest, BlockSplitsIntoLeaderDataAndTrailer)
{
    // 2500 image bytes at 1000 per packet give packets of 1000, 1000 and 500 bytes. Packet 0 is
    // the leader, 1 to 3 are data, and the trailer follows as 4.
    SBlock b;
    b.blockId = 9;
    b.imageBytes = 2500;
    b.packetDataBytes = 1000;
    b.width = 50;
    b.height = 50;
    b.pixelFormat = 0x01080001;
    ASSERT_EQ(b.dataPackets(), 3u);
    ASSERT_EQ(b.trailerPacketId(), 4u);
    std::vector<uint8_t> p(maxGvspPacketBytes(b));
    EXPECT_EQ(buildGvspPacket(b, 0, 0, p.data(), p.size()), 44u);
    // The last data packet carries only the rest, 2500 - 2 * 1000 = 500 bytes, and is not padded.
    EXPECT_EQ(buildGvspPacket(b, 3, 0, p.data(), p.size()), 8u + 500);
    // Data follows the 8-byte header, and packet 3 starts at image offset (3 - 1) * 1000 = 2000.
    EXPECT_EQ(p[8], patternByte(9, 2000));
    EXPECT_EQ(buildGvspPacket(b, 4, 0, p.data(), p.size()), 16u);
    EXPECT_EQ(buildGvspPacket(b, 5, 0, p.data(), p.size()), 0u);  // past the trailer
    // A full data packet needs 8 + 1000 = 1008 bytes, so 1007 is one short and the builder returns
    // 0. The leader below shows that an exact fit is accepted.
    EXPECT_EQ(buildGvspPacket(b, 1, 0, p.data(), 1007), 0u);      // does not fit
    EXPECT_EQ(buildGvspPacket(b, 0, 0, p.data(), 44), 44u);
    // The payload type changes the sizes of leader and trailer: a chunk data leader is 20 bytes
    // instead of 44, and an extended chunk trailer 24 instead of 16.
    b.payloadType = Gvsp::ChunkData;
    EXPECT_EQ(buildGvspPacket(b, 0, 0, p.data(), p.size()), 20u);
    b.payloadType = Gvsp::ImageExtendedChunk;
    EXPECT_EQ(buildGvspPacket(b, 4, 0, p.data(), p.size()), 24u);
}

TEST(GvspPacketTest, PatternTableMatchesThePattern)
{
    // The table must stay readable for 3000 bytes from whichever start patternTableOffset returns,
    // since the loop below indexes it without a bounds check.
    const std::vector<uint8_t> table = patternTable(3000);
    // The ids include the largest 16-bit value and one above 32 bits, so a block id cut short in
    // only one of the two computations shows up as a mismatch.
    for (const uint64_t block : {1ull, 2ull, 255ull, 65535ull, 0x100000001ull})
        for (const uint64_t offset : {0ull, 1ull, 999ull, 123456ull}) {
            const size_t at = patternTableOffset(block, offset);
            for (size_t i = 0; i < 3000; ++i)
                ASSERT_EQ(table[at + i], patternByte(block, offset + i));
        }
    EXPECT_NE(patternByte(1, 0), patternByte(2, 0));  // blocks differ
}

TEST(GvcpCommandTest, ParsesHeaderAndClampsThePayloadToWhatArrived)
{
    // The header announces 8 payload bytes but only 4 follow it, so the parser has to report 4 and
    // set truncated, not trust the length field.
    const uint8_t datagram[] = {0x42, 0x01,               // key, flags
                                0x00, 0x80,               // READREG
                                0x00, 0x08,               // length
                                0x12, 0x34,               // request id
                                0x00, 0x00, 0x09, 0x34};  // one address of the two announced
    SGvcpCommand cmd;
    ASSERT_TRUE(parseGvcpCommand(datagram, sizeof(datagram), cmd));
    EXPECT_EQ(cmd.command, 0x0080);
    EXPECT_EQ(cmd.requestId, 0x1234);
    EXPECT_TRUE(cmd.wantsAck());
    EXPECT_EQ(cmd.payloadBytes, 4u);
    EXPECT_TRUE(cmd.truncated);
    // Anything shorter than the 8-byte header is refused, from an empty datagram up to 7 bytes.
    for (size_t cut = 0; cut < 8; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(parseGvcpCommand(datagram, cut, cmd));
    }
}

TEST(CWireReaderTest, RandomReadsNeverPassTheEnd)
{
    // A fixed seed makes a failing sequence come back on the next run.
    std::mt19937 rng(3);
    std::vector<uint8_t> data(64);
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 0 to 63, so the empty reader is among the cases.
        const size_t size = rng() % data.size();
        CWireReader in(data.data(), size);
        size_t consumed = 0;
        for (int i = 0; i < 20; ++i) {
            const unsigned kind = rng() % 5;
            // The bytes the chosen call should consume: 1, 2, 4 or 8 for the integer reads, and 0
            // to 15 for a skip.
            const size_t want = kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 4 : kind == 3 ? 8 : rng() % 16;
            uint64_t v64 = 0;
            uint32_t v32 = 0;
            uint16_t v16 = 0;
            uint8_t v8 = 0;
            const bool ok = kind == 0   ? in.readU8(v8)
                            : kind == 1 ? in.readU16(v16)
                            : kind == 2 ? in.readU32(v32)
                            : kind == 3 ? in.readU64(v64)
                                        : in.skip(want);
            if (ok)
                consumed += want;
            // The return value and failed() must agree after each call. With 5 bytes, a readU32
            // succeeds and leaves consumed at 4; a readU16 then fails and adds nothing.
            ASSERT_EQ(ok, !in.failed());
            ASSERT_LE(consumed, size);
        }
    }
}

}  // namespace
