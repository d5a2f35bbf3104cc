/*
 * Loads the fixture's device description into a GenApi node map, plain or zipped, and checks what
 * its features read and how writes to them reach the registers. The first two tests share one
 * path: load a map over a seeded port, hand it a chunk area and an event, walk the categories from
 * Root into a name-to-text map, and compare that with a single table. One runs over plain memory
 * and the other over a fake device behind the transport layer, so the table holds for both. The
 * remaining tests keep a loaded map in a fixture class, change features through it and look at the
 * memory behind it. A port has to be seeded before the reads and has to outlive the map connected
 * to it.
 */
#include "Support/FixtureXml.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/FakeTransport.h"
#include "Support/MemoryPort.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CMemoryPort;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTransportLayer;
using Vorna::Memory::TSharedPtr;
namespace Fixture = Dadad::Test::Fixture;

// The fixture's node map over a port; null map when the description did not load.
struct SLoaded
{
    GenApi::CNodeMapRef ref;
    // Holds the factory's last error text, which the tests print when the map turns out to be
    // null.
    std::string error;
};

// The map is connected to the address of the caller's port, so the port must live longer than the
// returned object. Callers have to test ref._Ptr before using the map.
std::unique_ptr<SLoaded> load(GenApi::EContentType type, const std::string& data, GenApi::IPort& port)
{
    auto loaded = std::make_unique<SLoaded>();
    GenApi::CNodeMapFactory factory(type, data.data(), data.size());
    loaded->error = factory.GetLastError().str();
    loaded->ref._Attach(factory.CreateNodeMap());
    // A map that did not load is returned unconnected, and the caller's assertion then reports it
    // together with the error text.
    if (loaded->ref._Ptr != nullptr)
        loaded->ref._Connect(&port);
    return loaded;
}

// Writes the lowest `bytes` bytes of value, most significant first: 0x1234 in 2 bytes uses the
// shifts 8 and 0 and gives 12 34. Higher bytes are dropped, and a count of zero appends nothing.
// The count must not exceed 8, or the shift would be as wide as the value.
void appendBe(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A chunk area with the timestamp and the frame counter chunks, big-endian trailers.
std::vector<uint8_t> chunkArea(uint64_t timestamp, uint32_t frameCounter)
{
    // A chunk is its data followed by a trailer of id and length, so the data is appended first.
    // The two chunks take 8 + 4 + 4 and 4 + 4 + 4 bytes, 28 together.
    std::vector<uint8_t> area;
    appendBe(area, timestamp, 8);
    appendBe(area, Fixture::kTimestampChunkId, 4);
    // The length in a trailer counts the data alone, here the 8 bytes of the timestamp, and not
    // the 8 bytes of the trailer itself.
    appendBe(area, 8, 4);
    appendBe(area, frameCounter, 4);
    appendBe(area, Fixture::kFrameCounterChunkId, 4);
    appendBe(area, 4, 4);
    return area;
}

// One message-channel entry: reserved, event id, stream channel, 16-bit block id, timestamp.
std::vector<uint8_t> exposureEndEvent(uint16_t blockId, uint64_t timestamp)
{
    // The fields add up to 2 + 2 + 2 + 2 + 8 = 16 bytes. Their order and widths are what places
    // the block id at offset 6 and the timestamp at offset 8.
    std::vector<uint8_t> entry;
    appendBe(entry, 0, 2);
    appendBe(entry, Fixture::kExposureEndEventId, 2);
    appendBe(entry, 0, 2);
    appendBe(entry, blockId, 2);
    appendBe(entry, timestamp, 8);
    return entry;
}

// The length comes from the register itself, so the text has two digits for each byte: the 64
// bytes of LUTValueAll become 128 digits.
std::string hexBytes(GenApi::IRegister& reg)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(reg.GetLength()));
    reg.Get(bytes.data(), reg.GetLength());
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", b);
        hex += digits;
    }
    return hex;
}

