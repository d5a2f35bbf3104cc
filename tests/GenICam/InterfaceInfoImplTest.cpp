// The interface information objects over fake interface objects; the Camera Link board settings
// through the stream of a camera's channel 0.
#include "GenICam/Src/InterfaceInfoImpl.h"

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalUsbInterfaceInfo.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CFakeInterface;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalCLInterfaceInfo;
using Vorna::GenICam::CInternalGenTLInterfaceInfo;
using Vorna::GenICam::CInternalGigEInterfaceInfo;
using Vorna::GenICam::CInternalUsbInterfaceInfo;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::GenICam::ICLInterface;
using Vorna::GenICam::InterfaceInfoImpl;
using Vorna::Infra::CString;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Vorna::QXGenTL::CTLInfo;
using Vorna::QXGenTL::ITLInterface;

// ReadsAndWritesTheCurrentRecord expects exactly these four entries after a write to an unknown
// name, so a fifth one here changes that count. Description is absent because two tests use it as
// the name a card lacks.
CTLInfo cardRecord()
{
    CTLInfo record;
    record.addMeta("MAC", "02:00:00:00:00:01");
    record.addMeta("IP Address", "10.1.0.254");
    record.addMeta("Default Gateway", "0.0.0.0");
    record.addMeta("Subnet Mask", "255.255.255.0");
    return record;
}

// Each call makes a separate interface object, so a test that wants to look at the stored record
// afterwards has to keep the returned pointer, as the first test and the Camera Link fixture do.
TComPtr<ITLInterface> fakeInterface(const CTLInfo& record)
{
    return TComPtr<ITLInterface>(new CFakeInterface(record), nullptr);
}

TEST(InterfaceInfoImplTest, ReadsAndWritesTheCurrentRecord)
{
    const TComPtr<ITLInterface> card = fakeInterface(cardRecord());
    InterfaceInfoImpl impl(card);
    CString value("old");
    EXPECT_TRUE(impl.getInfo("IP Address", value));
    EXPECT_STREQ(value.c_str(), "10.1.0.254");
    // A name the record lacks gives false and also empties the output, so the address from the
    // read before must not survive. A missing interface, further down, leaves the text as it was.
    EXPECT_FALSE(impl.getInfo("Description", value));
    EXPECT_TRUE(value.empty());

    EXPECT_TRUE(impl.setInfo("IP Address", "10.1.0.9"));
    EXPECT_TRUE(impl.getInfo("IP Address", value));
    EXPECT_STREQ(value.c_str(), "10.1.0.9");
    // The return value alone does not show that nothing was stored: an unknown name still gives
    // true, and the last error of 2 is the sign. It is zeroed first so that the 2 can only come
    // from this call.
    setLastError(0);
    EXPECT_TRUE(impl.setInfo("board type", "x")) << "a name the record lacks";
    EXPECT_EQ(getLastError(), 2);
    CTLInfo written;
    // The record is taken from the interface itself, past the object under test. A count of 4
    // shows that no fifth entry named "board type" was added.
    card->getInformation(written);
    EXPECT_EQ(written.getMetaCount(), 4) << "written back unchanged";
    EXPECT_EQ(impl.getITLInterfacePtr().get(), card.get());

    // A null interface pointer is accepted at construction, and the calls then return false.
    InterfaceInfoImpl empty{TComPtr<ITLInterface>()};
    value = "kept";
    EXPECT_FALSE(empty.getInfo("MAC", value));
    EXPECT_STREQ(value.c_str(), "kept");
    EXPECT_FALSE(empty.setInfo("MAC", "x"));
}

