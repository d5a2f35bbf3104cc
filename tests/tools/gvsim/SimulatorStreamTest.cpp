// The simulator's stream channel on loopback: frames a receiver can verify, block id wrap, faults,
// hostile lies, resend from the history, chunks, the test packet, triggers and the line-rate sender.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Config.h"
#include "Gvsp.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GvcpPeer.h"

namespace {

using namespace Dadad::Gvsim;
using namespace Dadad::Test;

// A parsed GVSP packet.
struct SPacket
{
    // Wide enough for both header forms: blockId holds a 16-bit or a 64-bit id, packetId a 24-bit
    // or a 32-bit one, so the tests compare them without caring which form was sent.
    uint16_t status = 0;
    uint64_t blockId = 0;
    uint8_t format = 0;
    uint32_t packetId = 0;
    Bytes body;  // after the header
};

// Splits a stream packet into header fields and body. The two header forms differ in length, 8
// bytes or 20 with extended ids, and the packet itself tells which one it has, so the caller need
// not know the stream's mode. Expects a whole header.
SPacket parse(const Bytes& p)
{
    SPacket out;
    out.status = readU16(p, 0);
    // Byte 4 carries two things: the top bit marks extended ids and the low four bits are the
    // format. A value of 0x83 therefore gives an extended header with format 3.
    const bool extended = p.size() > 4 && (p[4] & 0x80) != 0;
    out.format = p.size() > 4 ? (p[4] & 0x0F) : 0;
    size_t header = 8;
    if (extended) {
        out.blockId = readU64(p, 8);
        out.packetId = readU32(p, 16);
        header = 20;
    } else {
        out.blockId = readU16(p, 2);
        // The short form packs a 24-bit packet id behind the format byte, high byte first: 00 01
        // 02 gives 258.
        out.packetId = uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    }
    // A packet that is just a header leaves the body empty. The header-only hostile case relies on
    // this.
    if (p.size() > header)
        out.body.assign(p.begin() + static_cast<std::ptrdiff_t>(header), p.end());
    return out;
}

// A running simulator, a client that holds control of it and a socket that receives its stream.
// After construction the stream destination is set but nothing flows yet: a test still has to
// write AcquisitionStart.
struct SStreamRig
{
    // Takes the config by value because it overrides the address and port. Port 0 lets the system
    // pick a free one, so the client has to ask the started simulator for the real port. Failures
    // are reported with EXPECT, since gtest's ASSERT macros return from the function and do not
    // compile in a constructor.
    explicit SStreamRig(SConfig config)
    {
        config.address = "127.0.0.1";
        config.gvcpPort = 0;
        sim = std::make_unique<CSimulator>(config);
        std::string error;
        EXPECT_TRUE(sim->start(error)) << error;
        client = std::make_unique<CGvcpClient>(sim->address(), sim->gvcpPort());
        // Control is taken first in the list, ahead of the stream address and port that are
        // written under it.
        EXPECT_EQ(
            client->writeRegs(
                {{Bootstrap::Ccp, Bootstrap::CcpControl}, {Bootstrap::Scda, sink.ip()}, {Bootstrap::Scp, sink.port()}}),
            Gvcp::Success);
    }

    // Packets until `quietMs` pass without one (at most `limit`).
    std::vector<SPacket> collect(size_t limit, int quietMs = 400)
    {
        // The first packet may take up to 2 s, as the stream may still be starting; after that
        // quietMs decides when it has ended. An empty result from receive ends the loop. The limit
        // is tested after the next receive, so a packet that arrives beyond it is taken from the
        // socket and not returned.
        std::vector<SPacket> out;
        for (Bytes p = sink.receive(2000); !p.empty() && out.size() < limit; p = sink.receive(quietMs))
            out.push_back(parse(p));
        return out;
    }