// Every feature reached from Root, by name, as text: values as ToString gives them, commands as
// "done" or "pending", registers as hexadecimal bytes. A feature whose read throws or that is not
// readable shows as "unreadable: ..." so a comparison names it.
void readCategory(GenApi::ICategory& category, std::map<std::string, std::string>& out)
{
    GenApi::FeatureList_t features;
    category.GetFeatures(features);
    for (GenApi::IValue* feature : features) {
        GenApi::INode* node = feature->GetNode();
        const std::string name = node->GetName().c_str();
        // A node can offer several interfaces; the principal one decides how it is turned into
        // text.
        const GenApi::EInterfaceType type = node->GetPrincipalInterfaceType();
        if (type == GenApi::intfICategory) {
            // The category gets an entry of its own before the descent, so it counts in the size
            // comparison of expectFeatures.
            out[name] = "category";
            readCategory(*GenApi::CCategoryPtr(node), out);
            continue;
        }
        // A throwing read is turned into text for that one feature, and the walk goes on to the
        // others.
        try {
            // Commands are handled before the readability test, since a command that can only be
            // written would otherwise be shown as unreadable instead of by its IsDone state.
            if (type == GenApi::intfICommand)
                out[name] = GenApi::CCommandPtr(node)->IsDone() ? "done" : "pending";
            else if (!GenApi::IsReadable(node))
                out[name] = "unreadable: access mode";
            else if (type == GenApi::intfIRegister)
                out[name] = hexBytes(*GenApi::CRegisterPtr(node));
            else
                out[name] = feature->ToString().c_str();
        } catch (const GenICam::GenericException& e) {
            out[name] = std::string("unreadable: ") + e.GetDescription();
        }
    }
}

// Both adapters are fed before the walk starts. The buffers and adapters are locals of this
// function, so they stay alive until the last feature has been read.
std::map<std::string, std::string> readEveryFeature(GenApi::CNodeMapRef& ref)
{
    // chunk and event features read only what a frame or an event brought
    GenApi::CChunkAdapterGEV chunks(ref._Ptr);
    // Eight different bytes make a wrong byte order visible: read big-endian they are
    // 72623859790382856, the value the table expects for ChunkTimestamp. The 77 comes back as
    // ChunkFrameCounter.
    const std::vector<uint8_t> area = chunkArea(0x0102030405060708ULL, 77);
    chunks.AttachBuffer(area.data(), static_cast<int64_t>(area.size()));
    GenApi::CEventAdapterGEV events(ref._Ptr);
    // These two numbers come back as EventExposureEndFrameID and EventExposureEndTimestamp. The
    // block id 4321 fits the 16-bit field, as the bytes 10 e1.
    const std::vector<uint8_t> entry = exposureEndEvent(4321, 987654321);
    events.DeliverMessage(entry.data(), static_cast<uint32_t>(entry.size()));

    std::map<std::string, std::string> values;
    readCategory(*GenApi::CCategoryPtr(ref._GetNode("Root")), values);
    return values;
}

