// SEventParam: one message-channel event entry as a device hands it to its event delegate.
#pragma once

#include <cstdint>

namespace Vorna {
namespace QXGenTL {

// Built on the device's "MessageEvent" thread and passed by reference; valid only during the call, since
// eventData points into that thread's receive buffer.
struct SEventParam
{
    uint16_t eventId;  // host order
    uint16_t channel;  // stream channel index, host order
    uint64_t blockId;  // 64-bit with extended ids, else the 16-bit block id widened
    uint64_t timestamp;
    const uint8_t* eventData;  // the entry as received (wire order); an EVENTDATA entry is followed by its data
    uint32_t totalLength;      // first entry of a packet: the packet's bytes after the GVCP header; 0 for the others
    uint32_t entryLength;      // the packet's bytes after the header divided by its entry count
};

}  // namespace QXGenTL
}  // namespace Vorna
