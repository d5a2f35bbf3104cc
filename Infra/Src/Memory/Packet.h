// Reference-counted packet buffers: memory from the packet manager, a window into another packet, a
// caller's buffer with a release delegate, or a buffer the caller attaches later.
#pragma once

#include <Infra/Function.h>

namespace Vorna {
namespace Memory {

class PacketInternal;

// Copies share one packet; the last one to go releases it. The reference count is atomic, so copies may
// live and die on different threads; the data and size of one packet are not locked.
// Every operation of an invalid packet (a failed construction, reset()) answers null, 0 or false.
class CPacket
{
public:
    using ReleaseFunction = Infra::TFunction2<void, void*, unsigned long>;

    // An invalid packet.
    CPacket();
    // size bytes of data and extraSize (at most 255) bytes of extra area from the packet manager.
    // Invalid when the manager's policy makes no managed packets, the memory cannot be had, size exceeds
    // 32 bits or extraSize 255.
    CPacket(unsigned long size, unsigned long extraSize);
    // The caller's buffer of size bytes; release(buffer, size) runs when the last copy goes. When the
    // packet comes out invalid the caller keeps the buffer and release never runs.
    CPacket(void* buffer, unsigned long size, ReleaseFunction release);
    // No data yet: putBuffer attaches it later. size is the capacity; extraSize bytes of extra area come
    // from malloc. release(arg, capacity) runs at the end when a buffer was attached.
    CPacket(unsigned int size, ReleaseFunction release, void* arg, unsigned long extraSize);
    // size bytes at offset of parent's data; the window keeps parent alive. Invalid (with a print-log
    // line) unless offset < parent.size() and offset + size <= parent.size().
    CPacket(const CPacket& parent, unsigned long offset, unsigned long size, unsigned long extraSize);

    CPacket(const CPacket& other);
    CPacket& operator=(const CPacket& other);
    virtual ~CPacket();

    // Drops this copy's share; the packet becomes invalid.
    void reset();
    bool valid() const;

    void* getBuffer() const;
    unsigned long size() const;
    unsigned long capacity() const;
    // The extra area, null when its size is 0.
    void* getExtraData() const;
    unsigned long getExtraSize() const;
    // Sets the size; false (size kept) beyond the capacity.
    bool resize(unsigned long n);
    // Late-buffer form: attaches p as the data with size n and returns n. Otherwise appends
    // min(capacity - size, n) bytes from p and returns that count.
    unsigned long putBuffer(void* p, unsigned long n);

private:
    PacketInternal* m_internal;
};

}  // namespace Memory
}  // namespace Vorna