    // Declared first so that it exists when the constructor body reads its ip and port, and is
    // destroyed last, after the client and the simulator that sends to it.
    CUdpPeer sink;
    std::unique_ptr<CSimulator> sim;
    std::unique_ptr<CGvcpClient> client;
};

// PACKETRESEND for packets first to last of block, in the block id form of the stream.
Bytes resendRequest(CGvcpClient& client, uint64_t block, uint32_t first, uint32_t last, bool extended)
{
    // The payload is 2 + 2 + 4 + 4 = 12 bytes, or 20 with the 64-bit block id at the end. In the
    // extended form the 16-bit field stays 0 and the id travels in that tail alone.
    Bytes payload;
    appendU16(payload, 0);                                            // stream channel
    appendU16(payload, extended ? 0 : static_cast<uint16_t>(block));  // 16-bit block id
    appendU32(payload, first);
    appendU32(payload, last);
    if (extended)
        appendU64(payload, block);
    // The flag byte has to agree with the payload layout: 0x10 announces the 64-bit block id. The
    // acknowledge bit 0x01 stays clear because the answer comes as packets on the stream socket,
    // not as a reply to the client.
    return gvcpCommand(extended ? 0x10 : 0x00, 0x0040, client.nextId(), payload);
}

// The common small stream of these tests. With leader and trailer a frame is 5 packets: ids 0 to
// 4, of which 1 to 3 carry 1000, 1000 and 560 bytes. Many expected counts below are built on these
// numbers, so a change here has to be carried through them.
SConfig smallFrames(uint32_t frames)
{
    SConfig c;
    c.width = 64;
    c.height = 40;        // 2560 bytes
    // The packet size includes the headers: 1036 less 20 for IP, 8 for UDP and 8 for GVSP leaves
    // 1000.
    c.packetSize = 1036;  // 1000 bytes per data packet: 3 data packets
    c.frames = frames;
    c.frameRate = 50;
    c.picture = false;  // the pattern shows a misplaced packet at its first byte
    return c;
}

TEST(CSimulatorStreamTest, FramesCarryTheBlockPatternAndCrossTheBlockIdWrap)
{
    SConfig config = smallFrames(3);
    // Starts two ids below the 16-bit limit, so that three frames are enough to cross it.
    config.blockIdStart = 65534;
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    const std::vector<SPacket> packets = rig.collect(100);
    ASSERT_EQ(packets.size(), 3u * 5);
    // After 65535 the count goes on at 1, not 0: block id 0 is not used for a frame.
    const uint64_t blocks[] = {65534, 65535, 1};
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const SPacket& leader = packets[f * 5];
        EXPECT_EQ(leader.blockId, blocks[f]);
        EXPECT_EQ(leader.format, Gvsp::Leader);
        // Offsets in the leader body, which starts after the 8-byte header: payload type at 2,
        // timestamp at 4, pixel format at 12, width at 16 and height at 20.
        ASSERT_EQ(leader.body.size(), 36u);
        EXPECT_EQ(readU16(leader.body, 2), Gvsp::Image);
        EXPECT_EQ(readU32(leader.body, 12), 0x01080001u);  // Mono8
        EXPECT_EQ(readU32(leader.body, 16), 64u);
        EXPECT_EQ(readU32(leader.body, 20), 40u);
        // Runs through the whole block, not through one packet, because the pattern depends on the
        // position in the image. Packet 2 has to begin with the byte for offset 1000, so swapped
        // or repeated data shows up at once.
        uint64_t offset = 0;
        for (uint32_t p = 1; p <= 3; ++p) {
            const SPacket& data = packets[f * 5 + p];
            EXPECT_EQ(data.format, Gvsp::Payload);
            EXPECT_EQ(data.packetId, p);
            ASSERT_EQ(data.body.size(), p < 3 ? 1000u : 560u);
            for (size_t i = 0; i < data.body.size(); ++i)
                ASSERT_EQ(data.body[i], patternByte(blocks[f], offset + i)) << "offset " << offset + i;
            offset += data.body.size();
        }
        const SPacket& trailer = packets[f * 5 + 4];
        EXPECT_EQ(trailer.format, Gvsp::Trailer);
        EXPECT_EQ(trailer.packetId, 4u);
        EXPECT_EQ(readU32(trailer.body, 4), 40u);  // size y
    }
    // Waits for the sender to finish before the counters are read, as receiving the last packet
    // does not prove that the sender has already counted the frame.
    EXPECT_TRUE(rig.sim->waitStreamEnd(2000));
    EXPECT_EQ(rig.sim->stats().frames, 3u);
}

