#include "GigEStack/Src/GigeStream.h"

namespace Vorna {
namespace QXGenTL {

CGigeStream::CFrame::CFrame()
    : frameInfo()
    , blockId(0)
    , receivedCount(0)
    , expectedCount(0)
    , maxPacketId(0)
    , lastInOrderPacketId(0)
    , payloadBytes(0)
    , leaderReceived(false)
    , trailerReceived(false)
    , monitorRetries(0)
    , packetBitmap()
    , startTime(0)
    , frameBuffer()
{}

void CGigeStream::CFrame::reset()
{
    blockId = 0;
    receivedCount = 0;
    expectedCount = 0;
    maxPacketId = 0;
    lastInOrderPacketId = 0;
    payloadBytes = 0;
    leaderReceived = false;
    trailerReceived = false;
    monitorRetries = 0;
    packetBitmap.reset();
    startTime = 0;
}

}  // namespace QXGenTL
}  // namespace Vorna
