// CGigeFrameBuffer: the GigE Vision frame buffer, here with the frame description it reports.
#pragma once

#include <cstdint>

namespace Vorna {
namespace QXGenTL {

class CGigeFrameBuffer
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
};

}  // namespace QXGenTL
}  // namespace Vorna
