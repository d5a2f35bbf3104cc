// The public system object: its entry points, registries, lookups and factories. Every scan runs inside
// a network namespace of the test's own (an in-process simulator answers there) or over a fixture USB
// tree through the fake transport: nothing leaves the machine.
#include <GenICam/System.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/GigECamera.h>
#include <GenICam/IntegratedCamera.h>
#include <GenICam/PYXApi.h>
#include <Infra/Error.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/UsbFixture.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CIntegratedCamera;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IGigECamera;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using CameraList = TVector<ICameraPtr>;

// A public camera over no internal camera: what a camera the system no longer knows looks like.
ICameraPtr deadCamera()
{
    // The camera pointer itself is not empty, only the internal camera behind it is, so a plain
    // null check passes and getKey() gives null.
    return ICameraPtr(new CCamera(TSharedPtr<CInternalCamera>()));
}

std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    // Dead cameras have a null key, and a std::string must not be built from null; "(none)" keeps
    // such an entry visible in comparisons.
    for (const ICameraPtr& camera : cameras)
        out.push_back(camera && camera->getKey() ? camera->getKey() : "(none)");
    return out;
}

std::string key(const ICameraPtr& camera)
{
    return camera && camera->getKey() ? camera->getKey() : "(none)";
}

CSystem::_DiscoveryModeInfo unicastTo(const char* address)
{
    CSystem::_DiscoveryModeInfo info = {};
    // Copies at most 15 characters into a structure that starts zeroed, so the byte after them is
    // still 0 and even the longest dotted address stays terminated.
    std::strncpy(info.data, address, 15);
    return info;
}

