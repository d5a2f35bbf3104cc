// CFrame: one grabbed image as handed to applications, sharing the transport buffer it was received in.
#pragma once

#include <cstdint>

#include <Infra/Block.h>
#include <Infra/Export.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

// A memory block over the image bytes of one transport-layer frame buffer, used in place; its extra area
// holds the frame's description, written by the stream source that fetched it. Copies share the block;
// dropping the last copy of a fetched frame hands its buffer back to the stream (only while that stream
// source grabs). Frames take no lock: copies may be dropped on different threads, one CFrame object is
// not assigned by one thread while another uses it. Without a description every getter logs
// "desc is NULL" (priority 300) and answers the value given at its declaration.
class DADAD_API CFrame : public Memory::CBlock
{
public:
    // The transport's payload type (4 for every payload carrying chunks), or inside a chunk payload the
    // kind of one chunk record; other values are further payload kinds.
    enum EPayloadType : uint32_t
    {
        payloadImage = 1,
        payloadChunk = 4,
        payloadUndefined = 0x8001,  // the buffer did not say
    };

    // An empty frame.
    CFrame();
    // Shares the block.
    CFrame(const Memory::CBlock& block);  // NOLINT: implicit, a frame is a block with a description
    CFrame(const CFrame& other) = default;
    CFrame& operator=(const CFrame& other) = default;
    ~CFrame() override;

    // Drops this frame's share and leaves it empty.
    void reset();
    // Holds a block with image bytes.
    bool valid() const;
    // The first image byte; null for an empty frame.
    const void* getImage() const;
    // An independent frame holding a copy of the image bytes and of the description, whose metadata is
    // a snapshot taken now (the transport buffer may be refilled meanwhile); empty for an empty frame or
    // when the copy cannot be made.
    CFrame clone() const;

    uint32_t getImageSize() const;         // 0
    uint32_t getImageWidth() const;        // 0
    uint32_t getImageHeight() const;       // 0
    uint32_t getImagePixelFormat() const;  // 0xFFFFFFFF
    // Padding as the camera sent it: padding x bytes end every line (a line takes width x bytes per pixel
    // + padding x bytes of the image), padding y bytes follow the last line.
    uint32_t getImagePadddingX() const;  // 0
    uint32_t getImagePadddingY() const;  // 0
    // Microseconds from the first packet to completion, 0 where the transport does not say.
    uint32_t getImageRecvFrameTime() const;  // 0
    // These also need the transport buffer: without it "tlFrameBufferPtr is NULL" (300), 0.
    uint64_t getBlockId() const;         // 0
    uint64_t getImageTimeStamp() const;  // 0
    uint32_t getFrameStatus() const;     // 0
    // Chunk ids that carried feature values (also ids whose features could not be read).
    uint32_t getChunkCount() const;  // 0
    // Appends the payload type, or for a chunk payload each kind of chunk record not yet in types.
    bool getPayLoadTypes(Infra::TVector<EPayloadType>& types) const;
    // The index-th chunk id in ascending order and its "Name Value:text" lines, appended to values.
    // False ("metaIndex(%d) invalid\n") for an index not below getChunkCount(), ("cameralSptr is NULL")
    // once the camera is gone.
    bool getChunkDataByIndex(uint32_t index, uint32_t& chunkId, Infra::TVector<Infra::CString>& values) const;
};

}  // namespace GenICam
}  // namespace Vorna
