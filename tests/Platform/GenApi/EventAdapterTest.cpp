// The GigE Vision event adapter: entries as the message channel hands them on, whole EVENT and
// EVENTDATA commands, and the events the GigE Vision simulator sends, read through event features.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GenApiTestMap.h"
#include "Support/GvcpPeer.h"

namespace {

using namespace GenApi;
using Dadad::Test::appendU16;
using Dadad::Test::appendU32;
using Dadad::Test::appendU64;
using Dadad::Test::CTestNodeMap;
using Bytes = std::vector<uint8_t>;

// Two events; the fields at the offsets of the 16-byte entry, and one value in the event's data.
const char* const kEventBody = R"(
  <Port Name="ExposureEndPort"><EventID>9001</EventID></Port>
  <Port Name="OverrunPort"><EventID>0x9002</EventID></Port>
  <IntReg Name="ExposureEndFrameID"><Address>6</Address><Length>2</Length><AccessMode>RO</AccessMode>
    <pPort>ExposureEndPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ExposureEndTimestamp"><Address>8</Address><Length>8</Length><AccessMode>RO</AccessMode>
    <pPort>ExposureEndPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ExposureEndValue"><Address>16</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ExposureEndPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="ExposureEndTime"><pValue>ExposureEndTimestamp</pValue></Integer>
  <IntReg Name="OverrunFrameID"><Address>6</Address><Length>2</Length><AccessMode>RO</AccessMode>
    <pPort>OverrunPort</pPort><Endianess>BigEndian</Endianess></IntReg>)";

// Builds a 16-byte entry: event id at offset 2, block id at 6, timestamp at 8. The registers in
// kEventBody use these same offsets, so moving a field here means changing their addresses too.
Bytes entry(uint16_t eventId, uint16_t blockId, uint64_t timestamp)
{
    Bytes out;
    appendU16(out, 0);  // reserved
    appendU16(out, eventId);
    appendU16(out, 0);  // stream channel
    appendU16(out, blockId);
    appendU64(out, timestamp);
    return out;
}

