// Chunk adapters: chunk areas built here in both byte orders and sent by the GigE Vision simulator
// make the chunk features read their bytes; malformed areas attach nothing and read nothing outside.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Gvsp.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GenApiTestMap.h"
#include "Support/GvcpPeer.h"

namespace {

using namespace GenApi;
using Dadad::Test::CTestNodeMap;
using Bytes = std::vector<uint8_t>;

// Builds the node description both byte orders share. The ports name their chunks by hex id, with
// or without 0x, matching the ids 0x00010001 and 0x2A that frameArea writes. ChunkPastTheEnd
// covers bytes 2 to 5 of a chunk that has only bytes 0 to 3, so it must be refused. Counter reads
// ChunkCounter through pValue, which lets tests check that changes reach a dependent node.
std::string chunkBody(const char* endianess)
{
    // Spliced into all three registers, since values must be decoded in the order put wrote them.
    const std::string order = std::string("<Endianess>") + endianess + "</Endianess>";
    return R"(
      <Port Name="TimestampPort"><ChunkID>0x00010001</ChunkID></Port>
      <Port Name="CounterPort"><ChunkID>2a</ChunkID></Port>
      <IntReg Name="ChunkTimestamp"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>
        <pPort>TimestampPort</pPort>)" +
           order + R"(</IntReg>
      <IntReg Name="ChunkCounter"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>CounterPort</pPort>)" +
           order + R"(</IntReg>
      <IntReg Name="ChunkPastTheEnd"><Address>2</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>CounterPort</pPort>)" +
           order + R"(</IntReg>
      <Integer Name="Counter"><pValue>ChunkCounter</pValue></Integer>)";
}

