#include "GigEStack/Src/GigeFrameBuffer.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <Infra/Component/Component.h>

#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GvspCodec.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// A frame of megabytes goes on 2 MiB pages where the kernel grants them: the payload copy writes a
// 4 MiB frame across 1,024 small pages, a page-table walk each, and prefaulting it takes 1,024
// faults; on huge pages both nearly vanish (the receive thread costs about 10-20 % less at 8972 B).
constexpr size_t kHugePageBytes = size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__)
// the sanitizer's allocator keeps a frame's bounds and a freed frame's quarantine, which a mapping of
// our own would lose
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif

// bytes of memory, 2 MiB aligned from 2 MiB up; mapped: the length to unmap, 0 for memory to free().
// hugePages: advised for huge pages. Not for memory the receive thread grows a frame into: where the
// kernel compacts memory to find a huge page, that fault would stall the stream.
unsigned char* allocateFrameMemory(size_t bytes, bool hugePages, size_t& mapped)
{
    mapped = 0;
    if (bytes < kHugePageBytes)  // at least one byte: a zero-byte request is still a buffer
        return static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (!kOwnMappings) {
        void* memory = nullptr;
        return ::posix_memalign(&memory, kHugePageBytes, bytes) == 0 ? static_cast<unsigned char*>(memory) : nullptr;
    }
    // Mapped here, not by malloc: advice given to heap memory would outlive the buffer and reach what
    // the heap hands out next. Mapped a huge page longer, then trimmed to an aligned start.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    const size_t length = (bytes + page - 1) & ~(page - 1);
    auto* raw = static_cast<unsigned char*>(
        ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED)
        return nullptr;
    const size_t head = (kHugePageBytes - reinterpret_cast<uintptr_t>(raw) % kHugePageBytes) % kHugePageBytes;
    unsigned char* start = raw + head;
    if (head != 0)
        ::munmap(raw, head);
    ::munmap(start + length, kHugePageBytes - head);
    // advice only: where it is refused, small pages serve; a huge page never reaches past the mapping
    if (hugePages)
        ::madvise(start, length, MADV_HUGEPAGE);
    mapped = length;
    return start;
}

void releaseFrameMemory(unsigned char* memory, size_t mapped)
{
    if (mapped != 0)
        ::munmap(memory, mapped);
    else
        std::free(memory);
}

constexpr uint32_t kImageChunkKind = 1;
constexpr uint32_t kJpegChunkKind = 6;
constexpr uint32_t kOrdinaryChunkKind = 4;
constexpr uint32_t kImageChunkId = 0x617D18DB;
constexpr uint32_t kChunkTagBytes = 8;  // chunk id and length after each chunk's data

bool isImagePayload(uint32_t payloadType)
{
    return payloadType == kGvspPayloadImage || payloadType == kGvspPayloadJpeg;
}

// The payload types whose getters report chunks.
bool isChunkGetterType(uint32_t payloadType)
{
    return payloadType == kGvspPayloadChunk || payloadType == (kGvspPayloadExtendedChunk | kGvspPayloadImage) ||
           payloadType == (kGvspPayloadExtendedChunk | kGvspPayloadJpeg);
}

bool isImageKind(uint32_t kind)
{
    return kind == kImageChunkKind || kind == kJpegChunkKind;
}

uint32_t readBe32(const unsigned char* at)
{
    uint32_t raw = 0;
    std::memcpy(&raw, at, sizeof(raw));
    return CGigETools::getInstance()->mbe32toh(raw);
}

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

CGigeFrameBuffer::CFactory::~CFactory()
{
    unregisterFactory(ITLFrameBuffer::interfaceName());
}

const char* CGigeFrameBuffer::CFactory::clsid()
{
    return "GigeVision";
}

ITLFrameBuffer* CGigeFrameBuffer::CFactory::create(const Component::TComPtr<ITLInterface>& owner)
{
    return new CGigeFrameBuffer(owner);
}

