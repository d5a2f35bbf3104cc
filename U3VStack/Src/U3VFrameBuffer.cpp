/*
 * Holds the description of one received frame and answers questions about its image, geometry and
 * chunks. A backend sets the data pointer and the frame description, then has the payload split
 * into a list of chunk records that point into it. For a plain image the getters answer from the
 * payload itself; for chunk types they search that list, so the split has to come first. Nothing
 * is locked, and the records are valid only as long as the payload memory they point into.
 */
#include "U3VStack/Src/U3VFrameBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Log/KxLog.h"
#include "U3VStack/Src/U3VTools.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr uint32_t kPayloadImage = 0x0001;
constexpr uint32_t kPayloadChunkType = 4;
constexpr uint32_t kPayloadChunkBit = 0x4000;
constexpr uint32_t kImageChunkKind = 1;
constexpr uint32_t kOrdinaryChunkKind = 4;
constexpr uint32_t kImageChunkId = 0x617D18DB;
constexpr uint32_t kCutChunkId = 1;     // the id of a chunk whose length field was cut to the payload
constexpr uint64_t kChunkTagBytes = 8;  // chunk id and length after each chunk's data

// The bytes are copied out because a tag can start at any offset, where a direct 32-bit read could
// be misaligned.
uint32_t readLe32(const unsigned char* at)
{
    uint32_t raw = 0;
    std::memcpy(&raw, at, sizeof(raw));
    return CU3VTools::getInstance()->mle32toh(raw);
}

// Zeroes the record first, so that fields not set here have a defined value. data is borrowed from
// the payload, not copied.
SChunkDataInfo chunkEntry(uint32_t kind, uint32_t id, uint32_t length, unsigned char* data)
{
    SChunkDataInfo entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.kind = kind;
    entry.chunkId = id;
    entry.length = length;
    entry.data = data;
    return entry;
}

}  // namespace

CU3VFrameBuffer::CFactory::~CFactory()
{
    unregisterFactory(ITLFrameBuffer::interfaceName());
}

const char* CU3VFrameBuffer::CFactory::clsid()
{
    return "USB3Vision";
}

ITLFrameBuffer* CU3VFrameBuffer::CFactory::create(const Component::TComPtr<ITLInterface>& /*owner*/)
{
    // If the object cannot be allocated the caller gets null, not an exception.
    return new (std::nothrow) CU3VFrameBuffer();
}

CU3VFrameBuffer::CU3VFrameBuffer()
    : m_version("GigeVisionStream", 0, 0, 1, "", "Mar 31 2022")
{}

CU3VFrameBuffer::~CU3VFrameBuffer() = default;

void CU3VFrameBuffer::destroy()
{
    delete this;
}

Infra::CVersion CU3VFrameBuffer::getVersion()
{
    return m_version;
}

// True for 4 and for any type with bit 0x4000, such as 0x4000 and 0x4001; false for the plain
// image type 1.
bool CU3VFrameBuffer::isChunkType() const
{
    return m_frameInfo.payloadType == kPayloadChunkType || (m_frameInfo.payloadType & kPayloadChunkBit) != 0;
}

// The getters of image and size report the last image chunk.
const SChunkDataInfo* CU3VFrameBuffer::imageChunk() const
{
    // parserChunk fills the list from the payload's end, so walking it backwards finds the image
    // chunk nearest the payload's start.
    for (auto it = m_chunkList.rbegin(); it != m_chunkList.rend(); ++it) {
        if (it->kind == kImageChunkKind)
            return &*it;
    }
    return nullptr;
}

// For type 1 the pointer is passed on unchecked and is null while no data is set.
bool CU3VFrameBuffer::getImage(unsigned char*& image)
{
    const uint32_t type = m_frameInfo.payloadType;
    if (type == kPayloadImage) {
        image = m_pData;
        return true;
    }
    // Narrower than isChunkType: 0x4000 alone has no image and fails here, though its chunks can
    // still be fetched by index.
    if (type != kPayloadChunkType && type != (kPayloadChunkBit | kPayloadImage))
        return false;
    const SChunkDataInfo* chunk = imageChunk();
    if (chunk == nullptr)
        return false;
    image = chunk->data;
    return true;
}