// Entry points that scan nothing here: none sends anything, so they run where the test runs.
TEST(CSystemTest, EntryPointsWithNothingToScanFailWithTheirInterfaceAndEmptyTheList)
{
    CSystem& system = CSystem::getInstance();
    const struct
    {
        const char* what;
        int code;  // in the failure line; -1: no line at all
        // Plain function pointers are enough here, because the lambdas in the table capture
        // nothing and get the system and the list as arguments.
        bool (*run)(CSystem&, CameraList&);
    } rows[] = {
        {"type 4", 4,
         [](CSystem& s, CameraList& l) { return s.discovery(l, static_cast<CSystem::EInterfaceType>(4)); }},
        {"type 2", 2, [](CSystem& s, CameraList& l) { return s.discovery(l, CSystem::typeCL); }},
        {"type 3", 3, [](CSystem& s, CameraList& l) { return s.discovery(l, CSystem::typePCIe); }},
        {"GenTL", 32, [](CSystem& s, CameraList& l) { return s.discoveryByGenTL(l, "/nowhere/producer.cti"); }},
        {"mask 4", 4, [](CSystem& s, CameraList& l) { return s.discoveryByAnyInterfaceType(l, 4); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CameraList list;
        // The list starts with one entry, so finding it empty afterwards shows that the failing
        // call cleared it.
        list.push_back(deadCamera());
        // One capture for each row, so the count of 1 cannot include the line of an earlier row.
        CLogCapture log;
        EXPECT_FALSE(row.run(system, list));
        EXPECT_TRUE(list.empty());
        // The number in the line is the type or mask that was passed, such as 4 in the first and
        // last rows. The GenTL entry point takes no such argument and reports 32.
        EXPECT_EQ(log.count(300, "discovery fail, interface:" + std::to_string(row.code) + "!"), 1u) << log.dump();
    }

    CameraList untouched;
    untouched.push_back(deadCamera());
    CLogCapture log;
    // Unlike the rows above, this type is turned away before anything happens: the entry stays in
    // the list and no line is logged.
    EXPECT_FALSE(system.discovery(untouched, CSystem::typeGenTL));
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(CSystemTest, TheVersionIsOneBufferWithTheVersionAndBuildNumber)
{
    const char* version = CSystem::getInstance().getVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, "V2.3.2.194984");
    // Compares addresses, not text: both calls must return the same buffer, so a caller may keep
    // the pointer across calls.
    EXPECT_EQ(CSystem::getInstance().getVersion(), version);
}

TEST(CSystemTest, FactoriesRefuseAnEmptyCameraAndGiveFailingObjectsForAnUnknownOne)
{
    CSystem& system = CSystem::getInstance();
    {
        CLogCapture log;
        EXPECT_FALSE(system.createStreamSource(ICameraPtr(), 0));
        EXPECT_FALSE(system.createEventSubscribe(ICameraPtr()));
        // Two lines because each factory logs its own; the controls further down accept the same
        // empty camera.
        EXPECT_EQ(log.count(300, "input param cameraPtr is NULL."), 2u) << log.dump();
    }
    {
        CLogCapture log;
        // A camera object is given this time, so the first check passes and the missing key is
        // what stops the factory, with another message.
        EXPECT_FALSE(system.createStreamSource(deadCamera(), 0)) << "a camera without key";
        EXPECT_FALSE(system.createEventSubscribe(deadCamera()));
        EXPECT_EQ(log.count(300, "get Camera key fail."), 2u) << log.dump();
    }

    // a filed camera taken out again: its public object keeps a key the system no longer knows
    CFakeTransport cameraLink("CLVision");
    // The fake network is one object for the whole process, so devices left by another test are
    // dropped before this one starts, and its own are dropped at the end.
    CFakeNetwork::instance().clear();
    CInternalSystem& internal = CInternalSystem::getInstance();
    Vorna::QXGenTL::CTLInfo host;
    host.addMeta("DriverKey", "cl9");
    // Filed directly, without a scan. The key joins the two parts of the record: "Gone" and "F1"
    // give "Gone:F1".
    const TSharedPtr<CInternalCamera> filed =
        internal.fileCamera(CInternalSystem::typeCL, host, deviceRecord("Gone", "F1"));
    ASSERT_TRUE(filed);
    const ICameraPtr forgotten(new CCamera(filed));
    ASSERT_STREQ(forgotten->getKey(), "Gone:F1");
    // Only the system forgets the camera here. The pointer held in filed keeps the internal camera
    // alive, which is why the public object still has its key.
    ASSERT_TRUE(internal.removeCamera("Gone:F1"));

    const TSharedPtr<Vorna::GenICam::IStreamSource> source = system.createStreamSource(forgotten, 0);
    // The factory checks only that there is a key, so it hands out an object even though the
    // system no longer knows that key. The failure comes when the object is used.
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->startGrabbing(0, Vorna::GenICam::IStreamSource::grabStrategySequential));
    EXPECT_FALSE(source->isGrabbing());
    const TSharedPtr<Vorna::GenICam::IEventSubscribe> events = system.createEventSubscribe(forgotten);
    ASSERT_TRUE(events);
    EXPECT_FALSE(events->subscribeConnectArgs(Vorna::GenICam::IEventSubscribe::ConnectProc()));

    // The control factories always return an object, even for an empty camera; callers must look
    // at the features and not at the pointer.
    for (const ICameraPtr& camera : {ICameraPtr(), deadCamera(), forgotten}) {
        SCOPED_TRACE(key(camera));
        EXPECT_TRUE(system.createAcquisitionControl(camera));
        EXPECT_TRUE(system.createAnalogControl(camera));
        EXPECT_TRUE(system.createDeviceControl(camera));
        EXPECT_TRUE(system.createDigitalIOControl(camera));
        EXPECT_TRUE(system.createImageFormatControl(camera));
        EXPECT_TRUE(system.createISPControl(camera));
        EXPECT_TRUE(system.createTransportLayerControl(camera));
        EXPECT_TRUE(system.createUserSetControl(camera));
    }
    // This is where the unknown camera shows: the control exists, but the feature handle it gives
    // is invalid.
    EXPECT_FALSE(system.createAcquisitionControl(forgotten)->exposureTime().isValid());
    CFakeNetwork::instance().clear();
}

TEST(CSystemTest, NullLookupArgumentsWarnAndFindNothing)
{
    const CSystem& system = CSystem::getInstance();
    CLogCapture log;
    EXPECT_FALSE(system.getCameraPtr(nullptr));
    EXPECT_FALSE(system.getCameraPtrByIP(nullptr));
    EXPECT_FALSE(system.getCameraPtrByDeviceUserID(nullptr));
    EXPECT_FALSE(system.getCameraPtrByDeviceUserIDByGenTL(nullptr));
    EXPECT_EQ(log.count(400, "input cameraKey is invalid!"), 1u);
    EXPECT_EQ(log.count(400, "input pIPAddress is invalid!"), 1u);
    // Both user name lookups log the same text, so two lines are expected here and one for each of
    // the others.
    EXPECT_EQ(log.count(400, "input pDeviceUserID is invalid!"), 2u) << log.dump();
}

// The simulator answers broadcasts and unicasts inside a namespace the test thread enters; a fixture
// USB tree with one controller gives USB3 Vision fakes. The fake USB3 Vision transport is registered
// after the system exists, which registers the real one over any other.
class CSystemScanTest : public ::testing::Test
{
protected:
    static constexpr const char* kSimulatorAddress = "10.77.0.1";
    static constexpr const char* kSimulatorKey = "Dadad:GVSIM0001";
    // The name under which addUsb puts devices into the fake network. It has to match the root hub
    // that SetUp adds to the fixture tree, or a scan would not find them.
    static constexpr const char* kController = "[1d6b:0003]-[1:1]";

    // Static, because it is called while the members are still being initialised and must not rely
    // on any of them.
    static Dadad::Gvsim::SConfig simulatorConfig()
    {
        Dadad::Gvsim::SConfig config;
        config.listenBroadcast = true;
        config.userName = "line-3";
        return config;
    }

    void SetUp() override
    {
        // GoogleTest still runs TearDown after a skip here, so TearDown cannot assume that the
        // steps below were reached.
        if (!m_sim.ok())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim.error();
        // Entered before anything is scanned, so that the broadcasts of this thread stay inside
        // the namespace.
        m_inside.reset(new CNamespaceScope(m_sim.namespaceName()));
        ASSERT_TRUE(m_inside->entered());
        ASSERT_TRUE(m_tree.ok());
        Dadad::Test::CUsbFixture::SRootHub hub;
        hub.product = "xHCI";
        m_tree.rootHub(hub);
        m_network.clear();
        m_internal.setHostRoot(m_tree.hostRoot());
        // Set right after the host root was changed, so TearDown undoes that change only when it
        // was made.
        m_rooted = true;
    }

    void TearDown() override
    {
        // the registries let go of the fake devices while their factories still stand
        m_network.clear();
        if (m_rooted) {
            CameraList ignored;
            // With the fake network emptied just before, this scan finds no USB camera and so
            // clears the system's entries for them. It needs the fixture tree, so the host root is
            // put back only afterwards.
            m_system.discovery(ignored, CSystem::typeUsb3);
            m_internal.setHostRoot(Vorna::HostFs::CHostRoot());
        }
        // Leaves the namespace last, when no scan is left to run, and while the simulator still
        // exists.
        m_inside.reset();
    }

    void addUsb(const char* serial, const char* port)
    {
        // The scan turns maker and serial into the key: addUsb("U1", "p1") is found as "Maker:U1".
        m_network.addDevice(kController, deviceRecord("Maker", serial, {{"Port ID", port}}));
    }

    // Member order matters from here on: this call brings the system into being before m_usb is
    // constructed, so the fake transport is registered after the real one.
    CSystem& m_system = CSystem::getInstance();
    CInternalSystem& m_internal = CInternalSystem::getInstance();
    CNamespaceSimulator m_sim{kSimulatorAddress, simulatorConfig()};
    // Declared after m_sim, so it is destroyed before the simulator whose namespace it has
    // entered.
    std::unique_ptr<CNamespaceScope> m_inside;
    CFakeTransport m_usb{"USB3Vision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
    Dadad::Test::CUsbFixture m_tree;
    bool m_rooted = false;
};

TEST_F(CSystemScanTest, EveryDiscoveryMakesNewObjectsAndTheLookupsGiveTheLatest)
{
    addUsb("U1", "p1");
    CameraList first;
    ASSERT_TRUE(m_system.discovery(first, CSystem::typeAll));
    EXPECT_EQ(keys(first), (std::vector<std::string>{kSimulatorKey, "Maker:U1"}));
    CameraList second;
    ASSERT_TRUE(m_system.discovery(second, CSystem::typeAll));
    ASSERT_EQ(second.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Both lists are alive at this point, so different addresses prove different objects and
        // not a reused one.
        EXPECT_NE(first[i].get(), second[i].get()) << "a new public object";
        EXPECT_EQ(m_system.getCameraPtr(second[i]->getKey()), second[i]);
        EXPECT_STREQ(first[i]->getKey(), second[i]->getKey()) << "the earlier object still works";
    }

    CameraList all;
    // An entry that no scan produced; it must be gone from the result, which shows that the call
    // replaces the list and does not append to it.
    all.push_back(deadCamera());
    m_system.getCameraPtrAll(all);
    EXPECT_EQ(keys(all), (std::vector<std::string>{kSimulatorKey, "Maker:U1"})) << "key order, list emptied first";

    // The simulator comes first in the list, so index 0 of the second scan is the newest object
    // for this address.
    EXPECT_EQ(m_system.getCameraPtrByIP(kSimulatorAddress), second[0]);
    EXPECT_FALSE(m_system.getCameraPtrByIP("10.77.0.")) << "a prefix is no match";
    EXPECT_FALSE(m_system.getCameraPtrByIP("10.77.0.11"));
    EXPECT_EQ(m_system.getCameraPtrByDeviceUserID("line-3"), second[0]);
    EXPECT_FALSE(m_system.getCameraPtrByDeviceUserID("line-"));
    EXPECT_FALSE(m_system.getCameraPtrByDeviceUserIDByGenTL("line-3")) << "not a GenTL-producer camera";
    EXPECT_FALSE(m_system.getCameraPtr("Dadad:GVSIM"));
}

TEST_F(CSystemScanTest, MasksScanTheirKindsAndFileTheirRegistries)
{
    addUsb("U1", "p1");
    // Bit 1 selects the network camera and bit 2 the USB camera, while 0 stands for every kind and
    // not for none.
    const struct
    {
        int mask;
        std::vector<std::string> found;
    } rows[] = {
        {1, {kSimulatorKey}},
        {2, {"Maker:U1"}},
        {0, {kSimulatorKey, "Maker:U1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        CameraList list;
        ASSERT_TRUE(m_system.discoveryByAnyInterfaceType(list, row.mask));
        EXPECT_EQ(keys(list), row.found);
        // Each row makes new objects, so the lookup must return the one just listed and not that
        // of the row before.
        for (const ICameraPtr& camera : list)
            EXPECT_EQ(m_system.getCameraPtr(camera->getKey()), camera);
    }
}

TEST_F(CSystemScanTest, AFailedDiscoveryKeepsTheTotalMapButNotTheMapsItEmptied)
{
    addUsb("U1", "p1");
    CameraList list;
    ASSERT_TRUE(m_system.discovery(list, CSystem::typeAll));
    // Saved before the list is used again, since the failing call below empties it.
    const ICameraPtr simulator = list[0];
    ASSERT_EQ(key(simulator), kSimulatorKey);

    EXPECT_FALSE(m_system.discovery(list, static_cast<CSystem::EInterfaceType>(4)));
    // Lookups read the total map, which a failed scan does not rebuild, so the same object is
    // still found.
    EXPECT_EQ(m_system.getCameraPtr(kSimulatorKey), simulator) << "the total map stays";
    EXPECT_TRUE(m_system.getCameraPtr("Maker:U1"));

    // This scan succeeds and rebuilds the total map from the maps of each kind. The failure left
    // the broadcast map empty and this scan looks at USB only, so the simulator drops out.
    ASSERT_TRUE(m_system.discovery(list, CSystem::typeUsb3));
    EXPECT_EQ(keys(list), (std::vector<std::string>{"Maker:U1"}));
    EXPECT_FALSE(m_system.getCameraPtr(kSimulatorKey)) << "the broadcast map was emptied by the failure";
    CameraList all;
    m_system.getCameraPtrAll(all);
    EXPECT_EQ(keys(all), (std::vector<std::string>{"Maker:U1"}));
}

TEST_F(CSystemScanTest, AUnicastDiscoveryFindsItsTargetOrLeavesNoEntry)
{
    CameraList broadcast;
    ASSERT_TRUE(m_system.discovery(broadcast, CSystem::typeGige));
    ASSERT_EQ(keys(broadcast), (std::vector<std::string>{kSimulatorKey}));

    CameraList list;
    ASSERT_TRUE(m_system.discoveryEx(list, CSystem::eDiscoveryUnicast, unicastTo(kSimulatorAddress)));
    ASSERT_EQ(keys(list), (std::vector<std::string>{kSimulatorKey}));
    // The broadcast list is still held, so the pointers differ only if the unicast scan made an
    // object of its own.
    EXPECT_NE(list[0].get(), broadcast[0].get());
    EXPECT_EQ(m_system.getCameraPtr(kSimulatorKey), list[0]) << "the registry this discovery filled wins";
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(list[0]);
    ASSERT_TRUE(gige);
    EXPECT_STREQ(gige->getIPConfiguration().c_str(), "Valid");

    CameraList nobody;
    // No one answers at this address, yet the scan succeeds with an empty list, and the checks
    // below show that it takes nothing away from the earlier result.
    ASSERT_TRUE(m_system.discoveryEx(nobody, CSystem::eDiscoveryUnicast, unicastTo("10.77.0.9")));
    EXPECT_TRUE(nobody.empty());
    EXPECT_EQ(m_system.getCameraPtr(kSimulatorKey), list[0]) << "the earlier cameras stay found";
    CameraList all;
    m_system.getCameraPtrAll(all);
    // The simulator was found by broadcast and by unicast, but it is listed once, because both
    // finds share one key.
    EXPECT_EQ(keys(all), (std::vector<std::string>{kSimulatorKey}));
}

TEST_F(CSystemScanTest, TheIntegratedDiscoveryGivesOneIntegratedCameraPerCameraAndRenewsThem)
{
    addUsb("U1", "p1");
    TVector<TSharedPtr<CIntegratedCamera>> first;
    // Mask 0 scans every kind, so the simulator is at index 0 and the USB camera at index 1.
    ASSERT_TRUE(m_system.discovery(first, 0));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(key(first[0]->getCamera()), kSimulatorKey);
    EXPECT_EQ(key(first[1]->getCamera()), "Maker:U1");
    // The registry must return the listed object itself; a fresh wrapper around the same camera
    // would fail this comparison.
    EXPECT_EQ(CIntegratedCamera::getInstance(first[1]->getCamera()), first[1]) << "registered";
    EXPECT_EQ(m_system.getCameraPtr("Maker:U1"), first[1]->getCamera());

    TVector<TSharedPtr<CIntegratedCamera>> second;
    ASSERT_TRUE(m_system.discovery(second, 2));
    ASSERT_EQ(second.size(), 1u);
    // Mask 2 finds only the USB camera, so index 0 here and index 1 of the first list stand for
    // the same key, and both objects are still alive.
    EXPECT_NE(second[0].get(), first[1].get()) << "the registry was emptied first";
    EXPECT_EQ(key(first[1]->getCamera()), "Maker:U1") << "an old object keeps working";
}

// A lookup by user id compares the name while another thread reads it, through the classes and through
// the C interface: it never misses the camera that is there.
TEST_F(CSystemScanTest, ALookupByUserIdNeverMissesThePresentCameraWhileAnotherThreadReadsNames)
{
    CameraList list;
    ASSERT_TRUE(m_system.discovery(list, CSystem::typeGige));
    ASSERT_TRUE(m_system.getCameraPtrByDeviceUserID("line-3"));
    _PYX_DeviceList devices = {};
    ASSERT_EQ(PYX_EnumDevices(&devices, PYX_INTERFACE_TYPE_GIGE), PYX_STATUS_OK);
    // With a single device, index 0 given to PYX_CreateHandle can only mean the simulator.
    ASSERT_EQ(devices.nDevNum, 1u);
    void* handle = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(PYX_CreateHandle(&handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);

    // Looked up after both discoveries, so the reader thread works on the object that the lookups
    // by name return.
    const ICameraPtr named = m_system.getCameraPtr(kSimulatorKey);
    ASSERT_TRUE(named);
    const struct
    {
        const char* what;
        // std::function is needed here because these lambdas capture the camera and the handle.
        std::function<void()> read;
        std::function<bool()> lookUp;  // true when the camera was found
    } rows[] = {
        {"classes", [&] { named->getName(); }, [&] { return bool(m_system.getCameraPtrByDeviceUserID("line-3")); }},
        {"C interface",
         [&] {
             _PYX_DeviceInfo info;
             PYX_GetDeviceInfo(handle, &info);
         },
         [&] {
             void* found = nullptr;
             // A writable array, since the C function takes its argument as a pointer to non-const
             // data.
             char id[] = "line-3";
             // The second creation must return the handle that already exists for this camera. No
             // extra handle comes out of the loop, so the single destroy at the end is enough.
             return PYX_CreateHandle(&found, PYX_MODE_BY_DEVICE_USERID, id) == PYX_STATUS_OK && found == handle;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            // Runs until the main thread sets done; the count is only an upper bound so that the
            // loop ends in any case.
            for (int i = 0; i < 100000000 && !done.load(); ++i) {
                row.read();
                ++reads;
            }
        });
        int lookups = 0;
        int misses = 0;
        // Misses are counted and judged after the join. A fatal assertion in this loop would leave
        // the test with the thread still joinable, and its destructor would end the program.
        for (; lookups < 100000000 && std::chrono::steady_clock::now() < until; ++lookups) {
            if (!row.lookUp())
                ++misses;
        }
        done = true;
        reader.join();
        // Without at least one read there was no second thread at work, and zero misses would
        // prove nothing.
        EXPECT_GT(reads.load(), 0);
        EXPECT_GT(lookups, 0);
        EXPECT_EQ(misses, 0) << "of " << lookups << " lookups";
    }
    EXPECT_EQ(PYX_DestroyHandle(handle), PYX_STATUS_OK);
}

// One thread discovers while four look cameras up; every thread scans or looks up inside the namespace.
TEST_F(CSystemScanTest, LookupsDuringDiscoveriesNeitherDeadlockNorRace)
{
    addUsb("U1", "p1");
    CameraList list;
    ASSERT_TRUE(m_system.discovery(list, CSystem::typeAll));
    // One deadline shared by the five threads, so discoveries and lookups overlap for the whole
    // time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<int> discoveries{0};
    std::atomic<int> lookups{0};
    std::atomic<int> wrong{0};
    const std::string space = m_sim.namespaceName();
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // On Linux a network namespace belongs to a thread, so the discovering thread enters it
        // through a scope of its own, which lasts as long as its loop.
        CNamespaceScope inside(space);
        for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < until; ++i) {
            CameraList found;
            // Even turns scan every kind and odd turns only GigE, so the registries are rebuilt in
            // different ways under the lookups.
            m_system.discovery(found, i % 2 == 0 ? CSystem::typeAll : CSystem::typeGige);
            ++discoveries;
        }
    });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000000 && std::chrono::steady_clock::now() < until; ++i) {
                // a broadcast that misses the simulator on a loaded machine leaves it out: not a fault
                const ICameraPtr byKey = m_system.getCameraPtr(kSimulatorKey);
                const ICameraPtr byIp = m_system.getCameraPtrByIP(kSimulatorAddress);
                // An empty answer is accepted; what counts as wrong is a camera with another key,
                // or a version text that changed while other threads were running.
                if ((byKey && key(byKey) != kSimulatorKey) || (byIp && key(byIp) != kSimulatorKey) ||
                    std::strcmp(m_system.getVersion(), "V2.3.2.194984") != 0)
                    ++wrong;
                ++lookups;
            }
        });
    // A deadlock would show here as a join that never returns.
    for (std::thread& thread : threads)
        thread.join();
    // At least two rounds, so that both kinds of discovery have run.
    EXPECT_GT(discoveries.load(), 1);
    EXPECT_GT(lookups.load(), 4);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
