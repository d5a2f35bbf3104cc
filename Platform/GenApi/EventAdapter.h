// CEventAdapterGEV: events of the message channel made readable through the event ports of a node map.
#pragma once

#include <cstdint>
#include <memory>

#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// An event entry is laid out as the GigE Vision message channel sends it: a reserved 16-bit word, the
// event id (16 bits, big-endian, at offset 2), the stream channel, the block id and the timestamp,
// then the event's data. Every port whose EventID (hexadecimal) equals the entry's event id gets a
// copy of the entry from its first byte, so its features read the event's values (at the offsets the
// description gives) until the next event with that id; the caller may reuse its buffer at once.
//
// Runs under the node map's lock; the callbacks of the event ports that took an entry and of the
// features reading through them fire once per call. Thread-safe like the node map.
class CEventAdapterGEV
{
public:
    // The node map is borrowed and must outlive the adapter.
    explicit CEventAdapterGEV(INodeMap* pNodeMap = nullptr);
    ~CEventAdapterGEV();
    CEventAdapterGEV(const CEventAdapterGEV&) = delete;
    CEventAdapterGEV& operator=(const CEventAdapterGEV&) = delete;

    // pMessage is either a whole GVCP EVENT or EVENTDATA command (its 8-byte header first, key byte
    // 0x42; an EVENT's entries, 16 bytes each or 24 with 64-bit ids, are delivered one by one; an
    // EVENTDATA's one entry with its data) or one entry with its data as the message channel hands it
    // on (it cannot start with 0x42: an entry's first word is reserved, zero). Lengths in a header are
    // clamped to numBytes. An event id that no port names changes nothing. Fewer than 4 bytes, or a
    // null message, throws InvalidArgumentException; an adapter without a node map of this layer
    // throws LogicalErrorException.
    void DeliverMessage(const uint8_t pMessage[], uint32_t numBytes);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace GenApi_3_0