bool CU3VFrameBuffer::getFrameStatus(unsigned int* status)
{
    if (status == nullptr)
        return false;
    *status = m_frameInfo.frameStatus;
    return true;
}

bool CU3VFrameBuffer::getImageTimeStamp(unsigned long* timestamp)
{
    if (timestamp == nullptr)
        return false;
    *timestamp = m_frameInfo.timestamp;
    return true;
}

bool CU3VFrameBuffer::getBlockId(unsigned long* blockId)
{
    if (blockId == nullptr)
        return false;
    *blockId = m_frameInfo.blockId;
    return true;
}

bool CU3VFrameBuffer::getPayLoadType(int* payloadType)
{
    if (payloadType == nullptr)
        return false;
    const uint32_t type = m_frameInfo.payloadType;
    *payloadType = static_cast<int>((type & kPayloadChunkBit) != 0 ? kPayloadChunkType : type);
    return true;
}

bool CU3VFrameBuffer::allocDataMem(unsigned int size)
{
    m_bufferSize = size;
    return true;
}

bool CU3VFrameBuffer::freeDataMem()
{
    m_bufferSize = 0;
    return true;
}

// For type 1 this is the number of bytes that arrived, not the size the geometry implies; for
// chunk types it is the length in the image record getImage uses.
bool CU3VFrameBuffer::getImageSize(unsigned int& size) const
{
    const uint32_t type = m_frameInfo.payloadType;
    if (type == kPayloadImage) {
        size = m_frameInfo.payloadSize;
        return true;
    }
    if (type != kPayloadChunkType && type != (kPayloadChunkBit | kPayloadImage))
        return false;
    const SChunkDataInfo* chunk = imageChunk();
    if (chunk == nullptr)
        return false;
    size = chunk->length;
    return true;
}

bool CU3VFrameBuffer::getChunDataCount(unsigned int& count) const
{
    if (m_pData == nullptr || !isChunkType())
        return false;
    count = static_cast<unsigned int>(m_chunkList.size());
    return true;
}

bool CU3VFrameBuffer::getChunkDataByIndex(unsigned int index, SChunkDataInfo& chunk) const
{
    if (m_pData == nullptr || !isChunkType() || index >= m_chunkList.size())
        return false;
    // Copies the record, not the data: chunk.data still points into the payload.
    chunk = m_chunkList[index];
    return true;
}

bool CU3VFrameBuffer::getImageWidth(unsigned int& width) const
{
    if (m_frameInfo.width == 0)
        return false;
    width = m_frameInfo.width;
    return true;
}

bool CU3VFrameBuffer::getImageHeight(unsigned int& height) const
{
    if (m_frameInfo.height == 0)
        return false;
    height = m_frameInfo.height;
    return true;
}

bool CU3VFrameBuffer::getChunkLen(unsigned int& length) const
{
    length = m_frameInfo.payloadSize;
    return true;
}

bool CU3VFrameBuffer::getPaddingX(unsigned int& padding) const
{
    padding = m_frameInfo.paddingX;
    return true;
}

bool CU3VFrameBuffer::getPaddingY(unsigned int& padding) const
{
    padding = m_frameInfo.paddingY;
    return true;
}

bool CU3VFrameBuffer::getImageFormat(unsigned int& pixelFormat) const
{
    pixelFormat = m_frameInfo.pixelFormat;
    return true;
}

void CU3VFrameBuffer::setFrameInfo(const FrameInfo* info)
{
    if (info != nullptr)
        m_frameInfo = *info;
}

// The raw pointer must be taken before the move empties block. A null block clears pointer and
// size together. Chunk records are not touched and still refer to the previous block until
// parserChunk or clearChunkData runs.
void CU3VFrameBuffer::bindBlock(std::shared_ptr<unsigned char> block, uint32_t blockBytes)
{
    m_pData = block.get();
    m_block = std::move(block);
    m_blockBytes = m_block ? blockBytes : 0;
}

