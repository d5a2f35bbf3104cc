// The stream channel: frames at the frame rate or at line rate, faults and hostile lies, the test
// packet, and resends from the history.
#include "SimulatorImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "LineRate.h"
#include "Wire.h"

namespace Dadad::Gvsim {

using namespace Detail;

namespace {

// Each frame's end as it left, for latency measurements; written by one thread at a time.
class CFrameEndLog
{
public:
    // An empty path or a failed open leaves m_file null, which turns sent() into a no-op. Append
    // mode keeps the lines of earlier runs, since each run of a sender constructs its own log.
    explicit CFrameEndLog(const std::string& path)
        : m_file(path.empty() ? nullptr : std::fopen(path.c_str(), "a"))
    {}
    ~CFrameEndLog()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // The object owns the FILE; a copy would close the same handle a second time.
    CFrameEndLog(const CFrameEndLog&) = delete;
    CFrameEndLog& operator=(const CFrameEndLog&) = delete;
    bool open() const { return m_file != nullptr; }
    void sent(uint64_t blockId)
    {
        if (m_file == nullptr)
            return;
        // The monotonic clock does not jump when the wall time is set, but its values compare only
        // with readings of the same clock on the same machine. 5 s and 20 ns is written as
        // 5000000020.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // flushed per line: the simulator may be ended by a signal
        std::fprintf(m_file, "%llu %llu\n", static_cast<unsigned long long>(blockId),
                     static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                         static_cast<unsigned long long>(now.tv_nsec));
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};

// The stream's lies (hostile=...) are told in every block's first transmission; resends, made from
// the history, tell the truth, so that a receiver that refuses a lie can still have the frame.
constexpr uint16_t kUndefinedPayloadType = 0x0070;  // no standard defines it
constexpr uint32_t kTinySide = 16;
constexpr uint32_t kShortPacketBytes = 100;  // the whole datagram, header included
// sendFrame adds this to every packet slot, so raising it also raises the memory for each batch.
constexpr uint32_t kLongPacketExtraBytes = 200;
constexpr uint8_t kLongPacketFill = 0xA5;
// Still fits the 24 bits of a packet id without extended ids, and stays below 0xFFFFFF, the
// largest such id.
constexpr uint32_t kHugePacketId = 0xFFFFF0;
// far from every block a receiver holds, and off the ids near the ends that a receiver takes to
// have wrapped round from the other end
constexpr uint64_t kWrongBlockDistance16 = 20000;
constexpr uint64_t kWrongBlockDistance64 = uint64_t(1) << 32;

// One packet to send: its id and the lie it tells (kCount: none).
struct SSend
{
    uint32_t packetId;
    EHostile lie;
};

// The modes that change one data packet of each block; in a block of enough packets each takes one of
// its own, so that they combine.
constexpr EHostile kPacketLies[] = {EHostile::kShortPacket, EHostile::kLongPacket, EHostile::kHeaderOnlyPacket,
                                    EHostile::kWrongBlockId};

// Relies on the order of EHostile: everything from kLeaderHuge up to kCount counts as a stream
// mode, so a new mode's place in the enum decides whether it is included here.
bool anyStreamLie(const SConfig& config)
{
    for (uint32_t m = static_cast<uint32_t>(EHostile::kLeaderHuge); m < static_cast<uint32_t>(EHostile::kCount); ++m)
        if (config.isHostile(static_cast<EHostile>(m)))
            return true;
    return false;
}

// A format of more bits per pixel than the block's: its image then needs more bytes than it carries.
uint32_t widerFormat(uint32_t pixelFormat)
{
    // An 8-bit format becomes the 24-bit one, a 24-bit format the 48-bit one, and from 48 bits on
    // the answer is the 64-bit one.
    constexpr uint32_t kRgb8 = 0x02180014, kRgb16 = 0x02300033, kRgba16 = 0x02400064;
    const uint32_t bits = bitsPerPixel(pixelFormat);
    return bits < 24 ? kRgb8 : bits < 48 ? kRgb16 : kRgba16;
}

// The block as its leader describes it; the trailer's size y tells the truth unless kTrailerSizeY.
SBlock toldBlock(const SConfig& config, const SBlock& block)
{
    // Works on a copy, so the real block still describes the data packets and the trailer.
    // imageBytes is left alone, which makes the leader disagree with the data that follows. If
    // several size modes are on, the later test wins: zero over tiny over huge.
    SBlock told = block;
    if (config.isHostile(EHostile::kLeaderHuge))
        told.width = told.height = 0xFFFF;
    if (config.isHostile(EHostile::kLeaderTiny))
        told.width = told.height = kTinySide;
    if (config.isHostile(EHostile::kLeaderZero))
        told.width = told.height = 0;
    if (config.isHostile(EHostile::kLeaderFormat))
        told.pixelFormat = widerFormat(block.pixelFormat);
    if (config.isHostile(EHostile::kUnknownPayload))
        told.payloadType = kUndefinedPayloadType;
    return told;
}

// Gives an id that is valid in form but belongs to another block. Zero is avoided in both id
// widths, because block id 0 marks the test packet.
uint64_t wrongBlockId(const SBlock& block)
{
    if (block.extendedIds) {
        // The sum can wrap round to exactly 0, which is then replaced by 1.
        const uint64_t id = block.blockId + kWrongBlockDistance64;
        return id == 0 ? 1 : id;
    }
    // Shifting to base 0 before the modulo and back after it leaves out 0 on wrapping: block 50000
    // gives (49999 + 20000) % 65535 + 1 = 4465.
    return ((block.blockId & 0xFFFF) - 1 + kWrongBlockDistance16) % 0xFFFF + 1;  // 1 to 65535
}

// Every packet of the block in `order`, with the lies the configuration asks for.
std::vector<SSend> planLies(const SConfig& config, const SBlock& block, const std::vector<uint32_t>& order)
{
    // The plan follows what sendingOrder left: a dropped packet takes its lie with it, and a
    // duplicated one tells it twice.
    std::vector<SSend> plan;
    plan.reserve(order.size() + 2);
    const uint32_t dataPackets = block.dataPackets();
    const uint32_t trailer = block.trailerPacketId();
    for (const uint32_t id : order) {
        EHostile lie = EHostile::kCount;
        // Leader and trailer carry no packet lie, and at least two data packets are needed because
        // the choice below divides by dataPackets - 1.
        if (id != 0 && id != trailer && dataPackets >= 2) {
            // a data packet in the middle, never the last
            for (uint32_t k = 0; k < std::size(kPacketLies); ++k)
                if (config.isHostile(kPacketLies[k]) && id == 1 + (dataPackets / 2 + k) % (dataPackets - 1))
                    lie = kPacketLies[k];
        }
        // The extra packet goes out just before the trailer, so it arrives while the block is
        // still open unless the network reorders it. If the trailer was dropped, this one is not
        // sent either.
        if (id == trailer && config.isHostile(EHostile::kIdBeyondTrailer))
            plan.push_back(SSend{trailer + 1, EHostile::kIdBeyondTrailer});
        plan.push_back(SSend{id, lie});
    }
    // Put in by position after the loop, so it lands in the middle of whatever is sent and works
    // for an empty plan too.
    if (config.isHostile(EHostile::kIdHuge))
        plan.insert(plan.begin() + static_cast<std::ptrdiff_t>(plan.size() / 2),
                    SSend{kHugePacketId, EHostile::kIdHuge});
    return plan;
}

// One packet of the plan into out (room for the block's largest packet and kLongPacketExtraBytes).
size_t buildPlanned(const SConfig& config, const SBlock& block, const SBlock& told, const SSend& send, uint8_t* out,
                    size_t capacity)
{
    // Returns the number of bytes to send. Apart from the two invented ids, a packet is first
    // built truthfully and then cut, extended or given another header.
    const uint32_t id = send.packetId;
    switch (send.lie) {
    case EHostile::kShortPacket:
        // Only the length is cut, so a packet already shorter than the limit goes out unchanged.
        return std::min<size_t>(buildGvspPacket(block, id, block.status, out, capacity), kShortPacketBytes);
    case EHostile::kLongPacket: {
        const size_t n = buildGvspPacket(block, id, block.status, out, capacity);
        if (n == 0)
            return 0;
        // Writes past the n bytes built without checking capacity, so the caller must leave
        // kLongPacketExtraBytes of room beyond the largest packet.
        std::memset(out + n, kLongPacketFill, kLongPacketExtraBytes);
        return n + kLongPacketExtraBytes;
    }
    case EHostile::kHeaderOnlyPacket: {
        const size_t n = buildGvspPacket(block, id, block.status, out, capacity);
        return n == 0 ? 0 : block.headerBytes();
    }
    case EHostile::kWrongBlockId: {
        const size_t n = buildGvspPacket(block, id, block.status, out, capacity);
        // Overwrites the header in place with one of the same size; the data behind it stays that
        // of the true block.
        writeGvspHeader(out, block.status, wrongBlockId(block), Gvsp::Payload, id, block.extendedIds);
        return n;
    }
    case EHostile::kIdBeyondTrailer:
    case EHostile::kIdHuge: {
        // a whole data packet's worth of the block's pattern, at the place its id names
        const size_t n = writeGvspHeader(out, block.status, block.blockId, Gvsp::Payload, id, block.extendedIds);
        // The offset is computed in 64 bits because the huge id exceeds 32: with 1400 data bytes
        // per packet, 16777199 * 1400 is about 23.5 billion.
        fillPattern(block.blockId, uint64_t(id - 1) * block.packetDataBytes, out + n, block.packetDataBytes);
        return n + block.packetDataBytes;
    }
    default:
        break;
    }
    // Only the leader is built from the told block.
    if (id == 0)
        return buildGvspPacket(told, id, block.status, out, capacity);
    if (id == block.trailerPacketId() && config.isHostile(EHostile::kTrailerSizeY)) {
        SBlock described = block;
        // A height of 480 is reported as 967, while the leader and the data keep to their own
        // account.
        described.height = 2 * block.height + 7;
        return buildGvspPacket(described, id, block.status, out, capacity);
    }
    return buildGvspPacket(block, id, block.status, out, capacity);
}

}  // namespace

// Takes the next block id, snapshots the registers and enters the block in the history. Both
// callers hold m_mutex, which guards the registers, the id and the history against handleResend.
// The block is remembered before any of its packets leave, so a resend can be answered while the
// frame is still being sent.
SBlock CSimulator::Impl::makeBlock()
{
    SBlock b;
    b.extendedIds = extendedIds();
    b.blockId = m_nextBlock;
    // The id is used up here whether or not the frame is then sent, so a closed channel shows
    // later as a gap in the ids.
    m_nextBlock = nextBlockId(m_nextBlock, b.extendedIds);
    b.timestamp = ticks();
    b.pixelFormat = m_map.value(Feature::PixelFormat);
    b.width = m_map.value(Feature::Width);
    b.height = m_map.value(Feature::Height);
    b.offsetX = m_map.value(Feature::OffsetX);
    b.offsetY = m_map.value(Feature::OffsetY);
    b.imageBytes = imageBytes();
    b.picture = m_config.picture;
    b.packetDataBytes = packetDataBytes();
    ++m_frameCounter;
    // The counter is raised first, so with errorEvery at 5 the frames that bring it to 5, 10, 15
    // carry the error status. Testing for 0 first avoids a modulo by zero.
    if (m_config.errorEvery != 0 && m_frameCounter % m_config.errorEvery == 0)
        b.status = m_config.errorStatus;
    // The line-rate job takes over no tail from this block, so chunks are made for the paced
    // sender only.
    if (chunkMode() && !m_config.lineRate) {
        b.payloadType = m_config.chunkPayloadType;
        uint8_t tag[8];
        putU32(tag, Feature::ImageChunkId);
        putU32(tag + 4, b.imageBytes);
        // A chunk's id and length follow its data. The image is the first chunk and its bytes
        // precede the tail, so the tail opens with the image's tag alone; the optional chunks are
        // appended with their values.
        b.tail.assign(tag, tag + 8);
        uint8_t value[8];
        if (m_map.value(Feature::ChunkEnableBase + 4 * Feature::ChunkTimestamp) != 0) {
            putU64(value, b.timestamp);
            appendChunk(b.tail, Feature::TimestampChunkId, value, 8);
        }
        if (m_map.value(Feature::ChunkEnableBase + 4 * Feature::ChunkFrameId) != 0) {
            putU64(value, b.blockId);
            appendChunk(b.tail, Feature::FrameIdChunkId, value, 8);
        }
    }
    m_history.push_back(b);
    // The newest block is kept even if historyBlocks is 0; beyond the limit the oldest goes first.
    while (m_history.size() > std::max<uint32_t>(1, m_config.historyBlocks))
        m_history.pop_front();
    return b;
}

// Answers a resend request from the history. The packets are rebuilt from the stored description
// instead of being kept as bytes, and leave through the stream socket to the destination now in
// the registers, not to the peer that asked.
void CSimulator::Impl::handleResend(const SGvcpCommand& cmd, const SPeer& peer)
{
    ++m_counters.resendRequests;
    const bool extended = (cmd.flags & Gvcp::kFlagExtendedIds) != 0;
    CWireReader in(cmd.payload, cmd.payloadBytes);
    uint16_t channel = 0, block16 = 0;
    uint32_t first = 0, last = 0;
    uint64_t block64 = 0;
    in.readU16(channel);
    in.readU16(block16);
    in.readU32(first);
    in.readU32(last);
    if (extended)
        in.readU64(block64);
    // The reads are not checked one by one; a payload that ends too early is caught here. A
    // refused request gets an answer only if it asked for an acknowledge.
    if (in.failed() || channel != 0 || !m_config.resend) {
        if (cmd.wantsAck()) {
            uint8_t ack[Gvcp::kHeaderBytes];
            writeGvcpAckHeader(ack, m_config.resend ? Gvcp::InvalidParameter : Gvcp::NotImplemented,
                               static_cast<uint16_t>(Gvcp::PacketResend + 1), 0, cmd.requestId);
            sendTo(m_gvcp.get(), ack, sizeof(ack), peer.ip, peer.port);
        }
        return;
    }
    if (!extended) {
        // Without extended ids a packet id has 24 bits; the upper byte is not part of it.
        first &= 0xFFFFFF;
        last &= 0xFFFFFF;
    }
    const uint64_t wanted = extended ? block64 : block16;
    SBlock block;
    bool found = false;
    uint32_t destIp = 0, destPort = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Searches from the newest block back, because a 16-bit id comes round again and the
        // latest holder is the one meant. The block is copied, so that building and sending need
        // no lock.
        for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
            if ((it->extendedIds ? it->blockId : (it->blockId & 0xFFFF)) == wanted) {
                block = *it;
                found = true;
                break;
            }
        }
        destIp = m_map.value(Bootstrap::Scda);
        destPort = m_map.value(Bootstrap::Scp) & 0xFFFF;
    }
    if (destPort == 0 || destIp == 0)
        return;
    std::vector<uint8_t> packet(found ? maxGvspPacketBytes(block) : 64);
    if (!found) {
        // A block no longer in the history is answered with a single header-only packet for the
        // first id asked for, not one for each id of the range.
        const size_t n =
            writeGvspHeader(packet.data(), Gvcp::PacketUnavailable, wanted, Gvsp::Payload, first, extended);
        sendTo(m_stream.get(), packet.data(), n, destIp, static_cast<uint16_t>(destPort));
        ++m_counters.unavailablePackets;
        return;
    }
    // With the trailer at 11, a request for 3 to 0xFFFFFF sends 3 to 11. A first id beyond the
    // trailer sends nothing.
    last = std::min(last, block.trailerPacketId());  // the end marker asks for the rest of the block
    for (uint64_t id = first; id <= last; ++id) {
        const size_t n =
            buildGvspPacket(block, static_cast<uint32_t>(id), Gvcp::PacketResent, packet.data(), packet.size());
        if (n == 0)
            break;
        sendTo(m_stream.get(), packet.data(), n, destIp, static_cast<uint16_t>(destPort));
        ++m_counters.resentPackets;
    }
}

