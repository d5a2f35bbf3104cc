// The GigE Vision frame buffer: its memory, its getters, and the two chunk walks over well-formed,
// damaged and random chunk payloads.
#include "GigEStack/Src/GigeFrameBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Gvsp.h"

namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::TComPtr;

constexpr uint32_t kImageChunkId = 0x617D18DB;
constexpr uint32_t kMono8 = 0x01080001;

// A buffer holding payload as the receiver would have left it.
class CFilledBuffer
{
public:
    // bufferBytes of 0 sizes the memory to the payload. A smaller value cuts the copy short, yet
    // payloadSize still states the full length, so a test can claim 436 bytes in a 100-byte memory
    // and check that the walk notices.
    CFilledBuffer(const std::vector<uint8_t>& payload, uint32_t payloadType, uint32_t width = 0, uint32_t height = 0,
                  uint32_t bufferBytes = 0)
        : m_buffer(new CGigeFrameBuffer(TComPtr<ITLInterface>()), nullptr)
    {
        m_buffer->allocDataMem(bufferBytes != 0 ? bufferBytes : static_cast<uint32_t>(payload.size()));
        unsigned char* memory = nullptr;
        m_buffer->getBufferData(memory);
        if (!payload.empty())
            std::memcpy(memory, payload.data(),
                        std::min<size_t>(payload.size(), bufferBytes ? bufferBytes : payload.size()));
        CGigeFrameBuffer::FrameInfo info{};
        info.payloadType = payloadType;
        info.payloadSize = static_cast<uint32_t>(payload.size());
        info.width = width;
        info.height = height;
        info.pixelFormat = kMono8;
        m_buffer->setFrameInfo(&info);
    }
    CGigeFrameBuffer* operator->() const { return m_buffer.get(); }
    unsigned char* memory() const
    {
        unsigned char* memory = nullptr;
        m_buffer->getBufferData(memory);
        return memory;
    }

private:
    TComPtr<CGigeFrameBuffer> m_buffer;
};

