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
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using CameraList = CInternalSystem::CameraList;

// Drops the broadcast discovery commands reaching a device's namespace while it lives; its unicast
// traffic (heartbeat, register access) still passes.
class CDiscoveryDrop
{
public:
    explicit CDiscoveryDrop(const std::string& deviceNamespace)
        : m_namespace(deviceNamespace)
    {
        remove();
        m_ok = nft({"add", "table", "inet", kTable}) &&
               nft({"add", "chain", "inet", kTable, "in", "{ type filter hook input priority 0; }"}) &&
               nft({"add", "rule", "inet", kTable, "in", "ip", "daddr", "255.255.255.255", "udp", "dport", "3956",
                    "drop"});
    }
    ~CDiscoveryDrop() { remove(); }
    bool ok() const { return m_ok; }

private:
    static constexpr const char* kTable = "ddnodiscovery";
    void remove() { nft({"delete", "table", "inet", kTable}); }
    bool nft(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"ip", "netns", "exec", m_namespace, "nft"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, 20).status == 0;
    }

    std::string m_namespace;
    bool m_ok = false;
};

std::string text(const CString& value)
{
    return std::string(value.c_str(), value.length());
}

std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    for (const auto& camera : cameras)
        out.push_back(text(camera->getKey()));
    return out;
}

class CInternalSystemNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        const CTestNet& net = CTestNet::instance();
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
            EXPECT_EQ(value.length(), 17u);
            EXPECT_TRUE(info.getSubnetMask(value));
            EXPECT_TRUE(info.getGateway(value));
            EXPECT_TRUE(info.getModelName(value));
            EXPECT_EQ(text(value), key.compare(0, 7, "Aravis:") == 0 ? "Fake" : "GigE Vision Simulator");
            EXPECT_TRUE(info.getIpconfig(value));
            // the fake camera reports the mask 0.0.0.0, which fits no card
            EXPECT_EQ(text(value), key.compare(0, 7, "Aravis:") == 0 ? "Invalid On This Interface" : "Valid");
            const auto card = system().getGigEInterfaceInfoByCamera(camera);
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
    ASSERT_TRUE(system().discovery(byType, CInternalSystem::typeGige));
    expectEveryCameraOnce(byType);
    for (const auto& camera : byType)
        EXPECT_EQ(system().getCameraPtr(camera->getKey()), camera);

    CameraList byMask;
    ASSERT_TRUE(system().discovery(byMask, 1 << CInternalSystem::typeGige));
    expectEveryCameraOnce(byMask);
    CameraList all;
    ASSERT_TRUE(system().discovery(all, CInternalSystem::typeAll));
    expectEveryCameraOnce(all);
    CameraList everyKind;
    ASSERT_TRUE(system().discovery(everyKind, 0));
    expectEveryCameraOnce(everyKind);
    ASSERT_EQ(all.size(), byType.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], byType[i]) << "the same camera object in the same place, " << i;

    CameraList registered;
    system().getCameraPtrAll(registered);
    EXPECT_EQ(registered.size(), m_expected.size());
}

TEST_F(CInternalSystemNetTest, UnicastFindsOnlyTheCameraAddressed)
{
    const CTestNet& net = CTestNet::instance();
    CInternalSystem::_DiscoveryModeInfo target{};
    std::snprintf(target.data, sizeof(target.data), "%s", net.cameraIps()[1].c_str());
    CameraList cameras;
    ASSERT_TRUE(system().discoveryEx(cameras, CInternalSystem::eDiscoveryUnicast, target));
    EXPECT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:" + net.cameraSerials()[1]}));
    CameraList again;
    system().discoveryEx(again, CInternalSystem::eDiscoveryUnicast, target);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], cameras[0]);
    EXPECT_EQ(system().getCameraPtr(cameras[0]->getKey()), cameras[0]) << "the mode just scanned takes precedence";
}

TEST_F(CInternalSystemNetTest, ACameraThatStopsAnsweringDropsOutUnlessConnected)
{
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simNamespaces().empty());
    const std::string fakeKey = "Aravis:" + net.cameraSerials().back();
    const std::string simKey = "Dadad:" + net.simSerials()[0];
    CameraList before;
    system().discovery(before, CInternalSystem::typeGige);
    const TSharedPtr<CInternalCamera> sim = system().getCameraPtr(simKey.c_str());
    ASSERT_TRUE(sim);
    {
        CDiscoveryDrop silentFake(net.cameraNamespaces().back());
        ASSERT_TRUE(silentFake.ok());
        CameraList cameras;
        system().discovery(cameras, CInternalSystem::typeGige);
        EXPECT_EQ(cameras.size(), m_expected.size() - 1);
        EXPECT_FALSE(system().getCameraPtr(fakeKey.c_str())) << "a disconnected camera the scan missed is gone";
    }

    // the simulator's address fits its card, so it can be opened
    const TSharedPtr<CTLDeviceWrap> device = sim->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->connect());
    uint8_t* xml = nullptr;
    uint32_t length = 0;
    CString name;
    ASSERT_TRUE(device->downLoadXML(&xml, length, name));
    ASSERT_TRUE(sim->isConnected(false));
    {
        CDiscoveryDrop silentSim(net.simNamespaces()[0]);
        ASSERT_TRUE(silentSim.ok());
        CameraList cameras;
        system().discovery(cameras, CInternalSystem::typeGige);
        ASSERT_FALSE(cameras.empty());
        EXPECT_EQ(cameras[cameras.size() - 1], sim) << "kept, after the scan's cameras";
        EXPECT_EQ(cameras.size(), m_expected.size());
        EXPECT_EQ(system().getCameraPtr(simKey.c_str()), sim);
    }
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
    const Vorna::Memory::TWeakPtr<CTLDeviceWrap> weakDevice = sim->getImpl()->getTLDeviceWrapWptr();
    const TSharedPtr<CTLDeviceWrap> device = weakDevice.lock();
    ASSERT_TRUE(device);

    Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> stream;
    CStreamSourceManager& streams = CStreamSourceManager::getInstance();
    EXPECT_FALSE(streams.getTLStream(sim, stream, 0)) << "not connected yet";
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000002);

    ASSERT_TRUE(device->connect());
    uint8_t* xml = nullptr;
    uint32_t length = 0;
    CString name;
    ASSERT_TRUE(device->downLoadXML(&xml, length, name));
    ASSERT_TRUE(streams.getTLStream(sim, stream, 0));
    Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> again;
    ASSERT_TRUE(streams.getTLStream(sim, again, 0));
    EXPECT_EQ(stream.lock(), again.lock());
    ASSERT_TRUE(stream.lock()->getTLStream());
    uint32_t queued = 0;
    EXPECT_TRUE(stream.lock()->getQueuedBufferMax(&queued)) << "a GigE Vision stream behind the wrapper";

    streams.CloseCameraAllStream(weakDevice);
    EXPECT_TRUE(stream.expired());
    EXPECT_TRUE(device->disConnect());
}

}  // namespace
