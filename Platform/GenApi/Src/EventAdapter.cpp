/*
 * Hands device event messages to the event ports of a node map. The constructor collects the event
 * ports with a readable id. deliver accepts either a bare event entry or a GVCP command, cuts a
 * command into entries, and deliverEntry attaches each entry to the ports with its id and reports
 * the change, all under the map's lock.
 */
#include "GenApi/EventAdapter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "GenApi/GCException.h"
#include "GenApi/Src/ChunkLayout.h"
#include "GenApi/Src/NodeMap.h"
#include "GenApi/Src/StructureNodes.h"

namespace GenApi_3_0 {

namespace {

constexpr uint8_t kGvcpKey = 0x42;
constexpr size_t kGvcpHeaderBytes = 8;
constexpr uint16_t kEventCommand = 0x00C0;
constexpr uint16_t kEventDataCommand = 0x00C2;
constexpr uint8_t kFlagExtendedIds = 0x10;
constexpr size_t kEntryBytes = 16;
constexpr size_t kExtendedEntryBytes = 24;

uint16_t readU16Be(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

class CEventAdapterGEV::Impl
{
public:
    explicit Impl(INodeMap* nodeMap)
        : m_map(dynamic_cast<Detail::CNodeMap*>(nodeMap))
    {
        if (m_map == nullptr)
            return;
        for (const auto& node : m_map->nodes()) {
            auto* port = dynamic_cast<Detail::CPortNode*>(node.get());
            uint64_t id = 0;
            if (port != nullptr && port->isEventPort() && Detail::parseHexId(port->GetEventID().str(), id))
                m_ports.emplace_back(id, port);
        }
    }

    void deliver(const uint8_t* message, uint32_t bytes)
    {
        if (m_map == nullptr)
            throw LOGICAL_ERROR_EXCEPTION("the event adapter has no node map of this layer");
        // deliverEntry reads the id from bytes 2 and 3, so 4 bytes is the least any entry can
        // have.
        if (message == nullptr || bytes < 4)
            throw INVALID_ARGUMENT_EXCEPTION("an event message of %u bytes", bytes);
        Detail::CNodeMap::CLock lock(*m_map);
        // Without the GVCP key in its first byte, the whole message is taken as one entry.
        if (message[0] != kGvcpKey) {
            deliverEntry(message, bytes);
            return;
        }
        if (bytes < kGvcpHeaderBytes)
            throw INVALID_ARGUMENT_EXCEPTION("a GVCP event command of %u bytes is shorter than its header", bytes);
        const uint16_t command = readU16Be(message + 2);
        // The announced length is capped by the bytes received, so an overstated length cannot
        // lead past the message.
        const size_t payloadBytes = std::min<size_t>(readU16Be(message + 4), bytes - kGvcpHeaderBytes);
        const uint8_t* payload = message + kGvcpHeaderBytes;
        if (command == kEventDataCommand) {
            if (payloadBytes >= 4)
                deliverEntry(payload, payloadBytes);
        } else if (command == kEventCommand) {
            const size_t entryBytes = (message[1] & kFlagExtendedIds) != 0 ? kExtendedEntryBytes : kEntryBytes;
            // The offset stays at or below payloadBytes, so the subtraction cannot wrap. With 40
            // payload bytes and 16-byte entries, those at 0 and 16 are delivered and the last 8
            // bytes are ignored.
            for (size_t at = 0; entryBytes <= payloadBytes - at; at += entryBytes)
                deliverEntry(payload + at, entryBytes);
        } else {
            throw INVALID_ARGUMENT_EXCEPTION("GVCP command 0x%04X is not an event", command);
        }
    }

private:
    void deliverEntry(const uint8_t* entry, size_t bytes)
    {
        const uint16_t eventId = readU16Be(entry + 2);
        // Several ports may carry the same id and all of them get the entry; an id that no port
        // has is ignored. The port receives the entry from its first byte, id field included.
        for (const auto& [id, port] : m_ports) {
            if (id == eventId) {
                port->attachData(entry, bytes);
                m_map->changed(port, true);
            }
        }
    }

    Detail::CNodeMap* m_map;
    std::vector<std::pair<uint64_t, Detail::CPortNode*>> m_ports;
};

CEventAdapterGEV::CEventAdapterGEV(INodeMap* pNodeMap)
    : m_impl(std::make_unique<Impl>(pNodeMap))
{}

CEventAdapterGEV::~CEventAdapterGEV() = default;

void CEventAdapterGEV::DeliverMessage(const uint8_t pMessage[], uint32_t numBytes)
{
    m_impl->deliver(pMessage, numBytes);
}

}  // namespace GenApi_3_0
