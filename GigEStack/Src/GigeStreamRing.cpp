#include "GigEStack/Src/GigeStreamRing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// Blocks of 512 KiB, as many as the stream needs (see bytesFor). The kernel hands a block over when
// it is full or on its time-out, kBlockTimeoutMs after it opened (rounded up to the timer tick by
// kernels that time it in ticks), and a block holds over fifty jumbo packets; a stream that fills
// blocks is read after a nap of about the time-out (see the stream's receive). A slow stream spends a
// block per time-out.
constexpr uint32_t kFrameBytes = 2048;  // the ring's frame unit; datagrams of any size share blocks
constexpr unsigned int kBlockTimeoutMs = 1;
// What the ring takes beside a datagram: the packet header, the link address, the alignment.
constexpr uint64_t kPacketOverheadBytes = 96;
// Frames the ring holds, and how long it absorbs the link's full rate: a receive thread kept off its
// core that long still finds room.
constexpr uint64_t kRingFrames = 3;
constexpr uint64_t kRingAbsorbUs = 16000;

constexpr size_t kIpMinHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint16_t kFragmentBits = 0x3FFF;  // more-fragments flag and fragment offset

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Keeps IPv4 UDP datagrams from source to port that are not fragments; offsets from the network
// header (the socket has no link header).
bool attachStreamFilter(int fd, uint32_t sourceIpNet, uint16_t port)
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),  // source address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(sourceIpNet), 0, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kProtocolUdp, 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // flags and fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kFragmentBits, 4, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // the IP header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),   // destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

// The card that holds the address, empty when none does.
std::string cardOf(uint32_t localIpNet)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::string();
    std::string name;
    for (const ifaddrs* a = list; a != nullptr && name.empty(); a = a->ifa_next) {
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == localIpNet)
            name = a->ifa_name;
    }
    ::freeifaddrs(list);
    return name;
}

std::string loopbackCard()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::string();
    std::string name;
    for (const ifaddrs* a = list; a != nullptr && name.empty(); a = a->ifa_next)
        if ((a->ifa_flags & IFF_LOOPBACK) != 0)
            name = a->ifa_name;
    ::freeifaddrs(list);
    return name;
}

// The packet socket is made in the calling thread's network namespace: it must be the channel socket's,
// or the ring would watch cards the stream never arrives on.
bool inNamespaceOf(int udpFd)
{
    const int socketNamespace = ::ioctl(udpFd, SIOCGSKNS);
    if (socketNamespace < 0)
        return false;
    struct stat theirs
    {};
    struct stat ours
    {};
    const bool same = ::fstat(socketNamespace, &theirs) == 0 && ::stat("/proc/thread-self/ns/net", &ours) == 0 &&
                      theirs.st_ino == ours.st_ino && theirs.st_dev == ours.st_dev;
    ::close(socketNamespace);
    return same;
}

const tpacket_block_desc* descOf(const uint8_t* block)
{
    return reinterpret_cast<const tpacket_block_desc*>(block);
}

}  // namespace

bool udpPayloadOf(const uint8_t* ip, size_t size, const uint8_t*& payload, size_t& bytes)
{
    if (size < kIpMinHeader || (ip[0] >> 4) != 4 || ip[9] != kProtocolUdp || (readU16(ip + 6) & kFragmentBits) != 0)
        return false;
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    if (ipHeader < kIpMinHeader || size < ipHeader + kUdpHeader)
        return false;
    const uint8_t* udp = ip + ipHeader;
    const size_t udpLength = readU16(udp + 4);
    // a capture shorter than the datagram says is left out, not taken as a short packet: it is asked for again
    if (udpLength < kUdpHeader || udpLength > size - ipHeader)
        return false;
    payload = udp + kUdpHeader;
    bytes = udpLength - kUdpHeader;
    return true;
}

CGigeStreamRing::~CGigeStreamRing()
{
    close();
}

