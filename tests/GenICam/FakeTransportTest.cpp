// The fake transport as the camera core sees it: through CTLDeviceWrap, CTransportLayer and the
// registered factories.
#include "Support/FakeTransport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GCException.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/Eventually.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::deviceRecord;
using Dadad::Test::EFakeAccess;
using Dadad::Test::eventually;
using Dadad::Test::hostValue32;
using Dadad::Test::SFakeDeviceState;
using Dadad::Test::SFakeEventEntry;
using Dadad::Test::wireValue32;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTransportLayer;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::SEventParam;

// Each test scripts and inspects the fake through m_state, which the fake device holds too, and
// drives it from the other side through m_device or m_port. A change to m_state therefore takes
// effect on the next access, with no call to tell the device.
class CFakeDeviceTest : public ::testing::Test
{
protected:
    CFakeDeviceTest()
        : m_state(std::make_shared<SFakeDeviceState>())
        , m_device(new CTLDeviceWrap(
              TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Fake", "F01"), m_state), nullptr)))
        , m_port(m_device)
    {}

    // The value is converted to wire order and sent as an 8-byte access, the same width
    // readRegister uses. The two conversions cancel out, so a test sees host values on both sides.
    void writeRegister(uint64_t address, uint32_t value)
    {
        const uint64_t wire = wireValue32(value);
        m_port.Write(&wire, static_cast<int64_t>(address), 8);
    }

    // A failed access leaves here as the port's exception, not as a return value, so a test that
    // expects failure wraps the call in throws().
    uint32_t readRegister(uint64_t address)
    {
        uint64_t wire = 0;
        m_port.Read(&wire, static_cast<int64_t>(address), 8);
        return hostValue32(wire);
    }

    // Whether the access threw.
    template <class TAccess>
    static bool throws(TAccess access)
    {
        // Only the GenApi exception counts as a failed access. Another exception type passes
        // through and fails the test instead of being taken for the expected refusal.
        try {
            access();
        } catch (const GenICam::GenericException&) {
            return true;
        }
        return false;
    }

    // The order of these three members matters: they are built top to bottom, the fake device
    // needs m_state, and m_port needs m_device.
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CTLDeviceWrap> m_device;
    CTransportLayer m_port;
};

TEST_F(CFakeDeviceTest, OpenSucceedsIsRefusedOrFailsTheScriptedNumberOfTimes)
{
    // The length of results sets how often connect() is called, and its last entry is also the
    // connection state expected afterwards. A lastError of 0 means the error code is not checked
    // for that case.
    struct SCase
    {
        const char* name;
        bool refused;
        int failures;
        std::vector<bool> results;
        int lastError;
    };
    // In the last case the third attempt succeeds, yet the code of the two failures is still
    // expected: a successful connect does not clear the last error.
    const SCase cases[] = {
        {"succeeds", false, 0, {true}, 0},
        {"refused", true, 0, {false, false}, 0x20000015},
        {"fails twice", false, 2, {false, false, true}, 0x20000006},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one device, so the script and the connected flag are set afresh each
        // round. Without that, the third case would start out with the refusal of the second.
        m_state->openRefused = c.refused;
        m_state->openFailures = c.failures;
        m_state->connected = false;
        // Clears the code a former case left behind, which could otherwise satisfy the check
        // below.
        Vorna::Infra::setLastError(0);
        std::vector<bool> results;
        for (size_t i = 0; i < c.results.size(); ++i)
            results.push_back(m_device->connect());
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(m_device->isConnected(false), c.results.back());
        if (c.lastError != 0) {
            EXPECT_EQ(Vorna::Infra::getLastError(), c.lastError);
        }
    }
    // Refused and failed attempts count as well: 1 + 2 + 3 calls over the three cases.
    EXPECT_EQ(m_state->connects, 6);
}

TEST_F(CFakeDeviceTest, AccessesAreLoggedAndAFaultFailsOnlyTheMatchesItCovers)
{
    m_state->memoryBlocks[0x10000] = std::vector<uint8_t>(32, 0xAB);
    // The fault matches register reads at 0x20, lets one match pass and fails one with the given
    // code. The write to the same address is of another kind, so it does not use up the skipped
    // match.
    m_state->faults.push_back({EFakeAccess::kReadRegister, 0x20, 1, 1, 0x20000003});
    writeRegister(0x20, 7);

    EXPECT_EQ(readRegister(0x20), 7u) << "the first match is skipped";
    Vorna::Infra::setLastError(0);
    EXPECT_TRUE(throws([this] { readRegister(0x20); })) << "the second fails";
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x20000003);
    EXPECT_EQ(readRegister(0x20), 7u) << "the fault is used up";
    std::vector<uint8_t> block(16);
    // The block covers 0x10000 up to 0x10020. Reading 16 bytes at 0x10008 ends at 0x10018 and
    // fits; the same length at 0x10018 would end at 0x10028, 8 bytes too far.
    m_port.Read(block.data(), 0x10008, 16);
    EXPECT_EQ(block, std::vector<uint8_t>(16, 0xAB));
    EXPECT_TRUE(throws([this, &block] { m_port.Read(block.data(), 0x10018, 16); })) << "past the block";

    // The log keeps call order and includes failed accesses, marked by ok. The 8-byte accesses of
    // the helpers are logged as register accesses, the 16-byte reads as memory accesses.
    const std::vector<EFakeAccess> kinds = {EFakeAccess::kWriteRegister, EFakeAccess::kReadRegister,
                                            EFakeAccess::kReadRegister,  EFakeAccess::kReadRegister,
                                            EFakeAccess::kReadMemory,    EFakeAccess::kReadMemory};
    const std::vector<bool> oks = {true, true, false, true, true, false};
    // Must stop the test on a mismatch, since the loop and the checks after it index into the log.
    ASSERT_EQ(m_state->accesses.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_state->accesses[i].kind, kinds[i]);
        EXPECT_EQ(m_state->accesses[i].ok, oks[i]);
    }
    EXPECT_EQ(m_state->accesses[4].address, 0x10008u);
    EXPECT_EQ(m_state->accesses[4].length, 16u);
    EXPECT_EQ(m_state->accessesAt(EFakeAccess::kReadRegister, 0x20).size(), 3u);
}