// Sends one packet of the size set in the packet size register, so that a receiver can find out
// which size gets through. Does nothing while the channel has no destination.
void CSimulator::Impl::fireTestPacket()
{
    uint32_t ip = 0, port = 0, scps = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ip = m_map.value(Bootstrap::Scda);
        port = m_map.value(Bootstrap::Scp) & 0xFFFF;
        scps = m_map.value(Bootstrap::Scps);
    }
    const uint32_t size = scps & 0xFFFF;
    // Requiring more than the headers keeps the subtraction below from wrapping and leaves at
    // least one byte of pattern.
    if (ip == 0 || port == 0 || size <= Gvsp::kIpUdpBytes + Gvsp::kHeaderBytes)
        return;
    // The option belongs to the socket, which the frames share, so sendFrame sets its own choice
    // again for each frame.
    setDoNotFragment(m_stream.get(), (scps & Bootstrap::ScpsDoNotFragment) != 0);
    // The register counts the IP and UDP headers, which the stack adds itself: 1500 means a
    // datagram of 1472 bytes.
    std::vector<uint8_t> packet(size - Gvsp::kIpUdpBytes);
    // block id 0: receivers ignore it as stream data
    const size_t n = writeGvspHeader(packet.data(), 0, 0, Gvsp::Payload, 0, false);
    fillPattern(0, 0, packet.data() + n, packet.size() - n);
    sendTo(m_stream.get(), packet.data(), packet.size(), ip, static_cast<uint16_t>(port));
    ++m_counters.testPackets;
}

