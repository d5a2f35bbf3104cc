/*
 * Carries GenApi's reads and writes to one device and keeps, per chunk id, the list of feature
 * nodes that belong to it. Read and Write choose a register or a memory access by length, and an
 * access holds the device wrapper only while it runs. Chunk lists are built by walking up the node
 * graph without the mutex, then swapped into the shared map under it. Lookups hand out a copy, so
 * a later swap does not change a list a caller already has.
 */
#include "GenICam/Src/TransportLayer.h"

#include <cstring>
#include <unordered_set>

#include "GenApi/GCException.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/Tools.h"

namespace Vorna {
namespace GenICam {
namespace {

// Must equal the code CTools::strToInnerType gives for intfICategory, since addChunkNodes compares
// the two.
constexpr uint32_t kCategoryCode = 0x70000001;
// The largest length the 32-bit count passed to the device can hold; 0x100000010 would otherwise
// be narrowed to 16.
constexpr int64_t kMaxMemoryBytes = 0xFFFFFFFF;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

}  // namespace

CTransportLayer::CTransportLayer(const Memory::TSharedPtr<CTLDeviceWrap>& device)
    : m_device(device)
{}

CTransportLayer::~CTransportLayer() = default;

GenApi::EAccessMode CTransportLayer::GetAccessMode() const
{
    return GenApi::RW;
}

void CTransportLayer::Read(void* pBuffer, int64_t Address, int64_t Length)
{
    if (Length < 0 || (Length > 8 && Length > kMaxMemoryBytes))
        throw GENERIC_EXCEPTION("read Memory address %lld error\n", static_cast<long long>(Address));
    if (Length > 8) {
        ReadMemory(pBuffer, Address, Length);
        return;
    }
    uint64_t value = 0;
    uint32_t length = static_cast<uint32_t>(Length);
    // The locked pointer keeps the wrapper alive until the access returns. Once the wrapper is
    // gone the lock yields null, and the caller gets the same exception as for an access that
    // failed.
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device || !device->getRegister(static_cast<uint64_t>(Address), &value, length, true))
        throw GENERIC_EXCEPTION("read  Register address %lld error\n", static_cast<long long>(Address));
    // Copies the first Length bytes as they lie in memory, so a 4-byte read fills exactly 4 bytes
    // of the caller's buffer and no conversion reorders them. A failed access has thrown by now,
    // with that buffer untouched.
    std::memcpy(pBuffer, &value, static_cast<size_t>(Length));
}

void CTransportLayer::Write(const void* pBuffer, int64_t Address, int64_t Length)
{
    if (Length < 0 || (Length > 8 && Length > kMaxMemoryBytes))
        throw GENERIC_EXCEPTION("write Memory address %lld error\n", static_cast<long long>(Address));
    if (Length > 8) {
        WriteMemory(pBuffer, Address, Length);
        return;
    }
    // Starts at zero so that a short write leaves the whole 64-bit value defined: with a Length of
    // 2, bytes 2 to 7 are 0.
    uint64_t value = 0;
    std::memcpy(&value, pBuffer, static_cast<size_t>(Length));
    uint32_t length = static_cast<uint32_t>(Length);
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device || !device->setRegister(static_cast<uint64_t>(Address), value, length, true))
        throw GENERIC_EXCEPTION("write Register address %lld error\n", static_cast<long long>(Address));
}

void CTransportLayer::ReadRegister(uint64_t* value, int64_t address, int64_t length)
{
    uint32_t length32 = static_cast<uint32_t>(length);
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device || !device->getRegister(static_cast<uint64_t>(address), value, length32, true))
        throw GENERIC_EXCEPTION("read  Register address %lld error\n", static_cast<long long>(address));
}

void CTransportLayer::WriteRegister(uint64_t* value, int64_t address, int64_t length)
{
    uint32_t length32 = static_cast<uint32_t>(length);
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    // The order of the tests matters: value is dereferenced only after both null checks have
    // passed.
    if (value == nullptr || !device || !device->setRegister(static_cast<uint64_t>(address), *value, length32, true))
        throw GENERIC_EXCEPTION("write Register address %lld error\n", static_cast<long long>(address));
}