TEST_F(CFakeDeviceTest, ADeviceOfflineAnswersNothingAndIsNotConnectedWithLink)
{
    writeRegister(0x30, 1);
    ASSERT_TRUE(m_device->connect());
    // Cuts the link but leaves the device open, which is why the two isConnected calls differ:
    // only the one passed true takes the link into account.
    m_state->linkAlive = false;
    EXPECT_TRUE(m_device->isConnected(false));
    EXPECT_FALSE(m_device->isConnected(true));
    EXPECT_TRUE(throws([this] { readRegister(0x30); }));
    EXPECT_TRUE(throws([this] { writeRegister(0x30, 2); }));
    EXPECT_EQ(Vorna::Infra::getLastError(), m_state->noAnswerCode);
    m_state->linkAlive = true;
    // Still 1 and not 2: the write refused while offline changed nothing, and the device answers
    // again without a new connect.
    EXPECT_EQ(readRegister(0x30), 1u);
}

// The serial bridge as the camera drives it: command, count, then window and "available" per chunk.
TEST_F(CFakeDeviceTest, SerialBridgeLoopsBackWhatItAcceptedAndAnswersTheScriptedAvailable)
{
    const std::vector<uint8_t> sent = {'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> chunk(12, 0);
    std::copy(sent.begin(), sent.end(), chunk.begin());
    writeRegister(0xEFFFFC7C, 2);
    // The count has to be set before the window is written, because it decides how much of the
    // chunk is taken: 12 bytes are written, 5 are accepted.
    writeRegister(0xEFFFFC74, 5);
    m_port.Write(chunk.data(), 0xEFF00000, 12);
    EXPECT_EQ(readRegister(0xEFFFFC80), 5u) << "the chunk up to the count";
    EXPECT_EQ(m_state->serial.received, sent);
    EXPECT_EQ(m_state->serial.command, 2u);

    writeRegister(0xEFFFFC74, 5);
    // Filled with a value that was never sent, so a zero at index 5 shows that the read overwrote
    // the rest of the window and did not just leave it alone.
    std::vector<uint8_t> window(12, 0xEE);
    m_port.Read(window.data(), 0xEFF00000, 12);
    EXPECT_EQ(readRegister(0xEFFFFC80), 5u);
    EXPECT_EQ(std::vector<uint8_t>(window.begin(), window.begin() + 5), sent);
    EXPECT_EQ(window[5], 0) << "the rest of the window is zero";

    // Scripted values are used up one per read of the register. The single 600 answers the first
    // read, and the second falls back to the real count of 5.
    m_state->serial.available = {600};
    EXPECT_EQ(readRegister(0xEFFFFC80), 600u) << "scripted, above anything sent";
    EXPECT_EQ(readRegister(0xEFFFFC80), 5u) << "then again what the last window access moved";
}

TEST_F(CFakeDeviceTest, UserDataIsCommittedByItsRegisterAndReadBack)
{
    const std::string text = "owner: line 3";
    EXPECT_EQ(m_device->writeUserPrivateData(text.data(), text.size()), text.size());
    EXPECT_EQ(m_state->userData.commits, 1);
    EXPECT_EQ(std::string(m_state->userData.committed.begin(), m_state->userData.committed.begin() + 13), text);
    // One write of 1 to this register is the commit. Asserting the count first keeps the index on
    // the next line in range.
    ASSERT_EQ(m_state->accessesAt(EFakeAccess::kWriteRegister, 0xEFFFFC8C).size(), 1u);
    EXPECT_EQ(hostValue32(m_state->accessesAt(EFakeAccess::kWriteRegister, 0xEFFFFC8C)[0].value), 1u);

    std::string back(text.size(), '\0');
    EXPECT_EQ(m_device->readUserPrivateData(back.data(), back.size()), back.size());
    EXPECT_EQ(back, text);
    // Asks for more than the area holds: the call returns 32768, the bytes it read, and does not
    // fail for the 40000 requested.
    std::vector<uint8_t> all(40000);
    EXPECT_EQ(m_device->readUserPrivateData(all.data(), all.size()), 32768u) << "the area's size at most";
}

TEST_F(CFakeDeviceTest, RecordLogServesItsSwitchCommandBlockAndLog)
{
    m_state->recordLog.log = {'l', 'o', 'g'};
    EXPECT_TRUE(m_device->recordLogSwitch(1));
    EXPECT_TRUE(m_device->recordLogCmd(Vorna::Infra::CString("dump all")));
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(m_device->getRecordLogInfo(0x10000, &buffer, length));
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "log");

    EXPECT_EQ(m_state->recordLog.switchValue, 1u);
    EXPECT_EQ(m_state->recordLog.commands, std::vector<std::string>{"dump all"});
    // The command travels as one memory block of 64 bytes although its text has only 8 characters;
    // the fake records it as the text alone.
    ASSERT_EQ(m_state->accessesAt(EFakeAccess::kWriteMemory, 0xD4000004).size(), 1u);
    EXPECT_EQ(m_state->accessesAt(EFakeAccess::kWriteMemory, 0xD4000004)[0].length, 64u);
    EXPECT_EQ(m_state->accessesAt(EFakeAccess::kReadMemory, 0xD0000000).size(), 1u);
}

