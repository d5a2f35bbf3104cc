/*
 * Builds the object behind a packet, adjusts its data and size, and takes it apart again. Each
 * create function decides where data, extra area and object live and records that choice in the
 * object's fields; destroy() later reads the same fields to give each piece back to where it came
 * from. A new object starts with one share, addRef() and release() move the count, and the
 * release() that takes the last share calls destroy(). A new way of laying out memory therefore
 * needs a matching branch in destroy().
 */
#include "Infra/Src/Memory/PacketInternal.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Infra/Src/Memory/PacketManagerInternal.h"
#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Memory {

namespace {

constexpr const char* kSource = "Infra/Src/Memory/PacketInternal";
// Size and capacity are stored in 32-bit fields.
constexpr unsigned long kMaxSize = UINT32_MAX;
// The extra size is stored in one byte.
constexpr unsigned long kMaxExtraSize = 255;

unsigned long roundUp(unsigned long n, unsigned long alignment)
{
    // Works only for a power-of-two alignment: 13 with alignment 8 gives 20 & ~7 = 16, and 0 stays
    // 0.
    return (n + alignment - 1) & ~(alignment - 1);
}

// The configured layout alignment, at least what the object placed behind the data needs.
unsigned long layoutAlignment()
{
    // Both values are powers of two, so the larger one is a multiple of the smaller and suits
    // roundUp().
    return std::max<unsigned long>(PacketManagerInternal::instance().packetAlignment(), alignof(OldPacketInternal));
}

// Runs a caller's release delegate; nothing it throws leaves the packet's destruction.
void callRelease(const CPacket::ReleaseFunction& release, void* p, unsigned long n)
{
    if (!release.valid())
        return;
    try {
        release(p, n);
    } catch (...) {
        INFRA_PRINT_TID(Infra::logLevelError, kSource, "PacketInternal::destroy(): release function threw\n");
    }
}

}  // namespace

// Object and extra area share objectRoom, the data gets dataRoom, and whatever the manager hands
// out beyond the request becomes capacity. If objectRoom is 208 and dataRoom 1000, a pool of
// 1024-byte pages turns the 1208 bytes into a run of 2048, which leaves a capacity of 1840.
PacketInternal* OldPacketInternal::create(unsigned long size, unsigned long extraSize)
{
    if (size > kMaxSize || extraSize > kMaxExtraSize) {
        INFRA_PRINT_TID(Infra::logLevelWarn, kSource,
                        "PacketInternal::create(): size(%zu) or extra size(%zu) too large\n", size_t(size),
                        size_t(extraSize));
        return nullptr;
    }
    PacketManagerInternal& manager = PacketManagerInternal::instance();
    const unsigned long alignment = layoutAlignment();
    const unsigned long objectRoom = roundUp(extraSize + sizeof(OldPacketInternal), alignment);
    const unsigned long dataRoom = roundUp(size, alignment);

    OldPacketInternal* packet = nullptr;
    switch (manager.policy()) {
    case CPacketManager::ePolicySystem:
    case CPacketManager::ePolicyPool: {
        // [data, capacity bytes][extra area][... this object in the last bytes]
        unsigned long total = objectRoom + dataRoom;
        // The pool raises total to the length of its run; the system policy leaves it as
        // requested. The places below are counted from the end of the block, so they must use the
        // updated value.
        auto* block = static_cast<unsigned char*>(manager.allocate(&total));
        if (block == nullptr)
            return nullptr;
        packet = new (block + total - sizeof(OldPacketInternal)) OldPacketInternal();
        packet->m_data = block;
        // Without the limit, a size of 4294967295 rounded up to 4294967296 would be stored as
        // capacity 0.
        packet->m_capacity = static_cast<uint32_t>(std::min(total - objectRoom, kMaxSize));
        packet->m_extra = block + (total - objectRoom);
        break;
    }
    case CPacketManager::ePolicyPoolData: {
        // data from the pool, [extra area][... this object] from the system
        unsigned long capacity = size;
        unsigned char* data = nullptr;
        // The pool answers null for 0 bytes, which would look like a failure, so an empty packet
        // goes without data and has capacity 0.
        if (size > 0) {
            data = static_cast<unsigned char*>(manager.allocate(&capacity));
            if (data == nullptr)
                return nullptr;
        } else {
            capacity = 0;
        }
        auto* block = static_cast<unsigned char*>(std::malloc(objectRoom));
        if (block == nullptr) {
            // The data is still unowned here and would stay taken in the pool; for an empty packet
            // it is null, which release() ignores.
            manager.release(data);
            INFRA_PRINT_TID(Infra::logLevelError, kSource, "PacketInternal::create(): malloc failured! size(%zu)\n",
                            size_t(objectRoom));
            return nullptr;
        }
        packet = new (block + objectRoom - sizeof(OldPacketInternal)) OldPacketInternal();
        packet->m_data = data;
        packet->m_capacity = static_cast<uint32_t>(std::min(capacity, kMaxSize));
        packet->m_extra = block;
        packet->m_splitManaged = true;
        break;
    }
    default:
        return nullptr;
    }
    // The packet counts as full up to size from the start, so putBuffer() appends behind these
    // bytes unless resize() lowers the size first.
    packet->m_size = static_cast<uint32_t>(size);
    packet->m_kind = eManaged;
    packet->m_extraSize = static_cast<uint8_t>(extraSize);
    return packet;
}