TEST(CSimulatorStreamTest, DroppedPacketIsResentFromTheHistory)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        SConfig config = smallFrames(2);
        config.dropPacketIds = {2};
        config.extendedIds = extended;
        // The extended header is 12 bytes longer, and the packet size grows by the same 12: 1048 -
        // 20 - 8 - 20 = 1000. The pattern offsets below thus hold for both forms.
        config.packetSize = extended ? 1048 : 1036;  // 1000 payload bytes either way
        SStreamRig rig(config);
        ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
        const std::vector<SPacket> packets = rig.collect(100);
        // Each of the two frames lacks packet 2, which leaves 4 of 5 packets.
        ASSERT_EQ(packets.size(), 2u * 4);
        std::set<uint32_t> ids;
        for (size_t i = 0; i < 4; ++i)
            ids.insert(packets[i].packetId);
        EXPECT_EQ(ids, (std::set<uint32_t>{0, 1, 3, 4}));
        const uint64_t block = packets[0].blockId;

        // The drop applies to the first transmission alone: the packet was left out of the stream
        // but is kept in the history, so a request for it has to succeed.
        ASSERT_TRUE(rig.client->send(resendRequest(*rig.client, block, 2, 2, extended)));
        const std::vector<SPacket> resent = rig.collect(10);
        ASSERT_EQ(resent.size(), 1u);
        EXPECT_EQ(resent[0].status, Gvcp::PacketResent);
        EXPECT_EQ(resent[0].blockId, block);
        EXPECT_EQ(resent[0].packetId, 2u);
        ASSERT_EQ(resent[0].body.size(), 1000u);
        // Packet 2 starts at byte 1000 of the block, after the 1000 bytes of packet 1.
        EXPECT_EQ(resent[0].body[0], patternByte(block, 1000));

        // to the end of the block, and a block that is no longer kept
        ASSERT_TRUE(rig.client->send(resendRequest(*rig.client, block, 3, extended ? 0xFFFFFFFF : 0xFFFFFF, extended)));
        EXPECT_EQ(rig.collect(10).size(), 2u);  // packet 3 and the trailer
        // A block id 32512 further on is far from the two blocks that were sent. The answer is a
        // single packet whose status says that the data is unavailable, not silence.
        ASSERT_TRUE(rig.client->send(resendRequest(*rig.client, block + 0x7F00, 3, 3, extended)));
        const std::vector<SPacket> unavailable = rig.collect(10);
        ASSERT_EQ(unavailable.size(), 1u);
        EXPECT_EQ(unavailable[0].status, Gvcp::PacketUnavailable);
    }
}

// A camera serves resends while a slow command is in work; only that command's answer is late.
TEST(CSimulatorStreamTest, ResendIsServedWhileASlowCommandAwaitsItsAnswer)
{
    SConfig config = smallFrames(1);
    config.dropPacketIds = {2};
    // Long enough that the resend has plenty of time to arrive before the save is answered.
    config.pendingMs = 3000;  // user set save only
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    const std::vector<SPacket> packets = rig.collect(100);
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_EQ(rig.client->writeReg(Feature::UserSetSelector, 1), Gvcp::Success);

    Bytes save;
    appendU32(save, Feature::UserSetSave);
    appendU32(save, 1);
    // Kept because the final answer has to carry the same request id, although another request is
    // sent in between.
    const uint16_t saveId = rig.client->nextId();
    // A register write with acknowledge requested, sent raw instead of through writeReg so that
    // the test itself sees the pending answer and can act before the final one.
    ASSERT_TRUE(rig.client->send(gvcpCommand(0x01, 0x0082, saveId, save)));
    const Bytes pending = rig.client->receive(2000);
    ASSERT_GE(pending.size(), 8u);
    EXPECT_EQ(readU16(pending, 2), Gvcp::PendingAck);
    ASSERT_TRUE(rig.client->send(resendRequest(*rig.client, packets[0].blockId, 2, 2, false)));
    // One packet is enough, and the quiet time of 0 avoids a further wait: the next check has to
    // run while the save is still in work.
    const std::vector<SPacket> resent = rig.collect(1, 0);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].packetId, 2u);
    // Looks without waiting. Were the resend held back until the command had finished, the save's
    // answer would already lie here.
    EXPECT_TRUE(rig.client->receive(0).empty()) << "the save was answered before the resend was served";
    // The wait of 5 s is longer than the 3 s of pendingMs. In the answer the status is at offset 0
    // and the request id at 6.
    const Bytes saved = rig.client->receive(5000);
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(readU16(saved, 6), saveId);
    EXPECT_EQ(readU16(saved, 0), Gvcp::Success);
}

TEST(CSimulatorStreamTest, FaultsOnDemand)
{
    struct SCase
    {
        const char* what;
        uint32_t duplicatePermille;
        uint32_t errorEvery;
        size_t packets;
    };
    // A rate of 1000 per mille leaves nothing to chance: both frames' 10 packets come twice, which
    // gives 20. With errorEvery at 2, the number of packets stays at 10 and only the status
    // changes.
    const SCase cases[] = {{"every packet twice", 1000, 0, 2 * 10}, {"every second frame failed", 0, 2, 10}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SConfig config = smallFrames(2);
        config.duplicatePermille = c.duplicatePermille;
        config.errorEvery = c.errorEvery;
        SStreamRig rig(config);
        ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
        const std::vector<SPacket> packets = rig.collect(100);
        ASSERT_EQ(packets.size(), c.packets);
        // The last packet belongs to the second of the two frames, so its block id picks out the
        // frame that has to carry the error status; the packets of the first have status 0.
        for (const SPacket& p : packets)
            EXPECT_EQ(p.status, c.errorEvery != 0 && p.blockId == packets.back().blockId ? 0x8001 : 0);
    }

    SConfig config = smallFrames(1);
    // 64 x 400 is 25600 bytes, which gives 25 full packets and one of 600 bytes. With leader and
    // trailer there are 28, enough for several reorder windows.
    config.height = 400;  // 26 data packets
    config.reorderWindow = 8;
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    std::vector<uint32_t> order;
    for (const SPacket& p : rig.collect(100))
        order.push_back(p.packetId);
    ASSERT_EQ(order.size(), 28u);
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
    // Order may change within a window of 8 but not across its border: packet 13 may arrive at
    // positions 8 to 15, since 13 / 8 = 1 there. The last window holds just the four packets 24 to
    // 27.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i] / 8, i / 8) << "packet " << order[i] << " left its window";
}