void CSimulator::Impl::setDoNotFragment(int fd, bool on)
{
    // With DO the stack refuses a datagram larger than the path allows; with DONT it may split it
    // into fragments.
    const int pmtu = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
}

// Runs one acquisition from start to end: fixes the frame limit and the sender, lets the sender
// run, then works out the rate and ends the acquisition if it is still on.
void CSimulator::Impl::streamLoop()
{
    uint32_t framesLimit = 0;
    bool lineRate = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t mode = m_map.value(Feature::AcquisitionMode);
        // A limit of 0 means no end, so a register count of 0 in mode 2 is raised to 1 instead of
        // streaming for ever.
        framesLimit = mode == 1   ? 1
                      : mode == 2 ? std::max<uint32_t>(1, m_map.value(Feature::AcquisitionFrameCount))
                                  : m_config.frames;
        lineRate = m_config.lineRate;
        if (m_map.value(Feature::EventNotificationBase + 4 * Feature::EventAcquisitionStart) != 0)
            queueEvent(SEvent{Feature::AcquisitionStartEventId, 0, ticks(), {}, false});
    }
    const Clock::time_point begin = Clock::now();
    // The packet counter runs on over acquisitions, so this run's rate needs the difference.
    const uint64_t packetsBefore = m_counters.packets.load();
    if (lineRate)
        streamLineRate(framesLimit);
    else
        streamPaced(framesLimit);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    m_counters.streamSeconds = seconds;
    m_counters.streamPps = seconds > 0 ? double(m_counters.packets.load() - packetsBefore) / seconds : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_acquiring)
        setAcquiring(false);  // frame count reached
    m_streamWake.notify_all();
}

