// The system object in the test network: discovery by type, by kind mask and unicast, reuse across
// scans, and cameras that stop answering, with and without a connection.
#include "GenICam/Src/InternalSystem.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/PacketDrop.h"
#include "Support/PausedCamera.h"
#include "Support/StateLog.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CPacketDrop;
using Dadad::Test::CPausedCamera;
using Dadad::Test::CStateLog;
using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::openDevice;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using CameraList = CInternalSystem::CameraList;

std::string text(const CString& value)
{
    // The length is passed along, so a null character inside the value would be kept and make a
    // comparison fail.
    return std::string(value.c_str(), value.length());
}

std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    for (const auto& camera : cameras)
        out.push_back(text(camera->getKey()));
    return out;
}

// These tests share the process-wide system object, so cameras registered by one test are still
// there in the next. Each test therefore scans before it looks at cameras, and closes what it
// opened, because a connected camera stays registered even when a scan misses it.
class CInternalSystemNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        const CTestNet& net = CTestNet::instance();
        // Serials and addresses are parallel lists: the same index means the same camera. The
        // vendor prefix is what tells the two kinds apart later.
        for (size_t i = 0; i < net.cameraSerials().size(); ++i)
            m_expected["Aravis:" + net.cameraSerials()[i]] = net.cameraIps()[i];
        for (size_t i = 0; i < net.simSerials().size(); ++i)
            m_expected["Dadad:" + net.simSerials()[i]] = net.simIps()[i];
        ASSERT_GE(m_expected.size(), 2u);
    }

    CInternalSystem& system() { return CInternalSystem::getInstance(); }

    // Every expected camera exactly once, nothing else, with the metas of its discovery record.
    void expectEveryCameraOnce(const CameraList& cameras)
    {
        // The map gives its keys in sorted order, while the scan lists cameras card by card, so
        // the found keys are sorted first. A camera listed twice makes the vectors differ in
        // length and is reported.
        std::vector<std::string> found = keys(cameras);
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected;
        for (const auto& [key, ip] : m_expected)
            expected.push_back(key);
        EXPECT_EQ(found, expected);
        for (const auto& camera : cameras) {
            const std::string key = text(camera->getKey());
            SCOPED_TRACE(key);
            EXPECT_EQ(camera->getType(), 0);
            const CInternalGigECameraInfo info(camera);
            CString value;
            EXPECT_TRUE(info.getIpAddress(value));
            EXPECT_EQ(text(value), m_expected[key]);
            EXPECT_TRUE(info.getMacAddress(value));
            // Six groups of two hex digits and five separators make 12 + 5 = 17 characters.
            EXPECT_EQ(value.length(), 17u);
            EXPECT_TRUE(info.getSubnetMask(value));
            EXPECT_TRUE(info.getGateway(value));
            EXPECT_TRUE(info.getModelName(value));
            // The first seven characters are the vendor prefix with its colon, which separates the
            // fake cameras from the simulators.
            EXPECT_EQ(text(value), key.compare(0, 7, "Aravis:") == 0 ? "Fake" : "GigE Vision Simulator");
            EXPECT_TRUE(info.getIpconfig(value));
            // the fake camera reports the mask 0.0.0.0, which fits no card
            EXPECT_EQ(text(value), key.compare(0, 7, "Aravis:") == 0 ? "Invalid On This Interface" : "Valid");
            const auto card = system().getGigEInterfaceInfoByCamera(camera);
            // In a helper this ends the helper and not the test that called it, so the caller goes
            // on after the failure.
            ASSERT_TRUE(card);
            CString cardIp;
            EXPECT_TRUE(card->getIpAddress(cardIp));
            const std::string& ip = m_expected[key];
            EXPECT_EQ(text(cardIp), ip.substr(0, ip.rfind('.')) + ".254") << "found on the card of its subnet";
        }
    }

    std::map<std::string, std::string> m_expected;  // key to address
};

