// The typed node handles over public cameras of the fake transport: typed reads and writes, the
// dotted-quad text of address integers against the fake's register log, invalid handles, copies.
// Cameras are filed in the process-wide system; no scan runs in this program.
#include <GenICam/ParamerterNode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeDevice.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/PublicFixtureCameras.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CPublicFixtureCameras;
using Dadad::Test::replacedAfter;
using Dadad::Test::SFakeAccess;
using Dadad::Test::wireValue32;
using Vorna::GenICam::CBoolNode;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CDoubleNode;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CStringNode;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

constexpr uint64_t kIpRegister = 0x168;  // GevCurrentIPAddress, 4 bytes
// One byte for each part, the first part highest: 192 is 0xC0, 168 is 0xA8, 1 is 0x01 and 10 is
// 0x0A.
constexpr uint32_t kAddress192_168_1_10 = 0xC0A8010A;

// The fixture with its IP integer shown as an IPv4 address and its MAC integer as a MAC address, both
// writable.
std::string addressXml()
{
    std::string xml = Fixture::xml();
    // The closing quote in the anchor matters: without it the text would also be the start of the
    // name GevCurrentIPAddressReg.
    xml = replacedAfter(xml, "<Integer Name=\"GevCurrentIPAddress\"", "HexNumber", "IPV4Address");
    xml = replacedAfter(xml, "<Integer Name=\"GevMACAddress\"", "HexNumber", "MACAddress");
    xml = replacedAfter(xml, "<IntReg Name=\"GevCurrentIPAddressReg\"", "RO", "RW");
    xml = replacedAfter(xml, "<IntReg Name=\"GevMACAddressReg\"", "RO", "RW");
    return xml;
}

class CParamerterNodeTest : public ::testing::Test
{
protected:
    ICameraPtr connected(const std::string& serial, const std::string& xml = Fixture::xml())
    {
        return m_cameras.connected(serial, xml);
    }
    std::vector<SFakeAccess> writesAt(uint64_t address) { return m_cameras.writesAt(address); }
    void clearAccesses() { m_cameras.clearAccesses(); }

    CPublicFixtureCameras m_cameras;
    // Bound to a part of m_cameras, so it has to stay declared after it; members are initialised
    // in declaration order.
    CFixtureCameras& m_fixture = m_cameras.fixture();
};

TEST_F(CParamerterNodeTest, TypedHandlesReadAndWriteTheirFeatures)
{
    const ICameraPtr camera = connected("N1");
    ASSERT_TRUE(camera);
    CIntNode width(camera, "Width");
    ASSERT_TRUE(width.isValid());
    EXPECT_TRUE(width.isReadable());
    EXPECT_TRUE(width.isWriteable());
    // 320 keeps to the limits read below: it lies between 16 and 4096 and is 16 plus 19 steps of
    // 16.
    ASSERT_TRUE(width.setValue(320));
    int64_t value = 0;
    ASSERT_TRUE(width.getValue(value));
    EXPECT_EQ(value, 320);
    int64_t limit = 0;
    EXPECT_TRUE(width.getMinVal(limit));
    EXPECT_EQ(limit, 16);
    EXPECT_TRUE(width.getMaxVal(limit));
    EXPECT_EQ(limit, 4096);
    EXPECT_TRUE(width.getIncrement(limit));
    EXPECT_EQ(limit, 16);

    CEnumNode pixelFormat(camera, "PixelFormat");
    const TVector<CString> symbols = pixelFormat.getEnumSymbolList();
    // Copied into std::string so that std::find compares the text; two character pointers would
    // compare by address.
    std::vector<std::string> listed;
    for (const CString& symbol : symbols)
        listed.emplace_back(symbol.c_str());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Mono8"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "RGB8"), listed.end());
    ASSERT_TRUE(pixelFormat.setValueBySymbol("Mono16"));
    CString symbol;
    ASSERT_TRUE(pixelFormat.getValueSymbol(symbol));
    EXPECT_STREQ(symbol.c_str(), "Mono16");
    // The feature was set by symbol and is now read by number, so the symbol and its value are
    // checked against each other.
    uint64_t format = 0;
    EXPECT_TRUE(pixelFormat.getValue(format));
    EXPECT_EQ(format, 0x01100007u);

    // Cleared first, so that the code expected below can only come from the refused read.
    Vorna::Infra::setLastError(0);
    // The preset -1 shows that a refused read leaves the caller's variable alone.
    double wrongType = -1;
    EXPECT_FALSE(CDoubleNode(camera, "Width").getValue(wrongType)) << "the class does not change the type";
    EXPECT_EQ(wrongType, -1);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
}