TEST_F(CFakeDeviceTest, UpgradeRegistersRecordTheHandshakeAndPushAndStepThroughTheScriptedProgress)
{
    for (size_t i = 0; i < 16; ++i)
        m_state->memory[0xD8 + i] = static_cast<uint8_t>(i);
    m_state->upgrade.progress = {0x3209, 0x6409, 0x6400};
    std::vector<uint8_t> id(16);
    m_port.Read(id.data(), 0xD8, 16);
    EXPECT_EQ(id[15], 15);
    writeRegister(0xEFFFFFE4, 0x12345678);
    std::vector<uint8_t> server(16, 0);
    // Only the 8 characters are copied into the zeroed 16-byte field, so the zeros after them end
    // the string that the fake records.
    std::memcpy(server.data(), "10.0.0.1", 8);
    m_port.Write(server.data(), 0xEFFFFFEC, 16);
    writeRegister(0xEFFFFFFC, 1);
    std::vector<uint8_t> block(300, 0x5A);
    // Two writes to the same address append: 300 + 12 = 312 bytes in 2 chunks. The second one is
    // as short as 12 bytes and must still be taken as pushed data.
    m_port.Write(block.data(), 0xEFFFFC80, 300);
    m_port.Write(block.data(), 0xEFFFFC80, 12);
    // Reads once more than there are scripted values, to show that the last one is repeated
    // instead of running out.
    std::vector<uint32_t> progress;
    for (int i = 0; i < 4; ++i)
        progress.push_back(readRegister(0xEFFFFFE8));
    // Written as raw bytes, past writeRegister and its conversion. The 1 therefore lies in the
    // first byte, which is the highest in wire order, and reads back as 0x01000000 and not as 1.
    const uint8_t done[4] = {1, 0, 0, 0};
    m_port.Write(done, 0xEFFFFFC4, 4);

    EXPECT_EQ(m_state->upgrade.handshakes, std::vector<uint32_t>{0x12345678});
    EXPECT_EQ(m_state->upgrade.serverAddress, "10.0.0.1");
    EXPECT_EQ(m_state->upgrade.commands, std::vector<uint32_t>{1});
    EXPECT_EQ(m_state->upgrade.pushed.size(), 312u);
    EXPECT_EQ(m_state->upgrade.pushChunks, 2);
    EXPECT_EQ(progress, (std::vector<uint32_t>{0x3209, 0x6409, 0x6400, 0x6400})) << "the last one stays";
    ASSERT_EQ(m_state->upgrade.doneWrites.size(), 1u);
    EXPECT_EQ(hostValue32(m_state->upgrade.doneWrites[0]), 0x01000000u) << "the bytes as they lay";
}