TEST(InterfaceInfoImplTest, GettersOfEachKindAndTheirReportWithoutImplementation)
{
    // The raw InterfaceInfoImpl is never deleted here, so the information object has to take it
    // over.
    const CInternalGigEInterfaceInfo card(new InterfaceInfoImpl(fakeInterface(cardRecord())));
    CString value;
    EXPECT_TRUE(card.getMacAddress(value));
    EXPECT_STREQ(value.c_str(), "02:00:00:00:00:01");
    EXPECT_TRUE(card.getSubnetMask(value));
    EXPECT_STREQ(value.c_str(), "255.255.255.0");
    EXPECT_FALSE(card.getDescription(value)) << "a card without PCI description";
    EXPECT_TRUE(value.empty());

    CTLInfo controller;
    controller.addMeta("Description", "xHCI [1d6b:0003]");
    controller.addMeta("Vendor ID", "0x1d6b");
    controller.addMeta("Device ID", "0x0003");
    controller.addMeta("Subsystem ID", "0x00000000");
    controller.addMeta("Revision", "0");
    controller.addMeta("Speed", "Super");
    const CInternalUsbInterfaceInfo usb(new InterfaceInfoImpl(fakeInterface(controller)));
    EXPECT_TRUE(usb.getSpeed(value));
    EXPECT_STREQ(value.c_str(), "Super");
    // Only the Revision entry holds exactly "0", while Subsystem ID holds "0x00000000", so this
    // result shows which of the two the getter reads.
    EXPECT_TRUE(usb.getsubRevision(value));
    EXPECT_STREQ(value.c_str(), "0");

    // Each lambda builds an object without an implementation and calls one getter on it. All four
    // fail, but they report differently: the GigE one leaves the last error at 0, the other three
    // set 0x10000007.
    const struct
    {
        const char* name;
        std::function<bool(CString&)> get;
        int error;
    } rows[] = {
        {"gige", [](CString& v) { return CInternalGigEInterfaceInfo(nullptr).getIpAddress(v); }, 0},
        {"usb", [](CString& v) { return CInternalUsbInterfaceInfo(nullptr).getVendorId(v); }, 0x10000007},
        {"camera link", [](CString& v) { return CInternalCLInterfaceInfo(nullptr).getPortId(v); }, 0x10000007},
        {"genTL", [](CString& v) { return CInternalGenTLInterfaceInfo(nullptr).getInterfaceID(v); }, 0x10000007},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Error and text are set afresh for each row. Three rows in succession expect the same
        // code, so one left over from the row before would otherwise pass unnoticed.
        setLastError(0);
        CString text("kept");
        EXPECT_FALSE(row.get(text));
        EXPECT_STREQ(text.c_str(), "kept");
        EXPECT_EQ(getLastError(), row.error);
    }
}

// Joins an information object and a camera through one fake interface, with a fake device behind
// the camera that counts as connected. The tests act on m_info and then check either the stored
// record with meta() or the stream's recorded calls with channelZero().
class CInternalCLInterfaceInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake network is shared by the whole process. Without the reset, streams made by
        // earlier tests would still be counted in streamsCreated, which one test expects to be 0.
        CFakeNetwork::instance().clear();
        m_record.addMeta("Port ID", "cl0");
        m_record.addMeta("Vendor Name", "Grabbers");
        // Writing to a name the record lacks changes nothing, so both board entries have to exist,
        // empty, before a board name or topology can be stored in them.
        m_record.addMeta("board type", "");
        m_record.addMeta("euresys board topology", "");
        m_interface = fakeInterface(m_record);
        m_info.reset(new CInternalCLInterfaceInfo(new InterfaceInfoImpl(m_interface)));
        m_state = std::make_shared<SFakeDeviceState>();
        m_state->connected = true;
        m_device = TSharedPtr<CTLDeviceWrap>(new CTLDeviceWrap(
            TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Grab", "CL1"), m_state), nullptr)));
        // The camera gets only a weak pointer to the device wrapper. m_device must therefore be
        // filled first and stay held for as long as a test uses the camera.
        m_camera = TSharedPtr<CInternalCamera>(
            new CInternalCamera(new CInternalCamera::Impl(2, m_interface, TWeakPtr<CTLDeviceWrap>(m_device))));
    }
    // The stream registry outlives the fixture, so streams opened for this device are closed while
    // m_device still refers to it.
    void TearDown() override { CStreamSourceManager::getInstance().CloseCameraAllStream(m_device); }

    std::string meta(const char* name) const
    {
        CTLInfo record;
        m_interface->getInformation(record);
        std::string value;
        record.getMetaValue(name, value);
        return value;
    }
    // Returns null when the registry gives no stream or the stream is not the fake one. The
    // pointer owns nothing and relies on the registry to keep the stream, which it does until
    // TearDown closes it.
    CFakeStream* channelZero()
    {
        TWeakPtr<CTLStreamWrap> stream;
        if (!CStreamSourceManager::getInstance().getTLStream(m_camera, stream, 0))
            return nullptr;
        return dynamic_cast<CFakeStream*>(stream.lock()->getTLStream().get());
    }

    // Declared first, so it is built before the interface, device and camera below and destroyed
    // after them.
    CFakeTransport m_transport{"CLVision"};
    CTLInfo m_record;
    TComPtr<ITLInterface> m_interface;
    std::unique_ptr<CInternalCLInterfaceInfo> m_info;
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CTLDeviceWrap> m_device;
    TSharedPtr<CInternalCamera> m_camera;
};