TEST(CSimulatorStreamTest, HostileModesAreParsedByName)
{
    struct SCase
    {
        const char* text;
        bool ok;
        std::vector<EHostile> modes;
    };
    // Names are separated by commas and have to match whole and in case. Empty entries are
    // skipped, and both "none" and an empty text give no mode and still succeed.
    const SCase cases[] = {
        {"leader-huge", true, {EHostile::kLeaderHuge}},
        {"short-packet,id-huge", true, {EHostile::kShortPacket, EHostile::kIdHuge}},
        {"none", true, {}},
        {"", true, {}},
        {"short-packet,,wrong-block-id", true, {EHostile::kShortPacket, EHostile::kWrongBlockId}},
        {"short-packets", false, {}},
        {"Leader-Huge", false, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        SConfig config;
        std::string error;
        EXPECT_EQ(applyOption(config, "hostile", c.text, error), c.ok);
        // The modes form a bit mask, one bit per enum value. For a refused name the list is empty,
        // so this also checks that a failure leaves the mask at 0.
        uint32_t expected = 0;
        for (const EHostile mode : c.modes)
            expected |= 1u << static_cast<uint32_t>(mode);
        EXPECT_EQ(config.hostile, expected);
    }
    // Runs over the enum itself up to kCount, so a newly added mode is covered without touching
    // the test: its name has to parse back to exactly its own bit.
    for (uint32_t m = 0; m < static_cast<uint32_t>(EHostile::kCount); ++m) {
        const EHostile mode = static_cast<EHostile>(m);
        SCOPED_TRACE(hostileName(mode));
        SConfig config;
        std::string error;
        ASSERT_TRUE(applyOption(config, "hostile", hostileName(mode), error)) << error;
        EXPECT_TRUE(config.isHostile(mode));
        EXPECT_EQ(config.hostile, 1u << m);
    }
}

// Every stream mode tells its lie in each block's first transmission, and only there: the block asked
// for again comes true. Blocks here: 64 x 40 Mono8, data packets 1 and 2 of 1000 bytes, 3 of 560, the
// trailer 4.
TEST(CSimulatorStreamTest, EachHostileStreamModeLiesInFirstTransmissionsOnly)
{
    auto find = [](const std::vector<SPacket>& packets, auto&& which) {
        std::vector<SPacket> found;
        for (const SPacket& p : packets)
            if (which(p))
                found.push_back(p);
        return found;
    };
    // Gives an empty body unless there is exactly one leader. A missing or doubled leader
    // therefore fails the size checks of the callers.
    auto leader = [&find](const std::vector<SPacket>& packets) {
        const std::vector<SPacket> found = find(packets, [](const SPacket& p) { return p.format == Gvsp::Leader; });
        return found.size() == 1 ? found[0].body : Bytes();
    };
    auto trailer = [&find](const std::vector<SPacket>& packets) {
        const std::vector<SPacket> found = find(packets, [](const SPacket& p) { return p.format == Gvsp::Trailer; });
        return found.size() == 1 ? found[0].body : Bytes();
    };
    // the data packets that are not as a true block has them
    auto odd = [&find](const std::vector<SPacket>& packets, uint64_t block) {
        // A data packet counts as odd if its block id, packet id, length or any one of its bytes
        // is wrong. Leaders and trailers are left out, as they are checked on their own. The
        // ranges are tested before the bytes, so the offset below is computed for ids 1 to 3 only.
        return find(packets, [block](const SPacket& p) {
            if (p.format != Gvsp::Payload)
                return false;
            if (p.blockId != block || p.packetId < 1 || p.packetId > 3 ||
                p.body.size() != (p.packetId < 3 ? 1000u : 560u))
                return true;
            // The expected byte follows from the packet id: byte 5 of packet 3 is byte 2005 of the
            // block.
            for (size_t i = 0; i < p.body.size(); ++i)
                if (p.body[i] != patternByte(block, (p.packetId - 1) * 1000 + i))
                    return true;
            return false;
        });
    };
    using Check = std::function<void(const std::vector<SPacket>&, uint64_t)>;
    // Builds a check for the modes that lie in the leader or trailer. It compares all the fields
    // and not just the false one, so a mode that disturbs a second field fails too. ASSERT works
    // inside it because the check returns void, but it ends only the check, not the test.
    auto leaderSays = [&leader, &trailer](uint16_t type, uint32_t format, uint32_t x, uint32_t y, uint32_t trailerY) {
        return Check([=](const std::vector<SPacket>& packets, uint64_t) {
            const Bytes l = leader(packets);
            const Bytes t = trailer(packets);
            ASSERT_EQ(l.size(), 36u);
            ASSERT_EQ(t.size(), 8u);
            EXPECT_EQ(readU16(l, 2), type);
            EXPECT_EQ(readU32(l, 12), format);
            EXPECT_EQ(readU32(l, 16), x);
            EXPECT_EQ(readU32(l, 20), y);
            EXPECT_EQ(readU16(t, 2), Gvsp::Image) << "the trailer's payload type";
            EXPECT_EQ(readU32(t, 4), trailerY);
        });
    };
    // one odd data packet, as which says
    auto oneOdd = [&odd](std::function<void(const SPacket&, uint64_t)> which) {
        // Exactly one odd packet is demanded before which looks at it, so a mode that spoils two
        // packets, or none, fails here.
        return Check([=](const std::vector<SPacket>& packets, uint64_t block) {
            const std::vector<SPacket> found = odd(packets, block);
            ASSERT_EQ(found.size(), 1u);
            which(found[0], block);
        });
    };
    constexpr uint32_t kMono8 = 0x01080001;
    struct SCase
    {
        EHostile mode;
        // Modes that alter a packet keep the count at 5; the two that send an extra packet with an
        // impossible id make it 6.
        size_t packets;  // in the first transmission
        Check check;
    };
    // In the leader modes the trailer still says 40 lines, and in kTrailerSizeY the leader is true
    // and the trailer says 87. Each lie thus stands alone, and leader and trailer contradict each
    // other where a height is false.
    const SCase cases[] = {
        {EHostile::kLeaderHuge, 5, leaderSays(Gvsp::Image, kMono8, 65535, 65535, 40)},
        {EHostile::kLeaderTiny, 5, leaderSays(Gvsp::Image, kMono8, 16, 16, 40)},
        {EHostile::kLeaderZero, 5, leaderSays(Gvsp::Image, kMono8, 0, 0, 40)},
        {EHostile::kLeaderFormat, 5, leaderSays(Gvsp::Image, 0x02180014, 64, 40, 40)},
        {EHostile::kUnknownPayload, 5, leaderSays(0x0070, kMono8, 64, 40, 40)},
        {EHostile::kTrailerSizeY, 5, leaderSays(Gvsp::Image, kMono8, 64, 40, 87)},
        {EHostile::kShortPacket, 5, oneOdd([](const SPacket& p, uint64_t block) {
             // The last data packet is short by nature with its 560 bytes, so a short one only
             // shows as a fault before it.
             EXPECT_EQ(p.packetId, 2u) << "not the last";
             ASSERT_EQ(p.body.size(), 100u - 8);
             EXPECT_EQ(p.body[0], patternByte(block, 1000));
         })},
        {EHostile::kLongPacket, 5, oneOdd([](const SPacket& p, uint64_t block) {
             // The packet is 200 bytes longer than a true one, but its first 1000 bytes are still
             // the real data; byte 999 is the last of these.
             ASSERT_EQ(p.body.size(), 1200u);
             EXPECT_EQ(p.body[999], patternByte(block, (p.packetId - 1) * 1000 + 999));
         })},
        {EHostile::kHeaderOnlyPacket, 5, oneOdd([](const SPacket& p, uint64_t) {
             // One of the full packets 1 and 2 is emptied, not the last.
             EXPECT_LT(p.packetId, 3u);
             EXPECT_TRUE(p.body.empty());
         })},
        {EHostile::kIdBeyondTrailer, 6, oneOdd([](const SPacket& p, uint64_t) { EXPECT_EQ(p.packetId, 5u); })},
        {EHostile::kIdHuge, 6, oneOdd([](const SPacket& p, uint64_t) { EXPECT_EQ(p.packetId, 0xFFFFF0u); })},
        {EHostile::kWrongBlockId, 5, oneOdd([](const SPacket& p, uint64_t block) {
             // Only the block id is false; the full 1000 bytes show that the packet is otherwise
             // of normal size.
             EXPECT_EQ(p.blockId, block + 20000);
             EXPECT_EQ(p.body.size(), 1000u);
         })},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(hostileName(c.mode));
        SConfig config = smallFrames(1);
        std::string error;
        ASSERT_TRUE(applyOption(config, "hostile", hostileName(c.mode), error)) << error;
        SStreamRig rig(config);
        ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
        const std::vector<SPacket> packets = rig.collect(100);
        ASSERT_EQ(packets.size(), c.packets);
        // Taken from the leader, which comes first and carries the true block id in all these
        // modes, kWrongBlockId included.
        const uint64_t block = packets[0].blockId;
        c.check(packets, block);
        if (c.mode == EHostile::kIdBeyondTrailer) {
            // The trailer has to stay last, so that the false id arrives while a receiver still
            // has the block open.
            EXPECT_EQ(packets[packets.size() - 2].packetId, 5u) << "sent before the trailer";
        }

        // Asks for the whole block from the leader to the end. The 5 packets that return have to
        // be true in all fields, also where the first transmission had 6.
        ASSERT_TRUE(rig.client->send(resendRequest(*rig.client, block, 0, 0xFFFFFF, false)));
        const std::vector<SPacket> resent = rig.collect(100);
        ASSERT_EQ(resent.size(), 5u);
        EXPECT_TRUE(odd(resent, block).empty());
        const Bytes l = leader(resent);
        const Bytes t = trailer(resent);
        ASSERT_EQ(l.size(), 36u);
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(readU16(l, 2), Gvsp::Image);
        EXPECT_EQ(readU32(l, 12), kMono8);
        EXPECT_EQ(readU32(l, 16), 64u);
        EXPECT_EQ(readU32(l, 20), 40u);
        EXPECT_EQ(readU32(t, 4), 40u);
    }
}

TEST(CSimulatorStreamTest, ChunkModeAppendsTimestampAndFrameIdChunks)
{
    // Both payload types carry the same chunk data but have different trailers, which matters for
    // the size check below.
    for (const uint16_t type : {uint16_t(0x4001), uint16_t(0x0004)}) {
        SCOPED_TRACE(type);
        SConfig config = smallFrames(1);
        config.chunkPayloadType = type;
        SStreamRig rig(config);
        // Chunks are enabled through one register for each chunk, 4 bytes apart, and before the
        // payload size is read, as that size depends on them.
        ASSERT_EQ(rig.client->writeRegs({{Feature::ChunkModeActive, 1},
                                         {Feature::ChunkEnableBase + 4 * Feature::ChunkTimestamp, 1},
                                         {Feature::ChunkEnableBase + 4 * Feature::ChunkFrameId, 1}}),
                  Gvcp::Success);
        const uint32_t payloadSize = rig.sim->registerValue(Feature::PayloadSize);
        // Each chunk is followed by 8 bytes of id and length. The image takes 2560 + 8, timestamp
        // and frame id 8 + 8 each: 2600 bytes, which still fit in 3 data packets.
        EXPECT_EQ(payloadSize, 2560u + 8 + 16 + 16);
        ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
        const std::vector<SPacket> packets = rig.collect(100);
        ASSERT_EQ(packets.size(), 5u);
        EXPECT_EQ(readU16(packets[0].body, 2), type);
        Bytes payload;
        // Joins the data packets without the leader at the front and the trailer at the back,
        // since a chunk may cross a packet border.
        for (size_t i = 1; i + 1 < packets.size(); ++i)
            payload.insert(payload.end(), packets[i].body.begin(), packets[i].body.end());
        ASSERT_EQ(payload.size(), payloadSize);
        const Bytes& trailer = packets.back().body;
        // Type 4 has the payload size in the last 4 bytes of its trailer; the other type has 4
        // more bytes after it.
        EXPECT_EQ(readU32(trailer, trailer.size() - (type == 4 ? 4 : 8)), payloadSize);
        // chunks from the end: frame id, timestamp, the image
        size_t end = payload.size();
        const uint32_t expectIds[] = {Feature::FrameIdChunkId, Feature::TimestampChunkId, Feature::ImageChunkId};
        const uint32_t expectBytes[] = {8, 8, 2560};
        // Chunks can only be read backwards, as the id and length stand behind the data. From 2600
        // the end moves to 2584, then 2568, and the image with its 2568 bytes brings it to 0.
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(end, 8u + expectBytes[c]);
            EXPECT_EQ(readU32(payload, end - 8), expectIds[c]);
            EXPECT_EQ(readU32(payload, end - 4), expectBytes[c]);
            end -= 8 + expectBytes[c];
            if (c == 0) {
                EXPECT_EQ(readU64(payload, end), packets[0].blockId);
            } else if (c == 1) {
                EXPECT_EQ(readU64(payload, end), readU64(packets[0].body, 4));  // the leader's timestamp
            }
        }
        // Anything but 0 would mean bytes in the payload that belong to no chunk.
        EXPECT_EQ(end, 0u);
    }
}