// Makes and sends one frame per trigger or per frame period. m_mutex is held while waiting and
// making the block but not while sending, so register access and resends go on during a frame.
void CSimulator::Impl::streamPaced(uint32_t framesLimit)
{
    CFrameEndLog ends(m_config.frameEndLog);
    Clock::time_point due = Clock::now();
    // Kept outside the loop so that frames of the same size reuse the memory.
    std::vector<uint8_t> packets;
    std::vector<mmsghdr> msgs;
    std::vector<iovec> iov;
    for (uint64_t frame = 0; framesLimit == 0 || frame < framesLimit; ++frame) {
        SBlock block;
        uint32_t ip = 0, port = 0;
        bool doNotFragment = true, frameEndEvent = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool triggered = m_map.value(Feature::TriggerMode) != 0;
            if (triggered) {
                // Switching trigger mode off also ends the wait; that frame then goes out without
                // using up a trigger.
                m_streamWake.wait(lock, [this] {
                    return m_streamStop.load() || m_triggers > 0 || m_map.value(Feature::TriggerMode) == 0;
                });
                if (m_triggers > 0)
                    --m_triggers;
            } else {
                m_streamWake.wait_until(lock, due, [this] { return m_streamStop.load(); });
            }
            // Tested before makeBlock, so a stop uses up no block id and leaves no unsent block in
            // the history.
            if (m_streamStop.load() || !m_acquiring)
                return;
            // The lower bound prevents a division by zero and limits the period to 10 s.
            const double rate = std::max(0.1f, bitsFloat(m_map.value(Feature::AcquisitionFrameRate)));
            // The next time builds on the last due time, not on now, so small delays do not add
            // up. At most 100 ms of lag is made up: at 50 frames/s and 1 s late, the next frame is
            // due 80 ms ago, so about five frames follow at once instead of fifty.
            due = std::max(due, Clock::now() - std::chrono::milliseconds(100)) +
                  std::chrono::nanoseconds(static_cast<int64_t>(1e9 / rate));
            block = makeBlock();
            ip = m_map.value(Bootstrap::Scda);
            port = m_map.value(Bootstrap::Scp) & 0xFFFF;
            doNotFragment = (m_map.value(Bootstrap::Scps) & Bootstrap::ScpsDoNotFragment) != 0;
            frameEndEvent = m_map.value(Feature::EventNotificationBase + 4 * Feature::EventFrameEnd) != 0;
        }
        ++m_counters.frames;
        // Without a destination the frame still counts and stays in the history, but nothing is
        // sent or logged.
        if (ip != 0 && port != 0) {
            sendFrame(block, ip, static_cast<uint16_t>(port), doNotFragment, packets, msgs, iov);
            ends.sent(block.blockId);
        }
        if (frameEndEvent)
            queueEvent(SEvent{Feature::FrameEndEventId, block.blockId, ticks(), {}, false});
    }
}