PacketInternal* OldPacketInternal::createWindow(const CPacket& parent, unsigned long offset, unsigned long size,
                                                unsigned long extraSize)
{
    const unsigned long parentSize = parent.size();
    // Subtracting after the offset test avoids the overflow that offset + size could have. With a
    // parent of 100 bytes, offset 90 takes a size of 10 but not 11, and offset 100 is refused even
    // for size 0. A late-buffer parent has a size before it has data, hence the null test.
    if (offset >= parentSize || size > parentSize - offset || parent.getBuffer() == nullptr) {
        INFRA_PRINT_TID(Infra::logLevelWarn, kSource,
                        "PacketInternal::create() offset or size is invalid!! huge_size(%zu), offset(%zu), size(%zu)\n",
                        size_t(parentSize), size_t(offset), size_t(size));
        return nullptr;
    }
    if (extraSize > kMaxExtraSize) {
        INFRA_PRINT_TID(Infra::logLevelWarn, kSource,
                        "PacketInternal::create(): size(%zu) or extra size(%zu) too large\n", size_t(size),
                        size_t(extraSize));
        return nullptr;
    }
    const unsigned long objectRoom = roundUp(extraSize + sizeof(OldPacketInternal), layoutAlignment());
    auto* block = static_cast<unsigned char*>(std::malloc(objectRoom));
    // The copy is tried only when the block was had, so one null test covers both failures, and
    // free() accepts a null block.
    CPacket* parentCopy = block != nullptr ? new (std::nothrow) CPacket(parent) : nullptr;
    if (parentCopy == nullptr) {
        std::free(block);
        INFRA_PRINT_TID(Infra::logLevelError, kSource, "PacketInternal::create(): malloc failured! size(%zu)\n",
                        size_t(objectRoom));
        return nullptr;
    }
    auto* packet = new (block + objectRoom - sizeof(OldPacketInternal)) OldPacketInternal();
    // For a window into a window the offsets add up, since the parent's pointer is already
    // shifted.
    packet->m_data = static_cast<unsigned char*>(parent.getBuffer()) + offset;
    // Capacity ends with the window, so appending cannot run into the parent's bytes behind it.
    packet->m_size = packet->m_capacity = static_cast<uint32_t>(size);
    // Set even when extraSize is 0, because destroy() frees the block through this pointer.
    packet->m_extra = block;
    packet->m_extraSize = static_cast<uint8_t>(extraSize);
    packet->m_kind = eWindow;
    packet->m_parent = parentCopy;
    return packet;
}

// The object sits on the heap by itself, as nothing is known about room in the caller's buffer. A
// null result leaves the delegate uncalled.
PacketInternal* OldPacketInternal::createCallerBuffer(void* buffer, unsigned long size,
                                                      CPacket::ReleaseFunction release)
{
    if (size > kMaxSize)
        return nullptr;
    auto* packet = new (std::nothrow) OldPacketInternal();
    if (packet == nullptr)
        return nullptr;
    packet->m_data = static_cast<unsigned char*>(buffer);
    packet->m_size = packet->m_capacity = static_cast<uint32_t>(size);
    packet->m_kind = eCallerBuffer;
    packet->m_release = release;
    return packet;
}