TEST_F(CInternalSystemNetTest, ByTypeByMaskAndAllFindEveryCameraOnceAndReuseThem)
{
    CameraList byType;
    // The same network is scanned four times below, each time with the kinds chosen in another
    // way, and the results have to agree in content, in order and in the objects themselves.
    ASSERT_TRUE(system().discovery(byType, CInternalSystem::typeGige));
    expectEveryCameraOnce(byType);
    for (const auto& camera : byType)
        EXPECT_EQ(system().getCameraPtr(camera->getKey()), camera);

    CameraList byMask;
    // The mask has one bit per type, at the position of the type's number, whereas the call above
    // takes the type itself.
    ASSERT_TRUE(system().discovery(byMask, 1 << CInternalSystem::typeGige));
    expectEveryCameraOnce(byMask);
    CameraList all;
    ASSERT_TRUE(system().discovery(all, CInternalSystem::typeAll));
    expectEveryCameraOnce(all);
    CameraList everyKind;
    // A mask of 0 selects every kind and not none.
    ASSERT_TRUE(system().discovery(everyKind, 0));
    expectEveryCameraOnce(everyKind);
    // Equal sizes are asserted first, so the loop does not index past the end of byType.
    ASSERT_EQ(all.size(), byType.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], byType[i]) << "the same camera object in the same place, " << i;

    CameraList registered;
    system().getCameraPtrAll(registered);
    // The repeated scans must not have added second entries for the same keys.
    EXPECT_EQ(registered.size(), m_expected.size());
}

TEST_F(CInternalSystemNetTest, UnicastFindsOnlyTheCameraAddressed)
{
    const CTestNet& net = CTestNet::instance();
    // The target address travels as text in the zeroed structure, cut to its size if it were too
    // long.
    CInternalSystem::_DiscoveryModeInfo target{};
    std::snprintf(target.data, sizeof(target.data), "%s", net.cameraIps()[1].c_str());
    CameraList cameras;
    ASSERT_TRUE(system().discoveryEx(cameras, CInternalSystem::eDiscoveryUnicast, target));
    // The other cameras answer broadcasts too, so a list with just this key shows that the request
    // went to one address.
    EXPECT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:" + net.cameraSerials()[1]}));
    CameraList again;
    system().discoveryEx(again, CInternalSystem::eDiscoveryUnicast, target);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], cameras[0]);
    EXPECT_EQ(system().getCameraPtr(cameras[0]->getKey()), cameras[0]) << "the mode just scanned takes precedence";
}

// The fake camera's mask fits no card: a broadcast scan after the unicast one points its key back at an
// entry that refuses to open, and the next unicast scan at one that opens.
TEST_F(CInternalSystemNetTest, TheLastScanDecidesWhetherTheFakeCameraOpens)
{
    const CTestNet& net = CTestNet::instance();
    const std::string ip = net.cameraIps()[1];
    const CString key = ("Aravis:" + net.cameraSerials()[1]).c_str();
    // A value that cannot be read leaves config empty, which then fails the comparison in the
    // test.
    const auto ipConfig = [](const TSharedPtr<CInternalCamera>& camera) {
        CString config;
        CInternalGigECameraInfo(camera).getIpconfig(config);
        return text(config);
    };
    // Puts a unicast entry for the key in place first, so the broadcast scan below has one to take
    // precedence over.
    ASSERT_TRUE(findByUnicast(ip));
    CameraList broadcast;
    system().discovery(broadcast, CInternalSystem::typeGige);
    const TSharedPtr<CInternalCamera> invalid = system().getCameraPtr(key);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(ipConfig(invalid), "Invalid On This Interface");
    // The same physical camera is behind both entries; what differs is the record of the path, and
    // with an invalid one connect() is refused.
    const TSharedPtr<CTLDeviceWrap> refused = invalid->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->connect());

    // Scans once more, and this moves the key from the refused entry back to one that opens.
    const TSharedPtr<CInternalCamera> valid = findByUnicast(ip);
    ASSERT_TRUE(valid);
    EXPECT_EQ(system().getCameraPtr(key), valid);
    EXPECT_EQ(ipConfig(valid), "Valid");
    const TSharedPtr<CTLDeviceWrap> device = valid->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->connect());
    // Closed again because the system object is shared: an open camera would keep its key through
    // the scans of later tests.
    EXPECT_TRUE(device->disConnect());
    EXPECT_TRUE(net.cameraAlive(1));
}

