// CGigeFrameBuffer: the GigE Vision frame buffer: image memory (its own, or a filter-driver buffer),
// the frame description the stream fills, and the chunks of chunk-mode payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"

struct DataItem;

namespace Vorna {
namespace QXGenTL {

// One buffer that the stream source creates, sizes, queues to a stream and reads after delivery.
// Owns:      the image memory allocDataMem obtained (released by freeDataMem, by a later allocDataMem and
//            by the destructor); in driver memory mode it owns none and points into a filter-driver
//            buffer set per frame. It borrows the driver item until the stream gives it back.
// Calls in:  reentrant. The stream writes it while it holds the buffer (receive thread, under the
//            stream's frame-ring mutex); the caller reads it after delivery. Chunk entries point into
//            the image memory and live as long as it.
class CGigeFrameBuffer : public ITLFrameBuffer
{
public:
    // Filled from a frame's leader and trailer (or by the filter driver); the buffer's getters read it.
    struct FrameInfo
    {
        uint32_t status;     // GVSP status of the leader or of the error packet
        uint64_t timestamp;  // leader timestamp
        uint64_t blockId;
        uint32_t payloadType;  // GVSP payload type
        uint32_t payloadSize;  // payload bytes of the frame
        uint32_t width;
        uint32_t height;
        uint32_t paddingX;
        uint32_t paddingY;
        uint32_t pixelFormat;    // PFNC
        uint32_t recvFrameTime;  // microseconds from the first packet to completion
    };

    class CFactory : public ITLFrameBuffer::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        ITLFrameBuffer* create(const Component::TComPtr<ITLInterface>& owner) override;
    };

    // driverInUse is decided here: true when owner is a GigE interface whose card the filter driver
    // serves; an owner of another kind logs "dynamic cast a interface to CGigeInterface error".
    explicit CGigeFrameBuffer(const Component::TComPtr<ITLInterface>& owner);
    ~CGigeFrameBuffer() override;

    void destroy() override;
    Infra::CVersion getVersion() override;

    // Image data: the memory for image payloads (1, 6), the last image chunk for chunk payloads.
    bool getImage(unsigned char*& image) override;
    bool getFrameStatus(unsigned int* status) override;
    bool getImageTimeStamp(unsigned long* timestamp) override;
    bool getBlockId(unsigned long* blockId) override;
    // 4 for every payload type with extended chunks.
    bool getPayLoadType(int* payloadType) override;
    // Driver memory mode records the size only. Otherwise new memory of size bytes (the earlier block,
    // if any, is released); a failed allocation leaves no memory, size 0 and returns false. From 2 MiB
    // up the memory is a mapping of its own, 2 MiB aligned and advised for huge pages, unmapped when
    // released (growDataMem's is aligned and mapped alike, on small pages).
    bool allocDataMem(unsigned int size) override;
    bool freeDataMem() override;
    bool getImageSize(unsigned int& size) const override;
    bool getChunDataCount(unsigned int& count) const override;
    bool getChunkDataByIndex(unsigned int index, SChunkDataInfo& chunk) const override;
    // False (output untouched) while 0.
    bool getImageWidth(unsigned int& width) const override;
    bool getImageHeight(unsigned int& height) const override;
    bool getChunkLen(unsigned int& length) const override;
    bool getPaddingX(unsigned int& padding) const override;
    bool getPaddingY(unsigned int& padding) const override;
    bool getImageFormat(unsigned int& pixelFormat) const override;
    bool getRecvFrameTime(unsigned int& micros) const override;

    // For the stream.
    void setFrameInfo(const FrameInfo* info);
    const FrameInfo& frameInfo() const { return m_frameInfo; }
    // Points the buffer at memory it does not own (driver memory mode); the size stays as recorded.
    void setBufferData(unsigned char* data);
    bool getBufferData(unsigned char*& data);
    bool getBufferSize(unsigned int& size) const;
    // Grows owned memory to size bytes keeping its contents; on failure the old memory and size stay.
    bool growDataMem(unsigned int size);
    void setDataItem(DataItem* item);
    DataItem* getDataItem();
    // Empties the chunk list of chunk payloads (4, 0x4001, 0x4006); other payload types keep it.
    void clearChunkData();
    void setImageProcessInfo(ImageProcessInfo info);
    bool driverInUse() const { return m_driverInUse; }

    // Lists the chunks of a chunk payload from the end of its payloadSize bytes. False for no memory, a
    // payload that is not chunk data, or one that cannot be walked within the memory (a payload beyond
    // the buffer; with 0x4001 also an image that does not fit). A chunk trailer that does not add up
    // falls back, for 0x4001, to one image chunk of width x height x bits per pixel / 8 bytes.
    bool parserChunk();
    // The same over a compressed chunk payload of payloadSize bytes at payload (a driver buffer): the
    // image entry is the buffer's own memory with width x height bytes, the payload size becomes
    // realSize, and secondHalfOffset the last word of the compressed image chunk (host order). False for
    // a chunk trailer that does not add up or an image larger than the memory.
    bool parserChunkOfCompress(unsigned char* payload, unsigned int realSize, unsigned int& secondHalfOffset);

private:
    bool ownsMemoryMode() const;
    void releaseMemory();

    Component::TComPtr<ITLInterface> m_owner;
    unsigned char* m_memory;
    FrameInfo m_frameInfo;
    bool m_driverInUse;
    std::vector<SChunkDataInfo> m_chunks;
    uint32_t m_bufferSize;
    DataItem* m_dataItem;
    ImageProcessInfo m_imageProcessInfo;
    bool m_ownsMemory;     // m_memory came from allocDataMem
    size_t m_mappedBytes;  // m_memory's own mapping, to unmap; 0 when it came from malloc
};

namespace Detail {
// Whether the filter driver serves the card of a stream's or buffer's owning interface; isGige is false
// (and the result false) when the owner is not a GigE Vision network-card interface.
bool ownerUsesFilterDriver(const Component::TComPtr<ITLInterface>& owner, bool& isGige);
}  // namespace Detail

}  // namespace QXGenTL
}  // namespace Vorna
