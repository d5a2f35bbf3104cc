// Objects made for an open camera after a second scan in the other mode (a viewer refreshing its list),
// through the classes and through a C handle: the second scan's objects of the same key must not
// redirect them. A network of its own (one fake camera, one simulator), since the cases pause each
// camera past its heartbeat.
#include <GenICam/System.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/GigECamera.h>
#include <GenICam/PYXApi.h>
#include <GenICam/ParamerterNode.h>

#include "GenICam/Src/Interface/Camera.h"
#include "Support/EventRecorder.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::TEventRecorder;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IEventSubscribe;
using Vorna::GenICam::IGigECamera;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::SConnectArg;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using CameraList = TVector<ICameraPtr>;

// Both peers time their heartbeat out after 3 s; the margin is generous for a loaded machine.
constexpr std::chrono::seconds kHeartbeatBound(30);
constexpr uint32_t kFrameTimeoutMs = 1000;
constexpr int kFrameTries = 10;

std::string tempPath(const char* name)
{
    return "/tmp/dadad-rescan-net-" + std::to_string(::getpid()) + "-" + name;
}

class CSystemRescanNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_EQ(m_net.cameraIps().size(), 1u);
        ASSERT_EQ(m_net.simIps().size(), 1u);
    }

    // The scan's public camera of key; empty when the scan fails or misses it.
    ICameraPtr scan(bool unicast, const std::string& ip, const std::string& key)
    {
        CameraList list;
        bool scanned = false;
        if (unicast) {
            CSystem::_DiscoveryModeInfo info = {};
            std::snprintf(info.data, 16, "%s", ip.c_str());
            scanned = m_system.discoveryEx(list, CSystem::eDiscoveryUnicast, info);
        } else {
            scanned = m_system.discovery(list, CSystem::typeGige);
        }
        for (const ICameraPtr& camera : list) {
            if (scanned && camera && camera->getKey() != nullptr && key == camera->getKey())
                return camera;
        }
        return ICameraPtr();
    }

    // Pauses the peer past its heartbeat: the subscriber hears it go, then come back.
    void expectLinkLostAndBack(bool simulator, TEventRecorder<SConnectArg>& seen)
    {
        const bool paused = simulator ? m_net.pauseSim(0) : m_net.pauseCamera(0);
        ASSERT_TRUE(paused);
        const bool lost = seen.waitFor(1, kHeartbeatBound);
        EXPECT_TRUE(simulator ? m_net.resumeSim(0) : m_net.resumeCamera(0));
        ASSERT_TRUE(lost) << "the subscriber never heard the open camera lose its link";
        EXPECT_EQ(seen.all()[0].event, 0u);
        ASSERT_TRUE(seen.waitFor(2, kHeartbeatBound));
        EXPECT_EQ(seen.all()[1].event, 1u);
    }

    // Opens the camera of key found by the first scan (unicast or broadcast), then scans in the other
    // mode; the camera is closed across the rescan and opened again when closedDuringTheRescan. ready
    // once the camera is open after the rescan.
    void openAndRescan(bool unicastFirst, bool closedDuringTheRescan, const std::string& ip, const std::string& key,
                       ICameraPtr& opened, bool& ready)
    {
        opened = scan(unicastFirst, ip, key);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->connect(ICamera::accessPermissionControl));
        if (closedDuringTheRescan) {
            ASSERT_TRUE(opened->disConnect());
        }
        const ICameraPtr rescanned = scan(!unicastFirst, ip, key);
        ASSERT_TRUE(rescanned);
        if (closedDuringTheRescan) {
            ASSERT_TRUE(opened->connect(ICamera::accessPermissionControl));
            ready = true;
            return;
        }
        ready = true;
        EXPECT_TRUE(rescanned->isConnected()) << "the rescan lists the open camera, not an unconnected twin";
        const ICameraPtr named = m_system.getCameraPtr(key.c_str());
        EXPECT_TRUE(named && named->isConnected()) << "the key names the open camera";
    }

    // Made now for the open camera: each object works on it.
    void expectObjectsActOn(const ICameraPtr& opened, bool simulator)
    {
        const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(opened);
        ASSERT_TRUE(gige);
        EXPECT_STREQ(gige->getIPConfiguration().c_str(), "Valid");

        int64_t width = 0;
        EXPECT_TRUE(CIntNode(opened, "Width").getValue(width));
        EXPECT_GT(width, 0);

        const std::string file = tempPath("config.xml");
        EXPECT_EQ(opened->saveDeviceCfg(file.c_str()), 0);
        TVector<CString> failed;
        EXPECT_EQ(opened->loadDeviceCfg(file.c_str(), failed), 0);
        std::remove(file.c_str());

        const TSharedPtr<IStreamSource> source = m_system.createStreamSource(opened, 0);
        ASSERT_TRUE(source);
        const bool started = source->startGrabbing(0, IStreamSource::grabStrategySequential);
        EXPECT_TRUE(started);
        if (started) {
            CFrame frame;
            bool got = false;
            for (int i = 0; i < kFrameTries && !got; ++i)
                got = source->getFrame(frame, kFrameTimeoutMs);
            EXPECT_TRUE(got) << "no frame from the open camera";
            frame.reset();
            EXPECT_TRUE(source->stopGrabbing());
        }

        TEventRecorder<SConnectArg> seen;
        const IEventSubscribe::ConnectProc onConnect(&TEventRecorder<SConnectArg>::on, &seen);
        const TSharedPtr<IEventSubscribe> events = m_system.createEventSubscribe(opened);
        ASSERT_TRUE(events);
        ASSERT_TRUE(events->subscribeConnectArgs(onConnect));
        expectLinkLostAndBack(simulator, seen);
        EXPECT_TRUE(events->unsubscribeConnectArgs(onConnect));
    }

    const CTestNet& m_net = CTestNet::instance();
    CSystem& m_system = CSystem::getInstance();
};

