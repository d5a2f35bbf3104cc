// The C interface's feature functions and register functions over fake cameras serving the fixture
// description: the order of the checks and their codes, limits and steps, dotted-quad text, long texts,
// enumeration entries, an unopened handle, the reconnection gate, and raw register and memory access.
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/PYXApi.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::ICameraPtr;
using Vorna::Memory::TSharedPtr;

// The log captures below are opened at this priority, and the counts they check are of lines at
// this level.
constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
// These addresses repeat the ones in the description, because the cases compare the device's words
// directly instead of asking the node map; moving a register there means changing its constant
// here.
constexpr uint64_t kWidthReg = 0x0104;
constexpr uint64_t kGainRawReg = 0x0164;
constexpr uint64_t kEntryReg = 0x01A0;
constexpr uint64_t kHostAddressReg = 0x0308;
// Must equal the Length of the LongText register that featureXml() adds; the long-text case uses
// it to show that its text fits the register.
constexpr size_t kLongTextBytes = 512;

// Fixture.xml with the integers, the string and the write-only node these functions need beyond it.
std::string featureXml()
{
    std::string xml = Dadad::Test::Fixture::xml();
    // The registers are laid out without overlap: WideReg takes the eight bytes 0x0300 to 0x0307,
    // so HostAddressReg can start at 0x0308, and LongText fills 0x0800 to 0x09FF. Wide has no Min
    // or Max and so gets the default limits, NoStep takes its increment from a node holding 0, and
    // Linear shares NoStepReg and differs from HostAddress in its Representation.
    const std::string added = R"(
<Integer Name="Wide"><pValue>WideReg</pValue></Integer>
<IntReg Name="WideReg"><Address>0x0300</Address><Length>8</Length><AccessMode>RW</AccessMode>
<pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>
<Integer Name="NoStep"><pValue>NoStepReg</pValue><Min>0</Min><Max>1000</Max><pInc>ZeroInc</pInc></Integer>
<Integer Name="ZeroInc"><Value>0</Value></Integer>
<IntReg Name="NoStepReg"><Address>0x0310</Address><Length>4</Length><AccessMode>RW</AccessMode>
<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
<Integer Name="HostAddress"><pValue>HostAddressReg</pValue><Representation>IPV4Address</Representation></Integer>
<IntReg Name="HostAddressReg"><Address>0x0308</Address><Length>4</Length><AccessMode>RW</AccessMode>
<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
<Integer Name="Linear"><pValue>NoStepReg</pValue><Representation>Linear</Representation></Integer>
<Integer Name="WriteOnly"><pValue>WriteOnlyReg</pValue></Integer>
<IntReg Name="WriteOnlyReg"><Address>0x0314</Address><Length>4</Length><AccessMode>WO</AccessMode>
<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
<StringReg Name="LongText"><Address>0x0800</Address><Length>512</Length><AccessMode>RW</AccessMode>
<pPort>Device</pPort></StringReg>
)";
    // The nodes go in just ahead of the port element, which keeps them inside the document's root.
    // If the fixture no longer had that element, find would give npos and insert would throw
    // std::out_of_range, so the mismatch can't pass unnoticed.
    xml.insert(xml.find("<Port Name=\"Device\""), added);
    return xml;
}

// The fake device keeps a register as its bytes in memory order; these registers are big-endian.
uint64_t deviceWord32(uint32_t value)
{
    // On a little-endian host the value 6, stored by the device as 00 00 00 06, reads as the word
    // 0x06000000, and the swap yields that number for comparing or seeding. The result widens to
    // 64 bits with a zero upper half.
    return __builtin_bswap32(value);
}

// A handle over a fixture camera, connected as an open connects it unless told otherwise;
// destroyed at the end.
class CFeatureHandle
{
public:
    // An early return leaves m_value null, which is how a failed setup shows itself: a constructor
    // can't report through ASSERT, so the cases check value() against null before they go on.
    CFeatureHandle(CFixtureCameras& cameras, const std::string& serial, bool connect,
                   const std::map<uint64_t, uint64_t>& registers = {})
        : m_serial(serial)
    {
        m_internal = cameras.add(serial, featureXml());
        if (!m_internal)
            return;
        auto device = CFixtureCameras::state(serial);
        // 0x0300 and 0x0304 are the two 32-bit halves of the eight-byte WideReg; the other three
        // addresses are the four-byte registers added by featureXml(). They start at zero before
        // any connect can read them.
        for (uint64_t address : {0x0300, 0x0304, 0x0308, 0x0310, 0x0314})
            device->registers[address] = 0;
        // Runs after the zeroing so that a case's own value wins for an address in both sets. The
        // values are device words, so callers pass them through deviceWord32().
        for (const auto& entry : registers)
            device->registers[entry.first] = entry.second;
        device->memory.resize(Dadad::Test::Fixture::kMemoryBytes);
        // With connect false the handle is still created, over a camera that was never connected;
        // the cases for an unopened handle rely on that.
        if (connect) {
            if (!m_internal->connect(CInternalCamera::accessPermissionControl))
                return;
            // the chunk ports are mapped on a timer after the load, and it reports the other ports:
            // let it finish so its lines stay out of the cases' captures
            if (!Dadad::Test::chunksMapped(*m_internal))
                return;
        }
        const ICameraPtr camera(new CCamera(m_internal));
        CPYXCCommon::getInstance().createHandle(&m_value, camera);
    }
    // Handles are locals of the test bodies, so this runs before the fixture's m_cameras goes
    // away. It also runs after a constructor that returned early, with m_value still null.
    ~CFeatureHandle() { CPYXCCommon::getInstance().destroyHandle(m_value); }