// The chunk and event values in the table must match the constants in readEveryFeature, and the
// others the seeded registers. Some depend on each other: PayloadSize 307200 is 640 * 480 at one
// byte per Mono8 pixel. GevMACAddress has 11 digits because the hexadecimal text drops a leading
// zero.
const std::map<std::string, std::string>& expectedFeatures()
{
    static const std::map<std::string, std::string> expected = {
        {"AcquisitionControl", "category"},
        {"AcquisitionStart", "done"},
        {"AcquisitionStop", "done"},
        {"AnalogControl", "category"},
        {"ChunkDataControl", "category"},
        {"ChunkFrameCounter", "77"},
        {"ChunkModeActive", "0"},
        {"ChunkTimestamp", "72623859790382856"},
        {"Compress", "Off"},
        {"DeviceControl", "category"},
        {"DeviceModelName", "Fixture"},
        {"DeviceScanType", "Areascan"},
        {"DeviceSerialNumber", "FX0001"},
        {"DeviceUserID", ""},
        {"DeviceVendorName", "Dadad"},
        {"EventControl", "category"},
        {"EventExposureEndFrameID", "4321"},
        {"EventExposureEndTimestamp", "987654321"},
        {"ExposureTime", "5000"},
        {"FrameTriggerCount", "1200"},
        {"FrameTriggerLostCount", "3"},
        {"GainRaw", "6"},
        {"GevCurrentIPAddress", "0xA9FE0A0B"},
        {"GevMACAddress", "0xA1B2C3D4E5F"},
        {"Height", "480"},
        {"ImageFormatControl", "category"},
        {"LUTValueAll", "0004080c1014181c2024282c3034383c4044484c5054585c6064686c7074787c"
                        "8084888c9094989ca0a4a8acb0b4b8bcc0c4c8ccd0d4d8dce0e4e8ecf0f4f8fc"},
        {"LineTriggerCount", "56000"},
        {"LineTriggerLostCount", "7"},
        {"PayloadSize", "307200"},
        {"PixelFormat", "Mono8"},
        {"ReverseX", "0"},
        {"TLParamsLocked", "0"},
        {"TransportLayerControl", "category"},
        {"TriggerControl", "category"},
        {"TriggerCounters", "category"},
        {"TriggerMode", "On"},
        {"TriggerSelector", "FrameStart"},
        {"TriggerSoftware", "done"},
        {"TriggerSource", "Line0"},
        {"UserSetControl", "category"},
        {"UserSetDefault", "UserSet1"},
        {"UserSetLoad", "done"},
        {"UserSetSave", "done"},
        {"UserSetSelector", "Default"},
        {"Width", "640"},
    };
    return expected;
}

// One expectation per feature, so a failure names it; none missing, none more.
void expectFeatures(const std::map<std::string, std::string>& read)
{
    for (const auto& [name, value] : expectedFeatures()) {
        const auto found = read.find(name);
        // A missing name is reported without ending the loop, so one run lists all the
        // differences.
        if (found == read.end())
            ADD_FAILURE() << name << " is not reached from Root";
        else
            EXPECT_EQ(found->second, value) << name;
    }
    // The loop cannot see features that are absent from the table; the size comparison catches
    // those. If one is missing and another is extra, the sizes agree, but the loop has already
    // named the missing one.
    EXPECT_EQ(read.size(), expectedFeatures().size());
}

TEST(FixtureXmlTest, LoadsPlainAndZippedAndEveryFeatureReadsItsStartingValue)
{
    for (const auto& input : {std::make_pair(GenApi::ContentType_Xml, Fixture::xml()),
                              std::make_pair(GenApi::ContentType_ZippedXml, Fixture::zippedXml())}) {
        SCOPED_TRACE(input.first);
        // A new port for each format, so the second round does not depend on what the first left
        // in memory. It is declared before the map and therefore destroyed after it.
        CMemoryPort port(Fixture::kMemoryBytes);
        Fixture::seed(port);
        std::unique_ptr<SLoaded> loaded = load(input.first, input.second, port);
        // A failed assertion leaves the whole test, so the zipped description is not tried when
        // the plain one does not load.
        ASSERT_NE(loaded->ref._Ptr, nullptr) << loaded->error;
        expectFeatures(readEveryFeature(loaded->ref));
    }
}

