// CGigeStream: the GigE Vision stream, here with the records of its frame assembly: one frame being
// assembled and one pending resend request.
#pragma once

#include <bitset>
#include <cstdint>

#include <Infra/Component/ComPtr.h>

#include "GenTL/TLFrameBuffer.h"
#include "GigEStack/Src/GigeFrameBuffer.h"

namespace Vorna {
namespace QXGenTL {

class CGigeStream
{
public:
    // One resend request still to be answered.
    struct FrmLostPktInfo
    {
        uint64_t blockId;
        uint32_t firstPacketId;
        uint32_t lastPacketId;  // 0xFFFFFF (0xFFFFFFFF with 64-bit block ids): to the end of the block
    };

    // One frame being assembled by the receiver, kept by value in the stream's frame rings (which the
    // frame-ring mutex guards; the record has no lock). Copies take a reference on the buffer.
    class CFrame
    {
    public:
        static constexpr size_t kPacketIds = 65536;

        // Everything zero, no buffer.
        CFrame();
        CFrame(const CFrame& other) = default;
        CFrame& operator=(const CFrame& other) = default;

        // Ready for the next block: zeroes blockId to monitorRetries, every packet bit and startTime;
        // keeps frameInfo and frameBuffer.
        void reset();

        CGigeFrameBuffer::FrameInfo frameInfo;
        uint64_t blockId;
        uint32_t receivedCount;        // packets accepted
        uint32_t expectedCount;        // trailer packet id + 1, once known
        uint32_t maxPacketId;          // highest packet id accepted
        uint32_t lastInOrderPacketId;  // gaps up to here have been asked for
        uint32_t payloadBytes;         // copied into the buffer
        bool leaderReceived;
        bool trailerReceived;
        uint32_t monitorRetries;                         // resend passes of the packet monitor
        std::bitset<kPacketIds> packetBitmap;            // set per packet id accepted
        uint64_t startTime;                              // microseconds, when the frame was started
        Component::TComPtr<ITLFrameBuffer> frameBuffer;  // receives the payload
    };
};

}  // namespace QXGenTL
}  // namespace Vorna
