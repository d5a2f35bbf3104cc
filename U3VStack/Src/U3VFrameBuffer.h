// CU3VFrameBuffer: the USB3 Vision component of one frame buffer. It owns no image memory: the backend
// that filled it sets the data pointer, the frame description and, for chunk payloads, splits the
// payload into chunks (parserChunk).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

namespace Vorna {
namespace QXGenTL {

// No lock: a backend fills it while the application cannot see it, the application reads it after the
// stream handed it out.
class CU3VFrameBuffer : public ITLFrameBuffer
{
public:
    // Registered under "QXGenTL::FrameBuffer" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLFrameBuffer::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new buffer on each call; the caller marks it with makeComponentObject.
        ITLFrameBuffer* create(const Component::TComPtr<ITLInterface>& owner) override;
    };

    // The description of one frame, from its leader and trailer.
    struct FrameInfo
    {
        uint32_t frameStatus;  // trailer status
        uint64_t timestamp;    // leader timestamp
        uint64_t blockId;
        uint32_t payloadType;  // as in the leader: 0x0001 image, 0x4000 chunk data, 0x4001 image with chunks
        uint32_t payloadSize;  // payload bytes that arrived
        uint32_t width;
        uint32_t height;
        uint32_t paddingX;
        uint32_t paddingY;     // no backend fills it
        uint32_t pixelFormat;  // bits 16 to 23: bits per pixel
    };

    CU3VFrameBuffer();
    ~CU3VFrameBuffer() override;

    void destroy() override;
    // The name the USB3 Vision frame buffer reports, that of the GigE Vision stream.
    Infra::CVersion getVersion() override;

    // Type 1: the payload; chunk types: the data of the (last) image chunk; otherwise false.
    bool getImage(unsigned char*& image) override;
    bool getFrameStatus(unsigned int* status) override;
    bool getImageTimeStamp(unsigned long* timestamp) override;
    bool getBlockId(unsigned long* blockId) override;
    // 4 for every type with bit 0x4000, else the type.
    bool getPayLoadType(int* payloadType) override;
    // Records the size only: the memory belongs to the backend.
    bool allocDataMem(unsigned int size) override;
    bool freeDataMem() override;
    bool getImageSize(unsigned int& size) const override;
    // Both false without data or for a type that is neither 4 nor has bit 0x4000.
    bool getChunDataCount(unsigned int& count) const override;
    bool getChunkDataByIndex(unsigned int index, SChunkDataInfo& chunk) const override;
    // Both false while 0 (no frame yet).
    bool getImageWidth(unsigned int& width) const override;
    bool getImageHeight(unsigned int& height) const override;
    bool getChunkLen(unsigned int& length) const override;
    bool getPaddingX(unsigned int& padding) const override;
    bool getPaddingY(unsigned int& padding) const override;
    bool getImageFormat(unsigned int& pixelFormat) const override;

    // For the backends. info is copied.
    void setFrameInfo(const FrameInfo* info);
    const FrameInfo& frameInfo() const { return m_frameInfo; }
    void setBufferData(unsigned char* data) { m_pData = data; }
    void getBufferData(unsigned char*& data) const { data = m_pData; }
    // Empties the chunk list of chunk types only.
    void clearChunkData();
    void getBufferSize(unsigned int& size) const { size = m_bufferSize; }
    // The user-space engine's frame block: the buffer shares it, so that a block the engine let go
    // (a new size, a close) lives until this buffer is given another or ends. Sets the data pointer.
    void bindBlock(std::shared_ptr<unsigned char> block, uint32_t blockBytes);
    const std::shared_ptr<unsigned char>& block() const { return m_block; }
    uint32_t blockBytes() const { return m_blockBytes; }
    void setDataItem(U3VBuffer* item) { m_dataItem = item; }
    U3VBuffer* getDataItem() const { return m_dataItem; }
    // Splits the payload (the description's payloadSize bytes at the data pointer, walked from its end)
    // into chunks; a malformed chunk tag gives one image record sized by the geometry instead. False
    // without data or for a type that is neither 4 nor has bit 0x4000. Reads only inside the payload.
    bool parserChunk();

private:
    bool isChunkType() const;
    const SChunkDataInfo* imageChunk() const;
    void fallbackImageChunk();

    const Infra::CVersion m_version;
    unsigned char* m_pData = nullptr;
    FrameInfo m_frameInfo = {};
    std::vector<SChunkDataInfo> m_chunkList;
    uint32_t m_bufferSize = 0;
    U3VBuffer* m_dataItem = nullptr;         // kernel backend only
    std::shared_ptr<unsigned char> m_block;  // user-space backend only
    uint32_t m_blockBytes = 0;
};

}  // namespace QXGenTL
}  // namespace Vorna