CGigeFrameBuffer::CGigeFrameBuffer(const Component::TComPtr<ITLInterface>& owner)
    : m_owner(owner)
    , m_memory(nullptr)
    , m_frameInfo()
    , m_driverInUse(false)
    , m_chunks()
    , m_bufferSize(0)
    , m_dataItem(nullptr)
    , m_imageProcessInfo()
    , m_ownsMemory(false)
    , m_mappedBytes(0)
{
    bool isGige = false;
    m_driverInUse = Detail::ownerUsesFilterDriver(m_owner, isGige);
    if (!isGige)
        KXLOG_ERROR("dynamic cast a interface to CGigeInterface error");
}

CGigeFrameBuffer::~CGigeFrameBuffer()
{
    // the stream source frees memory before it drops a buffer; this only catches a caller that did not
    releaseMemory();
}

void CGigeFrameBuffer::destroy()
{
    delete this;
}

Infra::CVersion CGigeFrameBuffer::getVersion()
{
    return Infra::CVersion("GigeVisionStream", 0, 0, 1, "", "Mar 31 2022");
}

bool CGigeFrameBuffer::getImage(unsigned char*& image)
{
    if (isImagePayload(m_frameInfo.payloadType)) {
        image = m_memory;
        return true;
    }
    if (!isChunkGetterType(m_frameInfo.payloadType))
        return false;
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
        if (isImageKind(it->kind)) {
            image = it->data;
            return true;
        }
    }
    return false;
}

bool CGigeFrameBuffer::getFrameStatus(unsigned int* status)
{
    if (status == nullptr)
        return false;
    *status = m_frameInfo.status;
    return true;
}

bool CGigeFrameBuffer::getImageTimeStamp(unsigned long* timestamp)
{
    if (timestamp == nullptr)
        return false;
    *timestamp = m_frameInfo.timestamp;
    return true;
}

bool CGigeFrameBuffer::getBlockId(unsigned long* blockId)
{
    if (blockId == nullptr)
        return false;
    *blockId = m_frameInfo.blockId;
    return true;
}

bool CGigeFrameBuffer::getPayLoadType(int* payloadType)
{
    if (payloadType == nullptr)
        return false;
    *payloadType = (m_frameInfo.payloadType & kGvspPayloadExtendedChunk) != 0
                       ? kGvspPayloadChunk
                       : static_cast<int>(m_frameInfo.payloadType);
    return true;
}

bool CGigeFrameBuffer::ownsMemoryMode() const
{
    return !m_driverInUse || m_imageProcessInfo.compress;
}

void CGigeFrameBuffer::releaseMemory()
{
    if (m_ownsMemory)
        releaseFrameMemory(m_memory, m_mappedBytes);
    m_memory = nullptr;
    m_ownsMemory = false;
    m_mappedBytes = 0;
}

bool CGigeFrameBuffer::allocDataMem(unsigned int size)
{
    if (!ownsMemoryMode()) {
        m_bufferSize = size;
        return true;
    }
    releaseMemory();
    m_bufferSize = 0;
    size_t mapped = 0;
    unsigned char* memory = allocateFrameMemory(size, true, mapped);
    if (memory == nullptr)
        return false;
    m_memory = memory;
    m_ownsMemory = true;
    m_mappedBytes = mapped;
    m_bufferSize = size;
    return true;
}

bool CGigeFrameBuffer::freeDataMem()
{
    // a driver buffer is not ours to release; memory allocated before the mode changed still is
    if (ownsMemoryMode() || m_ownsMemory)
        releaseMemory();
    m_bufferSize = 0;
    return true;
}

bool CGigeFrameBuffer::growDataMem(unsigned int size)
{
    if (!m_ownsMemory || size <= m_bufferSize)
        return false;
    size_t mapped = 0;
    unsigned char* memory = allocateFrameMemory(size, false, mapped);
    if (memory == nullptr)
        return false;
    std::memcpy(memory, m_memory, m_bufferSize);
    releaseFrameMemory(m_memory, m_mappedBytes);
    m_memory = memory;
    m_mappedBytes = mapped;
    m_bufferSize = size;
    return true;
}

