// The implementation behind CPacket: an abstract interface and the object that owns a packet's data.
#pragma once

#include <atomic>
#include <cstdint>

#include "Infra/Src/Memory/Packet.h"

namespace Vorna {
namespace Memory {

class PacketInternal
{
public:
    virtual void destroy() = 0;
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual unsigned long putBuffer(void* p, unsigned long n) = 0;
    virtual void* getBuffer() const = 0;
    virtual unsigned long size() const = 0;
    virtual bool resize(unsigned long n) = 0;
    virtual unsigned long capacity() const = 0;
    virtual void* getExtraData() const = 0;
    virtual unsigned long getExtraSize() const = 0;

protected:
    ~PacketInternal() = default;
};

// Lives inside the memory it describes where it can (managed and window forms), otherwise on the heap;
// destroy() gives everything back as its form requires. Made only by the create functions, which answer
// null for every failure.
class OldPacketInternal final : public PacketInternal
{
public:
    enum EKind : uint8_t
    {
        eManaged = 0,
        eWindow = 1,
        eCallerBuffer = 2,
    };

    static PacketInternal* create(unsigned long size, unsigned long extraSize);
    static PacketInternal* createWindow(const CPacket& parent, unsigned long offset, unsigned long size,
                                        unsigned long extraSize);
    static PacketInternal* createCallerBuffer(void* buffer, unsigned long size, CPacket::ReleaseFunction release);
    static PacketInternal* createLateBuffer(unsigned int size, CPacket::ReleaseFunction release, void* arg,
                                            unsigned long extraSize);

    void destroy() override;
    void addRef() override;
    void release() override;
    unsigned long putBuffer(void* p, unsigned long n) override;
    void* getBuffer() const override { return m_data; }
    unsigned long size() const override { return m_size; }
    bool resize(unsigned long n) override;
    unsigned long capacity() const override { return m_capacity; }
    void* getExtraData() const override { return m_extraSize != 0 ? m_extra : nullptr; }
    unsigned long getExtraSize() const override { return m_extraSize; }

private:
    OldPacketInternal() = default;
    ~OldPacketInternal() = default;

    std::atomic<uint32_t> m_refCount{1};
    unsigned char* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    unsigned char* m_extra = nullptr;  // the extra area, or the block that holds this object
    uint8_t m_extraSize = 0;
    uint8_t m_kind = eManaged;
    CPacket* m_parent = nullptr;  // window: a copy of the parent, which it keeps alive
    CPacket::ReleaseFunction m_release;
    uint8_t m_lateBuffer = 0;
    CPacket::ReleaseFunction m_lateRelease;
    void* m_lateArg = nullptr;
    // how a managed packet's memory was had: one manager block (data first), or data from the manager
    // and this object in a block of its own
    bool m_splitManaged = false;
};

}  // namespace Memory
}  // namespace Vorna
