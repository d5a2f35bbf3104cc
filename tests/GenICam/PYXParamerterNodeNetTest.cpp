// The C interface's feature and register functions on the fake camera of the test network, found by a
// unicast enumeration (made last, as a later broadcast scan points the key back at its invalid entry)
// and opened by PYX_Open as a C caller opens it.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/PYXUnicastHandle.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CPYXUnicastHandle;
using Dadad::Test::CTestNet;

// The tests write through one level of the C interface and read back through the same or another:
// features by name, registers, and plain memory. The fixture makes a fresh handle for each test
// but leaves the open to the test, because one of them first checks that a register read is
// refused without it. The handle is dropped before the camera is asked whether it still answers.
// The camera outlives the single test, so the string register that holds its description's address
// must be restored.
constexpr uint64_t kTestRegister = 0x1f0;
constexpr uint64_t kXmlAddress = 0x10000;
// This must equal the number of entries in the camera's PixelFormat, as the buffer and the
// expected size are computed from it.
constexpr uint32_t kPixelFormats = 7;

class CPYXParamerterNodeNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        m_made = std::make_unique<CPYXUnicastHandle>(m_net.cameraIps()[0]);
        m_handle = m_made->value();
        ASSERT_NE(m_handle, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when there may be no handle and no
        // network; resetting an empty pointer does nothing.
        m_made.reset();
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0));
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    std::unique_ptr<CPYXUnicastHandle> m_made;
    void* m_handle = nullptr;
};