TEST_F(CInternalSystemNetTest, ACameraThatStopsAnsweringDropsOutUnlessConnected)
{
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simNamespaces().empty());
    // Two cameras are silenced in turn: the last fake one while it is closed, then the first
    // simulator while it is open.
    const std::string fakeKey = "Aravis:" + net.cameraSerials().back();
    const std::string simKey = "Dadad:" + net.simSerials()[0];
    CameraList before;
    system().discovery(before, CInternalSystem::typeGige);
    const TSharedPtr<CInternalCamera> sim = system().getCameraPtr(simKey.c_str());
    ASSERT_TRUE(sim);
    {
        // The packets are dropped as long as this object lives, so the camera answers again once
        // the block ends.
        const CPacketDrop silentFake = CPacketDrop::discovery(net.cameraNamespaces().back());
        ASSERT_TRUE(silentFake.ok());
        CameraList cameras;
        system().discovery(cameras, CInternalSystem::typeGige);
        EXPECT_EQ(cameras.size(), m_expected.size() - 1);
        EXPECT_FALSE(system().getCameraPtr(fakeKey.c_str())) << "a disconnected camera the scan missed is gone";
    }

    // the simulator's address fits its card, so it can be opened
    const TSharedPtr<CTLDeviceWrap> device = sim->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(device);
    // Opened while it still answers. The drop that follows concerns discovery, so the connection
    // itself stays up.
    ASSERT_TRUE(openDevice(*device));
    ASSERT_TRUE(sim->isConnected(false));
    {
        const CPacketDrop silentSim = CPacketDrop::discovery(net.simNamespaces()[0]);
        ASSERT_TRUE(silentSim.ok());
        CameraList cameras;
        system().discovery(cameras, CInternalSystem::typeGige);
        // An empty list would make size() - 1 wrap round to a huge index in the next line.
        ASSERT_FALSE(cameras.empty());
        EXPECT_EQ(cameras[cameras.size() - 1], sim) << "kept, after the scan's cameras";
        // The fake camera answers again and the silent simulator is appended, which brings the
        // count back to the full number.
        EXPECT_EQ(cameras.size(), m_expected.size());
        EXPECT_EQ(system().getCameraPtr(simKey.c_str()), sim);
    }
    // The simulator is closed but answers discovery again, so the next scan finds it in the
    // ordinary way and must not make a new object for it.
    EXPECT_TRUE(device->disConnect());
    CameraList after;
    system().discovery(after, CInternalSystem::typeGige);
    expectEveryCameraOnce(after);
    EXPECT_EQ(system().getCameraPtr(simKey.c_str()), sim) << "found again unchanged: the same object";
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        EXPECT_TRUE(net.cameraAlive(i)) << i;
}