PacketInternal* OldPacketInternal::createLateBuffer(unsigned int size, CPacket::ReleaseFunction release, void* arg,
                                                    unsigned long extraSize)
{
    if (extraSize > kMaxExtraSize)
        return nullptr;
    unsigned char* extra = nullptr;
    if (extraSize > 0) {
        extra = static_cast<unsigned char*>(std::malloc(extraSize));
        if (extra == nullptr)
            return nullptr;
    }
    auto* packet = new (std::nothrow) OldPacketInternal();
    if (packet == nullptr) {
        std::free(extra);
        return nullptr;
    }
    // Until putBuffer() attaches data, the packet reports this size while its buffer is null.
    packet->m_size = packet->m_capacity = size;
    packet->m_extra = extra;
    packet->m_extraSize = static_cast<uint8_t>(extraSize);
    packet->m_kind = eCallerBuffer;
    // The kind is the same as for a plain caller's buffer; this flag is what tells putBuffer() and
    // destroy() apart the two forms.
    packet->m_lateBuffer = 1;
    packet->m_lateRelease = release;
    packet->m_lateArg = arg;
    return packet;
}

void OldPacketInternal::addRef()
{
    // Relaxed order is enough, because the caller already holds a share that keeps the object
    // alive.
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void OldPacketInternal::release()
{
    // fetch_sub returns the count before the decrement, so 1 means the last share. The ordering
    // makes what other threads wrote before dropping their shares visible to destroy().
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy();
}

void OldPacketInternal::destroy()
{
    // Must come before the switch, where this form would be taken for a plain caller's buffer and
    // the wrong delegate would be used.
    if (m_lateBuffer) {
        std::free(m_extra);
        if (m_data != nullptr)
            callRelease(m_lateRelease, m_lateArg, m_capacity);
        delete this;
        return;
    }
    switch (m_kind) {
    case eWindow: {
        // The object lies inside the block it frees, so the pointers are copied out before its
        // destructor runs. It was made by placement new, hence the explicit destructor call
        // instead of delete.
        unsigned char* block = m_extra;
        CPacket* parent = m_parent;
        this->~OldPacketInternal();
        delete parent;  // may release the parent, and its memory
        std::free(block);
        break;
    }
    case eCallerBuffer:
        callRelease(m_release, m_data, m_size);
        delete this;
        break;
    default: {
        PacketManagerInternal& manager = PacketManagerInternal::instance();
        // In the one-block layout m_data is the start of the block and m_extra points into its
        // middle, so only the data pointer may go back to the manager.
        unsigned char* data = m_data;
        unsigned char* block = m_extra;
        const bool split = m_splitManaged;
        this->~OldPacketInternal();
        if (split) {
            manager.release(data);
            std::free(block);
        } else {
            manager.release(data);  // the whole block, this object's memory included
        }
        break;
    }
    }
}

unsigned long OldPacketInternal::putBuffer(void* p, unsigned long n)
{
    if (m_lateBuffer) {
        if (n > kMaxSize)
            return 0;
        m_data = static_cast<unsigned char*>(p);
        m_size = static_cast<uint32_t>(n);
        return n;
    }
    if (p == nullptr || m_data == nullptr)
        return 0;
    // Size never exceeds capacity in the forms that get here, so the difference cannot wrap. With
    // capacity 1840 and size 1000, a call with 2000 bytes copies 840 and returns 840.
    const unsigned long count = std::min<unsigned long>(m_capacity - m_size, n);
    if (count > 0)
        PacketManagerInternal::instance().copy(m_data + m_size, p, count);
    m_size += static_cast<uint32_t>(count);
    return count;
}

bool OldPacketInternal::resize(unsigned long n)
{
    // Growing only moves the end mark: the bytes it uncovers keep whatever they held.
    if (n > m_capacity)
        return false;
    m_size = static_cast<uint32_t>(n);
    return true;
}

}  // namespace Memory
}  // namespace Vorna
