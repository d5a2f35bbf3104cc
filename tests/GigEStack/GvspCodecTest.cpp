// GVSP fields as the receiver reads them: both header forms, leader and trailer layouts, datagrams
// cut short or made of random bytes, and whether a described image fits the bytes that carry it.
#include "GigEStack/Src/GvspCodec.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Vorna::QXGenTL;

TEST(GvspCodecTest, StandardAndExtendedHeaders)
{
    const uint8_t standard[] = {0x01, 0x00,         // status: resent
                                0xFF, 0xFE,         // block id
                                0x03,               // standard form, payload
                                0x01, 0x02, 0x03};  // packet id
    SGvspHeader header;
    ASSERT_TRUE(gvspDecodeHeader(standard, sizeof(standard), header));
    EXPECT_EQ(header.status, kGvspStatusResent);
    EXPECT_EQ(header.blockId, 0xFFFEu);
    EXPECT_EQ(header.format, GVSP_FORMAT_PAYLOAD);
    EXPECT_EQ(header.packetId, 0x010203u);
    EXPECT_FALSE(header.extended);
    EXPECT_EQ(header.headerBytes, 8u);

    const uint8_t extended[] = {0x80, 0x01,               // status
                                0xAA, 0xBB,               // flags, not read
                                0x81,                     // extended form, leader
                                0xCC, 0xDD, 0xEE,         // not read
                                0x00, 0x00, 0x00, 0x01,   // block id, high word
                                0x00, 0x00, 0x00, 0x02,   // block id, low word
                                0x00, 0x01, 0x00, 0x00};  // packet id
    ASSERT_TRUE(gvspDecodeHeader(extended, sizeof(extended), header));
    EXPECT_EQ(header.status, 0x8001u);
    EXPECT_EQ(header.blockId, 0x0000000100000002ull);
    EXPECT_EQ(header.format, GVSP_FORMAT_LEADER);
    EXPECT_EQ(header.packetId, 0x10000u);
    EXPECT_TRUE(header.extended);
    EXPECT_EQ(header.headerBytes, 20u);

    for (size_t cut = 0; cut < sizeof(extended); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(gvspDecodeHeader(extended, cut, header), false);
    }
}

TEST(GvspCodecTest, LeaderAndTrailerNeedTheFieldsOfTheirPayloadType)
{
    const std::vector<uint8_t> imageLeader = {
        0,    0,    0,    1,    1, 0, 0, 0,  // header: block 1, leader, packet 0
        0x00, 0x00,                          // field info
        0x00, 0x01,                          // payload type: image
        0x00, 0x00, 0x00, 0x12,              // timestamp, high word
        0x34, 0x56, 0x78, 0x9A,              // timestamp, low word
        0x01, 0x08, 0x00, 0x01,              // pixel format: Mono8
        0x00, 0x00, 0x02, 0x80,              // size x: 640
        0x00, 0x00, 0x01, 0xE0,              // size y: 480
        0x00, 0x00, 0x00, 0x10,              // offset x, not read
        0x00, 0x00, 0x00, 0x20,              // offset y, not read
        0x00, 0x03,                          // padding x
        0x00, 0x04,                          // padding y
    };
    SGvspLeader leader;
    ASSERT_TRUE(gvspDecodeLeader(imageLeader.data(), imageLeader.size(), 8, leader));
    EXPECT_EQ(leader.payloadType, 1u);
    EXPECT_EQ(leader.timestamp, 0x000000123456789Aull);
    EXPECT_EQ(leader.pixelFormat, 0x01080001u);
    EXPECT_EQ(leader.sizeX, 640u);
    EXPECT_EQ(leader.sizeY, 480u);
    EXPECT_EQ(leader.paddingX, 3u);
    EXPECT_EQ(leader.paddingY, 4u);
    EXPECT_FALSE(gvspDecodeLeader(imageLeader.data(), imageLeader.size() - 1, 8, leader));

    // chunk data carries no image fields: payload type and timestamp are all it needs
    std::vector<uint8_t> chunkLeader(imageLeader.begin(), imageLeader.begin() + 20);
    chunkLeader[11] = 0x04;
    EXPECT_TRUE(gvspDecodeLeader(chunkLeader.data(), chunkLeader.size(), 8, leader));
    EXPECT_EQ(leader.sizeX, 0u);
    EXPECT_FALSE(gvspDecodeLeader(chunkLeader.data(), chunkLeader.size() - 1, 8, leader));

    struct SCase
    {
        uint16_t payloadType;
        size_t bytesAfterHeader;  // the least the trailer must carry
    };
    for (const SCase& c :
         {SCase{0x0001, 8}, SCase{0x0004, 8}, SCase{0x4001, 16}, SCase{0x4006, 12}, SCase{0x0006, 4}}) {
        SCOPED_TRACE(c.payloadType);
        std::vector<uint8_t> trailer(8 + c.bytesAfterHeader, 0);
        trailer[4] = GVSP_FORMAT_TRAILER;
        trailer[10] = static_cast<uint8_t>(c.payloadType >> 8);
        trailer[11] = static_cast<uint8_t>(c.payloadType);
        if (c.payloadType & 1)
            trailer[15] = 30;  // size y
        SGvspTrailer decoded;
        ASSERT_TRUE(gvspDecodeTrailer(trailer.data(), trailer.size(), 8, decoded));
        EXPECT_EQ(decoded.payloadType, c.payloadType);
        EXPECT_EQ(decoded.sizeY, (c.payloadType & 1) ? 30u : 0u);
        EXPECT_FALSE(gvspDecodeTrailer(trailer.data(), trailer.size() - 1, 8, decoded));
    }
}