bool CGigeFrameBuffer::getImageSize(unsigned int& size) const
{
    if (isImagePayload(m_frameInfo.payloadType)) {
        size = m_frameInfo.payloadSize;
        return true;
    }
    if (!isChunkGetterType(m_frameInfo.payloadType))
        return false;
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
        if (isImageKind(it->kind)) {
            size = it->length;
            return true;
        }
    }
    return false;
}

bool CGigeFrameBuffer::getChunDataCount(unsigned int& count) const
{
    if (m_memory == nullptr || !gvspIsChunkPayload(m_frameInfo.payloadType))
        return false;
    count = static_cast<unsigned int>(m_chunks.size());
    return true;
}

bool CGigeFrameBuffer::getChunkDataByIndex(unsigned int index, SChunkDataInfo& chunk) const
{
    if (m_memory == nullptr || !gvspIsChunkPayload(m_frameInfo.payloadType) || index >= m_chunks.size())
        return false;
    chunk = m_chunks[index];
    return true;
}

bool CGigeFrameBuffer::getImageWidth(unsigned int& width) const
{
    if (m_frameInfo.width == 0)
        return false;
    width = m_frameInfo.width;
    return true;
}

bool CGigeFrameBuffer::getImageHeight(unsigned int& height) const
{
    if (m_frameInfo.height == 0)
        return false;
    height = m_frameInfo.height;
    return true;
}

bool CGigeFrameBuffer::getChunkLen(unsigned int& length) const
{
    length = m_frameInfo.payloadSize;
    return true;
}

bool CGigeFrameBuffer::getPaddingX(unsigned int& padding) const
{
    padding = m_frameInfo.paddingX;
    return true;
}

bool CGigeFrameBuffer::getPaddingY(unsigned int& padding) const
{
    padding = m_frameInfo.paddingY;
    return true;
}

bool CGigeFrameBuffer::getImageFormat(unsigned int& pixelFormat) const
{
    pixelFormat = m_frameInfo.pixelFormat;
    return true;
}

bool CGigeFrameBuffer::getRecvFrameTime(unsigned int& micros) const
{
    micros = m_frameInfo.recvFrameTime;
    return true;
}

void CGigeFrameBuffer::setFrameInfo(const FrameInfo* info)
{
    if (info != nullptr)
        m_frameInfo = *info;
}

void CGigeFrameBuffer::setBufferData(unsigned char* data)
{
    if (m_ownsMemory && data != m_memory)
        releaseMemory();
    m_memory = data;
}

bool CGigeFrameBuffer::getBufferData(unsigned char*& data)
{
    data = m_memory;
    return true;
}

bool CGigeFrameBuffer::getBufferSize(unsigned int& size) const
{
    size = m_bufferSize;
    return true;
}

void CGigeFrameBuffer::setDataItem(DataItem* item)
{
    m_dataItem = item;
}

DataItem* CGigeFrameBuffer::getDataItem()
{
    return m_dataItem;
}

void CGigeFrameBuffer::clearChunkData()
{
    if (isChunkGetterType(m_frameInfo.payloadType))
        m_chunks.clear();
}

void CGigeFrameBuffer::setImageProcessInfo(ImageProcessInfo info)
{
    m_imageProcessInfo = info;
}