std::vector<uint8_t> bytes(uint32_t count, uint8_t seed)
{
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// image (40 x 10 Mono8) as the first chunk, then two data chunks
std::vector<uint8_t> chunkPayload(uint32_t imageId = kImageChunkId)
{
    // Each chunk is its data followed by an 8-byte trailer, id then length. The image fills 0 to
    // 399 with its trailer at 400, the second chunk's data starts at 408 and the third's at 424,
    // which makes 436 bytes in all. The offsets in the tests below rest on this layout.
    std::vector<uint8_t> area;
    Dadad::Gvsim::appendChunk(area, imageId, bytes(400, 1).data(), 400);
    Dadad::Gvsim::appendChunk(area, 0x1111, bytes(8, 2).data(), 8);
    Dadad::Gvsim::appendChunk(area, 0x2222, bytes(4, 3).data(), 4);
    return area;
}

TEST(CGigeFrameBufferTest, ExtendedChunkPayloadListsItsImageAndEveryChunk)
{
    CFilledBuffer buffer(chunkPayload(), 0x4001, 40, 10);
    ASSERT_TRUE(buffer->parserChunk());
    unsigned int count = 0;
    ASSERT_TRUE(buffer->getChunDataCount(count));
    ASSERT_EQ(count, 3u);
    SChunkDataInfo chunk;
    struct SExpected
    {
        uint32_t kind;
        uint32_t id;
        uint32_t length;
        size_t offset;
    };
    // walked from the end of the payload
    const SExpected expected[] = {{4, 0x2222, 4, 424}, {4, 0x1111, 8, 408}, {1, kImageChunkId, 400, 0}};
    for (unsigned int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(buffer->getChunkDataByIndex(i, chunk));
        EXPECT_EQ(chunk.kind, expected[i].kind);
        EXPECT_EQ(chunk.chunkId, expected[i].id);
        EXPECT_EQ(chunk.length, expected[i].length);
        EXPECT_EQ(chunk.data, buffer.memory() + expected[i].offset);
    }
    EXPECT_FALSE(buffer->getChunkDataByIndex(3, chunk));
    unsigned char* image = nullptr;
    unsigned int imageBytes = 0;
    EXPECT_TRUE(buffer->getImage(image) && buffer->getImageSize(imageBytes));
    EXPECT_EQ(image, buffer.memory());
    EXPECT_EQ(imageBytes, 400u);
    int payloadType = 0;
    buffer->getPayLoadType(&payloadType);
    EXPECT_EQ(payloadType, 4);
}

TEST(CGigeFrameBufferTest, ChunkDataMarksItsImageByTheImageChunkId)
{
    // Width and height stay 0 here, so the 400 bytes can only come from the image chunk's own
    // length.
    CFilledBuffer buffer(chunkPayload(), 4);
    ASSERT_TRUE(buffer->parserChunk());
    unsigned int imageBytes = 0;
    EXPECT_TRUE(buffer->getImageSize(imageBytes));
    EXPECT_EQ(imageBytes, 400u);
    CFilledBuffer other(chunkPayload(0x3333), 4);
    ASSERT_TRUE(other->parserChunk());
    EXPECT_FALSE(other->getImageSize(imageBytes)) << "no chunk is an image";
}

TEST(CGigeFrameBufferTest, ATrailerThatDoesNotAddUpFallsBackToTheImage)
{
    std::vector<uint8_t> payload = chunkPayload();
    // Lengths are stored high byte first, so 4 turns into 0xFF000004.
    payload[payload.size() - 4] = 0xFF;  // the last chunk's length runs past the start
    CFilledBuffer extended(payload, 0x4001, 40, 10);
    ASSERT_TRUE(extended->parserChunk());
    unsigned int count = 0;
    extended->getChunDataCount(count);
    ASSERT_EQ(count, 1u);
    SChunkDataInfo chunk;
    extended->getChunkDataByIndex(0, chunk);
    EXPECT_EQ(chunk.kind, 1u);
    EXPECT_EQ(chunk.length, 400u);
    // The 4 bytes behind the image are put together low byte first. The top byte is widened to
    // unsigned before the shift, as an int could not hold 0x80 or more shifted by 24.
    const uint32_t idAfterImage =
        payload[400] | (payload[401] << 8) | (payload[402] << 16) | (uint32_t(payload[403]) << 24);
    EXPECT_EQ(chunk.chunkId, idAfterImage) << "read in little-endian order";
    // The payload is cut to the image and one 8-byte trailer: 400 + 8.
    EXPECT_EQ(extended->frameInfo().payloadSize, 408u);

    // chunk data keeps the chunks found before the failure
    payload = chunkPayload();
    // The last chunk takes 12 bytes, 4 of data and 8 of trailer, so this hits offset 420. The walk
    // has listed the last chunk by then and keeps it, hence a count of 1 and success.
    payload[payload.size() - 12 - 4] = 0xFF;  // the middle chunk's length
    CFilledBuffer plain(payload, 4);
    ASSERT_TRUE(plain->parserChunk());
    plain->getChunDataCount(count);
    EXPECT_EQ(count, 1u);

    // an image larger than the payload cannot stand in for it
    payload = chunkPayload();
    payload[payload.size() - 4] = 0xFF;
    // 400 x 10 needs 4000 bytes where the payload has 436, so the fallback fails and the parse
    // with it.
    CFilledBuffer tooLarge(payload, 0x4001, 400, 10);
    EXPECT_FALSE(tooLarge->parserChunk());
}

TEST(CGigeFrameBufferTest, WalksStayInsideThePayloadAndTheBuffer)
{
    const std::vector<uint8_t> payload = chunkPayload();
    CFilledBuffer beyond(payload, 0x4001, 40, 10, 100);  // a payload size larger than the memory
    EXPECT_FALSE(beyond->parserChunk());

    // The fixed seed repeats the same 3000 payloads in every run, so a failure can be reproduced.
    // Results are ignored: the loop only asks that no walk crashes or trips a sanitizer.
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> noise(random() % 64);
        // About a quarter of the bytes are forced to zero. With evenly random bytes nearly every
        // 4-byte length would be huge and the walk would stop at its first trailer.
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        for (uint32_t type : {4u, 0x4001u, 0x4006u}) {
            // Sides of 0 to 7 give images of 0 to 49 bytes, which sometimes fit the 0 to 63 bytes
            // of noise and sometimes don't.
            CFilledBuffer buffer(noise, type, random() % 8, random() % 8);
            buffer->parserChunk();
            unsigned int secondHalf = 0;
            // The next walk is told of a 64-byte image and refuses one larger than the buffer, so
            // the memory must hold 64 bytes for it to get past that check.
            buffer->allocDataMem(64);
            buffer->parserChunkOfCompress(noise.data(), 64, secondHalf);
        }
    }
}