// Applies drops first, then duplicates, then reordering, so a dropped packet is never duplicated
// and the two copies of a packet can be moved apart.
std::vector<uint32_t> CSimulator::Impl::sendingOrder(const SBlock& block)
{
    std::vector<uint32_t> order;
    const uint32_t last = block.trailerPacketId();
    std::uniform_int_distribution<uint32_t> permille(0, 999);
    for (uint32_t id = 0; id <= last; ++id) {
        // The draw is from 0 to 999, so a dropPermille of 10 loses about one packet in a hundred
        // and 1000 loses them all. Leader and trailer can be dropped like the rest.
        if (m_config.dropPacketIds.count(id) != 0 ||
            (m_config.dropPermille != 0 && permille(m_rng) < m_config.dropPermille)) {
            ++m_counters.droppedPackets;
            continue;
        }
        order.push_back(id);
        if (m_config.duplicatePermille != 0 && permille(m_rng) < m_config.duplicatePermille)
            order.push_back(id);
    }
    // Shuffles separate windows, so a packet never leaves its own: 10 entries with a window of 4
    // are shuffled as 0 to 3, 4 to 7 and 8 to 9.
    if (m_config.reorderWindow > 1)
        for (size_t at = 0; at < order.size(); at += m_config.reorderWindow)
            std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(at),
                         order.begin() +
                             static_cast<std::ptrdiff_t>(std::min<size_t>(order.size(), at + m_config.reorderWindow)),
                         m_rng);
    return order;
}

