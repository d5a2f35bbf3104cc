// The C interface's enumeration and handle creation against the fake camera of the test network, and a
// handle over it set up as an open sets it up, paused and resumed (those cases in a network of their
// own). The unicast enumeration comes last before a handle is made: a later broadcast scan points the
// camera's key back at its invalid entry.
#include <GenICam/PYXApi.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/Frame.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/PausedCamera.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CPausedCamera;
using Dadad::Test::CTestNet;
using Dadad::Test::eventually;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::IStreamSource;
using Clock = std::chrono::steady_clock;

// Upper limits for noticing that the camera is gone and for getting it back. Both waits end as
// soon as their condition holds.
constexpr auto kGateBound = std::chrono::milliseconds(15000);
constexpr auto kResumeBound = std::chrono::milliseconds(30000);

// The record of the camera at ip, or null.
const _PYX_DeviceInfo* recordOf(const _PYX_DeviceList& list, const std::string& ip)
{
    // Only the first nDevNum records count as devices. The kind of camera is tested before the
    // GigE part is read, because that part means nothing for other kinds. The result points into
    // the list's table and is not a copy.
    for (uint32_t i = 0; i < list.nDevNum; ++i) {
        if (list.pDevInfo[i].cameraType == PYX_CAMERA_TYPE_GIGE &&
            ip == list.pDevInfo[i].cameraInfo.gigeCameraInfo.ipAddress)
            return &list.pDevInfo[i];
    }
    return nullptr;
}

// The distance in records from the start of the table, so the third record gives 2. The record
// must come from this same list and must not be null.
uint32_t indexOf(const _PYX_DeviceList& list, const _PYX_DeviceInfo* record)
{
    return static_cast<uint32_t>(record - list.pDevInfo);
}

class CPYXSystemNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
    }
    void TearDown() override
    {
        // googletest runs TearDown even when SetUp skipped or failed, so both the handle and the
        // network are tested first. A test that destroys its handle itself has to set m_handle to
        // null.
        if (m_handle != nullptr)
            PYX_DestroyHandle(m_handle);
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0));
        }
    }
    // The unicast table with the fake camera's record, made last.
    const _PYX_DeviceInfo* unicastRecord(_PYX_DeviceList& list)
    {
        // EXPECT, since a function that returns a value cannot use ASSERT. The result can be null,
        // and the callers check it before they use it.
        EXPECT_EQ(PYX_EnumDevicesByUnicast(&list, m_net.cameraIps()[0].c_str()), PYX_STATUS_OK);
        return recordOf(list, m_net.cameraIps()[0]);
    }

    // The handle made by index from the unicast table.
    void createFromUnicast()
    {
        // Only the index is handed on, and the library finds the camera in its own table, so this
        // list may end with the function. A failed ASSERT leaves only this function, so the caller
        // has to check for it.
        _PYX_DeviceList list;
        const _PYX_DeviceInfo* record = unicastRecord(list);
        ASSERT_NE(record, nullptr);
        uint32_t index = indexOf(list, record);
        ASSERT_EQ(PYX_CreateHandle(&m_handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
    }

    const CTestNet& m_net = CTestNet::instance();
    void* m_handle = nullptr;
};

TEST_F(CPYXSystemNetTest, BroadcastRecordsDescribeTheFakeCameraAsOutsideTheCardsSubnet)
{
    _PYX_DeviceList list;
    // A mask of 0 is not an empty scan: records are expected from it.
    ASSERT_EQ(PYX_EnumDevices(&list, 0), PYX_STATUS_OK);
    ASSERT_GT(list.nDevNum, 0u);
    const _PYX_DeviceInfo* record = recordOf(list, m_net.cameraIps()[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cameraType, 0u);
    EXPECT_EQ(record->interfaceType, 1u);
    EXPECT_STREQ(record->serialNumber, m_net.cameraSerials()[0].c_str());
    EXPECT_NE(record->cameraKey[0], '\0');
    EXPECT_STREQ(record->cameraInfo.gigeCameraInfo.subnetMask, "0.0.0.0");
    EXPECT_STREQ(record->cameraInfo.gigeCameraInfo.ipConfiguration, "Invalid On This Interface");
    EXPECT_STREQ(record->interfaceInfo.gigeInterfaceInfo.ipAddress, m_net.hostIps()[0].c_str());
    // The table has PYX_MAX_DEVICE_NUM slots whatever was found. Those past the count carry 255,
    // so a caller who reads too far does not take one for a GigE camera, whose type is 0.
    for (uint32_t i = list.nDevNum; i < PYX_MAX_DEVICE_NUM; ++i)
        ASSERT_EQ(list.pDevInfo[i].cameraType, 255u) << "slot " << i;

    _PYX_DeviceList unicast;
    // The same camera asked by its address is now valid, so the words seen before describe the way
    // it was found and not the camera.
    record = unicastRecord(unicast);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->cameraInfo.gigeCameraInfo.ipConfiguration, "Valid");
}

TEST_F(CPYXSystemNetTest, AnOverlongUnicastTargetReachesTheDiscoveryCutTo15Characters)
{
    const std::string text = "10.255.255.1xxxyyyyy";  // 20 characters
    ASSERT_EQ(text.size(), 20u);
    ASSERT_NE(PYX_GetVersion(), nullptr) << "the library's logger is set up before the capture";
    CLogCapture log;
    _PYX_DeviceList list;
    PYX_EnumDevicesByUnicast(&list, text.c_str());
    // The bracket straight after the third x shows that the logged text ended there.
    EXPECT_GE(log.count("10.255.255.1xxx]"), 1u) << log.dump();
    // The first y after the three x appears only where the uncut text does. Equal counts mean that
    // each such place is the line that logs the caller's own argument.
    EXPECT_EQ(log.count("xxxy"), log.count("IpAddress = " + text)) << "only the caller's text is logged whole";
}

TEST_F(CPYXSystemNetTest, AFailedEnumerationKeepsTheTableOfTheLastOne)
{
    _PYX_DeviceList list;
    const _PYX_DeviceInfo* record = unicastRecord(list);
    ASSERT_NE(record, nullptr);
    const uint32_t index = indexOf(list, record);
    _PYX_DeviceList failed;
    // Run between the good enumeration and the creation by index. If the failure had emptied or
    // replaced the library's table, the index below would find no camera or a different one.
    EXPECT_EQ(PYX_EnumDevices(&failed, PYX_INTERFACE_TYPE_CL), PYX_STATUS_FAILED) << "no transport scans mask 4";
    EXPECT_EQ(failed.nDevNum, 0u);
    EXPECT_EQ(failed.pDevInfo, nullptr);
    uint32_t byIndex = index;
    ASSERT_EQ(PYX_CreateHandle(&m_handle, PYX_MODE_BY_INDEX, &byIndex), PYX_STATUS_OK);
    // Turns the C handle into the object behind it, the only way here to see which camera was
    // chosen.
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    ASSERT_TRUE(handle);
    EXPECT_STREQ(handle->getCameraSptr()->getKey(), record->cameraKey) << "the camera of the earlier table";
}

TEST_F(CPYXSystemNetTest, IndexKeyAndAddressGiveOneHandle)
{
    _PYX_DeviceList list;
    const _PYX_DeviceInfo* record = unicastRecord(list);
    ASSERT_NE(record, nullptr);
    uint32_t index = indexOf(list, record);
    ASSERT_EQ(PYX_CreateHandle(&m_handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
    ASSERT_NE(m_handle, nullptr);
    void* byKey = nullptr;
    // Copied, because the call takes a pointer to data that is not const. &key[0] gives a writable
    // buffer that ends in a null character.
    std::string key = record->cameraKey;
    ASSERT_EQ(PYX_CreateHandle(&byKey, PYX_MODE_BY_CAMERA_KEY, &key[0]), PYX_STATUS_OK);
    void* byIp = nullptr;
    std::string ip = m_net.cameraIps()[0];
    ASSERT_EQ(PYX_CreateHandle(&byIp, PYX_MODE_BY_IPADDRESS, &ip[0]), PYX_STATUS_OK);
    // All three ways lead to the same camera, which has one handle. No count is kept of the
    // creations, as the destroys at the end show: the first ends the handle for all of them.
    EXPECT_EQ(byKey, m_handle);
    EXPECT_EQ(byIp, m_handle);

    const struct
    {
        int32_t mode;
        uint32_t index;
        int32_t status;
    } refused[] = {{PYX_MODE_BY_INDEX, list.nDevNum, PYX_STATUS_BAD_ARGUMENT},
                   {PYX_MODE_BY_INDEX, 100, PYX_STATUS_BAD_ARGUMENT},
                   {4, 0, PYX_STATUS_BAD_ARGUMENT}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.index);
        uint32_t value = row.index;
        void* handle = nullptr;
        EXPECT_EQ(PYX_CreateHandle(&handle, row.mode, &value), row.status);
        EXPECT_EQ(handle, nullptr);
    }
    char unknown[] = "Nobody:NOSUCHCAMERA";
    void* handle = nullptr;
    // The mode is valid and the key is readable, but no camera has it, so the status differs from
    // that of a bad argument.
    EXPECT_EQ(PYX_CreateHandle(&handle, PYX_MODE_BY_CAMERA_KEY, unknown), PYX_STATUS_NO_RESOURCE);

    EXPECT_EQ(PYX_DestroyHandle(m_handle), PYX_STATUS_OK);
    EXPECT_EQ(PYX_DestroyHandle(byKey), PYX_STATUS_NO_SUCH_HANDLE);
    // Keeps TearDown from destroying the handle a second time.
    m_handle = nullptr;
}

using CPYXPausedNetTest = CPYXSystemNetTest;

TEST_F(CPYXPausedNetTest, APausedCameraClosesTheGateAndItsResumeBringsFramesBack)
{
    ASSERT_NO_FATAL_FAILURE(createFromUnicast());
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    ASSERT_TRUE(handle);
    // as an open sets it up
    ASSERT_TRUE(handle->getCameraSptr()->connect(Vorna::GenICam::ICamera::accessPermissionControl));
    ASSERT_EQ(handle->createEventSubscribe(), PYX_STATUS_OK);
    ASSERT_EQ(handle->createStreamSource(), PYX_STATUS_OK);
    ASSERT_EQ(handle->setAutoReConnect(true), PYX_STATUS_OK);
    ASSERT_TRUE(handle->getStreamSptr()->startGrabbing(0, IStreamSource::grabStrategySequential));
    // Set once the grab runs. Together with the automatic reconnect it lets the test expect frames
    // after the resume without starting a grab again.
    handle->setReGrabbing(true);
    CFrame frame;
    // One frame proves that the stream works before the camera is paused. It is given up straight
    // away, so none is held across the pause.
    ASSERT_TRUE(handle->getStreamSptr()->getFrame(frame, 5000));
    frame.reset();
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    {
        // The camera stays paused for the life of this object. The end of the block resumes it, so
        // all that needs it silent has to stay inside.
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        const auto start = Clock::now();
        // checkAutoReConnect returns false once the camera is taken as lost, and that is what
        // closes the gate. The time it took is recorded but not judged.
        ASSERT_TRUE(eventually([&] { return !handle->checkAutoReConnect(true); }, kGateBound));
        RecordProperty(
            "gateClosedAfterMs",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        EXPECT_TRUE(eventually([&] { return handle->connectRecord().state.load() == CPYXHandle::kStateOffline; }));
    }
    const auto resumed = Clock::now();
    EXPECT_TRUE(eventually(
        [&] {
            // Fetched anew in each try, because a reconnect may put another stream in place of the
            // old one or leave none for a while. The gate is asked first, so no frame is waited
            // for while it is closed.
            const auto stream = handle->getStreamSptr();
            CFrame next;
            return handle->checkAutoReConnect(true) && stream && stream->getFrame(next, 200);
        },
        kResumeBound))
        << log.dump();
    RecordProperty(
        "framesBackAfterMs",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - resumed).count()));
    // One pause must lead to exactly one reconnect. A higher count would mean that the connection
    // was lost again on the way back.
    EXPECT_EQ(handle->reconnectCount(), 1u);
}

}  // namespace
