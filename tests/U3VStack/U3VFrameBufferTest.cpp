// The USB3 Vision frame buffer: the getters before and after a frame, and the chunk walk over well-formed
// and hostile payloads, each held in memory of exactly its size so that AddressSanitizer sees any read
// outside it.
#include "U3VStack/Src/U3VFrameBuffer.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace Vorna {
namespace QXGenTL {
namespace {

// One byte per pixel, so width times height is the image's size in bytes; the fallback rows
// further down are worked out on that.
constexpr uint32_t kMono8 = 0x01080001;

// Holds an offset instead of the pointer the buffer reports, so that the tables can state expected
// chunks before a payload is allocated.
struct SChunk
{
    // In the tables 1 is an image, 4 a chunk after the first, and 0 the first chunk of payload
    // type 0x4000.
    uint32_t kind;
    uint32_t id;
    uint32_t length;
    size_t offset;  // of its data in the payload
};

// A payload in a heap block of exactly its size.
class CPayload
{
public:
    explicit CPayload(size_t size)
        : m_size(size)
        , m_bytes(new unsigned char[size])
    {
        // The fill makes bytes without a tag recognisable: an id read from them comes out as
        // 0x5A5A5A5A, which several rows expect.
        std::memset(m_bytes.get(), 0x5A, size);
    }
    unsigned char* data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    // Copies bytewise because a tag may sit at an unaligned offset, such as 19 in the last row of
    // the walk. There is no bounds check: at + 4 must not exceed the size.
    void put32(size_t at, uint32_t value) const { std::memcpy(m_bytes.get() + at, &value, 4); }
    // A chunk's tag: its id and then its length, after its data ending at end.
    void tag(size_t end, uint32_t id, uint32_t length) const
    {
        // With end 1000 the id takes bytes 1000 to 1003 and the length 1004 to 1007, so the next
        // chunk's data starts at 1008.
        put32(end, id);
        put32(end + 4, length);
    }

private:
    size_t m_size;
    std::unique_ptr<unsigned char[]> m_bytes;
};

CU3VFrameBuffer::FrameInfo frame(uint32_t payloadType, size_t payloadSize, uint32_t width = 0, uint32_t height = 0)
{
    CU3VFrameBuffer::FrameInfo info = {};
    info.payloadType = payloadType;
    info.payloadSize = static_cast<uint32_t>(payloadSize);
    info.width = width;
    info.height = height;
    info.pixelFormat = kMono8;
    info.blockId = 7;
    return info;
}

// Reads the chunk list back through the public getters. A refused count and a count of zero both
// give an empty vector, so callers assert parserChunk() first.
std::vector<SChunk> chunksOf(const CU3VFrameBuffer& buffer, const unsigned char* base)
{
    std::vector<SChunk> chunks;
    unsigned int count = 0;
    if (!buffer.getChunDataCount(count))
        return chunks;
    for (unsigned int i = 0; i < count; ++i) {
        SChunkDataInfo info = {};
        EXPECT_TRUE(buffer.getChunkDataByIndex(i, info));
        // A data pointer before base would wrap to a huge offset and fail the comparison.
        chunks.push_back({info.kind, info.chunkId, info.length, static_cast<size_t>(info.data - base)});
    }
    return chunks;
}

bool operator==(const SChunk& a, const SChunk& b)
{
    return a.kind == b.kind && a.id == b.id && a.length == b.length && a.offset == b.offset;
}

// Lets a failed comparison print readable chunks; std::dec is put back because the length and
// offset follow the hexadecimal id.
std::ostream& operator<<(std::ostream& out, const SChunk& c)
{
    return out << "{kind " << c.kind << ", id 0x" << std::hex << c.id << std::dec << ", length " << c.length << ", at "
               << c.offset << "}";
}

TEST(CU3VFrameBufferTest, GettersFollowThePayloadType)
{
    CU3VFrameBuffer buffer;
    unsigned int value = 0;
    EXPECT_FALSE(buffer.getImageWidth(value)) << "no frame yet";
    EXPECT_FALSE(buffer.getImageHeight(value));
    EXPECT_STREQ(buffer.getVersion().getName(), "GigeVisionStream");

    // 1032 bytes are 1000 of image, an 8-byte tag, 16 bytes of chunk data and another 8-byte tag.
    CPayload payload(1032);
    payload.tag(1000, 0xAABB, 1000);
    payload.tag(1024, 0x1234, 16);
    buffer.setBufferData(payload.data());
    const struct
    {
        uint32_t type;
        // Both chunk types, 0x4000 and 0x4001, are reported as 4; types 1, 2 and 4 are reported
        // unchanged.
        int reportedType;
        bool image;  // getImage and getImageSize succeed
        bool chunks;
    } rows[] = {
        {0x0001, 1, true, false}, {0x4000, 4, false, true},  {0x4001, 4, true, true},
        {0x0004, 4, false, true}, {0x0002, 2, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const CU3VFrameBuffer::FrameInfo info = frame(row.type, payload.size(), 8, 4);
        // One buffer serves all rows, so setting the frame info must also replace what the
        // previous row's walk left behind.
        buffer.setFrameInfo(&info);
        EXPECT_EQ(buffer.parserChunk(), row.chunks);
        int type = -1;
        ASSERT_TRUE(buffer.getPayLoadType(&type));
        EXPECT_EQ(type, row.reportedType);
        unsigned char* image = nullptr;
        unsigned int size = 0;
        EXPECT_EQ(buffer.getImage(image), row.image);
        EXPECT_EQ(buffer.getImageSize(size), row.image);
        EXPECT_EQ(buffer.getChunDataCount(value), row.chunks);
        // Without chunks the image is the whole payload, tags included; for 0x4001 below, the walk
        // cuts it down to the first chunk's 1000 bytes.
        if (row.type == 0x0001) {
            EXPECT_EQ(image, payload.data());
            EXPECT_EQ(size, 1032u);
        }
        if (row.type == 0x4001) {
            EXPECT_EQ(image, payload.data());
            EXPECT_EQ(size, 1000u);
        }
        // The width comes from the frame info, so it is there even for type 0x0002, which has
        // neither image nor chunks.
        EXPECT_TRUE(buffer.getImageWidth(value));
        EXPECT_EQ(value, 8u);
    }
    // The last row's frame info stays set here, so it is the null data alone that makes both calls
    // refuse.
    buffer.setBufferData(nullptr);
    EXPECT_FALSE(buffer.getChunDataCount(value)) << "no data";
    EXPECT_FALSE(buffer.parserChunk());
}

TEST(CU3VFrameBufferTest, AllocationOnlyRecordsTheSize)
{
    CU3VFrameBuffer buffer;
    unsigned int size = 1;
    EXPECT_TRUE(buffer.allocDataMem(4096));
    buffer.getBufferSize(size);
    EXPECT_EQ(size, 4096u);
    // Starts as a non-null pointer, so the check below shows that the getter really wrote null.
    unsigned char* data = reinterpret_cast<unsigned char*>(&size);
    buffer.getBufferData(data);
    EXPECT_EQ(data, nullptr) << "a frame buffer owns no memory";
    EXPECT_TRUE(buffer.freeDataMem());
    buffer.getBufferSize(size);
    EXPECT_EQ(size, 0u);
}

// The walk runs from the end of the payload to its start. In the first row the tag at 1024 gives
// length 16 and data at 1008, then the tag at 1000 gives length 1000 and data at 0, where the walk
// ends. If the lengths do not lead exactly to 0, the fallback reports one image sized by the
// geometry.
TEST(CU3VFrameBufferTest, ChunkWalkReadsOnlyInsideThePayload)
{
    // Each payload is filled with 0x5A and then given the tags listed; the fallback's geometry is 10 x 10
    // Mono8 (100 bytes) unless the row names another.
    struct STag
    {
        size_t end;
        uint32_t id;
        uint32_t length;
    };
    const struct
    {
        const char* name;
        uint32_t type;
        size_t size;
        std::vector<STag> tags;
        // Used by the fallback only: the first row's 8 x 4 would give 32 bytes, yet its image has
        // the 1000 bytes of its tag.
        uint32_t width, height;
        // In index order, which puts the last chunk of the payload first.
        std::vector<SChunk> expected;
        // After a fallback this is the image plus one 8-byte tag, 100 + 8 = 108, if that fits.
        // With 61 of 64 bytes taken by the image it does not, so the size stays 64 and the id is
        // 0.
        uint32_t payloadSizeAfter;
    } rows[] = {
        {"image then one chunk",
         0x4001,
         1032,
         {{1000, 0xAABB, 1000}, {1024, 0x1234, 16}},
         8,
         4,
         {{4, 0x1234, 16, 1008}, {1, 0xAABB, 1000, 0}},
         1032},
        {"chunk data: the first chunk takes the type without its chunk bit",
         0x4000,
         40,
         {{8, 0x11, 8}, {32, 0x22, 16}},
         0,
         0,
         {{4, 0x22, 16, 16}, {0, 0x11, 8, 0}},
         40},
        {"type 4: the image id marks the image",
         0x0004,
         40,
         {{8, 0x617D18DB, 8}, {32, 0x22, 16}},
         0,
         0,
         {{4, 0x22, 16, 16}, {1, 0x617D18DB, 8, 0}},
         40},
        {"a length beyond the payload takes the fallback with the id after the image",
         0x4001,
         200,
         {{100, 0xC0DE, 0}, {192, 0x1234, 0xFFFFFFF0}},
         10,
         10,
         {{1, 0xC0DE, 100, 0}},
         108},
        {"a length just too long for what is left takes the fallback",
         0x4001,
         200,
         {{100, 0xC0DE, 0}, {192, 0x1234, 193}},
         10,
         10,
         {{1, 0xC0DE, 100, 0}},
         108},
        {"length 2^32-1", 0x4001, 64, {{56, 1, 0xFFFFFFFF}}, 4, 4, {{1, 0x5A5A5A5A, 16, 0}}, 24},
        {"length 2^32-8 wraps in 32 bits", 0x4001, 64, {{56, 1, 0xFFFFFFF8}}, 4, 4, {{1, 0x5A5A5A5A, 16, 0}}, 24},
        {"a fallback image beyond the payload is cut to it, without an id",
         0x4001,
         64,
         {{56, 1, 0xFFFFFFFF}},
         4096,
         4096,
         {{1, 0, 64, 0}},
         64},
        {"a fallback image filling all but three bytes has no id",
         0x4001,
         64,
         {{56, 1, 100}},
         61,
         1,
         {{1, 0, 61, 0}},
         64},
        {"a remainder shorter than a tag before the first chunk",
         0x4001,
         27,
         {{19, 0x22, 16}},
         1,
         1,
         {{1, 0x5A5A5A5A, 1, 0}},
         9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPayload payload(row.size);
        for (const STag& t : row.tags)
            payload.tag(t.end, t.id, t.length);
        CU3VFrameBuffer buffer;
        buffer.setBufferData(payload.data());
        const CU3VFrameBuffer::FrameInfo info = frame(row.type, row.size, row.width, row.height);
        buffer.setFrameInfo(&info);
        // The fallback counts as success too, so only the chunks and the size tell the two
        // outcomes apart.
        ASSERT_TRUE(buffer.parserChunk());
        EXPECT_EQ(chunksOf(buffer, payload.data()), row.expected);
        unsigned int size = 0;
        EXPECT_TRUE(buffer.getChunkLen(size));
        EXPECT_EQ(size, row.payloadSizeAfter);
        EXPECT_TRUE(buffer.parserChunk()) << "a second walk over the reported size stays inside too";
    }
}

TEST(CU3VFrameBufferTest, PayloadsTooShortForATagTakeTheFallbackInsideThem)
{
    // A tag needs 8 bytes, so for these sizes the walk has nothing to read, and the 1000 x 1000
    // image has to be cut to the payload.
    for (size_t size = 0; size < 8; ++size) {
        SCOPED_TRACE(size);
        CPayload payload(size);
        CU3VFrameBuffer buffer;
        buffer.setBufferData(payload.data());
        const CU3VFrameBuffer::FrameInfo info = frame(0x4001, size, 1000, 1000);
        buffer.setFrameInfo(&info);
        ASSERT_TRUE(buffer.parserChunk());
        const std::vector<SChunk> chunks = chunksOf(buffer, payload.data());
        // An empty payload still parses, but yields no chunk instead of one of length 0.
        if (size == 0) {
            EXPECT_TRUE(chunks.empty());
            continue;
        }
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0], (SChunk{1, 0, static_cast<uint32_t>(size), 0}));
    }
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