size_t CGigeStreamRing::bytesFor(uint64_t frameBytes, uint32_t packetBytes, uint64_t linkBitsPerSecond)
{
    const uint64_t perPacket = std::max<uint64_t>(packetBytes, 1);
    const uint64_t frames = kRingFrames * (frameBytes + (frameBytes / perPacket + 2) * kPacketOverheadBytes);
    // an unknown link is taken for the fastest a ring serves
    const uint64_t link = linkBitsPerSecond != 0 ? linkBitsPerSecond : 10000000000ull;
    const uint64_t absorb = link / 8 * kRingAbsorbUs / 1000000 * (perPacket + kPacketOverheadBytes) / perPacket;
    const uint64_t blocks = (std::max(frames, absorb) + kBlockBytes - 1) / kBlockBytes;
    return size_t(std::clamp<uint64_t>(blocks, kMinBlocks, kMaxBlocks)) * kBlockBytes;
}

uint64_t CGigeStreamRing::linkSpeedOf(const std::string& card)
{
    if (card.empty() || card.find('/') != std::string::npos)
        return 0;
    std::FILE* file = std::fopen(("/sys/class/net/" + card + "/speed").c_str(), "r");
    if (file == nullptr)
        return 0;
    long megabits = 0;
    const bool read = std::fscanf(file, "%ld", &megabits) == 1;
    std::fclose(file);
    return read && megabits > 0 ? uint64_t(megabits) * 1000000 : 0;
}

bool CGigeStreamRing::open(int udpFd, uint32_t localIpNet, uint16_t localPort, uint32_t sourceIpNet,
                           uint64_t frameBytes, uint32_t packetBytes)
{
    close();
    // a device at an address of this host sends over loopback, whatever card holds the channel's address
    const std::string card = cardOf(sourceIpNet).empty() ? cardOf(localIpNet) : loopbackCard();
    const unsigned int index = card.empty() ? 0 : ::if_nametoindex(card.c_str());
    if (index == 0 || sourceIpNet == 0 || !inNamespaceOf(udpFd))
        return false;
    // protocol 0: nothing arrives before the filter and the ring are in place
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;  // no CAP_NET_RAW: the caller stays with its socket
    auto fail = [fd]() {
        ::close(fd);
        return false;
    };
    const int version = TPACKET_V3;
    const int one = 1;
    const uint32_t blockCount =
        static_cast<uint32_t>(bytesFor(frameBytes, packetBytes, linkSpeedOf(card)) / kBlockBytes);
    tpacket_req3 request{};
    request.tp_block_size = kBlockBytes;
    request.tp_block_nr = blockCount;
    request.tp_frame_size = kFrameBytes;
    request.tp_frame_nr = kBlockBytes / kFrameBytes * blockCount;
    request.tp_retire_blk_tov = kBlockTimeoutMs;
    if (!attachStreamFilter(fd, sourceIpNet, localPort) ||
        ::setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) != 0 ||
        ::setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof(request)) != 0)
        return fail();
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof(one));  // lo shows each packet twice
    const size_t mapBytes = size_t(kBlockBytes) * blockCount;
    void* map = ::mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd, 0);
    if (map == MAP_FAILED)
        map = ::mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return fail();
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(index);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof(link)) != 0) {
        ::munmap(map, mapBytes);
        return fail();
    }
    m_fd = fd;
    m_map = static_cast<uint8_t*>(map);
    m_mapBytes = mapBytes;
    m_blockBytes = kBlockBytes;
    m_blocks = blockCount;
    m_next = 0;
    m_staleBeforeNs = 0;
    m_card = card;
    return true;
}

void CGigeStreamRing::close()
{
    if (m_map != nullptr)
        ::munmap(m_map, m_mapBytes);
    const int fd = m_fd.exchange(-1);
    {
        // a wait polling it would see another file that took its number
        std::lock_guard<std::mutex> guard(m_waitMutex);
        if (fd >= 0 && fd == m_waitFd)
            m_closeAfter = fd;
        else if (fd >= 0)
            ::close(fd);
    }
    m_map = nullptr;
    m_mapBytes = 0;
    m_blocks = 0;
    m_card.clear();
}