// Sends the planned packets in batches of up to 64 per system call. The three vectors are the
// caller's working memory; their old contents do not matter.
void CSimulator::Impl::sendFrame(const SBlock& block, uint32_t ip, uint16_t port, bool doNotFragment,
                                 std::vector<uint8_t>& packets, std::vector<mmsghdr>& msgs, std::vector<iovec>& iov)
{
    setDoNotFragment(m_stream.get(), doNotFragment);
    const std::vector<SSend> order = planLies(m_config, block, sendingOrder(block));
    const SBlock told = toldBlock(m_config, block);
    const size_t room = maxGvspPacketBytes(block) + kLongPacketExtraBytes;
    constexpr size_t kBatch = 64;
    packets.resize(room * kBatch);
    msgs.resize(kBatch);
    iov.resize(kBatch);
    sockaddr_in to = socketAddress(ip, port);
    // The stop flag is looked at between batches, so a large frame can end early, without its
    // trailer.
    for (size_t at = 0; at < order.size() && !m_streamStop.load(); at += kBatch) {
        const size_t count = std::min(kBatch, order.size() - at);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = packets.data() + i * room;
            iov[i].iov_base = p;
            iov[i].iov_len = buildPlanned(m_config, block, told, order[at + i], p, room);
            // The entries are reused, so fields left from the last batch, such as msg_len, must be
            // cleared.
            std::memset(&msgs[i], 0, sizeof(mmsghdr));
            msgs[i].msg_hdr.msg_name = &to;
            msgs[i].msg_hdr.msg_namelen = sizeof(to);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        size_t sent = 0;
        // The tries are limited for each batch, so a queue that stays full cannot hold the thread
        // for ever; what is left of the batch is then given up.
        for (int tries = 0; sent < count && tries < 100; ++tries) {
            const int n = ::sendmmsg(m_stream.get(), &msgs[sent], static_cast<unsigned>(count - sent), 0);
            if (n <= 0) {
                // a packet the stack refuses (too large with don't-fragment, dropped by a filter) is
                // lost as on a wire; only a full queue is waited for
                if (errno != EINTR && errno != EAGAIN && errno != ENOBUFS)
                    ++sent;
                continue;
            }
            // The kernel writes the bytes sent into msg_len: the whole datagram, stream header
            // included.
            for (int k = 0; k < n; ++k)
                m_counters.payloadBytes += msgs[sent + k].msg_len;
            sent += static_cast<size_t>(n);
            m_counters.packets += static_cast<uint64_t>(n);
            // a short count means the next message failed (its error is not reported): lost
            if (sent < count)
                ++sent;
        }
    }
}

