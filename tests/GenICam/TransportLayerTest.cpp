/*
 * Checks CTransportLayer, the port through which GenApi nodes reach a device. An access goes from
 * the port to the CTLDeviceWrap and on to a fake device, where lengths of 1 to 8 bytes arrive as
 * register accesses and longer ones as memory accesses. Failures come back as GenApi exceptions
 * whose text names the kind of access and the address, and the tests use that text to see which
 * path was taken. The last test covers a separate duty: finding the feature nodes that depend on a
 * chunk's port.
 */
#include "GenICam/Src/TransportLayer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/FakeTransport.h"
#include "Support/GenApiTestMap.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CTestNodeMap;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTransportLayer;
using Vorna::Memory::TSharedPtr;

// Builds the whole chain for each test, so registers, memory and failure flags set by one test
// never reach another.
class CTransportLayerTest : public ::testing::Test
{
protected:
    CTransportLayerTest()
        : m_state(std::make_shared<SFakeDeviceState>())
        , m_device(new CTLDeviceWrap(
              TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Aravis", "GV01"), m_state), nullptr)))
        , m_port(m_device)
    {}

    // The description text of the exception an access throws; empty when it throws none.
    template <class TAccess>
    static std::string thrown(TAccess access)
    {
        // Only GenICam exceptions are turned into text. Anything else passes through and fails the
        // test.
        try {
            access();
        } catch (const GenICam::GenericException& e) {
            // The text is copied into the returned string, as the exception object is gone once
            // the handler ends.
            return e.GetDescription();
        }
        return "";
    }

    // The declaration order matters: members are initialised from top to bottom, the device needs
    // the state, and the port needs the device.
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CTLDeviceWrap> m_device;
    CTransportLayer m_port;
};

// Uses byte patterns without any symmetry, so a swap of the bytes anywhere on the way would show.
TEST_F(CTransportLayerTest, UpToEightBytesAreRegisterAccessesWithTheBytesAsTheyLie)
{
    EXPECT_EQ(m_port.GetAccessMode(), GenApi::RW);
    const uint8_t lying[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint64_t value = 0;
    // Copying the bytes, not writing a number, makes the register hold them in exactly this memory
    // order whatever the host's byte order. On a little-endian host the value is
    // 0x8877665544332211.
    std::memcpy(&value, lying, sizeof(value));
    m_state->registers[0x100] = value;

    // Two bytes longer than the largest register access, with a filler that is not in the data, so
    // a write past the requested length is visible.
    uint8_t buffer[10];
    std::memset(buffer, 0xEE, sizeof(buffer));
    m_port.Read(buffer, 0x100, 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xEE}))
        << "exactly four bytes written";
    m_port.Read(buffer, 0x100, 8);
    EXPECT_EQ(std::memcmp(buffer, lying, 8), 0);
    EXPECT_EQ(buffer[8], 0xEE);

    const uint8_t written[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    m_port.Write(written, 0x104, 4);
    // The fake keeps 64 bits per register while four were written. Starting from zero makes the
    // comparison also demand that the other four are clear.
    uint64_t expected = 0;
    std::memcpy(&expected, written, sizeof(written));
    EXPECT_EQ(m_state->registers[0x104], expected) << "the bytes in memory order, the rest zero";
    m_port.Write(lying, 0x108, 8);
    EXPECT_EQ(m_state->registers[0x108], value);
}

// Nine is the smallest length that no longer fits a 64-bit register value, so it marks the switch
// to memory access.
TEST_F(CTransportLayerTest, NineBytesAndMoreAreMemoryAccesses)
{
    std::vector<uint8_t> bytes(9);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    m_port.Write(bytes.data(), 0x10, static_cast<int64_t>(bytes.size()));
    // From 0x10 up to but not including 0x19 are the nine bytes written.
    EXPECT_EQ(std::vector<uint8_t>(m_state->memory.begin() + 0x10, m_state->memory.begin() + 0x19), bytes);
    EXPECT_TRUE(m_state->registers.empty());
    std::vector<uint8_t> back(9);
    m_port.Read(back.data(), 0x10, 9);
    EXPECT_EQ(back, bytes);
    m_port.ReadMemory(back.data(), 0x11, 2);  // the named kind whatever the length
    // The bytes from 0x10 on are A0, A1 and so forth, so 0x11 holds 0xA1. The length of 2 would
    // have meant a register access through Read.
    EXPECT_EQ(back[0], 0xA1);
}

TEST_F(CTransportLayerTest, FailedAccessesThrowNamingTheAddressInSignedDecimal)
{
    // Both kinds fail, so the exception text alone tells which path the port chose.
    m_state->failRegisters = true;
    m_state->failMemory = true;
    uint8_t buffer[16] = {};
    uint64_t value = 0;
    // Addresses appear in decimal, 0x100 as 256 and 0x200 as 512, and -16 keeps its sign. The
    // texts are compared whole, including the two spaces after "read" in the register message and
    // the newline at the end.
    const struct
    {
        const char* name;
        std::function<void()> access;
        const char* description;
    } rows[] = {
        {"register read", [&] { m_port.Read(buffer, 0x100, 4); }, "read  Register address 256 error\n"},
        {"register write", [&] { m_port.Write(buffer, 0x100, 8); }, "write Register address 256 error\n"},
        {"memory read", [&] { m_port.Read(buffer, 0x200, 16); }, "read Memory address 512 error\n"},
        {"memory write", [&] { m_port.Write(buffer, 0x200, 9); }, "write Memory address 512 error\n"},
        {"negative address", [&] { m_port.Read(buffer, -16, 4); }, "read  Register address -16 error\n"},
        {"ReadRegister", [&] { m_port.ReadRegister(&value, 4, 4); }, "read  Register address 4 error\n"},
        {"WriteRegister", [&] { m_port.WriteRegister(&value, 4, 4); }, "write Register address 4 error\n"},
        {"ReadMemory", [&] { m_port.ReadMemory(buffer, 8, 2); }, "read Memory address 8 error\n"},
        {"WriteMemory", [&] { m_port.WriteMemory(buffer, 8, 2); }, "write Memory address 8 error\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrown(row.access), row.description);
    }
}

// No failure flag is set here, so an exception has to come from the port's own check of the
// length. These lengths count as memory accesses, even at an address that holds a register.
TEST_F(CTransportLayerTest, LengthsNoBufferCanHoldNeverReachTheDevice)
{
    m_state->registers[0x100] = 1;
    uint8_t buffer[4] = {};
    EXPECT_EQ(thrown([&] { m_port.Read(buffer, 0x100, -1); }), "read Memory address 256 error\n");
    EXPECT_EQ(thrown([&] { m_port.Write(buffer, 0x100, -4); }), "write Memory address 256 error\n");
    // 1 << 33 does not fit 32 bits and its low 32 bits are zero, so a plain narrowing would turn
    // it into a request for no bytes.
    EXPECT_EQ(thrown([&] { m_port.Read(buffer, 0, int64_t(1) << 33); }), "read Memory address 0 error\n");
}

// There are two ways to have no device: an empty wrapper pointer, and a wrapper around an empty
// device pointer. Both must end in the same exceptions as a failed access.
TEST_F(CTransportLayerTest, WithoutDeviceEveryAccessThrows)
{
    CTransportLayer port{TSharedPtr<CTLDeviceWrap>()};
    uint8_t buffer[16] = {};
    EXPECT_EQ(thrown([&] { port.Read(buffer, 4, 4); }), "read  Register address 4 error\n");
    EXPECT_EQ(thrown([&] { port.Write(buffer, 4, 16); }), "write Memory address 4 error\n");
    CTransportLayer emptyDevice{TSharedPtr<CTLDeviceWrap>(new CTLDeviceWrap(TComPtr<Vorna::QXGenTL::ITLDevice>()))};
    EXPECT_EQ(thrown([&] { emptyDevice.Read(buffer, 4, 9); }), "read Memory address 4 error\n");
}

TEST_F(CTransportLayerTest, ChunkIdsListTheFeaturesAboveTheirChunkPortUpToTheCategories)
{
    // The chain runs upward from WidthPort through ChunkWidthReg and ChunkWidth to
    // ChunkWidthTwice, which computes with ChunkWidth. The ChunkData category lists both features
    // and sits above them.
    CTestNodeMap map(R"(
      <Category Name="Root" NameSpace="Standard"><pFeature>ChunkData</pFeature></Category>
      <Category Name="ChunkData"><pFeature>ChunkWidth</pFeature><pFeature>ChunkWidthTwice</pFeature></Category>
      <Port Name="WidthPort"><ChunkID>1234</ChunkID></Port>
      <IntReg Name="ChunkWidthReg"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>WidthPort</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
      <Integer Name="ChunkWidth"><pValue>ChunkWidthReg</pValue></Integer>
      <IntSwissKnife Name="ChunkWidthTwice"><pVariable Name="W">ChunkWidth</pVariable>
        <Formula>W*2</Formula></IntSwissKnife>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    GenApi::INode* chunkPort = map.node("WidthPort");
    ASSERT_NE(chunkPort, nullptr);

    // Starts with one node in the list, so that a failed lookup can be seen to leave it alone and
    // a successful one to replace it.
    GenApi::node_vector nodes{chunkPort};
    EXPECT_FALSE(m_port.getRefNodesByChunkID(0x1234, nodes));
    EXPECT_EQ(nodes.size(), 1u) << "left as it was";
    // A null node is refused, and no relation for the id comes of it.
    EXPECT_FALSE(m_port.setChunkIDNodesRelation(0x1234, nullptr));

    ASSERT_TRUE(m_port.setChunkIDNodesRelation(0x1234, chunkPort));
    ASSERT_TRUE(m_port.getRefNodesByChunkID(0x1234, nodes));
    std::vector<std::string> names;
    for (GenApi::INode* node : nodes)
        names.push_back(node->GetName().c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"ChunkWidth", "ChunkWidthTwice"}))
        << "the register is walked through but is no feature; the category ends the walk";

    // Setting the same relation again must not list the two features twice.
    ASSERT_TRUE(m_port.setChunkIDNodesRelation(0x1234, chunkPort));
    ASSERT_TRUE(m_port.getRefNodesByChunkID(0x1234, nodes));
    EXPECT_EQ(nodes.size(), 2u) << "a new relation replaces the old one";
    // After reset the id is unknown again, just as before the first relation was set.
    m_port.reset();
    EXPECT_FALSE(m_port.getRefNodesByChunkID(0x1234, nodes));
}

}  // namespace