// Appends the low bytes of value in the chosen order. The value 0x2A in 4 bytes uses shifts 24,
// 16, 8, 0 for big endian and gives 00 00 00 2A; little endian reverses the shifts and gives 2A 00
// 00 00. bytes must not exceed 8, or the shift would reach the width of value.
void put(Bytes& out, uint64_t value, int bytes, bool littleEndian)
{
    for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (littleEndian ? k : bytes - 1 - k);
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Data, then the chunk id and the data length.
void appendChunk(Bytes& area, uint32_t id, const Bytes& data, bool littleEndian)
{
    // The data goes first because id and length form a trailer: a reader starts at the end of the
    // area and steps backwards from chunk to chunk.
    area.insert(area.end(), data.begin(), data.end());
    put(area, id, 4, littleEndian);
    // The length counts the data alone, without the 8 bytes of the trailer itself.
    put(area, data.size(), 4, littleEndian);
}

// Lays out a frame as image (16 + 8 bytes), timestamp (8 + 8) and counter (4 + 8): 52 bytes, or 36
// without the timestamp. The counter stays last in both forms, so the malformed cases can damage
// its trailer at the end of the area.
Bytes frameArea(bool littleEndian, uint64_t timestamp, uint32_t counter, bool withTimestamp = true)
{
    Bytes area;
    // chunkBody has no port for this id, so the chunk is counted when the area is walked but never
    // attached.
    appendChunk(area, 0x617D18DB, Bytes(16, 0xEE), littleEndian);  // the image
    if (withTimestamp) {
        Bytes value;
        put(value, timestamp, 8, littleEndian);
        appendChunk(area, 0x00010001, value, littleEndian);
    }
    Bytes value;
    put(value, counter, 4, littleEndian);
    appendChunk(area, 0x2A, value, littleEndian);
    return area;
}

// One run of the attach test: the byte order decides the adapter class, the description and the
// area together, so the three can't disagree.
struct SAdapterCase
{
    const char* name;
    bool littleEndian;
};
const SAdapterCase kAdapters[] = {{"GigE Vision", false}, {"USB3 Vision", true}};

// Returns the common base type, so one test body can drive both adapters.
std::unique_ptr<CChunkAdapter> makeAdapter(const SAdapterCase& c, INodeMap* map)
{
    if (c.littleEndian)
        return std::make_unique<CChunkAdapterU3V>(map);
    return std::make_unique<CChunkAdapterGEV>(map);
}

TEST(CChunkAdapterTest, ChunkFeaturesReadTheAttachedChunks)
{
    // Each pass builds a new map and adapter, so nothing attached for one byte order is left for
    // the other.
    for (const SAdapterCase& c : kAdapters) {
        SCOPED_TRACE(c.name);
        CTestNodeMap map(chunkBody(c.littleEndian ? "LittleEndian" : "BigEndian"));
        ASSERT_TRUE(map.loaded()) << map.error();
        auto adapter = makeAdapter(c, map.ref()._Ptr);
        CIntegerPtr timestamp(map.node("ChunkTimestamp"));
        CIntegerPtr counter(map.node("Counter"));
        EXPECT_EQ(timestamp->GetAccessMode(), NA);  // nothing attached yet

        // The eight bytes of the timestamp all differ, so a wrong order or offset changes the
        // value read.
        Bytes area = frameArea(c.littleEndian, 0x1122334455667788, 7);
        AttachStatistics_t statistics;
        adapter->AttachBuffer(area.data(), static_cast<int64_t>(area.size()), &statistics);
        // Two ports in the description, three chunks in the area, and two of those with a port:
        // the image makes the difference.
        EXPECT_EQ(statistics.NumChunkPorts, 2);
        EXPECT_EQ(statistics.NumChunks, 3);
        EXPECT_EQ(statistics.NumAttachedChunks, 2);
        std::fill(area.begin(), area.end(), 0);  // the adapter keeps its own copy
        EXPECT_EQ(timestamp->GetAccessMode(), RO);
        EXPECT_EQ(timestamp->GetValue(), 0x1122334455667788);
        EXPECT_EQ(counter->GetValue(), 7);
        // the description asks for bytes past the chunk's 4: refused, not read
        EXPECT_THROW(CIntegerPtr(map.node("ChunkPastTheEnd"))->GetValue(), GenICam::OutOfRangeException);

        // the next frame replaces the values, cached or not; one without the timestamp detaches it
        area = frameArea(c.littleEndian, 0, 8, false);
        // The counter was read as 7 just before, so a cached value that outlived the attach would
        // show here as 7 instead of 8.
        adapter->AttachBuffer(area.data(), static_cast<int64_t>(area.size()));
        EXPECT_EQ(counter->GetValue(), 8);
        EXPECT_EQ(timestamp->GetAccessMode(), NA);
        EXPECT_THROW(timestamp->GetValue(), GenICam::AccessException);

        // The counter is still attached at this point, so its access mode shows that the detach
        // itself took effect.
        adapter->DetachBuffer();
        EXPECT_EQ(counter->GetAccessMode(), NA);
    }
}

// Every case first attaches a good area, so the final access checks also prove that a refused area
// drops what was attached before it.
TEST(CChunkAdapterTest, MalformedAreasAttachNothing)
{
    const Bytes good = frameArea(false, 5, 6);
    struct SCase
    {
        const char* name;
        Bytes area;
    };
    std::vector<SCase> cases;
    // Seven bytes, one less than a trailer needs.
    cases.push_back({"shorter than a trailer", Bytes{0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00}});
    Bytes tooLong = good;
    // The length goes from 00 00 00 04 to 00 00 00 FF: 255 bytes claimed where only 44 lie in
    // front of the trailer.
    tooLong[tooLong.size() - 1] = 0xFF;  // the last chunk's length runs past the start
    cases.push_back({"length past the start", tooLong});
    Bytes huge = good;
    // Adding the 8 trailer bytes to this length in 32 bits would wrap to 7 and pass for a small
    // chunk, so the case catches size checks done in too narrow a type.
    std::fill(huge.end() - 4, huge.end(), 0xFF);  // a length of 0xFFFFFFFF
    cases.push_back({"length of 2^32 - 1", huge});
    Bytes stray = good;
    // Walking from the end meets three valid chunks before the leftover, so this fails only at the
    // last step and still must attach nothing.
    stray.insert(stray.begin(), {0x01, 0x02, 0x03});  // 3 bytes left in front of the first chunk
    cases.push_back({"bytes in front of the first chunk", stray});
    cases.push_back({"one zero byte", Bytes{0x00}});

    CTestNodeMap map(chunkBody("BigEndian"));
    ASSERT_TRUE(map.loaded()) << map.error();
    // One adapter serves all cases: after each refusal it must accept the good area of the next
    // round.
    CChunkAdapterGEV adapter(map.ref()._Ptr);
    CIntegerPtr counter(map.node("Counter"));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        adapter.AttachBuffer(good.data(), static_cast<int64_t>(good.size()));
        ASSERT_EQ(counter->GetValue(), 6);
        // a copy of exactly the area's size, so that a read past it shows under the sanitizers
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.area.size()]);
        std::copy(c.area.begin(), c.area.end(), exact.get());
        // The layout check reports a bad area by its result, while AttachBuffer throws for the
        // same bytes.
        EXPECT_FALSE(adapter.CheckBufferLayout(exact.get(), static_cast<int64_t>(c.area.size())));
        EXPECT_THROW(adapter.AttachBuffer(exact.get(), static_cast<int64_t>(c.area.size())), GenICam::RuntimeException);
        EXPECT_EQ(counter->GetAccessMode(), NA);
        EXPECT_EQ(CIntegerPtr(map.node("ChunkTimestamp"))->GetAccessMode(), NA);
    }
    // The counterpart to the cases above: a check that refused everything would pass the loop but
    // fail here.
    EXPECT_TRUE(adapter.CheckBufferLayout(good.data(), static_cast<int64_t>(good.size())));
    // A null pointer or a size of zero is an argument error, told apart by its type from the
    // RuntimeException of a malformed area.
    EXPECT_THROW(adapter.AttachBuffer(nullptr, 16), GenICam::InvalidArgumentException);
    EXPECT_THROW(adapter.AttachBuffer(good.data(), 0), GenICam::InvalidArgumentException);
    CChunkAdapterGEV withoutMap;
    EXPECT_THROW(withoutMap.AttachBuffer(good.data(), static_cast<int64_t>(good.size())),
                 GenICam::LogicalErrorException);
}