TEST_F(CFakeDeviceTest, XmlIsHandedOutUnderItsNameAsAFreshCopyWhileOpen)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    Vorna::Infra::CString name;
    m_state->xml = {'P', 'K', 3, 4};
    EXPECT_FALSE(m_device->downLoadXML(&bytes, length, name)) << "not open";
    ASSERT_TRUE(m_device->connect());
    // The three names differ only in their ending while the bytes stay the same, so neither the
    // case of the suffix nor a missing one may change what is handed out.
    for (const char* scripted : {"x.zip", "x.ZIP", "x"}) {
        SCOPED_TRACE(scripted);
        m_state->xmlName = scripted;
        ASSERT_TRUE(m_device->downLoadXML(&bytes, length, name));
        EXPECT_EQ(std::string(name.c_str()), scripted);
        ASSERT_EQ(length, 4u);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), m_state->xml);
    }
    m_state->xml = {'<', '?'};
    ASSERT_TRUE(m_device->downLoadXML(&bytes, length, name));
    EXPECT_EQ(length, 2u) << "the bytes scripted at that download";
    // Three downloads in the loop and one after it. The refused call before connect() is not
    // counted.
    EXPECT_EQ(m_state->xmlDownloads, 4);
    EXPECT_TRUE(m_device->disConnect());
    EXPECT_FALSE(m_device->downLoadXML(&bytes, length, name));
}

// Records what the delegates received; the events arrive on threads of their own.
class CEventSink
{
public:
    void onState(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_states.push_back(text);
    }
    void onEvent(SEventParam& param)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(param);
        // Copies the entry's bytes during the call, so that later checks need not go through
        // param.eventData. Both vectors grow under one lock, so an index into m_events also fits
        // m_eventBytes.
        m_eventBytes.emplace_back(param.eventData, param.eventData + param.entryLength);
    }
    void onStream(unsigned int frameStatus, unsigned int channel, Vorna::EStackEventType type,
                  Vorna::EStackStreamEventStatus status, unsigned long blockId, unsigned long timestamp)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Flattens the six arguments, in parameter order, so that a test can compare a whole call
        // with one list of numbers.
        m_stream.push_back({frameStatus, channel, type, status, blockId, timestamp});
    }
    // Sums all three kinds under one lock, so a waiting test gets a consistent total. m_eventBytes
    // is left out because it grows along with m_events.
    size_t received()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states.size() + m_events.size() + m_stream.size();
    }

    // Public like the vectors, since a test that reads them directly has to hold it.
    std::mutex m_mutex;
    std::vector<std::string> m_states;
    std::vector<SEventParam> m_events;
    std::vector<std::vector<uint8_t>> m_eventBytes;
    std::vector<std::vector<uint64_t>> m_stream;
};