bool CGigeFrameBuffer::parserChunk()
{
    const uint32_t payloadType = m_frameInfo.payloadType;
    if (m_memory == nullptr || !gvspIsChunkPayload(payloadType))
        return false;
    m_chunks.clear();
    // own memory bounds the walk; a driver buffer was checked against its mapping by the stream
    const uint64_t walkBytes = m_frameInfo.payloadSize;
    if (m_ownsMemory && walkBytes > m_bufferSize) {
        KXLOG_ERROR("size is incorrect, size : %u.", m_frameInfo.payloadSize);
        return false;
    }
    uint64_t remaining = walkBytes;
    bool failed = false;
    // a remainder shorter than a chunk tag in front of the first chunk is padding: the walk ends there
    while (remaining >= kChunkTagBytes) {
        const uint32_t length = readBe32(m_memory + remaining - 4);
        const uint32_t id = readBe32(m_memory + remaining - 8);
        if (length > remaining - kChunkTagBytes) {
            KXLOG_ERROR("size is incorrect, size : %u.", static_cast<unsigned int>(remaining));
            failed = true;
            break;
        }
        const uint64_t next = remaining - kChunkTagBytes - length;
        uint32_t kind = kOrdinaryChunkKind;
        if (payloadType == kGvspPayloadChunk && id == kImageChunkId)
            kind = kImageChunkKind;
        if ((payloadType & kGvspPayloadExtendedChunk) != 0 && next < kChunkTagBytes)
            kind = payloadType & ~uint32_t(kGvspPayloadExtendedChunk);
        m_chunks.push_back(chunkEntry(kind, id, length, m_memory + next));
        remaining = next;
    }
    if (!failed)
        return true;
    if (payloadType != (kGvspPayloadExtendedChunk | kGvspPayloadImage))
        return true;  // the chunks found before the failure stand
    // the image alone, as its geometry says, followed by its chunk id
    const uint64_t bitsPerPixel = (m_frameInfo.pixelFormat >> 16) & 0xFF;
    const uint64_t imageBytes = uint64_t(m_frameInfo.width) * m_frameInfo.height * bitsPerPixel / 8;
    // the payload size reported afterwards (image, id and length word) must lie within what arrived
    if (imageBytes + kChunkTagBytes > walkBytes) {
        m_chunks.clear();
        return false;
    }
    uint32_t rawId = 0;
    std::memcpy(&rawId, m_memory + imageBytes, sizeof(rawId));
    m_chunks.assign(1, chunkEntry(kImageChunkKind, CGigETools::getInstance()->mle32toh(rawId),
                                  static_cast<uint32_t>(imageBytes), m_memory));
    m_frameInfo.payloadSize = static_cast<uint32_t>(imageBytes + kChunkTagBytes);
    return true;
}

bool CGigeFrameBuffer::parserChunkOfCompress(unsigned char* payload, unsigned int realSize,
                                             unsigned int& secondHalfOffset)
{
    const uint32_t payloadType = m_frameInfo.payloadType;
    if (payload == nullptr || !gvspIsChunkPayload(payloadType))
        return false;
    m_chunks.clear();
    uint64_t remaining = m_frameInfo.payloadSize;
    while (remaining >= kChunkTagBytes) {
        const uint32_t length = readBe32(payload + remaining - 4);
        const uint32_t id = readBe32(payload + remaining - 8);
        if (length > remaining - kChunkTagBytes) {
            KXLOG_ERROR("size is incorrect, size : %u.", static_cast<unsigned int>(remaining));
            return false;
        }
        const uint64_t next = remaining - kChunkTagBytes - length;
        SChunkDataInfo entry = chunkEntry(kOrdinaryChunkKind, id, length, payload + next);
        if (next < kChunkTagBytes) {
            // the compressed image: it decodes into this buffer's own memory
            const uint64_t imageBytes = uint64_t(m_frameInfo.width) * m_frameInfo.height;
            if (length < sizeof(uint32_t) || m_memory == nullptr || imageBytes > m_bufferSize)
                return false;
            std::memcpy(&secondHalfOffset, payload + next + length - sizeof(uint32_t), sizeof(uint32_t));
            m_frameInfo.payloadSize = realSize;
            entry.kind = payloadType & ~uint32_t(kGvspPayloadExtendedChunk);
            entry.data = m_memory;
            entry.length = static_cast<uint32_t>(imageBytes);
        }
        m_chunks.push_back(entry);
        remaining = next;
    }
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