TEST_F(CInternalCLInterfaceInfoTest, BoardSelectionWritesTheBoardNameAndKeepsTheType)
{
    // 50 is the type of an object on which nothing has been selected yet.
    EXPECT_EQ(m_info->getInterfaceType(), 50);
    // Several types share one name, as 0 and 4 do, so the type cannot be recovered from the record
    // and the number has to be kept by itself. Types without a name still succeed and overwrite
    // the old entry: after 15 has stored "Silicon_CL", 17 must leave it empty.
    const struct
    {
        int type;
        const char* name;
    } rows[] = {{0, "Euresys_CL_GRABLINK"},
                {4, "Euresys_CL_GRABLINK"},
                {5, "Matrox_CL_RADIENTEVCL"},
                {7, "Matrox_CL_SOLIOS"},
                {14, "Dalsa_CL_Xtium_CL"},
                {15, "Silicon_CL"},
                {17, ""},
                {20, "ITek_Vulcan_CL"},
                {24, "ITek_Vulcan_CL"},
                {25, ""},
                {-1, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_TRUE(m_info->setInterfaceType(m_camera, static_cast<ICLInterface::EInterfaceType>(row.type)));
        EXPECT_EQ(meta("board type"), row.name);
        EXPECT_EQ(m_info->getInterfaceType(), row.type);
    }

    EXPECT_TRUE(m_info->setEuresysTopology(m_camera, ICLInterface::topologyMonoDecaOpt1));
    EXPECT_EQ(meta("euresys board topology"), "MONO_DECA_OPT1");
    // Unlike the board type, an unknown topology is refused, and the name stored before it stays.
    EXPECT_FALSE(m_info->setEuresysTopology(m_camera, static_cast<ICLInterface::EEuresysTopology>(5)));
    EXPECT_FALSE(m_info->setEuresysTopology(m_camera, static_cast<ICLInterface::EEuresysTopology>(-1)));
    EXPECT_EQ(meta("euresys board topology"), "MONO_DECA_OPT1");
}

TEST_F(CInternalCLInterfaceInfoTest, BoardConfigurationCarriesTheFieldsOfTheSelectedBoard)
{
    // The three values differ so that a swapped field shows. The third needs more than 32 bits:
    // cut to 32, 0x3333333333 would arrive as 0x33333333.
    ICLInterface::_InterfaceInfo given{};
    given.value1 = 0x1111;
    given.value2 = 0x2222;
    given.value3 = 0x3333333333ull;
    // No given value is 0, so a 0 in a row means that the field is held back for that board. Types
    // 7 and 22 lose value2, types 50 and 15 lose all three, and -3 passes everything on although
    // it names no board.
    const struct
    {
        int type;  // 50: nothing selected
        uint16_t value1;
        uint16_t value2;
        uint64_t value3;
    } rows[] = {{50, 0, 0, 0},
                {2, 0x1111, 0x2222, 0x3333333333ull},
                {7, 0x1111, 0, 0x3333333333ull},
                {12, 0x1111, 0x2222, 0x3333333333ull},
                {15, 0, 0, 0},
                {22, 0x1111, 0, 0x3333333333ull},
                {-3, 0x1111, 0x2222, 0x3333333333ull}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // The row for 50 has to come first: it makes no selection and so needs an object that
        // still has its starting type.
        if (row.type != 50)
            m_info->setInterfaceType(m_camera, static_cast<ICLInterface::EInterfaceType>(row.type));
        ASSERT_TRUE(m_info->setBoardConfigEx(m_camera, given));
        CFakeStream* stream = channelZero();
        ASSERT_NE(stream, nullptr);
        // The type travels as an unsigned 32-bit number, so -3 is expected as 0xFFFFFFFD.
        EXPECT_EQ(stream->boardType, static_cast<uint32_t>(row.type));
        EXPECT_EQ(stream->boardInfo.value1, row.value1);
        EXPECT_EQ(stream->boardInfo.value2, row.value2);
        EXPECT_EQ(stream->boardInfo.value3, row.value3);
    }
    EXPECT_EQ(m_state->opens, 1) << "channel 0 opened once and kept open";
}

TEST_F(CInternalCLInterfaceInfoTest, ParametersGoAsTheirLowSixteenBitsToChannelZero)
{
    const auto parameter = static_cast<ICLInterface::EParamName>(0x12345);
    ASSERT_TRUE(m_info->setParamValue(m_camera, parameter, 0xCAFEF00D));
    CFakeStream* stream = channelZero();
    ASSERT_NE(stream, nullptr);
    // Only the parameter number is cut: 0x12345 loses its leading 1 and is filed under 0x2345,
    // while all 32 bits of the value arrive. The read below passes the uncut number, so it must be
    // cut in the same way there.
    EXPECT_EQ(stream->params.at(0x2345), 0xCAFEF00Du);
    unsigned int value = 0;
    EXPECT_TRUE(m_info->getParamValue(m_camera, parameter, value));
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_FALSE(m_info->getParamValue(m_camera, static_cast<ICLInterface::EParamName>(1), value));
    CString path("board.cfg");
    setLastError(0);
    // The stream was found and used above, so this error comes from the call on it and not from a
    // failed lookup, which gives 0x10000002 in the next test.
    EXPECT_FALSE(m_info->setBoardConfig(m_camera, 1, 2, path)) << "the fake stream leaves it out";
    EXPECT_EQ(getLastError(), 0x10030010);
}

TEST_F(CInternalCLInterfaceInfoTest, ADisconnectedCameraHasNoStream)
{
    // Switched off before anything asks for a stream, because a channel that is already open is
    // kept.
    m_state->connected = false;
    ICLInterface::_InterfaceInfo given{};
    setLastError(0);
    EXPECT_FALSE(m_info->setBoardConfigEx(m_camera, given));
    EXPECT_EQ(getLastError(), 0x10000002) << "the stream registry's report stays";
    EXPECT_FALSE(m_info->setParamValue(m_camera, static_cast<ICLInterface::EParamName>(1), 1));
    EXPECT_EQ(CFakeNetwork::instance().streamsCreated, 0);

    CInternalCLInterfaceInfo bare(nullptr);
    setLastError(0);
    unsigned int value = 0;
    // The camera is still disconnected here, so 0x10000007 instead of 0x10000002 shows that the
    // missing implementation is noticed before a stream is asked for.
    EXPECT_FALSE(bare.getParamValue(m_camera, static_cast<ICLInterface::EParamName>(1), value));
    EXPECT_EQ(getLastError(), 0x10000007);
    // The selected number lives in the information object itself, so it can be set and read back
    // even though there is no record to take the board name.
    EXPECT_TRUE(bare.setInterfaceType(m_camera, static_cast<ICLInterface::EInterfaceType>(3)));
    EXPECT_EQ(bare.getInterfaceType(), 3);
}

}  // namespace