TEST_F(CParamerterNodeTest, DottedQuadTextWritesOnlyFourNumbersOfAByte)
{
    const ICameraPtr camera = connected("Q1", addressXml());
    ASSERT_TRUE(camera);
    CStringNode address(camera, "GevCurrentIPAddress");
    ASSERT_TRUE(address.isValid());
    // The accepted rows show that a leading space and any text after the fourth number are
    // tolerated. The refused ones cover a part above 255, too few parts, signs, letters and
    // numbers too large for 32 or 64 bits: 18446744073709551617 is 2^64 + 1 and would wrap to 1 in
    // unchecked 64-bit arithmetic.
    const struct
    {
        const char* text;
        bool written;
        uint32_t value;
    } rows[] = {
        {"192.168.1.10", true, kAddress192_168_1_10},
        {" 1.2.3.4", true, 0x01020304},
        {"1.2.3.4xyz", true, 0x01020304},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.-1", false, 0},
        {"-1.2.3.4", false, 0},
        {"1.2.3.-0", false, 0},  // a negative zero reads as 0 unless the sign is refused
        {"a.b.c.d", false, 0},
        {"99999999999.1.1.1", false, 0},
        {"18446744073709551617.1.1.1", false, 0},
        {"", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The log is emptied for each row; otherwise the write of an earlier row would spoil both
        // the empty check and the count of one.
        clearAccesses();
        Vorna::Infra::setLastError(0);
        EXPECT_EQ(address.setValue(row.text), row.written);
        const std::vector<SFakeAccess> writes = writesAt(kIpRegister);
        if (!row.written) {
            // Refused text must be stopped before the device: no write reaches the register, and
            // the last error stays at the 0 set above.
            EXPECT_TRUE(writes.empty());
            EXPECT_EQ(Vorna::Infra::getLastError(), 0);
            continue;
        }
        // Exactly one write, so the address goes out whole and not part by part. The assertion
        // also guards the index below.
        ASSERT_EQ(writes.size(), 1u);
        // The log keeps the value in its wire form, so the expected number is converted before the
        // two are compared.
        EXPECT_EQ(writes[0].value, wireValue32(row.value));
    }
}

TEST_F(CParamerterNodeTest, AddressIntegersOfEveryAddressRepresentationReadAsTheirLowThirtyTwoBits)
{
    const ICameraPtr camera = connected("R1", addressXml());
    ASSERT_TRUE(camera);
    // The value is 0x1C0A8010A: the address with bit 32 set on top. The text read below shows only
    // the low 32 bits, so that extra bit must not change it.
    ASSERT_TRUE(CIntNode(camera, "GevMACAddress").setValue((int64_t{1} << 32) + kAddress192_168_1_10));
    CString text("unchanged");
    ASSERT_TRUE(CStringNode(camera, "GevMACAddress").getValue(text));
    EXPECT_STREQ(text.c_str(), "192.168.1.10");
    ASSERT_TRUE(CStringNode(camera, "GevCurrentIPAddress").setValue("10.1.2.3"));
    ASSERT_TRUE(CStringNode(camera, "GevCurrentIPAddress").getValue(text));
    EXPECT_STREQ(text.c_str(), "10.1.2.3");

    // the plain fixture shows its IP integer as a hexadecimal number
    const ICameraPtr hex = connected("R2");
    ASSERT_TRUE(hex);
    // This camera comes from the unchanged XML, so the text depends on the feature being an
    // address and not on the IPV4Address representation.
    ASSERT_TRUE(CStringNode(hex, "GevCurrentIPAddress").getValue(text));
    EXPECT_STREQ(text.c_str(), "169.254.10.11");

    // any other representation is no string feature
    text = "unchanged";
    // Width is a readable and writable integer, so what fails here is the text access and not the
    // access rights.
    EXPECT_FALSE(CStringNode(hex, "Width").getValue(text));
    EXPECT_STREQ(text.c_str(), "unchanged");
    EXPECT_FALSE(CStringNode(hex, "Width").setValue("1.2.3.4"));
}

TEST_F(CParamerterNodeTest, InvalidHandlesAnswerFalseAndLeaveTheCallersValues)
{
    const ICameraPtr camera = connected("I1");
    ASSERT_TRUE(camera);
    // Only the public object exists so far; connecting waits until the table below has built its
    // handle.
    const ICameraPtr notConnected(new CCamera(m_fixture.add("I2")));
    const ICameraPtr gone = connected("I3");
    ASSERT_TRUE(gone);
    // Built while the camera is still there, so that its row covers a handle that was valid once
    // and lost its camera later.
    const CEnumNode builtBeforeItWent(gone, "PixelFormat");
    ASSERT_TRUE(builtBeforeItWent.isValid());
    // The removal has to come before the table, since the row "camera gone before" builds its
    // handle from a camera already gone.
    ASSERT_TRUE(m_fixture.remove("I3"));
    ASSERT_FALSE(gone->getKey()) << "the internal camera is destroyed";
    const struct
    {
        const char* name;
        CEnumNode node;
    } rows[] = {
        {"empty camera", CEnumNode(ICameraPtr(), "PixelFormat")},
        {"null name", CEnumNode(camera, nullptr)},
        {"unknown feature", CEnumNode(camera, "NoSuchFeature")},
        {"made before connect", CEnumNode(notConnected, "PixelFormat")},
        {"camera gone before", CEnumNode(gone, "PixelFormat")},
        {"camera gone after", builtBeforeItWent},
    };
    // Connected only after the handles were built: a handle made too early must stay invalid even
    // when its camera is open.
    ASSERT_TRUE(notConnected->connect(ICamera::accessPermissionControl));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The checks run on a copy, so copying an invalid handle must not make it valid either.
        CEnumNode node = row.node;
        Vorna::Infra::setLastError(0);
        EXPECT_FALSE(node.isValid());
        EXPECT_FALSE(node.isReadable());
        EXPECT_FALSE(node.isAvailable());
        uint64_t value = 77;
        EXPECT_FALSE(node.getValue(value));
        EXPECT_EQ(value, 77u);
        EXPECT_FALSE(node.setValue(1));
        CString symbol("kept");
        EXPECT_FALSE(node.getValueSymbol(symbol));
        EXPECT_STREQ(symbol.c_str(), "kept");
        EXPECT_TRUE(node.getEnumSymbolList().empty());
        // The enum handle is turned into other handle types here; the conversion must carry the
        // invalid state along.
        EXPECT_FALSE(CStringNode(node).getValue(symbol));
        EXPECT_STREQ(symbol.c_str(), "kept");
        EXPECT_FALSE(CBoolNode(node).setValue(true));
        // The error was cleared once at the top of the row, so this single check covers all the
        // calls since.
        EXPECT_EQ(Vorna::Infra::getLastError(), 0) << "an invalid handle records nothing";
    }
    EXPECT_TRUE(notConnected->disConnect());
}

TEST_F(CParamerterNodeTest, ACopyReadsWhatTheOriginalWroteAndOutlivesIt)
{
    const ICameraPtr camera = connected("C1");
    ASSERT_TRUE(camera);
    // Held by pointer so that the original can be destroyed in the middle of the test while its
    // copies live on.
    auto original = std::make_unique<CIntNode>(camera, "Width");
    CIntNode copy(*original);
    // Starts on another feature, so the assignment has to replace what the handle stands for.
    CIntNode assigned(camera, "Height");
    assigned = copy;
    ASSERT_TRUE(original->setValue(512));
    original.reset();
    int64_t value = 0;
    ASSERT_TRUE(copy.getValue(value));
    EXPECT_EQ(value, 512);
    // Written through one handle and read through the other: 256 differs from the 512 before it,
    // so a stale value would show.
    ASSERT_TRUE(assigned.setValue(256));
    EXPECT_TRUE(copy.getValue(value));
    EXPECT_EQ(value, 256) << "the assigned handle stands for Width";
    // The reference makes source and target the same object, and the handle must survive that.
    const CIntNode& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned.isValid());
}

}  // namespace