TEST(CSimulatorStreamTest, TestPacketHasTheRequestedSize)
{
    SStreamRig rig(smallFrames(1));
    ASSERT_EQ(
        rig.client->writeReg(Bootstrap::Scps, Bootstrap::ScpsFireTestPacket | Bootstrap::ScpsDoNotFragment | 1200),
        Gvcp::Success);
    const Bytes test = rig.sink.receive(1000);
    // The requested size counts the IP and UDP headers, 20 + 8 bytes, which the socket does not
    // deliver: 1172 remain.
    EXPECT_EQ(test.size(), 1200u - 28);
    // The fire bit is a one-time command and does not stay in the register, while the
    // do-not-fragment bit and the size do.
    EXPECT_EQ(rig.sim->registerValue(Bootstrap::Scps), Bootstrap::ScpsDoNotFragment | 1200);
    // A size of 20 would not even hold the IP and UDP headers. The write is refused, and the next
    // line makes sure that it sent no test packet either.
    EXPECT_EQ(rig.client->writeReg(Bootstrap::Scps, 20), Gvcp::InvalidParameter);
    EXPECT_TRUE(rig.sink.receive(200).empty());
}

TEST(CSimulatorStreamTest, SoftwareTriggerSendsOneFramePerTrigger)
{
    SConfig config = smallFrames(0);
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeRegs({{Feature::TriggerMode, 1}, {Feature::AcquisitionStart, 1}}), Gvcp::Success);
    // Acquisition runs but waits for a trigger, so the first wait of 2 s in collect has to pass
    // without a packet.
    EXPECT_TRUE(rig.collect(100, 300).empty());
    // The second trigger follows without waiting for the first frame, and neither may be lost: two
    // frames of 5 packets have to come.
    ASSERT_EQ(rig.client->writeReg(Feature::TriggerSoftware, 1), Gvcp::Success);
    ASSERT_EQ(rig.client->writeReg(Feature::TriggerSoftware, 1), Gvcp::Success);
    EXPECT_EQ(rig.collect(100, 300).size(), 2u * 5);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStop, 1), Gvcp::Success);
    EXPECT_FALSE(rig.sim->acquiring());
}