// Fills in a job and hands it to runLineRate. The image geometry and the destination are read
// once, so register changes during the run do not reach the packets being sent.
void CSimulator::Impl::streamLineRate(uint32_t framesLimit)
{
    CFrameEndLog ends(m_config.frameEndLog);
    SLineRateJob job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job.frame.extendedIds = extendedIds();
        job.frame.pixelFormat = m_map.value(Feature::PixelFormat);
        job.frame.width = m_map.value(Feature::Width);
        job.frame.height = m_map.value(Feature::Height);
        job.frame.imageBytes = imageBytes();
        job.frame.packetDataBytes = packetDataBytes();
        // Uses the stream socket's own port, so these packets bear the same source as those sent
        // through that socket.
        job.source = socketAddress(m_currentIp, localPort(m_stream.get()));
        job.destination = socketAddress(m_map.value(Bootstrap::Scda), m_map.value(Bootstrap::Scp) & 0xFFFF);
        job.doNotFragment = (m_map.value(Bootstrap::Scps) & Bootstrap::ScpsDoNotFragment) != 0;
    }
    job.threads = m_config.threads;
    job.ratePps = m_config.ratePps;
    // Of the packet faults only the random drop is passed on; listed drops, duplicates and
    // reordering belong to sendingOrder.
    job.dropPermille = m_config.dropPermille;
    job.frames = framesLimit;
    job.stop = &m_streamStop;
    if (ends.open())
        job.frameSent = [&ends](uint64_t blockId) { ends.sent(blockId); };
    // Called for each new frame; false ends the run. The lock is taken here, so runLineRate must
    // not be called with m_mutex held.
    job.nextFrame = [this](SBlock& frame) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_acquiring)
            return false;
        // Enters the frame in the history, so resends work at line rate too. Only what differs
        // between frames is copied over.
        const SBlock made = makeBlock();
        frame.blockId = made.blockId;
        frame.timestamp = made.timestamp;
        frame.status = made.status;
        ++m_counters.frames;
        return true;
    };
    if (anyStreamLie(m_config))
        log("line rate: the stream's hostile modes apply to the paced sender only");
    // The callbacks refer to ends and to this object, and both outlive the call.
    const SLineRateResult r = runLineRate(job);
    if (!r.ok)
        log("line rate: cannot open the sender sockets: %s", std::strerror(errno));
    // These totals are added only after the run, while the frame counter moves during it.
    m_counters.packets += r.packets;
    m_counters.payloadBytes += r.bytes;
    m_counters.droppedPackets += r.dropped;
    log("line rate: %llu packets in %.3f s, %.0f packets/s, %.3f Gbit/s, %llu left out",
        static_cast<unsigned long long>(r.packets), r.seconds, r.seconds > 0 ? r.packets / r.seconds : 0.0,
        r.seconds > 0 ? r.bytes * 8 / r.seconds / 1e9 : 0.0, static_cast<unsigned long long>(r.dropped));
}

}  // namespace Dadad::Gvsim