// Checks no values: the test passes when no round crashes, trips a sanitizer or throws a type not
// caught below.
TEST(CChunkAdapterTest, RandomAreasNeverReadOutside)
{
    CTestNodeMap map(chunkBody("LittleEndian"));
    ASSERT_TRUE(map.loaded()) << map.error();
    CChunkAdapterU3V adapter(map.ref()._Ptr);
    // A fixed seed gives the same areas on each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps by definition here. The result is taken from bits 16 to 23
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int round = 0; round < 2000; ++round) {
        // 1 to 64 bytes, so an area is never empty and many are too short for even one trailer.
        const size_t bytes = 1 + next() % 64;
        const std::unique_ptr<uint8_t[]> area(new uint8_t[bytes]);
        for (size_t k = 0; k < bytes; ++k)
            area[k] = (next() & 3) == 0 ? next() : static_cast<uint8_t>(next() % 12);  // small lengths are likely
        try {
            adapter.AttachBuffer(area.get(), static_cast<int64_t>(bytes));
            for (const char* name : {"ChunkTimestamp", "ChunkCounter", "ChunkPastTheEnd"}) {
                // Caught for each name separately, so one refused read doesn't keep the other
                // registers from being tried.
                try {
                    CIntegerPtr(map.node(name))->GetValue();
                } catch (const GenICam::GenericException&) {
                }
            }
        } catch (const GenICam::RuntimeException&) {
        }
    }
}

// Walks one adapter through attached, replaced, partly missing and detached chunks, counting the
// callbacks of each step.
TEST(CChunkAdapterTest, CallbacksFireOncePerAttach)
{
    CTestNodeMap map(chunkBody("BigEndian"));
    ASSERT_TRUE(map.loaded()) << map.error();
    CChunkAdapterGEV adapter(map.ref()._Ptr);
    int timestampCalls = 0;
    int counterCalls = 0;
    Register(map.node("ChunkTimestamp"), [&timestampCalls](INode*) { ++timestampCalls; });
    Register(map.node("Counter"), [&counterCalls](INode*) { ++counterCalls; });
    const Bytes both = frameArea(false, 1, 2);
    const Bytes counterOnly = frameArea(false, 0, 3, false);
    // The expected counts depend on the state the step before left behind, so the order of the
    // steps matters.
    struct SStep
    {
        const Bytes* area;  // null: DetachBuffer
        int timestampCalls;
        int counterCalls;
    };
    const SStep steps[] = {
        {&both, 1, 1},         // attached
        {&both, 1, 1},         // a new frame: new values
        {&counterOnly, 1, 1},  // the timestamp went away
        {&counterOnly, 0, 1},  // still away: nothing changed for it
        {nullptr, 0, 1},      {nullptr, 0, 0},
    };
    int step = 0;
    for (const SStep& s : steps) {
        SCOPED_TRACE(step++);
        // Reset before each step, so the counts compared below belong to that step alone.
        timestampCalls = counterCalls = 0;
        if (s.area != nullptr)
            adapter.AttachBuffer(s.area->data(), static_cast<int64_t>(s.area->size()));
        else
            adapter.DetachBuffer();
        EXPECT_EQ(timestampCalls, s.timestampCalls);
        EXPECT_EQ(counterCalls, s.counterCalls);
    }
}