void CU3VFrameBuffer::clearChunkData()
{
    if (isChunkType())
        m_chunkList.clear();
}

// Each chunk's tag follows its data, so the walk goes backwards. With type 0x4001 and 120 bytes,
// the id is at 112 and the length at 116; a length of 12 puts the data at 100. The next tag then
// ends at 100, and its length of 92 gives start 0, the image.
bool CU3VFrameBuffer::parserChunk()
{
    if (m_pData == nullptr || !isChunkType())
        return false;
    m_chunkList.clear();
    const uint32_t payloadType = m_frameInfo.payloadType;
    const uint64_t payloadSize = m_frameInfo.payloadSize;
    uint64_t size = payloadSize;
    while (size > 0) {
        // a remainder too short for a tag is a size error like a length that does not fit
        uint64_t length = size >= kChunkTagBytes ? readLe32(m_pData + size - 4) : payloadSize;
        uint32_t id = size >= kChunkTagBytes ? readLe32(m_pData + size - 8) : kCutChunkId;
        // A cut length always fails the next check, since payloadSize + 8 is more than any
        // remaining size.
        if (length > payloadSize) {
            length = payloadSize;
            id = kCutChunkId;
        }
        // Keeps start from going below zero. The sum is done in 64 bits and cannot wrap. Records
        // found so far are dropped for the single fallback record, and the caller still gets true.
        if (length + kChunkTagBytes > size) {
            KXLOG_ERROR("size is incorrect, size : %d.", static_cast<int>(size));
            fallbackImageChunk();
            return true;
        }
        const uint64_t start = size - kChunkTagBytes - length;
        uint32_t kind = kOrdinaryChunkKind;
        // Type 4 marks its image by chunk id; types with bit 0x4000 ignore the id and go by
        // position.
        if (payloadType == kPayloadChunkType && id == kImageChunkId)
            kind = kImageChunkKind;
        // With fewer than 8 bytes left in front there is no room for another tag, so this is the
        // first chunk and takes the base type: 0x4001 gives 1, an image.
        if ((payloadType & kPayloadChunkBit) != 0 && start < kChunkTagBytes)
            kind = payloadType & ~kPayloadChunkBit;
        m_chunkList.push_back(chunkEntry(kind, id, static_cast<uint32_t>(length), m_pData + start));
        // Drops by at least the 8 tag bytes each round, so even chunks of length 0 cannot stall
        // the loop.
        size = start;
    }
    return true;
}

// The image alone, as its geometry says, cut to the bytes that arrived; its id only when those four
// bytes arrived too. The size reported afterwards stays within them, so a second parse reads nothing
// past the payload either.
void CU3VFrameBuffer::fallbackImageChunk()
{
    m_chunkList.clear();
    const uint64_t filled = m_frameInfo.payloadSize;
    const uint64_t bitsPerPixel = (m_frameInfo.pixelFormat >> 16) & 0xFF;
    // 640 x 480 at 8 bits per pixel gives 307200 bytes.
    uint64_t length = uint64_t(m_frameInfo.width) * m_frameInfo.height * bitsPerPixel / 8;
    if (length > filled)
        length = filled;
    // With 307200 image bytes and 307300 arrived, the id is read at 307200 and the size becomes
    // 307208. With only 300000 arrived, the image is cut to 300000, the id is 0 and the size
    // stays.
    const uint32_t id = length + sizeof(uint32_t) <= filled ? readLe32(m_pData + length) : 0;
    m_chunkList.push_back(chunkEntry(kImageChunkKind, id, static_cast<uint32_t>(length), m_pData));
    m_frameInfo.payloadSize = static_cast<uint32_t>(std::min(length + kChunkTagBytes, filled));
}

}  // namespace QXGenTL
}  // namespace Vorna