TEST_F(CFakeDeviceTest, EventsReachTheAttachedDelegatesWithTheMessageEntriesLaidOut)
{
    auto sink = TSharedPtr<CEventSink>(new CEventSink);
    const Vorna::QXGenTL::ITLDevice::StateProc state(&CEventSink::onState, sink);
    const Vorna::QXGenTL::ITLDevice::EventProc event(&CEventSink::onEvent, sink);
    const Vorna::QXGenTL::ITLDevice::StreamEventProc stream(&CEventSink::onStream, sink);
    ASSERT_TRUE(m_device->attachState(state));
    ASSERT_TRUE(m_device->attachEvent(event));
    ASSERT_TRUE(m_device->attachStreamEvent(stream));
    EXPECT_TRUE(m_device->attachState(state)) << "the same delegate again";
    auto other = TSharedPtr<CEventSink>(new CEventSink);
    // While one delegate is attached, a different one is refused; attaching the same one twice is
    // accepted.
    EXPECT_FALSE(m_device->attachState(Vorna::QXGenTL::ITLDevice::StateProc(&CEventSink::onState, other)));

    m_state->events.sendState("disconnected");
    m_state->events.sendStreamEvent(0x8002, 1, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST, 77,
                                    900);
    m_state->events.sendStreamEvent(0, 1, static_cast<Vorna::EStackEventType>(2), Vorna::STACK_STREAM_FRAME_DELIVERED,
                                    78, 0);
    // The last argument selects the entry layout: false gives 16-bit block ids, so 0x12345 is cut
    // to 0x2345, and true gives 64-bit ones, so 0x123456789A survives whole.
    m_state->events.sendMessage({{0x9001, 0, 0x12345, 55, {}}, {0x9002, 1, 6, 66, {}}}, false);
    m_state->events.sendMessage({{0x9003, 2, 0x123456789A, 77, {0xCA, 0xFE}}}, true);
    // Five calls are due: one state, one stream event and three message entries. The stream event
    // of kind 2 is not among them, and the join that follows lets an unexpected extra call show up
    // in the size checks.
    ASSERT_TRUE(eventually([&sink] { return sink->received() == 5; }));
    m_state->events.join();

    std::lock_guard<std::mutex> guard(sink->m_mutex);
    EXPECT_EQ(sink->m_states, std::vector<std::string>{"disconnected"});
    ASSERT_EQ(sink->m_stream.size(), 1u) << "a kind without bit 4 or 8 is dropped";
    EXPECT_EQ(sink->m_stream[0], (std::vector<uint64_t>{0x8002, 1, 4, 3, 77, 900}));
    ASSERT_EQ(sink->m_events.size(), 3u);
    // two packets on two threads: the second's entry may come before, between or after the first's two
    std::vector<size_t> order{0, 1, 2};
    // Sorts indices instead of the events themselves, so that each event's bytes can be fetched
    // from the parallel vector in the same order.
    std::sort(order.begin(), order.end(),
              [&sink](size_t a, size_t b) { return sink->m_events[a].eventId < sink->m_events[b].eventId; });
    std::vector<SEventParam> events;
    std::vector<std::vector<uint8_t>> bytes;
    for (const size_t at : order) {
        events.push_back(sink->m_events[at]);
        bytes.push_back(sink->m_eventBytes[at]);
    }
    ASSERT_EQ(events[0].eventId, 0x9001u);
    ASSERT_EQ(events[2].eventId, 0x9003u);
    EXPECT_EQ(events[0].blockId, 0x2345u) << "16-bit block ids";
    // The first entry of a packet carries the length of all its entries, 2 x 16 = 32, and the next
    // one carries 0.
    EXPECT_EQ(events[0].totalLength, 32u);
    EXPECT_EQ(events[1].totalLength, 0u);
    EXPECT_EQ(events[1].entryLength, 16u);
    EXPECT_EQ(events[1].channel, 1);
    // The entry is big-endian: the event id 0x9001 ends at byte 3, the block id 0x2345 at byte 7
    // and the timestamp 55 at byte 15.
    EXPECT_EQ(bytes[0], (std::vector<uint8_t>{0, 0, 0x90, 0x01, 0, 0, 0x23, 0x45, 0, 0, 0, 0, 0, 0, 0, 55}));
    EXPECT_EQ(events[2].blockId, 0x123456789Au);
    EXPECT_EQ(events[2].timestamp, 77u);
    ASSERT_EQ(events[2].entryLength, 26u) << "24 bytes of fixed fields and the data";
    // The 64-bit block id starts at byte 8. Padded to eight bytes it is 00 00 00 12 34 56 78 9A,
    // so its fourth byte is 0x12.
    EXPECT_EQ(bytes[2][8 + 3], 0x12);
    EXPECT_EQ(bytes[2][24], 0xCA);
}

TEST_F(CFakeDeviceTest, DetachWithWaitReturnsAfterTheRunningCallAndLaterEventsFindNoDelegate)
{
    auto sink = TSharedPtr<CEventSink>(new CEventSink);
    const Vorna::QXGenTL::ITLDevice::StateProc state(&CEventSink::onState, sink);
    ASSERT_TRUE(m_device->attachState(state));
    m_state->events.sendState("connected");
    ASSERT_TRUE(m_device->detachState(state, true));
    EXPECT_FALSE(m_device->detachState(state, true)) << "no longer attached";
    EXPECT_EQ(Vorna::Infra::getLastError(), 5);
    m_state->events.sendState("disconnected");
    m_state->events.join();
    // The first event races with the detach: it either ran before it or found no delegate, so 0
    // and 1 are both right. The second event comes after the detach and must not add to the count.
    EXPECT_LE(sink->received(), 1u);
    EXPECT_EQ(m_state->events.delivered(), static_cast<int>(sink->received()));
}

}  // namespace