TEST(CGigeFrameBufferTest, GettersFollowThePayloadType)
{
    CFilledBuffer image(bytes(64, 0), 1, 8, 8);
    unsigned char* data = nullptr;
    unsigned int count = 0;
    EXPECT_TRUE(image->getImage(data));
    EXPECT_FALSE(image->getChunDataCount(count)) << "not chunk data";
    EXPECT_FALSE(image->parserChunk());

    CFilledBuffer noImage(bytes(64, 0), 4, 0, 0);
    // A recognisable value, to show that a refused getter doesn't write its output.
    unsigned int width = 77;
    EXPECT_FALSE(noImage->getImageWidth(width));
    EXPECT_EQ(width, 77u) << "left untouched";

    CFilledBuffer jpeg(chunkPayload(), 0x4006);
    int payloadType = 0;
    jpeg->getPayLoadType(&payloadType);
    EXPECT_EQ(payloadType, 4);
    ASSERT_TRUE(jpeg->parserChunk());
    unsigned int imageBytes = 0;
    EXPECT_TRUE(jpeg->getImageSize(imageBytes));
    EXPECT_EQ(imageBytes, 400u) << "the first chunk is the JPEG image";
}

TEST(CGigeFrameBufferTest, OwnMemoryIsAllocatedGrownAndFreed)
{
    TComPtr<CGigeFrameBuffer> buffer(new CGigeFrameBuffer(TComPtr<ITLInterface>()), nullptr);
    ASSERT_TRUE(buffer->allocDataMem(16));
    unsigned char* memory = nullptr;
    buffer->getBufferData(memory);
    std::memcpy(memory, "0123456789abcdef", 16);
    ASSERT_TRUE(buffer->growDataMem(1 << 20));
    // Growing may have moved the memory, so the old pointer must not be used.
    buffer->getBufferData(memory);
    EXPECT_EQ(std::memcmp(memory, "0123456789abcdef", 16), 0);
    unsigned int size = 0;
    buffer->getBufferSize(size);
    EXPECT_EQ(size, 1u << 20);
    EXPECT_TRUE(buffer->freeDataMem());
    buffer->getBufferData(memory);
    buffer->getBufferSize(size);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(buffer->growDataMem(32)) << "nothing to grow";
}

// Frames of megabytes sit on memory aligned for huge pages: every byte asked for is there, through
// growth from small memory to large and from large to larger.
TEST(CGigeFrameBufferTest, LargeMemoryIsAlignedForHugePagesAndWholeThroughGrowth)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    TComPtr<CGigeFrameBuffer> buffer(new CGigeFrameBuffer(TComPtr<ITLInterface>()), nullptr);
    ASSERT_TRUE(buffer->allocDataMem(1000));
    unsigned int previous = 1000;
    unsigned char* memory = nullptr;
    buffer->getBufferData(memory);
    std::memset(memory, 1, previous);
    uint8_t fill = 1;
    for (unsigned int size : {5000001u, 9u << 20}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(buffer->growDataMem(size));
        buffer->getBufferData(memory);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kHugePage, 0u);
        // Checks the previous size only, with the fill written in the round before: 1000 bytes of
        // 1, then 5000001 bytes of 2.
        EXPECT_EQ(std::count(memory, memory + previous, fill), static_cast<long>(previous)) << "kept in growth";
        fill = static_cast<uint8_t>(fill + 1);
        std::memset(memory, fill, size);
        previous = size;
    }
    EXPECT_TRUE(buffer->freeDataMem());
}

// mincore fails for a range with an unmapped page, so success alone means mapped; whether the page
// is resident doesn't matter. The address must be a multiple of the page size, otherwise the call
// fails and a mapped page looks unmapped.
bool mapped(const void* page)
{
    unsigned char resident = 0;
    return ::mincore(const_cast<void*>(page), 1, &resident) == 0;
}