TEST(CSimulatorStreamTest, AcquisitionStartAndFrameEndRaiseEventsWhenNotified)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        SConfig config = smallFrames(2);
        config.extendedIds = extended;
        SStreamRig rig(config);
        CUdpPeer events;
        // The order counts: the message channel and its timeout are set up first, each selector is
        // written before its notification, and AcquisitionStart comes last so that the start event
        // is already enabled when it happens.
        ASSERT_EQ(rig.client->writeRegs({{Bootstrap::Mcda, events.ip()},
                                         {Bootstrap::Mcp, events.port()},
                                         {Bootstrap::Mctt, 5000},  // acknowledged late, after the frames
                                         {Feature::EventSelector, Feature::EventAcquisitionStart},
                                         {Feature::EventNotificationBase + 4 * Feature::EventAcquisitionStart, 1},
                                         {Feature::EventSelector, Feature::EventFrameEnd},
                                         {Feature::EventNotificationBase + 4 * Feature::EventFrameEnd, 1},
                                         {Feature::AcquisitionStart, 1}}),
                  Gvcp::Success);
        const std::vector<SPacket> packets = rig.collect(100);
        ASSERT_EQ(packets.size(), 2u * 5);
        // Events are acknowledged to the port the simulator sends them from, not to its control
        // port.
        const uint16_t ackTo = static_cast<uint16_t>(rig.sim->registerValue(Bootstrap::Mcsp));
        std::vector<std::pair<uint16_t, uint64_t>> seen;  // event id, block id
        for (Bytes e = events.receive(1000); !e.empty() && seen.size() < 10; e = events.receive(500)) {
            // After the 8-byte header an event has 16 bytes, or 24 with 64-bit ids. The event id
            // is at offset 10 in both; the block id is at 14 in the short form and at 16 in the
            // extended one.
            ASSERT_EQ(e.size(), 8u + (extended ? 24 : 16));
            EXPECT_EQ(e[1], extended ? 0x11 : 0x01);  // acknowledge requested, 64-bit ids
            seen.emplace_back(readU16(e, 10), extended ? readU64(e, 16) : readU16(e, 14));
            // A bare acknowledge: status 0, the event acknowledge code, length 0 and the event's
            // own request id, by which the simulator can match it.
            Bytes ack;
            appendU16(ack, 0);
            appendU16(ack, 0x00C1);
            appendU16(ack, 0);
            appendU16(ack, readU16(e, 6));
            events.sendTo(ack, "127.0.0.1", ackTo);
        }
        // The start event belongs to no frame and has block id 0. The frame ends have to name the
        // blocks of packets 0 and 5, the two leaders. The exact comparison also rules out a
        // repeated event, although the acknowledges came late.
        const std::vector<std::pair<uint16_t, uint64_t>> expected = {{Feature::AcquisitionStartEventId, 0},
                                                                     {Feature::FrameEndEventId, packets[0].blockId},
                                                                     {Feature::FrameEndEventId, packets[5].blockId}};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(rig.sim->stats().eventsAcked, 3u);
    }
}