TEST(GvspCodecTest, RandomDatagramsAreReadWithinTheirBytes)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        // exactly as long as it says: the sanitizers see any read past the end
        std::vector<uint8_t> datagram(random() % 48);
        for (uint8_t& b : datagram)
            b = static_cast<uint8_t>(random());
        SGvspHeader header;
        SGvspLeader leader;
        SGvspTrailer trailer;
        if (gvspDecodeHeader(datagram.data(), datagram.size(), header)) {
            gvspDecodeLeader(datagram.data(), datagram.size(), header.headerBytes, leader);
            gvspDecodeTrailer(datagram.data(), datagram.size(), header.headerBytes, trailer);
        }
    }
}

// The image a leader and trailer describe against the bytes that came: exact at the boundary, for
// packed formats, with paddings, and for fields whose products pass 64 bits.
TEST(GvspCodecTest, AnImageFitsOnlyWithinTheBytesThatCarryIt)
{
    constexpr uint32_t kMono8 = 0x01080001, kRgb8 = 0x02180014, kMono12Packed = 0x010C0047;
    struct SCase
    {
        const char* what;
        uint32_t width, height, format, paddingX, paddingY, bytes;
        bool fits;
    };
    const SCase cases[] = {
        {"exact", 640, 480, kMono8, 0, 0, 307200, true},
        {"a byte short", 640, 480, kMono8, 0, 0, 307199, false},
        {"smaller than its bytes", 16, 16, kMono8, 0, 0, 307200, true},
        {"three bytes a pixel over one", 640, 480, kRgb8, 0, 0, 307200, false},
        {"taller than its bytes", 640, 967, kMono8, 0, 0, 307200, false},
        {"no width", 0, 480, kMono8, 0, 0, 307200, false},
        {"no height", 640, 0, kMono8, 0, 0, 307200, false},
        {"packed across lines, odd width", 641, 480, kMono12Packed, 0, 0, 461520, true},
        {"packed, a byte short", 641, 480, kMono12Packed, 0, 0, 461519, false},
        {"line padding counted per line", 640, 480, kMono8, 2, 0, 308160, true},
        {"line padding a byte short", 640, 480, kMono8, 2, 0, 308159, false},
        {"image padding", 640, 480, kMono8, 0, 16, 307216, true},
        {"padding alone beyond the bytes", 1, 480, kMono8, 65535, 0, 307200, false},
        {"a format without size: paddings only", 640, 480, 0x00000001, 0, 0, 1, true},
        {"largest fields", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"pixels times bits past 2^64", 0xFFFFFFFFu, 0xFFFFFFFFu, 0x01FF0000, 0, 0, 0xFFFFFFFFu, false},
        {"largest image that fits", 0xFFFFFFFFu, 1, kMono8, 0, 0, 0xFFFFFFFFu, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gvspImageFits(c.width, c.height, c.format, c.paddingX, c.paddingY, c.bytes), c.fits);
    }
}

}  // namespace
