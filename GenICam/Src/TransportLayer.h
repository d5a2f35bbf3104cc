// CTransportLayer: the GenApi port of one device, and the feature nodes each chunk feeds.
#pragma once

#include <cstdint>
#include <map>

#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenApi/Interfaces.h"
#include "GenApi/Types.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;

// Holds its device wrapper weakly: the system's registries own it, and an access once it is gone
// fails. Accesses take no lock: the transport's control channel serialises
// them. The chunk map is replaced whole under m_chunkMutex, since the camera's mapping run writes it on
// a timer thread while frames read it.
//
// Bytes pass in the order GenApi lays them out (the device's order); the port never reorders them.
// Every failed access throws GenICam::GenericException naming the address.
class CTransportLayer : public GenApi::IPort
{
public:
    explicit CTransportLayer(const Memory::TSharedPtr<CTLDeviceWrap>& device);
    CTransportLayer(const CTransportLayer&) = delete;
    CTransportLayer& operator=(const CTransportLayer&) = delete;

    // Always read and write.
    GenApi::EAccessMode GetAccessMode() const override;
    ~CTransportLayer() override;
    // Up to 8 bytes are one register access, more one memory access. A negative length, or one above
    // 4 GiB - 1 for memory, is refused with an exception before the device is reached.
    void Read(void* pBuffer, int64_t Address, int64_t Length) override;
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

    // One access of the named kind whatever the length; the register forms move the whole 64-bit value.
    void ReadRegister(uint64_t* value, int64_t address, int64_t length);
    void WriteRegister(uint64_t* value, int64_t address, int64_t length);
    void ReadMemory(void* buffer, int64_t address, int64_t length);
    void WriteMemory(const void* buffer, int64_t address, int64_t length);

    using ChunkMap = std::map<uint32_t, GenApi::node_vector>;

    // Forgets every chunk id.
    void reset();
    // Puts the map in place of the current one (the old one ends up in map).
    void replaceChunkMap(ChunkMap& map);
    // Fills the map's entry for the chunk id as setChunkIDNodesRelation does; false for a null node.
    static bool addChunkNodes(ChunkMap& map, uint32_t chunkId, GenApi::INode* chunkPort);
    // Records, for the chunk id, the features above the chunk port up to the first categories, level
    // by level, each once however many paths reach it. False for a null node.
    bool setChunkIDNodesRelation(uint32_t chunkId, GenApi::INode* chunkPort);
    // False, nodes untouched, for a chunk id without entry.
    bool getRefNodesByChunkID(uint32_t chunkId, GenApi::node_vector& nodes) const;

private:
    const Memory::TWeakPtr<CTLDeviceWrap> m_device;
    mutable Infra::CMutex m_chunkMutex;
    ChunkMap m_chunkNodes;  // guarded by m_chunkMutex
};

}  // namespace GenICam
}  // namespace Vorna