TEST(CSimulatorStreamTest, StartStreamSendsWithoutAClient)
{
    SConfig config = smallFrames(2);
    config.address = "127.0.0.1";
    config.gvcpPort = 0;
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    CUdpPeer sink;
    // A multicast address is refused; the same simulator then has to accept a normal destination.
    EXPECT_FALSE(sim.startStream("224.0.0.1", sink.port(), error));
    ASSERT_TRUE(sim.startStream("127.0.0.1", sink.port(), error)) << error;
    // The stream ends before the first receive, so its 10 packets wait in the socket's buffer
    // until the loop below counts them. The bound of 100 stops that loop if the sender does not.
    EXPECT_TRUE(sim.waitStreamEnd(3000));
    size_t received = 0;
    while (!sink.receive(300).empty() && received < 100)
        ++received;
    EXPECT_EQ(received, 2u * 5);
}

TEST(CSimulatorStreamTest, LineRateModeSendsEveryPacketOfEveryFrame)
{
    SConfig config = smallFrames(40);
    config.height = 400;  // 28 packets a frame
    config.lineRate = true;
    // With several sender threads the test does not rely on the order of arrival: it looks up each
    // packet by its block and packet id.
    config.threads = 3;
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    const std::vector<SPacket> packets = rig.collect(10000);
    EXPECT_TRUE(rig.sim->waitStreamEnd(2000));
    // The simulator's own count is checked before the received one, so a failure tells whether
    // packets were not sent or were lost on the way: 40 x 28 = 1120.
    EXPECT_EQ(rig.sim->stats().packets, 40u * 28);
    EXPECT_GT(rig.sim->stats().lastStreamPps, 0.0);
    ASSERT_EQ(packets.size(), 40u * 28);  // loopback with a large receive buffer keeps them all
    // A set ignores repeats. With 1120 packets in total, 40 blocks of 28 different ids leave no
    // room for a missing or doubled packet.
    std::map<uint64_t, std::set<uint32_t>> blocks;
    for (const SPacket& p : packets) {
        blocks[p.blockId].insert(p.packetId);
        if (p.format == Gvsp::Payload) {
            ASSERT_FALSE(p.body.empty());
            // Packet p has to start at byte (p - 1) x 1000 of its own block, so data mixed up
            // between threads or frames shows here.
            ASSERT_EQ(p.body[0], patternByte(p.blockId, uint64_t(p.packetId - 1) * 1000));
        }
    }
    EXPECT_EQ(blocks.size(), 40u);
    for (const auto& [block, ids] : blocks)
        EXPECT_EQ(ids.size(), 28u) << "block " << block;
}

TEST(CSimulatorStreamTest, LineRateModeLeavesPacketsOutAtRandomAsAskedAndCountsThem)
{
    SConfig config = smallFrames(40);
    config.height = 400;  // 28 packets a frame
    config.lineRate = true;
    config.threads = 3;
    config.dropPermille = 100;
    SStreamRig rig(config);
    ASSERT_EQ(rig.client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    const std::vector<SPacket> packets = rig.collect(10000);
    EXPECT_TRUE(rig.sim->waitStreamEnd(2000));
    // Read after the stream has ended, so that the counters no longer move while they are
    // compared.
    const uint64_t dropped = rig.sim->stats().droppedPackets;
    // 112 expected of 1120; far from both ends for any seed
    EXPECT_GT(dropped, 40u);
    EXPECT_LT(dropped, 250u);
    // A packet is counted either as sent or as dropped, so the two add up to 1120 whatever the
    // random choice was. The next check ties the sent count to what really arrived.
    EXPECT_EQ(rig.sim->stats().packets + dropped, 40u * 28);
    EXPECT_EQ(packets.size(), rig.sim->stats().packets);
}

}  // namespace
