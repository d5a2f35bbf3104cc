// Fuzz target: a message-channel datagram through the EVENT and EVENTDATA codec.
#include "fuzz/FuzzTargets.h"

#include "GigEStack/Src/GvcpCodec.h"

namespace Dadad::Fuzz {

int gvcpEvent(const uint8_t* data, size_t size)
{
    using namespace Vorna::QXGenTL;
    SGvcpEventCommand command{};
    if (!gvcpDecodeEventCommand(data, size, command))
        return 0;
    uint8_t ack[kGvcpHeaderBytes];
    gvcpEncodeEventAck(command.header, ack, sizeof(ack));
    SGvcpEventEntry entry{};
    // every field read, so that a read past the datagram shows under the sanitizers
    volatile uint64_t sink = 0;
    for (uint32_t i = 0; i < command.entryCount &&
                         gvcpDecodeEventEntry(command.payload, command.payloadBytes, command.extended, i, entry);
         ++i)
        sink = sink + entry.eventId + entry.channel + entry.blockId + entry.timestamp + entry.bytes[0];
    return 0;
}

}  // namespace Dadad::Fuzz
