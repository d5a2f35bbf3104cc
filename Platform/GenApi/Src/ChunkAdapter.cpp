/*
 * Connects the chunks of a received buffer to the chunk ports of a node map. The constructor
 * collects the chunk ports with a readable id; attach then splits the buffer with walkChunks,
 * gives each port the chunk with its id and detaches ports whose chunk is absent. Ports that gain
 * or lose data are reported to the node map through changed. The public classes forward to Impl,
 * and the two derived adapters differ in byte order.
 */
#include "GenApi/ChunkAdapter.h"

#include <string>
#include <utility>
#include <vector>

#include "GenApi/GCException.h"
#include "GenApi/Src/ChunkLayout.h"
#include "GenApi/Src/NodeMap.h"
#include "GenApi/Src/StructureNodes.h"

namespace GenApi_3_0 {

class CChunkAdapter::Impl
{
public:
    Impl(INodeMap* nodeMap, bool littleEndian)
        : m_map(dynamic_cast<Detail::CNodeMap*>(nodeMap))
        , m_littleEndian(littleEndian)
    {
        // A node map of another implementation is accepted here without error: attach then throws,
        // detach does nothing, and wellFormed still works because it needs no map.
        if (m_map == nullptr)
            return;
        // ports and their ids are fixed once the map is built: looked up once
        for (const auto& node : m_map->nodes()) {
            auto* port = dynamic_cast<Detail::CPortNode*>(node.get());
            uint64_t id = 0;
            if (port != nullptr && port->isChunkPort() && Detail::parseHexId(port->chunkId(), id))
                m_ports.emplace_back(id, port);
        }
    }

    bool wellFormed(const uint8_t* buffer, int64_t length) const
    {
        // The check fills its own list rather than m_chunks, so it needs no lock and leaves the
        // state of attach alone.
        std::vector<Detail::SChunkSpan> chunks;
        std::string why;
        return buffer != nullptr && length > 0 &&
               Detail::walkChunks(buffer, static_cast<size_t>(length), m_littleEndian, chunks, why);
    }

    void attach(const uint8_t* buffer, int64_t length, AttachStatistics_t* statistics)
    {
        if (m_map == nullptr)
            throw LOGICAL_ERROR_EXCEPTION("the chunk adapter has no node map of this layer");
        if (buffer == nullptr || length <= 0)
            throw INVALID_ARGUMENT_EXCEPTION("chunk data of %lld bytes at %p", static_cast<long long>(length),
                                             static_cast<const void*>(buffer));
        Detail::CNodeMap::CLock lock(*m_map);
        std::string why;
        if (!Detail::walkChunks(buffer, static_cast<size_t>(length), m_littleEndian, m_chunks, why)) {
            // detach takes the map's lock again on the same thread, so that lock must stay
            // recursive. Data of the previous buffer is dropped too, and no port keeps a mix of
            // old and new chunks.
            detach();
            throw RUNTIME_EXCEPTION("malformed chunk data, nothing attached: %s", why.c_str());
        }
        int attached = 0;
        for (const auto& [id, port] : m_ports) {
            const Detail::SChunkSpan* found = nullptr;
            // walkChunks lists the chunks from the end of the buffer, so among chunks with equal
            // ids the one nearest the end is used.
            for (const Detail::SChunkSpan& chunk : m_chunks) {
                if (chunk.id == id) {
                    found = &chunk;
                    break;
                }
            }
            if (found != nullptr) {
                port->attachData(buffer + found->offset, found->bytes);
                ++attached;
            } else if (port->dataAttached()) {
                port->detachData();
            } else {
                // A port without data before and after this buffer has not changed, so its
                // dependents are not notified.
                continue;
            }
            m_map->changed(port, true);
        }
        if (statistics != nullptr) {
            statistics->NumChunkPorts = static_cast<int>(m_ports.size());
            statistics->NumChunks = static_cast<int>(m_chunks.size());
            // Counts ports, not chunks: two ports with the same id add 2 for a single chunk.
            statistics->NumAttachedChunks = attached;
        }
    }

    void detach()
    {
        if (m_map == nullptr)
            return;
        Detail::CNodeMap::CLock lock(*m_map);
        for (const auto& entry : m_ports) {
            if (entry.second->dataAttached()) {
                entry.second->detachData();
                m_map->changed(entry.second, true);
            }
        }
    }

private:
    Detail::CNodeMap* m_map;
    bool m_littleEndian;
    std::vector<std::pair<uint64_t, Detail::CPortNode*>> m_ports;
    std::vector<Detail::SChunkSpan> m_chunks;  // guarded by the map's lock; reused for every buffer
};

CChunkAdapter::CChunkAdapter(INodeMap* pNodeMap, bool littleEndian)
    : m_impl(std::make_unique<Impl>(pNodeMap, littleEndian))
{}

CChunkAdapter::~CChunkAdapter() = default;

bool CChunkAdapter::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) const
{
    return m_impl->wellFormed(pBuffer, BufferLength);
}

void CChunkAdapter::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics)
{
    m_impl->attach(pBuffer, BufferLength, pAttachStatistics);
}

void CChunkAdapter::DetachBuffer()
{
    m_impl->detach();
}

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t)
    : CChunkAdapter(pNodeMap, false)
{}

CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* pNodeMap, int64_t)
    : CChunkAdapter(pNodeMap, true)
{}

}  // namespace GenApi_3_0