// The registers of up to 8 bytes through the device's register map, the others through its memory:
// a register the seeds missed fails its read.
TEST(FixtureXmlTest, ReadsTheSameOverTheFakeDeviceThroughTheTransportLayer)
{
    // The fake device shares this state with the test. Registers and memory are both filled before
    // the node map is read.
    auto state = std::make_shared<SFakeDeviceState>();
    state->registers = Fixture::registerValues();
    state->memory = Fixture::memory();
    TSharedPtr<CTLDeviceWrap> device(new CTLDeviceWrap(
        TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Dadad", "FX0001"), state), nullptr)));
    // Takes the place of CMemoryPort as the port of the node map, and must likewise outlive the
    // map loaded below.
    CTransportLayer port(device);
    std::unique_ptr<SLoaded> loaded = load(GenApi::ContentType_ZippedXml, Fixture::zippedXml(), port);
    ASSERT_NE(loaded->ref._Ptr, nullptr) << loaded->error;
    expectFeatures(readEveryFeature(loaded->ref));
}

class FixtureXmlNodesTest : public ::testing::Test
{
protected:
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failed load is only
    // stored here, and each test begins by asserting that the map is not null.
    FixtureXmlNodesTest()
        : m_port(Fixture::kMemoryBytes)
    {
        Fixture::seed(m_port);
        m_loaded = load(GenApi::ContentType_Xml, Fixture::xml(), m_port);
    }
    // Gives null for a name the description does not contain.
    GenApi::INode* node(const char* name) const { return m_loaded->ref._GetNode(name); }
    // Keeps the order in which GenApi delivers the features; the tests compare whole vectors, so
    // that order matters.
    std::vector<std::string> selected(const char* selector) const
    {
        GenApi::FeatureList_t features;
        GenApi::CSelectorPtr(node(selector))->GetSelectedFeatures(features);
        std::vector<std::string> names;
        for (GenApi::IValue* feature : features)
            names.emplace_back(feature->GetNode()->GetName().c_str());
        return names;
    }

    // Declared before m_loaded, so that it is destroyed after the node map that is connected to
    // it.
    CMemoryPort m_port;
    std::unique_ptr<SLoaded> m_loaded;
};

TEST_F(FixtureXmlNodesTest, TLParamsLockedLocksTheImageFormatAndPayloadSizeFollowsIt)
{
    ASSERT_NE(m_loaded->ref._Ptr, nullptr) << m_loaded->error;
    GenApi::CIntegerPtr locked(node("TLParamsLocked"));
    locked->SetValue(1);
    EXPECT_EQ(m_port.u32Be(0x110), 1u);
    for (const char* name : {"Width", "Height", "PixelFormat"}) {
        SCOPED_TRACE(name);
        // The lock takes away writing and leaves reading, hence the pair of checks.
        EXPECT_FALSE(GenApi::IsWritable(node(name)));
        EXPECT_TRUE(GenApi::IsReadable(node(name)));
    }
    // The lock has to be released before Width and PixelFormat are written below.
    locked->SetValue(0);
    EXPECT_TRUE(GenApi::IsWritable(node("Width")));

    GenApi::CIntegerPtr(node("Width"))->SetValue(1280);
    GenApi::CEnumerationPtr(node("PixelFormat"))->FromString("RGB8");
    EXPECT_EQ(m_port.u32Be(0x10C), 0x02180014u);
    // Height is still at its seeded 480 and RGB8 takes 3 bytes per pixel, so the size grows from
    // 307200 to 1843200.
    EXPECT_EQ(GenApi::CIntegerPtr(node("PayloadSize"))->GetValue(), 1280 * 480 * 3);

    GenApi::CCommandPtr(node("AcquisitionStart"))->Execute();
    EXPECT_EQ(m_port.u32Be(0x114), 1u);
}

TEST_F(FixtureXmlNodesTest, SelectorsSelectTheirFeaturesWhichReadTheSelectedRegister)
{
    ASSERT_NE(m_loaded->ref._Ptr, nullptr) << m_loaded->error;
    EXPECT_EQ(selected("TriggerSelector"), (std::vector<std::string>{"TriggerMode", "TriggerSource"}));
    EXPECT_EQ(selected("UserSetSelector"), (std::vector<std::string>{"UserSetLoad", "UserSetSave"}));
    for (const char* name : {"TriggerSelector", "UserSetSelector", "UserSetDefault"}) {
        GenApi::gcstring_vector symbols;
        GenApi::CEnumerationPtr(node(name))->GetSymbolics(symbols);
        EXPECT_EQ(symbols.size(), 3u) << name;
    }

    // Moving the selector changes the register behind TriggerMode: it starts as On for FrameStart
    // and reads Off for LineStart. The writes that follow go to the registers of LineStart, which
    // the raw addresses confirm.
    GenApi::CEnumerationPtr(node("TriggerSelector"))->FromString("LineStart");
    EXPECT_EQ(GenApi::CValuePtr(node("TriggerMode"))->ToString(), "Off");
    GenApi::CValuePtr(node("TriggerSource"))->FromString("Software");
    EXPECT_EQ(m_port.u32Be(0x154), 0u);
    GenApi::CValuePtr(node("TriggerMode"))->FromString("On");
    EXPECT_EQ(m_port.u32Be(0x144), 1u);
}

TEST_F(FixtureXmlNodesTest, EntriesAndFeaturesCarryTheOddPropertiesTheCoreFilters)
{
    ASSERT_NE(m_loaded->ref._Ptr, nullptr) << m_loaded->error;
    GenApi::CEnumerationPtr source(node("TriggerSource"));
    // GetEntryByName needs a terminated string, which a string_view does not promise, so a
    // std::string is made that lives until the call is done.
    auto entry = [&source](std::string_view symbol) {
        return GenApi::CEnumEntryPtr(source->GetEntryByName(std::string(symbol).c_str()))->GetNode();
    };
    EXPECT_EQ(entry("Line1")->GetVisibility(), GenApi::Invisible);
    // Line2 exists but cannot be used at present, while Line3 is not implemented at all; code that
    // filters entries has to tell the two apart.
    EXPECT_TRUE(GenApi::IsImplemented(entry("Line2")));
    EXPECT_FALSE(GenApi::IsAvailable(entry("Line2")));
    EXPECT_FALSE(GenApi::IsImplemented(entry("Line3")));
    EXPECT_TRUE(GenApi::IsAvailable(entry(Fixture::kLongSymbol)));
    EXPECT_EQ(entry(Fixture::kLongSymbol)->GetDescription().c_str(), Fixture::kLongDescription);
    GenApi::node_vector entries;
    source->GetEntries(entries);
    // GetEntries does not filter: Software, Line0 to Line3 and the long symbol make six, with the
    // invisible and unimplemented entries among them.
    EXPECT_EQ(entries.size(), 6u);

    GenApi::CIntegerPtr gain(node("GainRaw"));
    // Valid values are 2, 6, 10 and so on, so the seeded 6 is one step above the minimum. The
    // maximum of 100 is not on a step: the highest value that is one is 2 + 24 * 4 = 98.
    EXPECT_EQ(gain->GetMin(), 2);
    EXPECT_EQ(gain->GetMax(), 100);
    EXPECT_EQ(gain->GetInc(), 4);
    // This representation is why the table expects these integers as 0x text and not as decimal
    // numbers.
    EXPECT_EQ(GenApi::CIntegerPtr(node("GevCurrentIPAddress"))->GetRepresentation(), GenApi::HexNumber);
    EXPECT_EQ(GenApi::CIntegerPtr(node("GevMACAddress"))->GetRepresentation(), GenApi::HexNumber);
    EXPECT_EQ(node("FrameTriggerCount")->GetPollingTime(), 1000);
    // Chunk ids are given as text, so they are compared with strings.
    EXPECT_EQ(GenApi::CChunkPortPtr(node("ChunkPortTimestamp"))->GetChunkID(), "1000");
    EXPECT_EQ(GenApi::CChunkPortPtr(node("ChunkPortFrameCounter"))->GetChunkID(), "1001");
}

}  // namespace
