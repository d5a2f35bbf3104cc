// CGigeStreamRing: a memory-mapped packet ring on the network card that takes one stream channel's
// datagrams, for a process allowed raw packet sockets; and the IPv4/UDP reader its blocks need.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vorna {
namespace QXGenTL {

// The UDP payload of an IPv4 datagram starting at ip (no link header); false for anything else, a
// fragment, a header that runs past size, or a datagram longer than what arrived.
bool udpPayloadOf(const uint8_t* ip, size_t size, const uint8_t*& payload, size_t& bytes);

// Owns:      a packet socket with its receive ring mapped (TPACKET_V3), from open() to close() or the
//            destructor; a socket closed while a wait polls it stays open until that wait has left.
// Calls in:  open and close from one control thread while no receive runs; receive, ready and drain
//            from one thread at a time (the stream's receive thread, or its start under the stream's lock);
//            waitReady from the receive thread at any time.
// Calls out: receive's handlers, on the calling thread, once per block and once per datagram of it.
// Locks:     m_waitMutex, a leaf, guards the descriptor a wait polls; the stream serialises the rest.
class CGigeStreamRing
{
public:
    CGigeStreamRing() = default;
    ~CGigeStreamRing();
    CGigeStreamRing(const CGigeStreamRing&) = delete;
    CGigeStreamRing& operator=(const CGigeStreamRing&) = delete;

    static constexpr uint32_t kBlockBytes = 512u << 10;
    static constexpr uint32_t kMinBlocks = 8;
    static constexpr uint32_t kMaxBlocks = 64;

    // Opens the ring on the card the datagrams of udpFd arrive on (the one holding localIpNet, or
    // loopback for a source of this host), filtered in the kernel to UDP datagrams from sourceIpNet to
    // localPort (addresses in network order, the port in host order), sized by bytesFor for frames of
    // frameBytes in datagrams of packetBytes on that card. False, with nothing kept, when the process
    // may not open raw packet sockets, the calling thread is in another network namespace than udpFd,
    // or the kernel refuses the ring.
    bool open(int udpFd, uint32_t localIpNet, uint16_t localPort, uint32_t sourceIpNet, uint64_t frameBytes = 0,
              uint32_t packetBytes = 1500);
    void close();
    bool isOpen() const { return m_fd.load() >= 0; }
    // The card's name, empty while closed.
    const std::string& card() const { return m_card; }
    // What the ring holds, 0 while closed.
    size_t bytes() const { return m_mapBytes; }
    // The ring a stream needs: a few frames of frameBytes in datagrams of packetBytes, and what its link
    // carries at linkBitsPerSecond (0: unknown) while the receiving thread is held up; whole blocks.
    static size_t bytesFor(uint64_t frameBytes, uint32_t packetBytes, uint64_t linkBitsPerSecond);
    // The card's link speed in bits per second, 0 when it does not tell.
    static uint64_t linkSpeedOf(const std::string& card);

    // What one receive took.
    struct SPass
    {
        int datagrams = 0;
        uint32_t blocks = 0;
        uint32_t fullBlocks = 0;  // closed by the kernel because the next packet did not fit
    };

    // Waits at most timeoutMs for a block; true when one is ready.
    bool waitReady(int timeoutMs) const;
    // True when the next block is handed over already (no system call).
    bool ready() const { return readyBlock() != nullptr; }
    uint32_t blockCount() const { return m_blocks; }
    // How long the kernel keeps a block that is not full before it hands it over.
    static uint64_t blockTimeoutUs();
    // Hands every datagram of the blocks that are ready to handler(payload, bytes), without waiting.
    template <class THandler>
    SPass receive(THandler&& handler)
    {
        return receive([]() {}, handler, m_blocks);
    }
    // The same for at most maxBlocks blocks, with onBlock() before each block's datagrams.
    template <class TBlock, class THandler>
    SPass receive(TBlock&& onBlock, THandler&& handler, uint32_t maxBlocks);
    // Gives every ready block back unread; of the block the kernel is filling, the datagrams it took
    // before this call are left out when it is handed over.
    void drain();

private:
    // The next block once the kernel handed it over, else null.
    uint8_t* readyBlock() const;
    void release(uint8_t* block);
    static uint32_t packetsOf(const uint8_t* block);
    static bool isFull(const uint8_t* block);
    // The packet headers of a block, null past its end: offsets come from the kernel, still checked.
    const uint8_t* firstPacket(const uint8_t* block) const;
    const uint8_t* nextPacket(const uint8_t* block, const uint8_t* packet) const;
    bool datagramOf(const uint8_t* block, const uint8_t* packet, const uint8_t*& payload, size_t& bytes) const;
    static void prefetchHeaders(const uint8_t* packet);
    // The kernel's receive time of a packet, nanoseconds of the real-time clock.
    static uint64_t stampNs(const uint8_t* packet);

    std::atomic<int> m_fd{-1};
    mutable std::mutex m_waitMutex;
    mutable int m_waitFd = -1;      // the descriptor a wait polls: by m_waitMutex
    mutable int m_closeAfter = -1;  // closed while polled: the wait closes it; by m_waitMutex
    uint64_t m_staleBeforeNs = 0;   // the next block's datagrams stamped before are left out; 0: none
    uint8_t* m_map = nullptr;
    size_t m_mapBytes = 0;
    uint32_t m_blockBytes = 0;
    uint32_t m_blocks = 0;
    uint32_t m_next = 0;  // the block read next
    std::string m_card;
};

template <class TBlock, class THandler>
CGigeStreamRing::SPass CGigeStreamRing::receive(TBlock&& onBlock, THandler&& handler, uint32_t maxBlocks)
{
    uint8_t* block = readyBlock();
    SPass pass;
    // a block holds at most what fits its bytes: bounded by the kernel's count and by the block
    for (uint32_t round = 0; block != nullptr && round < m_blocks && round < maxBlocks; ++round) {
        onBlock();
        const uint64_t staleBeforeNs = m_staleBeforeNs;
        m_staleBeforeNs = 0;
        const uint32_t count = packetsOf(block);
        const uint8_t* packet = firstPacket(block);
        for (uint32_t i = 0; i < count && packet != nullptr; ++i) {
            // the kernel wrote the next packet on another core: its headers load while this one is copied
            const uint8_t* next = i + 1 < count ? nextPacket(block, packet) : nullptr;
            if (next != nullptr)
                prefetchHeaders(next);
            const uint8_t* payload = nullptr;
            size_t bytes = 0;
            if ((staleBeforeNs == 0 || stampNs(packet) >= staleBeforeNs) && datagramOf(block, packet, payload, bytes)) {
                handler(payload, bytes);
                ++pass.datagrams;
            }
            packet = next;
        }
        ++pass.blocks;
        if (isFull(block))
            ++pass.fullBlocks;
        release(block);
        block = readyBlock();
    }
    return pass;
}

}  // namespace QXGenTL
}  // namespace Vorna