// The simulator's own description and the chunks of a frame it sends over loopback.
TEST(CChunkAdapterTest, SimulatorFrameChunksReadThroughItsDescription)
{
    using namespace Dadad::Gvsim;
    using namespace Dadad::Test;
    SConfig config;
    config.address = "127.0.0.1";
    // With port 0 configured, the client has to ask the running simulator for its port.
    config.gvcpPort = 0;
    config.width = 64;
    config.height = 40;
    config.packetSize = 1036;
    config.frames = 1;
    config.frameRate = 50;
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    CUdpPeer sink;
    CGvcpClient client(sim.address(), sim.gvcpPort());
    // Control comes first and AcquisitionStart last, so the destination and both chunk switches
    // are set before the single frame goes out. Each chunk's enable register lies 4 bytes after
    // the previous one.
    ASSERT_EQ(client.writeRegs({{Bootstrap::Ccp, Bootstrap::CcpControl},
                                {Bootstrap::Scda, sink.ip()},
                                {Bootstrap::Scp, sink.port()},
                                {Feature::ChunkModeActive, 1},
                                {Feature::ChunkEnableBase + 4 * Feature::ChunkTimestamp, 1},
                                {Feature::ChunkEnableBase + 4 * Feature::ChunkFrameId, 1},
                                {Feature::AcquisitionStart, 1}}),
              Gvcp::Success);
    Bytes leader;
    Bytes payload;
    uint64_t blockId = 0;
    bool trailer = false;
    // Ends at the trailer, or when a receive brings nothing in time; the assertion after the loop
    // tells the two apart.
    for (Bytes p = sink.receive(2000); !p.empty() && !trailer; p = sink.receive(1000)) {
        ASSERT_GE(p.size(), 8u);
        // The low four bits of byte 4 give the packet's kind, and the 8 header bytes are cut off
        // before the body is used.
        const uint8_t format = p[4] & 0x0F;
        const Bytes body(p.begin() + 8, p.end());
        if (format == 1) {
            leader = body;
            blockId = readU16(p, 2);
        } else if (format == 3)
            payload.insert(payload.end(), body.begin(), body.end());
        else if (format == 2)
            trailer = true;
    }
    ASSERT_TRUE(trailer);
    // The timestamp compared below lies in bytes 4 to 11 of the leader.
    ASSERT_GE(leader.size(), 12u);

    const std::string& xml = builtinXml();
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    CNodeMapRef ref;
    ref._Attach(factory.CreateNodeMap());
    ASSERT_NE(ref._Ptr, nullptr) << factory.GetLastError();
    CChunkAdapterGEV adapter(ref._Ptr);
    AttachStatistics_t statistics;
    adapter.AttachBuffer(payload.data(), static_cast<int64_t>(payload.size()), &statistics);
    EXPECT_EQ(statistics.NumAttachedChunks, 2);
    EXPECT_EQ(CIntegerPtr(ref._GetNode("ChunkTimestamp"))->GetValue(),
              static_cast<int64_t>(readU64(leader, 4)));  // the leader's timestamp
    // The block id came from the leader's packet header, so the chunk is checked against a value
    // sent outside the payload.
    EXPECT_EQ(CIntegerPtr(ref._GetNode("ChunkFrameID"))->GetValue(), static_cast<int64_t>(blockId));
    sim.stop();
}

}  // namespace