void CTransportLayer::ReadMemory(void* buffer, int64_t address, int64_t length)
{
    uint32_t length32 = static_cast<uint32_t>(length);
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    // The range tests come first, so a length that length32 could not hold never reaches the
    // device.
    if (length < 0 || length > kMaxMemoryBytes || !device ||
        !device->readMemory(static_cast<uint8_t*>(buffer), static_cast<uint64_t>(address), length32))
        throw GENERIC_EXCEPTION("read Memory address %lld error\n", static_cast<long long>(address));
}

void CTransportLayer::WriteMemory(const void* buffer, int64_t address, int64_t length)
{
    uint32_t length32 = static_cast<uint32_t>(length);
    // the device interface takes a non-const pointer but only reads through it
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(buffer));
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    // As in ReadMemory, the narrowed length is used only once the range tests have passed.
    if (length < 0 || length > kMaxMemoryBytes || !device ||
        !device->writeMemory(bytes, static_cast<uint64_t>(address), length32))
        throw GENERIC_EXCEPTION("write Memory address %lld error\n", static_cast<long long>(address));
}

void CTransportLayer::reset()
{
    // The old lists end up in this local map and are freed with it, after replaceChunkMap has
    // released the mutex.
    ChunkMap empty;
    replaceChunkMap(empty);
}

void CTransportLayer::replaceChunkMap(ChunkMap& map)
{
    Guard lock(m_chunkMutex);
    m_chunkNodes.swap(map);
}

// Walks the parents level by level, starting with the chunk port itself. A node that is no feature
// is left out but its parents are still climbed, whereas a category is neither listed nor climbed.
// If the port has parents A and B and both have the parent F, F is queued once, by whichever is
// handled first.
bool CTransportLayer::addChunkNodes(ChunkMap& map, uint32_t chunkId, GenApi::INode* chunkPort)
{
    if (chunkPort == nullptr)
        return false;
    GenApi::node_vector& entry = map[chunkId];
    // An earlier list for this id is replaced, not extended. The null test above comes before the
    // lookup, so a refused call adds no empty entry.
    entry.clear();
    // parents shared by several paths are met once per path: each node is visited once, or a chain of
    // shared levels lists its features (and every frame reads them) 2^levels times; the visited set
    // also ends a cycle of parents in a broken description
    std::unordered_set<const GenApi::INode*> visited{chunkPort};
    GenApi::node_vector level{chunkPort};
    while (!level.empty()) {
        GenApi::node_vector next;
        for (GenApi::INode* node : level) {
            if (CTools::strToInnerType(node->GetPrincipalInterfaceType()) == kCategoryCode)
                continue;
            if (node->IsFeature())
                entry.push_back(node);
            GenApi::node_vector parents;
            node->GetParents(parents);
            for (GenApi::INode* parent : parents) {
                if (parent != nullptr && visited.insert(parent).second)
                    next.push_back(parent);
            }
        }
        // The walk ends when a level brings up no parent that is new.
        level.swap(next);
    }
    return true;
}

bool CTransportLayer::setChunkIDNodesRelation(uint32_t chunkId, GenApi::INode* chunkPort)
{
    ChunkMap one;
    if (!addChunkNodes(one, chunkId, chunkPort))
        return false;
    // Taken only after the walk, so lookups do not wait for the GenApi calls. The previous list
    // moves into the local map, which outlives the lock, and is freed with the mutex released.
    Guard lock(m_chunkMutex);
    m_chunkNodes[chunkId].swap(one[chunkId]);
    return true;
}

bool CTransportLayer::getRefNodesByChunkID(uint32_t chunkId, GenApi::node_vector& nodes) const
{
    Guard lock(m_chunkMutex);
    const auto found = m_chunkNodes.find(chunkId);
    if (found == m_chunkNodes.end())
        return false;
    // Copies the node pointers, not the nodes: the list survives a replaced map, but the nodes
    // must still exist when the caller uses them.
    nodes = found->second;
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
