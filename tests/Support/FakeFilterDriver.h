// An in-process stand-in for the GigE filter driver behind "/dev/universalEthernet": it takes the place of
// the system calls that reach the driver's node (open, close, ioctl, read, mmap, munmap, access), accepts
// the driver's requests and records, and hands up filled buffers, stream events and resize reports on
// demand. The library's filter-driver interface runs unchanged above it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

namespace Dadad::Test {

// Owns:      the buffers it "allocates" for the library to map, and its place in the system-call table
//            from construction to the destructor (one stand-in at a time in a process).
// Calls in:  every member is thread-safe; the library's worker threads call in while a test drives it.
// Buffers:   each is the frame size plus room for the item, leader and trailer; a filled one holds its
//            DataItem at offset 0, then the leader, the payload and the trailer.
// Waits:     read() waits at most its timeout (capped at 5 s); the event and resize waits at most 20 ms.
class CFakeFilterDriver
{
public:
    using Bytes = std::vector<uint8_t>;

    CFakeFilterDriver();
    ~CFakeFilterDriver();
    CFakeFilterDriver(const CFakeFilterDriver&) = delete;
    CFakeFilterDriver& operator=(const CFakeFilterDriver&) = delete;

    // Whether "/dev/universalEthernet" exists (it does at first).
    void setNodePresent(bool present);
    // Makes every later request with this code (FILTER_IOC_...) fail, or succeed again.
    void failRequest(uint32_t code, bool fail = true);
    void failMmap(bool fail);

    // What the library told the driver, on the descriptor opened last.
    std::vector<uint32_t> requests() const;  // codes in order
    size_t count(uint32_t code) const;
    uint32_t lastValue(uint32_t code) const;  // the 32-bit argument of the last such request
    EtherNet_Info bound() const;
    Frame_Info frame() const;
    Packet_Info packet() const;
    StreamControlInfo streamControl() const;
    int openDescriptors() const;
    size_t allocatedBuffers() const;
    size_t mappedBuffers() const;
    uint32_t bufferSize(uint32_t index) const;
    int badUnmaps() const;       // munmap calls with an unknown address or another size than mapped
    size_t heldBuffers() const;  // handed up and not given back

    // Fills a free mapped buffer and queues it for read(); false when capture is off or no buffer is free
    // or the parts do not fit.
    bool deliver(const Bytes& leader, const Bytes& payload, const Bytes& trailer, uint64_t blockId, uint64_t timestamp,
                 uint16_t gvspStatus = 0, uint16_t frameStatus = 0, uint32_t frameTime = 0);
    // Queues a read answer naming any index and offset, as a faulty driver might.
    void deliverRaw(uint32_t index, uint32_t offset);
    // Writes an item into buffer index as it stands (for items that claim parts outside their buffer).
    void writeItem(uint32_t index, const DataItem& item);
    void raiseEvent(const StreamEventInfo& event);
    void reportResize(uint32_t index, uint32_t freshSize);
    void setStatistics(const StreamStatistics_Info& statistics);
    void setLostFrames(uint32_t lost);

private:
    struct SBuffer
    {
        std::unique_ptr<uint8_t[]> memory;
        uint32_t size = 0;
        bool mapped = false;
        bool held = false;
    };
    struct SCard
    {
        EtherNet_Info bound{};
        Frame_Info frame{};
        Packet_Info packet{};
        StreamControlInfo control{};
        StreamStatistics_Info statistics{};
        uint32_t lost = 0;
        bool capture = false;
        std::map<uint32_t, SBuffer> buffers;
        int justAllocated = -1;  // the buffer the next mmap maps
        std::deque<Data_Recv_Info> filled;
        std::deque<StreamEventInfo> events;
        std::deque<Fresh_Info> resizes;
        std::map<uint32_t, uint32_t> resizing;  // index -> new size, from a report taken by the library
        std::vector<uint32_t> requests;
        std::map<uint32_t, uint32_t> values;
    };

    static int sysOpen(const char* path, int flags);
    static int sysClose(int fd);
    static int sysIoctl(int fd, unsigned long request, void* argument);
    static ssize_t sysRead(int fd, void* buffer, size_t count);
    static void* sysMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    static int sysMunmap(void* address, size_t length);
    static int sysAccess(const char* path, int mode);

    int ioctl(int fd, uint32_t request, void* argument);
    SCard* card(int fd);           // m_mutex held
    const SCard* current() const;  // m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_nodePresent = true;        // guarded by m_mutex
    bool m_failMmap = false;          // guarded by m_mutex
    std::map<uint32_t, bool> m_fail;  // guarded by m_mutex
    std::map<int, SCard> m_cards;     // open descriptors; guarded by m_mutex
    int m_nextFd = 20000;             // guarded by m_mutex
    int m_currentFd = -1;             // guarded by m_mutex
    int m_badUnmaps = 0;              // guarded by m_mutex
};

}  // namespace Dadad::Test