namespace {

using Dadad::Test::CFakeFrameBuffer;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::EFakeChunkPlace;
using Dadad::Test::EFakeDelivery;
using Dadad::Test::framePattern;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::ITLInterface;
using Vorna::QXGenTL::ITLStream;
using Vorna::QXGenTL::ITLSystem;
using Vorna::QXGenTL::SChunkDataInfo;

// The id under which CFakeTransport registers its factories here; made() and getComponentInstance
// have to look them up with the same one.
constexpr const char* kClsid = "FakeTransportTest";

// Creates a component the way the camera core would, through the factory registered for T's
// interface under kClsid, so a fake transport must be alive at that time.
template <class T, class... Args>
TComPtr<T> made(Args&&... args)
{
    Vorna::Component::IClient* client = nullptr;
    auto* factory = dynamic_cast<typename T::IFactory*>(Vorna::Component::Detail::CComponentHelper::getComponentFactory(
        T::interfaceName(), kClsid, Vorna::Infra::CString(), client));
    // Covers both a missing factory and one of another type, since the cast gives null for each.
    // The caller then gets an empty pointer.
    if (factory == nullptr)
        return TComPtr<T>();
    return TComPtr<T>(dynamic_cast<T*>(Vorna::Component::Detail::CComponentHelper::makeComponentObject(
                          factory->create(std::forward<Args>(args)...))),
                      nullptr);
}

class CFakeStreamTest : public ::testing::Test
{
protected:
    CFakeStreamTest()
        : m_transport(kClsid)
        , m_stream(made<ITLStream>(static_cast<unsigned short>(0)))
        , m_wrap(m_stream)
    {
        // The allocation script is static and so shared by all fake buffers. It is reset before
        // and after each test, or a scripted failure would carry over into the next one.
        CFakeFrameBuffer::scriptAllocations(false, 0);
    }
    ~CFakeStreamTest() override { CFakeFrameBuffer::scriptAllocations(false, 0); }

    CFakeStream& fake() { return dynamic_cast<CFakeStream&>(*m_stream.get()); }

    // Uses EXPECT because the ASSERT macros work only in functions that return void. A failed step
    // is reported, but the buffer is still returned.
    TComPtr<ITLFrameBuffer> queuedBuffer(unsigned int bytes)
    {
        TComPtr<ITLFrameBuffer> buffer = made<ITLFrameBuffer>(TComPtr<ITLInterface>());
        EXPECT_TRUE(buffer->allocDataMem(bytes));
        EXPECT_TRUE(m_wrap.queueBuffer(buffer));
        return buffer;
    }

    // Has to stay the first member: made() in the initializer of m_stream needs the factories this
    // object registers. It is also destroyed last, after the stream and its wrapper.
    CFakeTransport m_transport;
    TComPtr<ITLStream> m_stream;
    CTLStreamWrap m_wrap;
};

// Builds the word byte by byte, so neither the host's byte order nor the alignment matters. The
// bytes 0, 0, 0, 32 give 32 when read as big-endian; little-endian trailers hold them the other
// way round.
uint32_t trailerWord(const uint8_t* at, bool bigEndian)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t{at[i]} << (8 * (bigEndian ? 3 - i : i));
    return value;
}