TEST_F(CSystemRescanNetTest, ObjectsMadeAfterASecondScanActOnTheCameraOpenedAfterTheFirst)
{
    const struct
    {
        const char* what;
        bool simulator;
        bool unicastFirst;
        bool closedDuringTheRescan;  // opened again afterwards, while the key names the rescan's twin
    } rows[] = {
        {"fake camera, unicast then broadcast", false, true, false},
        {"simulator, unicast then broadcast", true, true, false},
        {"simulator, broadcast then unicast", true, false, false},
        {"fake camera, unicast then broadcast, reopened", false, true, true},
        {"simulator, unicast then broadcast, reopened", true, true, true},
        {"simulator, broadcast then unicast, reopened", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string ip = row.simulator ? m_net.simIps()[0] : m_net.cameraIps()[0];
        const std::string key = row.simulator ? "Dadad:" + m_net.simSerials()[0] : "Aravis:" + m_net.cameraSerials()[0];
        ICameraPtr opened;
        bool ready = false;
        openAndRescan(row.unicastFirst, row.closedDuringTheRescan, ip, key, opened, ready);
        if (ready)
            expectObjectsActOn(opened, row.simulator);
        // a failed row still gives the camera back for the next one
        if (opened)
            opened->disConnect();
        EXPECT_TRUE(row.simulator ? m_net.simAlive(0) : m_net.cameraAlive(0));
    }
}

// A handle closed across a broadcast rescan and opened again: its feature functions and its destroy
// work on its own camera, while the key names the rescan's unconnected twin.
using CPYXRescanNetTest = CSystemRescanNetTest;

TEST_F(CPYXRescanNetTest, AHandleOpenedAgainAfterARescanReadsItsFeaturesAndItsDestroyClosesItsCamera)
{
    const std::string& ip = m_net.simIps()[0];
    const std::string key = "Dadad:" + m_net.simSerials()[0];
    _PYX_DeviceList list = {};
    ASSERT_EQ(PYX_EnumDevicesByUnicast(&list, ip.c_str()), PYX_STATUS_OK);
    ASSERT_EQ(list.nDevNum, 1u);
    const ICameraPtr sameCamera = m_system.getCameraPtr(key.c_str());
    ASSERT_TRUE(sameCamera);
    void* handle = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(PYX_CreateHandle(&handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
    ASSERT_EQ(PYX_Open(handle), PYX_STATUS_OK);
    ASSERT_EQ(PYX_Close(handle), PYX_STATUS_OK);
    ASSERT_EQ(PYX_EnumDevices(&list, PYX_INTERFACE_TYPE_GIGE), PYX_STATUS_OK);
    ASSERT_EQ(PYX_Open(handle), PYX_STATUS_OK);
    ASSERT_TRUE(sameCamera->isConnected());

    int64_t width = 0;
    EXPECT_EQ(PYX_GetIntFeatureValue(handle, "Width", &width), PYX_STATUS_OK);
    EXPECT_GT(width, 0);
    EXPECT_EQ(PYX_DestroyHandle(handle), PYX_STATUS_OK);
    EXPECT_FALSE(sameCamera->isConnected()) << "the destroy closed the handle's camera";
    sameCamera->disConnect();
}

}  // namespace