// The advice given to the mapping that starts at memory, from the kernel's own list of its mappings.
std::string adviceOf(const unsigned char* memory)
{
    std::ifstream maps("/proc/self/smaps");
    char start[32];
    // Each mapping in smaps opens with its address range, start-end in lower-case hex. The dash
    // ends the match, so a longer address with the same first digits isn't taken for this one.
    std::snprintf(start, sizeof(start), "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(memory)));
    // VmFlags closes the block of each mapping, so the first such line after the matching header
    // belongs to it.
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind(start, 0) == 0)
            inside = true;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

// Released large memory is unmapped to the page: nothing of it stays (a leak no sanitizer sees) and
// the page just past it, mapped by someone else, stays too. Under the address sanitizer frames come
// from its allocator instead.
TEST(CGigeFrameBufferTest, LargeMemoryIsAdvisedAndUnmappedToThePage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "frames come from the sanitizer's allocator";
#endif
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = (4u << 20) + 1;
    // Rounded up to whole pages: with 4096-byte pages 4194305 bytes become 1025 pages, 4198400
    // bytes.
    const size_t length = (bytes + page - 1) / page * page;
    TComPtr<CGigeFrameBuffer> buffer(new CGigeFrameBuffer(TComPtr<ITLInterface>()), nullptr);
    ASSERT_TRUE(buffer->allocDataMem(static_cast<unsigned int>(bytes)));
    unsigned char* memory = nullptr;
    buffer->getBufferData(memory);
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {  // a kernel with huge pages to advise
        EXPECT_NE(adviceOf(memory).find(" hg"), std::string::npos) << adviceOf(memory);
    }
    // MAP_FIXED_NOREPLACE places the page right behind the memory but fails rather than overwrite
    // a mapping already there. A kernel that doesn't know the flag may pick another address, which
    // the comparison catches.
    void* neighbour =
        ::mmap(memory + length, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(neighbour, static_cast<void*>(memory + length)) << "the page past the memory is free";
    std::memset(memory, 3, bytes);

    EXPECT_TRUE(buffer->freeDataMem());
    EXPECT_FALSE(mapped(memory));
    // The last page holds only the one byte past 4 MiB, so a release of the length rounded down
    // would leave it behind.
    EXPECT_FALSE(mapped(memory + length - page));
    EXPECT_TRUE(mapped(neighbour));
    ::munmap(neighbour, page);
}

TEST(CGigeFrameBufferTest, CompressedChunkPayloadPointsItsImageAtTheBuffer)
{
    std::vector<uint8_t> compressed = bytes(100, 9);
    // The last 4 bytes of the compressed image, at 96 of 100, carry the offset of its second half,
    // which the walk hands back.
    const uint32_t secondHalf = 44;
    std::memcpy(compressed.data() + 96, &secondHalf, 4);  // host order
    std::vector<uint8_t> area;
    Dadad::Gvsim::appendChunk(area, kImageChunkId, compressed.data(), 100);
    Dadad::Gvsim::appendChunk(area, 0x1111, bytes(8, 2).data(), 8);
    // The 10 zero bytes are filler. The chunks arrive in area, and this 400-byte memory is where
    // the 40 x 10 image belongs once decompressed; the frame info is therefore changed to area's
    // 124 bytes.
    CFilledBuffer buffer(std::vector<uint8_t>(10), 0x4001, 40, 10, 400);
    CGigeFrameBuffer::FrameInfo info = buffer->frameInfo();
    info.payloadSize = static_cast<uint32_t>(area.size());
    buffer->setFrameInfo(&info);

    unsigned int offset = 0;
    // 400 is the size of the decompressed image, not of area; the walk takes area's length from
    // the frame info.
    ASSERT_TRUE(buffer->parserChunkOfCompress(area.data(), 400, offset));
    EXPECT_EQ(offset, secondHalf);
    EXPECT_EQ(buffer->frameInfo().payloadSize, 400u);
    SChunkDataInfo chunk;
    ASSERT_TRUE(buffer->getChunkDataByIndex(1, chunk));
    EXPECT_EQ(chunk.kind, 1u);
    EXPECT_EQ(chunk.data, buffer.memory());
    EXPECT_EQ(chunk.length, 400u);
    ASSERT_TRUE(buffer->getChunkDataByIndex(0, chunk));
    EXPECT_EQ(chunk.data, area.data() + 108) << "other chunks stay in the driver's payload";

    // an image larger than the buffer is refused
    CFilledBuffer small(std::vector<uint8_t>(10), 0x4001, 40, 10, 100);
    small->setFrameInfo(&info);
    EXPECT_FALSE(small->parserChunkOfCompress(area.data(), 400, offset));
}

}  // namespace