TEST_F(CInternalSystemNetTest, TheStreamRegistryOpensChannelZeroOfAConnectedCameraOnce)
{
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simSerials().empty());
    CameraList cameras;
    system().discovery(cameras, CInternalSystem::typeGige);
    const TSharedPtr<CInternalCamera> sim = system().getCameraPtr(("Dadad:" + net.simSerials()[0]).c_str());
    ASSERT_TRUE(sim);
    // Kept as a weak pointer because the stream registry takes the device in this form when its
    // streams are closed.
    const Vorna::Memory::TWeakPtr<CTLDeviceWrap> weakDevice = sim->getImpl()->getTLDeviceWrapWptr();
    const TSharedPtr<CTLDeviceWrap> device = weakDevice.lock();
    ASSERT_TRUE(device);

    Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> stream;
    CStreamSourceManager& streams = CStreamSourceManager::getInstance();
    // The device has to be connected before a stream can be had from it; the failed call leaves an
    // error code and no stream.
    EXPECT_FALSE(streams.getTLStream(sim, stream, 0)) << "not connected yet";
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000002);

    ASSERT_TRUE(openDevice(*device));
    ASSERT_TRUE(streams.getTLStream(sim, stream, 0));
    Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> again;
    ASSERT_TRUE(streams.getTLStream(sim, again, 0));
    // Both calls name channel 0 of one camera, so the second must return the stream that is
    // already open.
    EXPECT_EQ(stream.lock(), again.lock());
    ASSERT_TRUE(stream.lock()->getTLStream());
    uint32_t queued = 0;
    EXPECT_TRUE(stream.lock()->getQueuedBufferMax(&queued)) << "a GigE Vision stream behind the wrapper";

    // Streams are closed before the device is disconnected. The test holds weak pointers to the
    // wrapper, so its expiry shows that the registry was its owner and has let it go.
    streams.CloseCameraAllStream(weakDevice);
    EXPECT_TRUE(stream.expired());
    EXPECT_TRUE(device->disConnect());
}

// A camera stopped past its heartbeat time-out while open is lost and, once it goes on, reachable and
// opened again; a network of one fake camera is enough, and the sanitizer builds run it too.
TEST(CInternalSystemUnicastNetTest, AnOpenFakeCameraPausedPastItsHeartbeatIsLostThenReachableAndOpensAgain)
{
    // Stands outside the fixture, whose SetUp asks for at least two cameras, while this test gets
    // by with one.
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.cameraIps().empty());
    const std::string ip = net.cameraIps()[0];
    const TSharedPtr<CInternalCamera> camera = findByUnicast(ip);
    ASSERT_TRUE(camera);
    EXPECT_EQ(text(camera->getKey()), "Aravis:" + net.cameraSerials()[0]);
    EXPECT_EQ(CInternalSystem::getInstance().getCameraPtr(camera->getKey()), camera);
    CString config;
    EXPECT_TRUE(CInternalGigECameraInfo(camera).getIpconfig(config));
    EXPECT_EQ(text(config), "Valid") << "unicast reaches it whatever its mask";

    const TSharedPtr<CTLDeviceWrap> device = camera->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(device);
    CStateLog log;
    // Kept in a variable, since the same callback has to be passed again to detach it. It points
    // at log, so it must be detached before log goes out of scope.
    const auto proc = Vorna::QXGenTL::ITLDevice::StateProc(&CStateLog::onState, &log);
    // Attached before the device is opened, so no change of state after the opening can be missed.
    ASSERT_TRUE(device->attachState(proc));
    ASSERT_TRUE(openDevice(*device));
    EXPECT_TRUE(device->isConnected(true));
    {
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        // the fake camera's heartbeat time-out is 3 s; the bound is generous for a loaded machine
        ASSERT_TRUE(log.waitFor(1, 30000));
        // Exactly one entry: opening the device was not reported as a change, and the loss was
        // reported once.
        EXPECT_EQ(log.states(), std::vector<std::string>{"disconnected"});
        EXPECT_FALSE(device->isConnected(true));
        EXPECT_TRUE(paused.resume());
        // The count is the total since the log began, so 2 waits for one more entry after the
        // "disconnected" one.
        ASSERT_TRUE(log.waitFor(2, 30000));
    }
    EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected"}));
    // reachable again; control is the application's to take back
    ASSERT_TRUE(openDevice(*device));
    EXPECT_TRUE(device->isConnected(true));
    // Detached before the deliberate disconnect, so that closing the device no longer calls into
    // the log.
    EXPECT_TRUE(device->detachState(proc, true));
    EXPECT_TRUE(device->disConnect());
    EXPECT_FALSE(camera->isConnected(false));

    // it runs and answers as before: found again, the same object
    EXPECT_EQ(findByUnicast(ip), camera);
    // The pause and the lost connection must not have brought the camera down, since other tests
    // use it too.
    EXPECT_TRUE(net.cameraAlive(0));
}

}  // namespace