TEST_F(CFakeStreamTest, FramesOfEachPayloadTypeCarryThePatternAndTheirChunksInPlace)
{
    struct SCase
    {
        const char* name;
        int payloadType;
        EFakeChunkPlace place;
        bool bigEndian;
        unsigned int chunks;      // image included
        unsigned int imageIndex;  // in the list, which runs from the payload's end
        int reportedType;
    };
    const SCase cases[] = {
        {"image", 1, EFakeChunkPlace::kFirst, true, 0, 0, 1},
        {"chunk, image first", 4, EFakeChunkPlace::kFirst, true, 3, 2, 4},
        {"chunk, image in the middle, little-endian", 4, EFakeChunkPlace::kMiddle, false, 3, 1, 4},
        {"chunk, image last", 4, EFakeChunkPlace::kLast, true, 3, 0, 4},
        {"extended chunk", 0x4001, EFakeChunkPlace::kFirst, true, 3, 2, 4},
    };
    // Started once for all cases, so block ids run on from 1 to 5 across them.
    ASSERT_TRUE(m_wrap.acquisitionStart(CTLStreamWrap::grabStrategySequential));
    uint64_t expectedBlock = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted before the buffer is queued: acquisition is already running, and a buffer
        // queued first could be filled with the settings of the previous case.
        fake().script([&c](SFakeStreamState& s) {
            s.frame.payloadType = c.payloadType;
            s.frame.imagePlace = c.place;
            s.frame.bigEndianTrailers = c.bigEndian;
            s.frame.width = 16;
            s.frame.height = 2;
            s.frame.paddingX = 3;
        });
        queuedBuffer(1000);
        TComPtr<ITLFrameBuffer> got;
        ASSERT_TRUE(m_wrap.getNextBuffer(got, 1000));
        unsigned long blockId = 0;
        got->getBlockId(&blockId);
        EXPECT_EQ(blockId, expectedBlock++);
        int type = 0;
        got->getPayLoadType(&type);
        EXPECT_EQ(type, c.reportedType);
        unsigned char* image = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(got->getImage(image));
        ASSERT_TRUE(got->getImageSize(size));
        // 16 x 2 pixels at one byte each; the padding of 3 is reported separately and not counted
        // in the image size.
        EXPECT_EQ(size, 32u);
        EXPECT_EQ(image[0], framePattern(blockId, 0));
        EXPECT_EQ(image[31], framePattern(blockId, 31));
        unsigned int padding = 0;
        got->getPaddingX(padding);
        EXPECT_EQ(padding, 3u);
        unsigned int chunks = 0;
        EXPECT_EQ(got->getChunDataCount(chunks), c.chunks != 0);
        if (c.chunks == 0)
            continue;
        EXPECT_EQ(chunks, c.chunks);
        SChunkDataInfo chunk{};
        ASSERT_TRUE(got->getChunkDataByIndex(c.imageIndex, chunk));
        EXPECT_EQ(chunk.kind, 1u);
        // The chunk points at the same memory as getImage, so the image is not a copy. Its trailer
        // lies right behind the data: an id word, then at offset 4 the length, here 32.
        EXPECT_EQ(chunk.data, image);
        EXPECT_EQ(trailerWord(chunk.data + chunk.length, c.bigEndian), 0x617D18DBu);
        EXPECT_EQ(trailerWord(chunk.data + chunk.length + 4, c.bigEndian), 32u);
        // Picks a chunk that is not the image: index 1 if the image is at 0, otherwise index 0.
        ASSERT_TRUE(got->getChunkDataByIndex(c.imageIndex == 0 ? 1 : 0, chunk));
        EXPECT_EQ(chunk.kind, 4u);
        EXPECT_EQ(chunk.length, 8u);
    }
}

TEST_F(CFakeStreamTest, FramesGoOutOnePerReleaseOrAtTheRate)
{
    fake().script([](SFakeStreamState& s) { s.delivery = EFakeDelivery::kOnePerRelease; });
    TComPtr<ITLFrameBuffer> got;
    // The buffer is queued before the start, so each of the next two timeouts has a single cause:
    // first no acquisition, then no released frame.
    queuedBuffer(64);
    EXPECT_FALSE(m_wrap.getNextBuffer(got, 10)) << "not started";
    ASSERT_TRUE(m_wrap.acquisitionStart(CTLStreamWrap::grabStrategySequential));
    EXPECT_FALSE(m_wrap.getNextBuffer(got, 10)) << "not released";
    fake().releaseFrame();
    EXPECT_TRUE(m_wrap.getNextBuffer(got, 5000));
    EXPECT_FALSE(m_wrap.getNextBuffer(got, 10)) << "no buffer queued";

    ASSERT_TRUE(m_wrap.acquisitionStop());
    fake().script([](SFakeStreamState& s) {
        s.delivery = EFakeDelivery::kAtRate;
        s.framesPerSecond = 50;
    });
    // With all three buffers waiting before the start, only the rate can hold the frames back.
    for (int i = 0; i < 3; ++i)
        queuedBuffer(64);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_wrap.acquisitionStart(CTLStreamWrap::grabStrategySequential));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_wrap.getNextBuffer(got, 5000));
    // The first frame also waits a full period, so they are due at 20, 40 and 60 ms. Only the
    // lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60)) << "three periods of 20 ms";
    // One released frame plus three at the rate: stopping and restarting does not reset the
    // counter.
    EXPECT_EQ(fake().delivered(), 4u);
}

