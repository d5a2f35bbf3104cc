// FrameDesc: what a frame's extra area holds about its image; FrameDescConstruct: its copy into a clone.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenTL/TLFrameBuffer.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Constructed in place in a frame's extra area by the stream source (or by a clone), destroyed there by
// unInitExtraData. The transport buffer's answers replace the stored values where a getter says so;
// a clone answers from the snapshot instead, since its source's buffer is refilled once released.
struct FrameDesc
{
    using ChunkValues = std::map<uint32_t, Infra::TVector<Infra::CString>>;

    // The area it was constructed in. A byte copy (a frame cloned through CBlock::clone()) still names
    // its source's area: it is no description, and neither read nor destroyed.
    const unsigned char* home = nullptr;
    uint32_t width = 0;  // the camera's "Width" when grabbing started
    uint32_t height = 0;
    uint32_t imageSize = 0;  // bytes of this frame's image
    uint32_t pixelFormat = 0;
    Memory::TWeakPtr<CInternalCamera> cameralSptr;
    Component::TComPtr<QXGenTL::ITLFrameBuffer> tlFrameBufferPtr;
    ChunkValues chunkValues;  // per chunk id, one "Name Value:text" per feature of that chunk
    uint32_t paddingX = 0;
    uint32_t paddingY = 0;
    uint32_t recvFrameTime = 0;  // microseconds

    // Set in clones only: the source's answers at clone time.
    bool snapshot = false;
    uint64_t blockId = 0;
    uint64_t timeStamp = 0;
    uint32_t frameStatus = 0;
    std::vector<uint32_t> payloadTypes;
};

// The extra area's description; null for an area too small to hold one (or none), or one that holds a
// byte copy of another area's.
FrameDesc* frameDescOf(unsigned char* area, unsigned int size);
// Constructs an empty description in an area of at least sizeof(FrameDesc) bytes; null when it is smaller.
FrameDesc* constructFrameDesc(unsigned char* area, unsigned int size);
// The extra-area release delegate of every frame: destroys the description; nothing for null or a copy.
void unInitExtraData(unsigned char* area);

// The extra-area constructor of a clone: copies the source description (borrowed for the call).
class FrameDescConstruct
{
public:
    explicit FrameDescConstruct(const FrameDesc* source)
        : m_source(source)
    {}
    // Does nothing for a null area or one too small for a description.
    void constructFunc(unsigned char* area, unsigned int size);

private:
    const FrameDesc* m_source;
};

}  // namespace GenICam
}  // namespace Vorna