    void* value() const { return m_value; }
    // Gives the word as the device holds it, not the feature's value, so expectations have to go
    // through deviceWord32(). The device's mutex is held for the read.
    uint64_t registerAt(uint64_t address) const
    {
        auto device = CFixtureCameras::state(m_serial);
        std::lock_guard<std::mutex> lock(device->mutex);
        return device->registers[address];
    }
    // Only the difference between two calls means something, since connecting the camera may
    // already have added accesses; the refusal case takes the number before and after.
    size_t accesses() const
    {
        auto device = CFixtureCameras::state(m_serial);
        std::lock_guard<std::mutex> lock(device->mutex);
        return device->accesses.size();
    }

private:
    std::string m_serial;
    // Keeps a share of the camera for as long as the handle object lives.
    TSharedPtr<CInternalCamera> m_internal;
    void* m_value = nullptr;
};

class CPYXParamerterNodeTest : public ::testing::Test
{
protected:
    // Built before a test body starts and destroyed after its locals, so the cameras outlast the
    // handles opened over them.
    CFixtureCameras m_cameras;
};

// GainRaw runs from 2 to 100 in steps of 4, and the step counts from the minimum: 6 passes because
// 6 - 2 = 4, while 4 fails although it is a multiple of 4, since 4 - 2 = 2. The maximum 100 is
// refused too, as 98 leaves a remainder of 2. The value 0 breaks both rules yet gets the range
// line, which fixes the order of the checks.
TEST_F(CPYXParamerterNodeTest, IntegerSetterChecksTheRangeFirstThenTheStepFromTheMinimum)
{
    CFeatureHandle open(m_cameras, "PYXINT", true);
    ASSERT_NE(open.value(), nullptr);
    const struct
    {
        int64_t value;
        int32_t status;
        const char* line;
    } cases[] = {
        {2, PYX_STATUS_OK, nullptr},
        {6, PYX_STATUS_OK, nullptr},
        {4, PYX_STATUS_OUT_OF_RANGE, "value=[4] is not integer multiple of the step=[4], FeatureName=[GainRaw]"},
        {100, PYX_STATUS_OUT_OF_RANGE, "value=[100] is not integer multiple of the step=[4]"},
        {0, PYX_STATUS_OUT_OF_RANGE, "value=[0] is out of range! MinVal=[2], MaxVal=[100], FeatureName=[GainRaw]"},
        {102, PYX_STATUS_OUT_OF_RANGE, "value=[102] is out of range! MinVal=[2], MaxVal=[100]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Puts a known 6 in the register first, so a refused value can be told from a written one.
        // This stands before the capture so that its own lines, if any, don't count.
        ASSERT_EQ(PYX_SetIntFeatureValue(open.value(), "GainRaw", 6), PYX_STATUS_OK);
        CLogCapture log(kError);
        EXPECT_EQ(PYX_SetIntFeatureValue(open.value(), "GainRaw", c.value), c.status);
        // A refused value must leave the 6 written above.
        const int64_t expected = c.status == PYX_STATUS_OK ? c.value : 6;
        EXPECT_EQ(open.registerAt(kGainRawReg), deviceWord32(static_cast<uint32_t>(expected)))
            << "a refused value is never written";
        if (c.line != nullptr)
            EXPECT_EQ(log.count(kError, c.line), 1u) << log.dump();
        else
            EXPECT_EQ(log.lines().size(), 0u) << log.dump();
    }
    // The limits and the step are read back through the interface, so a changed fixture shows up
    // here and not only as odd results in the table.
    int64_t value = 0;
    EXPECT_EQ(PYX_GetIntFeatureMin(open.value(), "GainRaw", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(PYX_GetIntFeatureMax(open.value(), "GainRaw", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(PYX_GetIntFeatureInc(open.value(), "GainRaw", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 4);
}

// Between the lowest and highest int64_t lie 2^64 - 1 values, more than int64_t can hold, so the
// two ends are where a signed distance from the minimum would overflow. With -1 every bit of the
// register is set, and it reads back as -1 only if the sign is kept.
TEST_F(CPYXParamerterNodeTest, IntegerWithTheDefaultLimitsTakesBothEndsAndNoIncrementSkipsTheStep)
{
    CFeatureHandle open(m_cameras, "PYXWIDE", true);
    ASSERT_NE(open.value(), nullptr);
    for (const int64_t value :
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), int64_t{-1}}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(PYX_SetIntFeatureValue(open.value(), "Wide", value), PYX_STATUS_OK);
        int64_t read = 0;
        ASSERT_EQ(PYX_GetIntFeatureValue(open.value(), "Wide", &read), PYX_STATUS_OK);
        EXPECT_EQ(read, value);
    }
    int64_t increment = -1;
    ASSERT_EQ(PYX_GetIntFeatureInc(open.value(), "NoStep", &increment), PYX_STATUS_OK);
    // A precondition for the next call: NoStep's increment comes from ZeroInc, which is 0, and a
    // remainder by zero is undefined in C++. The setter therefore has to skip the step check for
    // it, and 7, inside 0 to 1000, goes in.
    ASSERT_LE(increment, 0);
    EXPECT_EQ(PYX_SetIntFeatureValue(open.value(), "NoStep", 7), PYX_STATUS_OK);
    int64_t read = 0;
    EXPECT_EQ(PYX_GetIntFeatureValue(open.value(), "NoStep", &read), PYX_STATUS_OK);
    EXPECT_EQ(read, 7);
}

// Both limits are inclusive. The loop ends on the maximum, so that is the value the last read
// expects to find after the refused write.
TEST_F(CPYXParamerterNodeTest, FloatLimitsAreAcceptedAndAValueJustAboveIsRefused)
{
    CFeatureHandle open(m_cameras, "PYXFLT", true);
    ASSERT_NE(open.value(), nullptr);
    double minimum = 0;
    double maximum = 0;
    ASSERT_EQ(PYX_GetDoubleFeatureMin(open.value(), "Gamma", &minimum), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetDoubleFeatureMax(open.value(), "Gamma", &maximum), PYX_STATUS_OK);
    EXPECT_DOUBLE_EQ(minimum, 0.1);
    EXPECT_DOUBLE_EQ(maximum, 4);
    for (const double value : {minimum, maximum}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(PYX_SetDoubleFeatureValue(open.value(), "Gamma", value), PYX_STATUS_OK);
        double read = 0;
        ASSERT_EQ(PYX_GetDoubleFeatureValue(open.value(), "Gamma", &read), PYX_STATUS_OK);
        EXPECT_DOUBLE_EQ(read, value);
    }
    CLogCapture log(kError);
    EXPECT_EQ(PYX_SetDoubleFeatureValue(open.value(), "Gamma", 4.001), PYX_STATUS_OUT_OF_RANGE);
    // The line prints two decimals, so 4.001 appears as 4.00, the same text as the maximum,
    // although the comparison uses the full value. Here the maximum comes before the minimum, the
    // reverse of the integer line.
    EXPECT_EQ(log.count(kError, "value=[4.00] is out of range! MaxVal=[4.00], MinVal=[0.10], FeatureName=[Gamma]"), 1u)
        << log.dump();
    double read = 0;
    ASSERT_EQ(PYX_GetDoubleFeatureValue(open.value(), "Gamma", &read), PYX_STATUS_OK);
    EXPECT_DOUBLE_EQ(read, maximum);
}

TEST_F(CPYXParamerterNodeTest, AddressIntegerIsWrittenAndReadAsDottedText)
{
    CFeatureHandle open(m_cameras, "PYXIP", true);
    ASSERT_NE(open.value(), nullptr);
    const struct
    {
        const char* text;
        int32_t status;
        uint32_t written;  // kept: the value before
    } cases[] = {
        {"192.168.1.10", PYX_STATUS_OK, 0xC0A8010A},   {"10.0.0.1xyz", PYX_STATUS_OK, 0x0A000001},
        {"192.168.1.256", PYX_STATUS_BAD_ARGUMENT, 0}, {"1.2.3", PYX_STATUS_BAD_ARGUMENT, 0},
        {"-1.2.3.4", PYX_STATUS_BAD_ARGUMENT, 0},      {"255.255.255.255", PYX_STATUS_OK, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Resets the register to zero, so the 0 in the refused rows means that the earlier value
        // stayed.
        ASSERT_EQ(PYX_SetStringFeatureValue(open.value(), "HostAddress", "0.0.0.0"), PYX_STATUS_OK);
        EXPECT_EQ(PYX_SetStringFeatureValue(open.value(), "HostAddress", c.text), c.status);
        EXPECT_EQ(open.registerAt(kHostAddressReg), deviceWord32(c.written));
    }
    int64_t value = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(open.value(), "HostAddress", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 4294967295);
    ASSERT_EQ(PYX_SetStringFeatureValue(open.value(), "HostAddress", "192.168.1.10"), PYX_STATUS_OK);
    _PYX_String text;
    // The filler shows how far the getter writes: the text and its terminator replace the first
    // bytes, and the last byte must still be 'x'. Callers can't count on a cleared tail after a
    // success.
    std::memset(text.str, 'x', sizeof(text.str));
    ASSERT_EQ(PYX_GetStringFeatureValue(open.value(), "HostAddress", &text), PYX_STATUS_OK);
    EXPECT_STREQ(text.str, "192.168.1.10");
    EXPECT_EQ(text.str[sizeof(text.str) - 1], 'x') << "the bytes after the text are left";

    // An integer whose Representation is Linear has no text form, even when the text is a valid
    // address. The getter and the setter each write the line once, hence the count of 2.
    CLogCapture log(kError);
    EXPECT_EQ(PYX_GetStringFeatureValue(open.value(), "Linear", &text), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_SetStringFeatureValue(open.value(), "Linear", "1.2.3.4"), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(log.count(kError, "Linear node feature type=[268435456] is error!"), 2u) << log.dump();
}

TEST_F(CPYXParamerterNodeTest, StringPassesUnchangedAndALongerTextReadsBackCutTo255)
{
    CFeatureHandle open(m_cameras, "PYXSTR", true);
    ASSERT_NE(open.value(), nullptr);
    _PYX_String text;
    ASSERT_EQ(PYX_SetStringFeatureValue(open.value(), "LongText", "short text"), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetStringFeatureValue(open.value(), "LongText", &text), PYX_STATUS_OK);
    EXPECT_STREQ(text.str, "short text");

    // A repeating alphabet makes a text cut in the wrong place or shifted differ from the expected
    // one, which 300 equal letters would not.
    std::string longText(300, 'a');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = static_cast<char>('a' + i % 26);
    // The text has to fit the register, so that the cut seen below comes from reading into the
    // 256-byte string and not from the device's 512 bytes. 255 characters and the terminator fill
    // that string.
    ASSERT_LT(longText.size(), kLongTextBytes);
    ASSERT_EQ(PYX_SetStringFeatureValue(open.value(), "LongText", longText.c_str()), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetStringFeatureValue(open.value(), "LongText", &text), PYX_STATUS_OK);
    EXPECT_EQ(std::string(text.str), longText.substr(0, 255));
}

// The caller learns the size by asking with 0: the call fails as too small but stores the bytes
// needed, and the same list then succeeds. A row takes 264 bytes, so three entries need 792. The
// size is in bytes, not in rows.
TEST_F(CPYXParamerterNodeTest, EnumerationEntriesFollowTheSizeProtocolAndSymbolsRoundTrip)
{
    CFeatureHandle open(m_cameras, "PYXENUM", true);
    ASSERT_NE(open.value(), nullptr);
    uint32_t count = 99;
    ASSERT_EQ(PYX_GetEnumFeatureEntryNum(open.value(), "PixelFormat", &count), PYX_STATUS_OK);
    ASSERT_EQ(count, 3u);

    std::vector<_PYX_EnumEntryInfo> rows(count);
    _PYX_EnumEntryList list = {0, rows.data()};
    EXPECT_EQ(PYX_GetEnumFeatureEntrys(open.value(), "PixelFormat", &list), PYX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(list.nEnumEntryBufferSize, 3 * 264u);
    ASSERT_EQ(PYX_GetEnumFeatureEntrys(open.value(), "PixelFormat", &list), PYX_STATUS_OK);
    EXPECT_EQ(list.nEnumEntryBufferSize, 3 * 264u);
    EXPECT_EQ(rows[0].value, 0x01080001u);
    EXPECT_STREQ(rows[0].name, "Mono8");
    EXPECT_STREQ(rows[2].name, "RGB8");
    // The last byte of the name is zero even though "RGB8" is short, so a name is terminated
    // within its 256 bytes.
    EXPECT_EQ(rows[2].name[255], '\0');

    // A null row pointer is a bad argument even with size 0, so the size can't be asked for
    // without a row buffer.
    _PYX_EnumEntryList noRows = {0, nullptr};
    EXPECT_EQ(PYX_GetEnumFeatureEntrys(open.value(), "PixelFormat", &noRows), PYX_STATUS_BAD_ARGUMENT);
    // The 99 makes the clearing visible: for a node that isn't an enumeration the count becomes 0
    // although the call fails.
    count = 99;
    EXPECT_EQ(PYX_GetEnumFeatureEntryNum(open.value(), "Width", &count), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(count, 0u) << "cleared once the node is built";

    ASSERT_EQ(PYX_SetEnumFeatureSymbol(open.value(), "PixelFormat", "Mono16"), PYX_STATUS_OK);
    _PYX_String symbol;
    ASSERT_EQ(PYX_GetEnumFeatureSymbol(open.value(), "PixelFormat", &symbol), PYX_STATUS_OK);
    EXPECT_STREQ(symbol.str, "Mono16");
    uint64_t value = 0;
    ASSERT_EQ(PYX_GetEnumFeatureValue(open.value(), "PixelFormat", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 0x01100007u);
    // A symbol that isn't among the entries is reported as not accessible, not as a bad argument.
    EXPECT_EQ(PYX_SetEnumFeatureSymbol(open.value(), "PixelFormat", "Mono12"), PYX_STATUS_NOT_ACCESSIBLE);
    // Setting by number has to move the symbol too, so the symbol read next must be the one
    // belonging to this value.
    ASSERT_EQ(PYX_SetEnumFeatureValue(open.value(), "PixelFormat", 0x02180014), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetEnumFeatureSymbol(open.value(), "PixelFormat", &symbol), PYX_STATUS_OK);
    EXPECT_STREQ(symbol.str, "RGB8");
}

// The register is seeded with 99, which no entry of Entry has, so there is no symbol to give. The
// caller's text is cleared in full before the failure is returned, unlike a successful address
// read, which leaves the bytes behind the text alone.
TEST_F(CPYXParamerterNodeTest, EnumerationWithAnUnlistedValueGivesNotAccessibleAndAnEmptyText)
{
    CFeatureHandle open(m_cameras, "PYXUNL", true, {{kEntryReg, deviceWord32(99)}});
    ASSERT_NE(open.value(), nullptr);
    _PYX_String symbol;
    // Filled so that the zeros found afterwards can only come from the call.
    std::memset(symbol.str, 'x', sizeof(symbol.str));
    CLogCapture log(kError);
    EXPECT_EQ(PYX_GetEnumFeatureSymbol(open.value(), "Entry", &symbol), PYX_STATUS_NOT_ACCESSIBLE);
    EXPECT_EQ(symbol.str[0], '\0');
    EXPECT_EQ(symbol.str[sizeof(symbol.str) - 1], '\0') << "all 256 bytes cleared";
    EXPECT_EQ(log.count(kError, "get Entry node value failed! SerialNumber=[PYXUNL]"), 1u) << log.dump();
}

// A node of the right type but without the needed access gives not accessible; a node of another
// type gives wrong type. The text setter and the integer setter both refuse GevCurrentIPAddress
// with the same line, so it is counted twice.
TEST_F(CPYXParamerterNodeTest, AccessTypeAndNameFailuresHaveTheirCodesAndLines)
{
    CFeatureHandle open(m_cameras, "PYXACC", true);
    ASSERT_NE(open.value(), nullptr);
    int64_t value = 0;
    _PYX_String text;
    CLogCapture log(kError);
    EXPECT_EQ(PYX_GetIntFeatureValue(open.value(), "WriteOnly", &value), PYX_STATUS_NOT_ACCESSIBLE);
    EXPECT_EQ(log.count(kError, "WriteOnly node is not readable! SerialNumber=[PYXACC]"), 1u) << log.dump();
    EXPECT_EQ(PYX_SetStringFeatureValue(open.value(), "GevCurrentIPAddress", "1.2.3.4"), PYX_STATUS_NOT_ACCESSIBLE);
    EXPECT_EQ(PYX_SetIntFeatureValue(open.value(), "GevCurrentIPAddress", 1), PYX_STATUS_NOT_ACCESSIBLE);
    EXPECT_EQ(log.count(kError, "GevCurrentIPAddress node is not writeable! SerialNumber=[PYXACC]"), 2u);
    EXPECT_EQ(PYX_GetIntFeatureValue(open.value(), "ExposureTime", &value), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_ExecuteCommandFeature(open.value(), "Width"), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_ExecuteCommandFeature(open.value(), "TriggerSoftware"), PYX_STATUS_OK);

    // Dropping the earlier lines leaves this capture to the name that doesn't exist. Such a name
    // has no status of its own: it gives wrong type with type 0 in the line, and the queries
    // answer false.
    log.clear();
    EXPECT_EQ(PYX_GetStringFeatureValue(open.value(), "NoSuchFeature", &text), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(log.count(kError, "NoSuchFeature node feature type=[0] is error! SerialNumber=[PYXACC]"), 1u)
        << log.dump();
    EXPECT_FALSE(PYX_FeatureIsAvailable(open.value(), "NoSuchFeature"));
    EXPECT_FALSE(PYX_FeatureIsValid(open.value(), "NoSuchFeature"));
    EXPECT_TRUE(PYX_FeatureIsAvailable(open.value(), "Width"));
    EXPECT_TRUE(PYX_FeatureIsReadable(open.value(), "Width"));
    EXPECT_TRUE(PYX_FeatureIsWriteable(open.value(), "Width"));
    EXPECT_FALSE(PYX_FeatureIsWriteable(open.value(), "GevCurrentIPAddress"));
    EXPECT_FALSE(PYX_FeatureIsReadable(open.value(), "WriteOnly"));
}

// The address of a local variable stands for a handle that was never created. With a null argument
// the status is bad argument rather than no such handle, which shows that arguments are checked
// before the handle is looked up.
TEST_F(CPYXParamerterNodeTest, NullArgumentsComeBeforeTheLookupAndAnUnknownHandleGivesNoSuchHandle)
{
    int unknown = 0;
    void* const handle = &unknown;
    int64_t value = 0;
    _PYX_EnumEntryList list = {0, nullptr};
    EXPECT_EQ(PYX_GetIntFeatureValue(handle, nullptr, &value), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_GetIntFeatureValue(handle, "Width", nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_SetStringFeatureValue(handle, "Width", nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_GetEnumFeatureEntrys(handle, "PixelFormat", &list), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_ExecuteCommandFeature(handle, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_FALSE(PYX_FeatureIsAvailable(handle, nullptr));
    // Opened only now, so the lines counted below come from the calls that reach the lookup.
    CLogCapture log(kError);
    EXPECT_EQ(PYX_GetIntFeatureValue(handle, "Width", &value), PYX_STATUS_NO_SUCH_HANDLE);
    // A null handle gets the same status as an unknown one.
    EXPECT_EQ(PYX_SetIntFeatureValue(nullptr, "Width", 16), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_FALSE(PYX_FeatureIsReadable(handle, "Width"));
    // The feature functions add no line of their own when the handle isn't found. The one line
    // comes from the lookup and carries the name of the interface function that asked.
    EXPECT_EQ(log.count(kError, "[PYXParamerterNode.cpp"), 0u) << "the lookup writes the line";
    EXPECT_EQ(log.count(kError, "PYX_GetIntFeatureValue] The handleSptr is NULL!"), 1u) << log.dump();
}

// There is no separate status for a camera that isn't open: its nodes have type 0, so the type
// check refuses them, the same result as for an unknown name. The six calls under the capture
// write one line apiece, and the entry count is cleared as for a wrong type.
TEST_F(CPYXParamerterNodeTest, HandleNotOpenedGivesWrongTypeWithTypeZeroAndFalseQueries)
{
    CFeatureHandle closed(m_cameras, "PYXCLOSED", false);
    ASSERT_NE(closed.value(), nullptr);
    int64_t value = 0;
    double real = 0;
    uint32_t count = 99;
    _PYX_String text;
    CLogCapture log(kError);
    EXPECT_EQ(PYX_GetIntFeatureValue(closed.value(), "Width", &value), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_SetDoubleFeatureValue(closed.value(), "Gamma", 1), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_GetDoubleFeatureValue(closed.value(), "Gamma", &real), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_GetEnumFeatureEntryNum(closed.value(), "PixelFormat", &count), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PYX_GetStringFeatureValue(closed.value(), "DeviceUserID", &text), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(PYX_ExecuteCommandFeature(closed.value(), "TriggerSoftware"), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(log.count(kError, "node feature type=[0] is error! SerialNumber=[PYXCLOSED]"), 6u) << log.dump();
    EXPECT_FALSE(PYX_FeatureIsAvailable(closed.value(), "Width"));
    EXPECT_FALSE(PYX_FeatureIsValid(closed.value(), "Width"));
}

TEST_F(CPYXParamerterNodeTest, DuringAReconnectionEveryFeatureFunctionFailsAtTheGate)
{
    CFeatureHandle open(m_cameras, "PYXGATE", true);
    ASSERT_NE(open.value(), nullptr);
    const TSharedPtr<CPYXHandle> handle = CPYXCCommon::getInstance().getDeviceHandlePtr(open.value());
    // The subscription, the stream source and the automatic reconnection must all be in place
    // before the loss is sent, or the handle might never enter the offline state this case waits
    // for.
    ASSERT_EQ(handle->createEventSubscribe(), PYX_STATUS_OK);
    ASSERT_EQ(handle->createStreamSource(), PYX_STATUS_OK);
    ASSERT_EQ(handle->setAutoReConnect(true), PYX_STATUS_OK);
    // Shows that the feature works before the loss, so the failures below come from the
    // reconnection and not from the setup.
    ASSERT_TRUE(PYX_FeatureIsAvailable(open.value(), "Width"));
    CFixtureCameras::state("PYXGATE")->events.sendState("disconnected");
    // Waits for the sending to finish. The handle's state may still change later than that, so the
    // next step polls it instead of reading it once.
    CFixtureCameras::state("PYXGATE")->events.join();
    ASSERT_TRUE(eventually([&] { return handle->connectRecord().state.load() == CPYXHandle::kStateOffline; }));

    int64_t value = 0;
    double real = 0;
    bool flag = false;
    uint64_t entry = 0;
    uint32_t count = 99;
    _PYX_String text;
    std::vector<_PYX_EnumEntryInfo> rows(8);
    // Room for eight rows, more than the three entries, so the entry list can't fail for its size
    // and hide the gate's status.
    _PYX_EnumEntryList list = {static_cast<uint32_t>(rows.size() * sizeof(rows[0])), rows.data()};
    void* const h = open.value();
    // Node names, types and pointers are the ones that work on an open camera. The entry value 1
    // and the symbol "x" belong to no entry, yet they too must give the gate's status, since the
    // gate answers before a node is looked at.
    const int32_t statuses[] = {
        PYX_GetIntFeatureValue(h, "Width", &value),
        PYX_GetIntFeatureMin(h, "Width", &value),
        PYX_GetIntFeatureMax(h, "Width", &value),
        PYX_GetIntFeatureInc(h, "Width", &value),
        PYX_SetIntFeatureValue(h, "Width", 32),
        PYX_GetDoubleFeatureValue(h, "Gamma", &real),
        PYX_GetDoubleFeatureMin(h, "Gamma", &real),
        PYX_GetDoubleFeatureMax(h, "Gamma", &real),
        PYX_SetDoubleFeatureValue(h, "Gamma", 1),
        PYX_GetBoolFeatureValue(h, "ReverseX", &flag),
        PYX_SetBoolFeatureValue(h, "ReverseX", true),
        PYX_GetEnumFeatureValue(h, "PixelFormat", &entry),
        PYX_SetEnumFeatureValue(h, "PixelFormat", 1),
        PYX_GetEnumFeatureSymbol(h, "PixelFormat", &text),
        PYX_SetEnumFeatureSymbol(h, "PixelFormat", "x"),
        PYX_GetEnumFeatureEntryNum(h, "PixelFormat", &count),
        PYX_GetEnumFeatureEntrys(h, "PixelFormat", &list),
        PYX_GetStringFeatureValue(h, "DeviceUserID", &text),
        PYX_SetStringFeatureValue(h, "DeviceUserID", "x"),
        PYX_ExecuteCommandFeature(h, "TriggerSoftware"),
    };
    for (size_t i = 0; i < sizeof(statuses) / sizeof(statuses[0]); ++i) {
        // The trace gives the position in the list above, the only hint at which function failed,
        // so keep the calls in a readable order.
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], PYX_STATUS_FAILED);
    }
    // A wrong type would have cleared the count to 0; that it is still 99 shows the call ended
    // earlier.
    EXPECT_EQ(count, 99u) << "the gate comes before the node";
    EXPECT_FALSE(PYX_FeatureIsAvailable(h, "Width"));
    EXPECT_FALSE(PYX_FeatureIsReadable(h, "Width"));
    EXPECT_FALSE(PYX_FeatureIsWriteable(h, "Width"));
    EXPECT_FALSE(PYX_FeatureIsStreamable(h, "Width"));
    EXPECT_FALSE(PYX_FeatureIsValid(h, "Width"));
}

// Raw register access passes the word without swapping it. On a little-endian host 0x40000000 lies
// in memory as 00 00 00 40, and Width, a big-endian register, reads those bytes as 0x40, or 64.
// The raw read gives back the number that was written.
TEST_F(CPYXParamerterNodeTest, RegisterBytesAreInTheDeviceOrderAndMemoryReadsTheDeviceBytes)
{
    CFeatureHandle open(m_cameras, "PYXREG", true);
    ASSERT_NE(open.value(), nullptr);
    uint32_t length = 4;
    ASSERT_EQ(PYX_InternalWriteReg(open.value(), kWidthReg, 0x40000000, &length), PYX_STATUS_OK);
    EXPECT_EQ(length, 4u);
    uint64_t value = 0;
    ASSERT_EQ(PYX_InternalReadReg(open.value(), kWidthReg, &value, &length), PYX_STATUS_OK);
    EXPECT_EQ(value, 0x40000000u);
    int64_t width = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(open.value(), "Width", &width), PYX_STATUS_OK);
    EXPECT_EQ(width, 0x40) << "the big-endian register's bytes 00 00 00 40";

    // Writes through the feature and reads through raw memory at LongText's address, 0x0800, so
    // both paths must reach the same device bytes.
    ASSERT_EQ(PYX_SetStringFeatureValue(open.value(), "LongText", "memory bytes"), PYX_STATUS_OK);
    char buffer[16] = {};
    length = sizeof(buffer);
    ASSERT_EQ(PYX_InternalReadMemory(open.value(), 0x0800, buffer, &length), PYX_STATUS_OK);
    EXPECT_EQ(length, sizeof(buffer));
    EXPECT_STREQ(buffer, "memory bytes");
    // The array's size includes the terminator, so eight bytes go out. Without it the tail of
    // "memory bytes" would follow the new text on the device.
    const char written[] = "written";
    length = sizeof(written);
    ASSERT_EQ(PYX_InternalWriteMemory(open.value(), 0x0800, written, &length), PYX_STATUS_OK);
    char back[sizeof(written)] = {};
    length = sizeof(back);
    ASSERT_EQ(PYX_InternalReadMemory(open.value(), 0x0800, back, &length), PYX_STATUS_OK);
    EXPECT_STREQ(back, "written");
}

TEST_F(CPYXParamerterNodeTest, RefusedRegisterAccessLeavesTheLengthAndSendsNothing)
{
    CFeatureHandle open(m_cameras, "PYXREGNO", true);
    ASSERT_NE(open.value(), nullptr);
    // Zero asks for nothing, and 9 and 16 are more than the eight bytes of a uint64_t value. The
    // refusal has to come before any transport access, and it must leave the caller's length and
    // value untouched.
    for (const uint32_t refused : {0u, 9u, 16u}) {
        SCOPED_TRACE(refused);
        const size_t before = open.accesses();
        uint32_t length = refused;
        uint64_t value = 0x1234;
        CLogCapture log(kError);
        EXPECT_EQ(PYX_InternalReadReg(open.value(), kWidthReg, &value, &length), PYX_STATUS_FAILED);
        EXPECT_EQ(PYX_InternalWriteReg(open.value(), kWidthReg, 1, &length), PYX_STATUS_FAILED);
        EXPECT_EQ(length, refused);
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(open.accesses(), before) << "nothing reached the device";
        // The line gives the value in decimal, so the untouched 0x1234 appears as 4660, while the
        // address stays hexadecimal. The count is for the read; the refused write must not add the
        // same line.
        EXPECT_EQ(log.count(kError, "readReg failed! regAddress=0x104, regValue=4660, length=" +
                                        std::to_string(refused) + ", SerialNumber=[PYXREGNO]"),
                  1u)
            << log.dump();
    }

    // The same unknown handle is used throughout: with a null pointer the status is bad argument,
    // and with complete arguments it is no such handle, so the pointers are checked first.
    int unknown = 0;
    uint32_t length = 4;
    uint64_t value = 0;
    char buffer[4];
    EXPECT_EQ(PYX_InternalReadReg(&unknown, 0, nullptr, &length), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InternalReadReg(&unknown, 0, &value, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InternalWriteReg(&unknown, 0, 0, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InternalReadMemory(&unknown, 0, nullptr, &length), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InternalWriteMemory(&unknown, 0, buffer, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InternalReadReg(&unknown, 0, &value, &length), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_InternalReadMemory(&unknown, 0, buffer, &length), PYX_STATUS_NO_SUCH_HANDLE);

    // A handle that exists but isn't open fails with the general status, not with one for a
    // missing handle, and the length stays as the caller set it.
    CFeatureHandle closed(m_cameras, "PYXREGCL", false);
    ASSERT_NE(closed.value(), nullptr);
    length = 4;
    EXPECT_EQ(PYX_InternalReadReg(closed.value(), kWidthReg, &value, &length), PYX_STATUS_FAILED)
        << "no open check of its own: the assistant refuses";
    EXPECT_EQ(length, 4u);
    length = sizeof(buffer);
    EXPECT_EQ(PYX_InternalReadMemory(closed.value(), 0, buffer, &length), PYX_STATUS_FAILED);
    EXPECT_EQ(length, sizeof(buffer));
}

}  // namespace