TEST_F(CPYXParamerterNodeNetTest, IntegersFloatsAndCommandsOfTheCameraDescription)
{
    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    // Writing first makes the value read back independent of what the camera held before.
    ASSERT_EQ(PYX_SetIntFeatureValue(m_handle, "Width", 640), PYX_STATUS_OK);
    int64_t value = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "Width", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 640);
    ASSERT_EQ(PYX_GetIntFeatureMin(m_handle, "Width", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(PYX_GetIntFeatureInc(m_handle, "Width", &value), PYX_STATUS_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(PYX_SetIntFeatureValue(m_handle, "Width", 512), PYX_STATUS_OK);

    EXPECT_EQ(PYX_SetIntFeatureValue(m_handle, "GainRaw", 11), PYX_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(PYX_GetIntFeatureValue(m_handle, "ExposureTimeAbs", &value), PYX_STATUS_WRONG_FEATURE_TYPE);
    double exposure = 0;
    EXPECT_EQ(PYX_GetDoubleFeatureValue(m_handle, "ExposureTimeAbs", &exposure), PYX_STATUS_OK);
    EXPECT_EQ(PYX_ExecuteCommandFeature(m_handle, "TriggerSoftware"), PYX_STATUS_OK);
    // A missing name gives the same status as a feature of another type; PYX_FeatureIsAvailable is
    // what tells the two apart.
    EXPECT_EQ(PYX_GetIntFeatureValue(m_handle, "NoSuchFeature", &value), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_FALSE(PYX_FeatureIsAvailable(m_handle, "NoSuchFeature"));
    EXPECT_TRUE(PYX_FeatureIsAvailable(m_handle, "Width"));
}

TEST_F(CPYXParamerterNodeNetTest, PixelFormatEntriesTextsAndBooleans)
{
    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    std::vector<_PYX_EnumEntryInfo> rows(kPixelFormats);
    // A size of zero makes the first call fail and store the bytes needed in the list, 7 * 264 =
    // 1848. The second call passes the same list with that size and fills the rows.
    _PYX_EnumEntryList list = {0, rows.data()};
    ASSERT_EQ(PYX_GetEnumFeatureEntrys(m_handle, "PixelFormat", &list), PYX_STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(list.nEnumEntryBufferSize, kPixelFormats * 264u);
    ASSERT_EQ(PYX_GetEnumFeatureEntrys(m_handle, "PixelFormat", &list), PYX_STATUS_OK);
    // A set makes the order of the entries irrelevant, while a repeated row would leave one of the
    // seven names missing.
    std::set<std::string> names;
    for (const _PYX_EnumEntryInfo& row : rows)
        names.insert(row.name);
    EXPECT_EQ(names,
              (std::set<std::string>{"Mono8", "Mono16", "RGB8", "BayerRG8", "BayerGR8", "BayerGB8", "BayerBG8"}));
    // The odd start value shows that the failing call itself sets the count to zero.
    uint32_t count = 99;
    EXPECT_EQ(PYX_GetEnumFeatureEntryNum(m_handle, "Width", &count), PYX_STATUS_WRONG_FEATURE_TYPE);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(PYX_SetEnumFeatureSymbol(m_handle, "PixelFormat", "Mono16"), PYX_STATUS_OK);
    _PYX_String text;
    ASSERT_EQ(PYX_GetEnumFeatureSymbol(m_handle, "PixelFormat", &text), PYX_STATUS_OK);
    EXPECT_STREQ(text.str, "Mono16");
    EXPECT_EQ(PYX_SetEnumFeatureSymbol(m_handle, "PixelFormat", "Mono8"), PYX_STATUS_OK);

    // the camera serves its description's address from this register: put back whatever happens
    _PYX_String url;
    ASSERT_EQ(PYX_GetStringFeatureValue(m_handle, "TestStringReg", &url), PYX_STATUS_OK);
    ASSERT_EQ(std::strncmp(url.str, "Local:", 6), 0) << url.str;
    const auto restore = [this, &url](void*) {
        EXPECT_EQ(PYX_SetStringFeatureValue(m_handle, "TestStringReg", url.str), PYX_STATUS_OK);
    };
    // The pointer only has to be non-null for the deleter to run; the object behind it is not
    // deleted. This also covers an early return from a failed assertion, and being declared after
    // url it runs while the saved text still exists.
    const std::unique_ptr<void, decltype(restore)> restoreUrl(this, restore);
    ASSERT_EQ(PYX_SetStringFeatureValue(m_handle, "TestStringReg", "written by a C caller"), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetStringFeatureValue(m_handle, "TestStringReg", &text), PYX_STATUS_OK);
    EXPECT_STREQ(text.str, "written by a C caller");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        ASSERT_EQ(PYX_SetBoolFeatureValue(m_handle, "TestBoolean", on), PYX_STATUS_OK);
        // Starting from the opposite value exposes a read that succeeds without storing anything.
        bool read = !on;
        ASSERT_EQ(PYX_GetBoolFeatureValue(m_handle, "TestBoolean", &read), PYX_STATUS_OK);
        EXPECT_EQ(read, on);
        int64_t raw = 0;
        ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "TestRegister", &raw), PYX_STATUS_OK);
        // The boolean is backed by the test register, where true is stored as 321 and false as
        // 123.
        EXPECT_EQ(raw, on ? 321 : 123);
    }
}

TEST_F(CPYXParamerterNodeNetTest, RegistersAndMemoryBelowTheFeatureLayer)
{
    uint32_t length = 4;
    uint64_t value = 0x5A5A;
    EXPECT_EQ(PYX_InternalReadReg(m_handle, kTestRegister, &value, &length), PYX_STATUS_FAILED)
        << "no control held before the open";
    EXPECT_EQ(length, 4u);

    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    // The register functions pass bytes on unswapped. On a little-endian host this number lies in
    // memory as 12 34 56 78, which the big-endian feature below reads as 0x12345678.
    const uint64_t written = 0x78563412;  // the bytes 12 34 56 78 in memory
    ASSERT_EQ(PYX_InternalWriteReg(m_handle, kTestRegister, written, &length), PYX_STATUS_OK);
    value = 0;
    ASSERT_EQ(PYX_InternalReadReg(m_handle, kTestRegister, &value, &length), PYX_STATUS_OK);
    EXPECT_EQ(value, written);
    int64_t feature = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "TestRegister", &feature), PYX_STATUS_OK);
    EXPECT_EQ(feature, 0x12345678) << "the big-endian register as a number";

    // Sixteen bytes would not fit the eight of value, so the call must fail and leave the length
    // alone.
    length = 16;
    EXPECT_EQ(PYX_InternalReadReg(m_handle, kTestRegister, &value, &length), PYX_STATUS_FAILED);
    EXPECT_EQ(length, 16u);

    // One byte more than is read, so the zero behind the five characters ends the string.
    char xml[6] = {};
    length = 5;
    ASSERT_EQ(PYX_InternalReadMemory(m_handle, kXmlAddress, xml, &length), PYX_STATUS_OK);
    EXPECT_STREQ(xml, "<?xml");
    EXPECT_EQ(length, 5u);
}

}  // namespace