// Puts an 8-byte header in front of the payload; its length field counts the payload only. The
// first byte also sets a command apart from a bare entry, which starts with zeros.
Bytes command(uint8_t flags, uint16_t code, const Bytes& payload)
{
    Bytes out{0x42, flags};  // key, flags
    appendU16(out, code);
    appendU16(out, static_cast<uint16_t>(payload.size()));
    appendU16(out, 0x1234);  // request id
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Throws when the feature can't be read, which the tests use to check for data outside the
// delivered entry.
int64_t readInt(CTestNodeMap& map, const char* name)
{
    return CIntegerPtr(map.node(name))->GetValue();
}

// Feeds one adapter each message form in turn. The frame id rises with every delivery to a port,
// so a value left over from the form before can't pass for a new one.
TEST(CEventAdapterTest, EveryFormUpdatesTheEventFeatures)
{
    CTestNodeMap map(kEventBody);
    ASSERT_TRUE(map.loaded()) << map.error();
    CEventAdapterGEV adapter(map.ref()._Ptr);
    EXPECT_EQ(map.node("ExposureEndFrameID")->GetAccessMode(), NA);  // no event yet

    // an entry with its data, as the message channel hands it on
    Bytes message = entry(0x9001, 17, 0x0102030405060708);
    // Lands at offset 16, right behind the entry, where ExposureEndValue reads its 4 bytes.
    appendU32(message, 99);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
    std::fill(message.begin(), message.end(), 0);  // the adapter keeps its own copy
    EXPECT_EQ(readInt(map, "ExposureEndFrameID"), 17);
    EXPECT_EQ(readInt(map, "ExposureEndTime"), 0x0102030405060708);
    EXPECT_EQ(readInt(map, "ExposureEndValue"), 99);
    EXPECT_EQ(map.node("OverrunFrameID")->GetAccessMode(), NA);  // another event's port

    // EVENTDATA: the header, then one entry with its data
    Bytes data = entry(0x9001, 18, 5);
    appendU32(data, 100);
    // 28 bytes in all: header, entry and 4 bytes of data. The registers count from the entry, so
    // the header must be skipped; otherwise offset 6 would give the request id 0x1234 instead of
    // 18.
    message = command(0x01, 0x00C2, data);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
    EXPECT_EQ(readInt(map, "ExposureEndFrameID"), 18);
    EXPECT_EQ(readInt(map, "ExposureEndValue"), 100);

    // EVENT: the header, then entries of 16 bytes (24 with 64-bit ids), each delivered
    Bytes entries = entry(0x9001, 19, 6);
    const Bytes second = entry(0x9002, 20, 7);
    entries.insert(entries.end(), second.begin(), second.end());
    // Two entries for different ports in one command: 8 + 32 bytes. Reading both frame ids
    // afterwards shows that the second entry is found 16 bytes after the first.
    message = command(0x01, 0x00C0, entries);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
    EXPECT_EQ(readInt(map, "ExposureEndFrameID"), 19);
    EXPECT_EQ(readInt(map, "OverrunFrameID"), 20);
    // only 16 bytes came with this entry: the data value is outside it
    EXPECT_THROW(readInt(map, "ExposureEndValue"), GenICam::OutOfRangeException);

    // The block id is left 0 here, so the 21 set below can only come from the longer entry.
    Bytes extended = entry(0x9002, 0, 0);
    extended.resize(24, 0);
    // The register reads bytes 6 and 7 as big endian, so 00 15 gives 21.
    extended[7] = 21;  // lands at offset 6 as well
    // The flags differ from the commands above by 0x10, which goes with entries of 24 bytes.
    message = command(0x11, 0x00C0, extended);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
    EXPECT_EQ(readInt(map, "OverrunFrameID"), 21);

    // an event no port names changes nothing
    message = entry(0x1234, 55, 1);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
    // 19 is the value from the EVENT command; the 55 just delivered must not reach this port.
    EXPECT_EQ(readInt(map, "ExposureEndFrameID"), 19);
}

// No complete event ever reaches this adapter, so the feature has to stay unavailable through all
// the cases.
TEST(CEventAdapterTest, ShortOrForeignMessagesAreRefusedWithoutReadingPastThem)
{
    CTestNodeMap map(kEventBody);
    ASSERT_TRUE(map.loaded()) << map.error();
    CEventAdapterGEV adapter(map.ref()._Ptr);
    const Bytes full = entry(0x9001, 17, 1);
    // a header whose length claims more than arrived is clamped; an entry cut short is not delivered
    Bytes cut = command(0x01, 0x00C0, full);
    // Leaves 18 of 24 bytes while the length field still says 16. The 10 bytes of the entry that
    // remain include its event id and block id, so a delivery by mistake would make
    // ExposureEndFrameID readable and fail the access check.
    cut.resize(8 + 10);
    struct SCase
    {
        const char* name;
        Bytes message;
        bool throws;
    };
    // The first case ends in the middle of the event id and the second after 5 of the 8 header
    // bytes. The third is complete and fails by its command code alone.
    const SCase cases[] = {
        {"three bytes", Bytes{0, 0, 0x90}, true},
        {"a header cut short", Bytes{0x42, 0x01, 0x00, 0xC0, 0x00}, true},
        {"not an event command", command(0x01, 0x0080, full), true},
        {"an EVENT whose entry was cut", cut, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap block of exactly the message's size lets a sanitizer notice a read even one byte
        // past it.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.message.size()]);
        std::copy(c.message.begin(), c.message.end(), exact.get());
        if (c.throws)
            EXPECT_THROW(adapter.DeliverMessage(exact.get(), static_cast<uint32_t>(c.message.size())),
                         GenICam::InvalidArgumentException);
        else
            EXPECT_NO_THROW(adapter.DeliverMessage(exact.get(), static_cast<uint32_t>(c.message.size())));
        EXPECT_EQ(map.node("ExposureEndFrameID")->GetAccessMode(), NA);
    }
    EXPECT_THROW(adapter.DeliverMessage(nullptr, 16), GenICam::InvalidArgumentException);
    // The message is a good one, so the exception can only come from the missing node map.
    CEventAdapterGEV withoutMap;
    EXPECT_THROW(withoutMap.DeliverMessage(full.data(), static_cast<uint32_t>(full.size())),
                 GenICam::LogicalErrorException);
}

// Counts callbacks on ExposureEndTime, which gets its value through pValue, so a delivery must
// also reach nodes that depend on the event's register.
TEST(CEventAdapterTest, DeliveryFiresTheEventFeaturesCallbacksOnce)
{
    CTestNodeMap map(kEventBody);
    ASSERT_TRUE(map.loaded()) << map.error();
    CEventAdapterGEV adapter(map.ref()._Ptr);
    int exposure = 0;
    int overrun = 0;
    Register(map.node("ExposureEndTime"), [&exposure](INode*) { ++exposure; });
    Register(map.node("OverrunFrameID"), [&overrun](INode*) { ++overrun; });
    // The same bytes are sent three times: each delivery has to fire the callback even though no
    // value changes.
    const Bytes message = entry(0x9001, 1, 2);
    for (int k = 1; k <= 3; ++k) {
        adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
        // The count is a running total, so both a missed and a doubled callback fail in the round
        // where they happen.
        EXPECT_EQ(exposure, k);
    }
    EXPECT_EQ(overrun, 0);
}

TEST(CEventAdapterTest, SimulatorFrameEndEventsReadThroughItsDescription)
{
    using namespace Dadad::Gvsim;
    using namespace Dadad::Test;
    SConfig config;
    config.address = "127.0.0.1";
    config.gvcpPort = 0;
    config.width = 64;
    config.height = 40;
    config.packetSize = 1036;
    // Two frames, so that the ids of consecutive events can be compared.
    config.frames = 2;
    config.frameRate = 50;
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    // Separate sockets for image packets and events, so the loop below sees nothing but event
    // messages.
    CUdpPeer sink;
    CUdpPeer events;
    CGvcpClient client(sim.address(), sim.gvcpPort());
    // The event destination and the notification switch are written before AcquisitionStart, so
    // the first frame's end is already reported. Events that arrive while the node map is being
    // built wait in the socket.
    ASSERT_EQ(client.writeRegs({{Bootstrap::Ccp, Bootstrap::CcpControl},
                                {Bootstrap::Scda, sink.ip()},
                                {Bootstrap::Scp, sink.port()},
                                {Bootstrap::Mcda, events.ip()},
                                {Bootstrap::Mcp, events.port()},
                                {Feature::EventSelector, Feature::EventFrameEnd},
                                {Feature::EventNotificationBase + 4 * Feature::EventFrameEnd, 1},
                                {Feature::AcquisitionStart, 1}}),
              Gvcp::Success);

    const std::string& xml = builtinXml();
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    CNodeMapRef ref;
    ref._Attach(factory.CreateNodeMap());
    ASSERT_NE(ref._Ptr, nullptr) << factory.GetLastError();
    CEventAdapterGEV adapter(ref._Ptr);
    int calls = 0;
    Register(ref._GetNode("EventFrameEndFrameID"), [&calls](INode*) { ++calls; });

    // Acknowledgements go to the port the simulator sends its messages from, which it gives in
    // this register.
    const uint16_t ackTo = static_cast<uint16_t>(sim.registerValue(Bootstrap::Mcsp));
    std::vector<uint64_t> frameIds;
    // Stops after two events, or when a receive times out; the size check after the loop catches
    // the second case.
    for (Bytes e = events.receive(2000); !e.empty() && frameIds.size() < 2; e = events.receive(1000)) {
        ASSERT_GE(e.size(), 8u + 16u);
        // Passes on the whole datagram, header included, so the adapter has to find the entry
        // itself.
        adapter.DeliverMessage(e.data(), static_cast<uint32_t>(e.size()));
        // Read before the next delivery replaces the value.
        frameIds.push_back(static_cast<uint64_t>(CIntegerPtr(ref._GetNode("EventFrameEndFrameID"))->GetValue()));
        // Offset 16 in the datagram is the 8-byte header plus the timestamp's offset 8 in the
        // entry.
        EXPECT_EQ(CIntegerPtr(ref._GetNode("EventFrameEndTimestamp"))->GetValue(),
                  static_cast<int64_t>(readU64(e, 16)));
        Bytes ack;
        appendU16(ack, 0);
        appendU16(ack, 0x00C1);
        appendU16(ack, 0);
        // Repeats the request id from bytes 6 and 7 of the event's header, which ties the
        // acknowledgement to that event.
        appendU16(ack, readU16(e, 6));
        events.sendTo(ack, "127.0.0.1", ackTo);
    }
    ASSERT_EQ(frameIds.size(), 2u);
    // Compares the ids with each other, so the test doesn't depend on the number the simulator
    // starts at.
    EXPECT_EQ(frameIds[1], frameIds[0] + 1);
    EXPECT_EQ(calls, 2);
    sim.stop();
}

}  // namespace