uint8_t* CGigeStreamRing::readyBlock() const
{
    if (m_map == nullptr)
        return nullptr;
    uint8_t* block = m_map + size_t(m_next) * m_blockBytes;
    // the kernel's writes to the block are seen once its status says it is ours
    const uint32_t status =
        __atomic_load_n(&reinterpret_cast<tpacket_block_desc*>(block)->hdr.bh1.block_status, __ATOMIC_ACQUIRE);
    return (status & TP_STATUS_USER) != 0 ? block : nullptr;
}

void CGigeStreamRing::release(uint8_t* block)
{
    __atomic_store_n(&reinterpret_cast<tpacket_block_desc*>(block)->hdr.bh1.block_status,
                     static_cast<uint32_t>(TP_STATUS_KERNEL), __ATOMIC_RELEASE);
    m_next = (m_next + 1) % m_blocks;
}

uint64_t CGigeStreamRing::blockTimeoutUs()
{
    return uint64_t(kBlockTimeoutMs) * 1000;
}

bool CGigeStreamRing::waitReady(int timeoutMs) const
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        fd = m_fd.load();
        if (fd < 0)
            return false;
        m_waitFd = fd;
    }
    pollfd ready{fd, POLLIN, 0};
    const bool polled = ::poll(&ready, 1, timeoutMs) > 0;
    if (polled && (ready.revents & POLLERR) != 0) {
        // nothing reads a ring socket, so only this clears a pending error (a card set down, say), which
        // would otherwise end every later wait at once
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_waitFd = -1;
    if (m_closeAfter == fd) {
        ::close(fd);
        m_closeAfter = -1;
        return false;
    }
    return polled && (ready.revents & POLLIN) != 0;
}

void CGigeStreamRing::drain()
{
    for (uint32_t i = 0; i < m_blocks; ++i) {
        uint8_t* block = readyBlock();
        if (block == nullptr)
            break;
        release(block);
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_staleBeforeNs = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

uint64_t CGigeStreamRing::stampNs(const uint8_t* packet)
{
    const auto* header = reinterpret_cast<const tpacket3_hdr*>(packet);
    return uint64_t(header->tp_sec) * 1000000000ull + header->tp_nsec;
}

uint32_t CGigeStreamRing::packetsOf(const uint8_t* block)
{
    return descOf(block)->hdr.bh1.num_pkts;
}

bool CGigeStreamRing::isFull(const uint8_t* block)
{
    // the kernel marks a block it handed over on its time-out; any other was closed because the next
    // packet did not fit
    return (descOf(block)->hdr.bh1.block_status & TP_STATUS_BLK_TMO) == 0;
}

const uint8_t* CGigeStreamRing::firstPacket(const uint8_t* block) const
{
    const uint32_t offset = descOf(block)->hdr.bh1.offset_to_first_pkt;
    return offset >= sizeof(tpacket_block_desc) && offset + sizeof(tpacket3_hdr) <= m_blockBytes ? block + offset
                                                                                                 : nullptr;
}

const uint8_t* CGigeStreamRing::nextPacket(const uint8_t* block, const uint8_t* packet) const
{
    const uint32_t step = reinterpret_cast<const tpacket3_hdr*>(packet)->tp_next_offset;
    const size_t at = size_t(packet - block) + step;
    return step != 0 && at + sizeof(tpacket3_hdr) <= m_blockBytes ? block + at : nullptr;
}

void CGigeStreamRing::prefetchHeaders(const uint8_t* packet)
{
    const auto* header = reinterpret_cast<const tpacket3_hdr*>(packet);
    __builtin_prefetch(packet);
    // network, transport and stream headers, and the start of the payload
    __builtin_prefetch(packet + header->tp_net);
    __builtin_prefetch(packet + header->tp_net + 64);
}

bool CGigeStreamRing::datagramOf(const uint8_t* block, const uint8_t* packet, const uint8_t*& payload,
                                 size_t& bytes) const
{
    const auto* header = reinterpret_cast<const tpacket3_hdr*>(packet);
    const size_t at = size_t(packet - block) + header->tp_net;
    if (at + header->tp_snaplen > m_blockBytes)
        return false;
    return udpPayloadOf(block + at, header->tp_snaplen, payload, bytes);
}

}  // namespace QXGenTL
}  // namespace Vorna