TEST_F(CFakeStreamTest, TheQueueHoldsTwoHundredAndEverySettingIsRecorded)
{
    unsigned int max = 0;
    ASSERT_TRUE(m_wrap.getQueuedBufferMax(&max));
    EXPECT_EQ(max, 200u);
    TComPtr<ITLFrameBuffer> buffer = made<ITLFrameBuffer>(TComPtr<ITLInterface>());
    // The same buffer is queued over and over, which the fake allows: the limit counts entries,
    // not distinct buffers.
    for (unsigned int i = 0; i < max; ++i)
        ASSERT_TRUE(m_wrap.queueBuffer(buffer));
    EXPECT_FALSE(m_wrap.queueBuffer(buffer));
    EXPECT_TRUE(m_wrap.clearFrameBuffer());
    EXPECT_EQ(fake().queued(), 0u);

    m_wrap.setBufferCount(8);
    m_wrap.setInterPacketTimeout(30);
    m_wrap.setPayloadSize(4096);
    // Settings are logged in call order, and clearFrameBuffer, which has no value, is logged with
    // 0. The clear above is therefore part of the expected list.
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"clearFrameBuffer", 0}, {"setBufferCount", 8}, {"setInterPacketTimeout", 30}, {"setPayloadSize", 4096}};
    EXPECT_EQ(fake().settings(), expected);

    Vorna::QXGenTL::StreamStatisticsInfo gige{};
    gige.resendPacket = 7;
    fake().script([&gige](SFakeStreamState& s) { s.statistics[0] = gige; });
    Vorna::QXGenTL::StreamStatisticsInfo info{};
    // The type is an input here: it selects which scripted counters are returned, and the call
    // fails for a type that has none.
    info.type = 0;
    ASSERT_TRUE(m_wrap.getStatisticsInfo(info));
    EXPECT_EQ(info.resendPacket, 7u);
    info.type = 1;
    EXPECT_FALSE(m_wrap.getStatisticsInfo(info)) << "no counters for a USB3 Vision camera scripted";
}

TEST_F(CFakeStreamTest, BuffersRecordTheirSizeOnlyOrFailTheNthAllocation)
{
    CFakeFrameBuffer::scriptAllocations(true, 0);
    TComPtr<ITLFrameBuffer> buffer = made<ITLFrameBuffer>(TComPtr<ITLInterface>());
    // A gigabyte can be requested because in this mode only the size is recorded. The call still
    // reports success, and so does getImage, with a null pointer.
    ASSERT_TRUE(buffer->allocDataMem(0x40000000));
    EXPECT_EQ(dynamic_cast<CFakeFrameBuffer&>(*buffer.get()).recordedSize(), 0x40000000u);
    unsigned char* image = nullptr;
    EXPECT_TRUE(buffer->getImage(image));
    EXPECT_EQ(image, nullptr) << "nothing allocated";

    // Scripting also restarts the count, so the earlier recorded allocation does not matter: of
    // the next three calls the second fails, and all three are counted.
    CFakeFrameBuffer::scriptAllocations(false, 2);
    EXPECT_TRUE(buffer->allocDataMem(16));
    EXPECT_FALSE(buffer->allocDataMem(16));
    EXPECT_TRUE(buffer->allocDataMem(16));
    EXPECT_EQ(CFakeFrameBuffer::allocations(), 3);
}

TEST(CFakeTransportTest, TheSystemIsOneObjectAndDeviceListsChangeBetweenScans)
{
    CFakeNetwork& network = CFakeNetwork::instance();
    // The network is one object for the whole process, so it is cleared here and again at the end
    // to keep devices and counters from leaking between tests.
    network.clear();
    CFakeTransport transport(kClsid);
    auto system = Vorna::Component::getComponentInstance<ITLSystem>(kClsid, Vorna::Infra::CString());
    ASSERT_TRUE(system);
    EXPECT_TRUE(system->initSystem());
    EXPECT_EQ(system.get(), Vorna::Component::getComponentInstance<ITLSystem>(kClsid, Vorna::Infra::CString()).get());
    EXPECT_EQ(network.systemInits, 1);

    Vorna::QXGenTL::CTLInfo card;
    // The scanner finds its devices by this address: it must equal the one passed to addDevice, or
    // the scan would list nothing.
    card.addMeta("IP Address", "10.1.0.1");
    network.addDevice("10.1.0.1", deviceRecord("Fake", "A"));
    network.addDevice("10.1.0.1", deviceRecord("Fake", "B"));
    Dadad::Test::CFakeInterface scanner(card);
    std::vector<Vorna::QXGenTL::CTLInfo> list;
    ASSERT_TRUE(scanner.discoveryDeviceList());
    scanner.getDeviceList(list);
    EXPECT_EQ(list.size(), 2u);
    // The key is built from the two parts of the device record, joined by a colon. The device goes
    // at once, but the scanner keeps the list of its last scan.
    network.removeDevice("10.1.0.1", "Fake:A");
    scanner.getDeviceList(list);
    EXPECT_EQ(list.size(), 2u) << "until the next scan";
    ASSERT_TRUE(scanner.discoveryDeviceList());
    scanner.getDeviceList(list);
    ASSERT_EQ(list.size(), 1u);
    std::string serial;
    list[0].getMetaValue("Serial Number", serial);
    EXPECT_EQ(serial, "B");
    network.clear();
}

}  // namespace
