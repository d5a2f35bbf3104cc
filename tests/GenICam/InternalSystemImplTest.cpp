// The discovery engine and the registries over scripted host interfaces and in-test transport
// components registered as the GigE Vision and USB3 Vision transports.
#include "GenICam/Src/InternalSystemImpl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalUsbInterfaceInfo.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CFakeInterface;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CameraDestory;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalCLInterfaceInfo;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalGigEInterfaceInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CInternalUsbInterfaceInfo;
using Vorna::GenICam::CTLInfoCompare;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;

using Impl = CInternalSystem::Impl;
using CameraList = CInternalSystem::CameraList;
using CameraPtr = TSharedPtr<CInternalCamera>;

// Host interfaces as the test lists them.
class CScriptedSystem final : public Impl
{
public:
    // These overrides add to the caller's list and do not clear it. Tests change the lists between
    // scans to make cards appear, change or vanish.
    int getNetInterfaceInfo(RecordList& list) override { return append(net, list); }
    int getUsbInterfaceInfo(RecordList& list) override { return append(usb, list); }
    int getCLInterfaceInfo(RecordList& list) override { return append(cameraLink, list); }
    int getPCIeInterfaceInfo(RecordList& /*list*/) override { return 0; }
    int getGenTLInterfaceInfo(RecordList& /*list*/) override { return 0; }

    RecordList net;
    RecordList usb;
    RecordList cameraLink;

private:
    // The result counts what the list holds after the call, including records that were there
    // before it.
    static int append(const RecordList& from, RecordList& to)
    {
        to.insert(to.end(), from.begin(), from.end());
        return static_cast<int>(to.size());
    }
};

// MAC and address together identify a card. The address is also the name under which a test puts
// devices on it in the fake network.
CTLInfo card(const std::string& mac, const std::string& ip)
{
    CTLInfo record;
    record.addMeta("MAC", mac);
    record.addMeta("IP Address", ip);
    record.addMeta("Default Gateway", "0.0.0.0");
    record.addMeta("Subnet Mask", "255.255.255.0");
    return record;
}

// The driver key plays the part the IP address has for a network card: devices are added to the
// fake network under it.
CTLInfo controller(const std::string& deviceId, const std::string& driverKey)
{
    CTLInfo record;
    record.addMeta("Description", "xHCI");
    record.addMeta("Vendor ID", "0x1d6b");
    record.addMeta("Device ID", deviceId);
    record.addMeta("DriverKey", driverKey);
    return record;
}

// The camera key is built from vendor and serial, so serial "X" becomes "Aravis:X". Two records
// with one serial are therefore twins, whatever their address or configuration.
CTLInfo gigeDevice(const std::string& serial, const std::string& config = "Valid", const std::string& ip = "10.0.0.9")
{
    return deviceRecord("Aravis", serial, {{"IP Address", ip}, {"IP Configuration", config}});
}

// The port id decides the place of a USB camera in the scan's list.
CTLInfo usbDevice(const std::string& serial, const std::string& port)
{
    return deviceRecord("Maker", serial, {{"Port ID", port}});
}

std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    // A null entry becomes a text, so a list with a hole in it fails the comparison and does not
    // crash the test.
    for (const CameraPtr& camera : cameras)
        out.push_back(camera ? camera->getKey().c_str() : "(null)");
    return out;
}

class CInternalSystemImplTest : public ::testing::Test
{
protected:
    // The fake network is one instance shared by the whole process, so devices and counters left
    // by an earlier test would show up here. The constructor's body runs when the members below
    // already exist, the destructor's while they still do.
    CInternalSystemImplTest() { CFakeNetwork::instance().clear(); }
    ~CInternalSystemImplTest() override { CFakeNetwork::instance().clear(); }

    // One discovery cycle as the system object runs it; the dropped objects go at the end.
    CameraList scan(int kindMask, CInternalSystem::EDiscoveryMode mode = CInternalSystem::eDiscoveryBroadcast,
                    const char* target = "")
    {
        // The zeroed structure leaves the target empty for a broadcast; snprintf cuts a text that
        // is too long and still ends it with a null.
        CInternalSystem::_DiscoveryModeInfo info{};
        std::snprintf(info.data, sizeof(info.data), "%s", target);
        CameraList cameras;
        m_system->discoveryBegin(mode, info);
        // A mask of 0 means both kinds; otherwise bit 0 selects GigE Vision and bit 1 USB3 Vision.
        // With scan(2), 2 & 1 is 0 and 2 & 2 is not, so the USB part runs alone.
        if (kindMask == 0 || (kindMask & 1) != 0)
            m_system->discovery(CInternalSystem::typeGige, cameras, mode, info);
        if (kindMask == 0 || (kindMask & 2) != 0)
            m_system->discovery(CInternalSystem::typeUsb3, cameras, mode, info);
        // Comes after the discoveries, so that connected cameras they missed are appended behind
        // the ones they found.
        m_system->saveConnectedCamera(kindMask, cameras, mode, info);
        m_system->discoveryFinish(kindMask, mode, info);
        // The returned holder is a temporary and is destroyed here, so objects the scan dropped
        // are gone when scan() returns, unless the test holds them too.
        m_system->takeDropped();
        return cameras;
    }
    CameraPtr camera(const std::string& key)
    {
        // Stays null when the key is unknown, so callers can test the result alone.
        CameraPtr found;
        m_system->getCamera(key, found);
        return found;
    }
    std::vector<std::string> registered()
    {
        CameraList all;
        m_system->getCameraPtrAll(all);
        return keys(all);
    }

    // Members are destroyed in reverse order, so the transports are still there while m_system is
    // taken down.
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
    CFakeTransport m_cameraLink{"CLVision"};
    std::unique_ptr<CScriptedSystem> m_system{new CScriptedSystem};
    CFakeNetwork& m_network = CFakeNetwork::instance();
};

TEST_F(CInternalSystemImplTest, CamerasComeInterfaceByInterfaceInKeyOrderAndAreReusedByTheNextScan)
{
    // The card with the higher MAC and address is listed first, and its devices are added out of
    // order. The expected result, A2, B2, then C1, shows that cards keep the order of the list
    // while cameras are sorted by key within a card.
    m_system->net = {card("02:00:00:00:00:02", "10.2.0.254"), card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.2.0.254", gigeDevice("B2"));
    m_network.addDevice("10.2.0.254", gigeDevice("A2"));
    m_network.addDevice("10.1.0.254", gigeDevice("C1"));
    const CameraList first = scan(1);
    EXPECT_EQ(keys(first), (std::vector<std::string>{"Aravis:A2", "Aravis:B2", "Aravis:C1"}));
    EXPECT_EQ(registered(), (std::vector<std::string>{"Aravis:A2", "Aravis:B2", "Aravis:C1"}));
    // Counters run on from the first scan: three devices made then and none later, while
    // discoveries reaches 4, from two cards asked in two scans.
    EXPECT_EQ(m_network.devicesCreated, 3);
    EXPECT_EQ(camera("Aravis:B2"), first[1]);
    EXPECT_EQ(first[0]->getType(), 0);

    const CameraList second = scan(1);
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(second[i], first[i]) << "the same camera object, " << i;
    EXPECT_EQ(m_network.devicesCreated, 3) << "no new device component either";
    EXPECT_EQ(m_network.discoveries, 4);
}

TEST_F(CInternalSystemImplTest, AMissedCameraDropsOutUnlessConnected)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    // The returned state belongs to the fake device; setting its connected flag stands for an
    // application that has the camera open.
    auto kept = m_network.addDevice("10.1.0.254", gigeDevice("K"));
    m_network.addDevice("10.1.0.254", gigeDevice("L"));
    const CameraList first = scan(0);
    ASSERT_EQ(first.size(), 2u);
    kept->connected = true;
    // Watches the lifetime of camera L without adding an owner. The list `first` still holds it
    // strongly, which is why it has not expired after the next scan.
    const Vorna::Memory::TWeakPtr<CInternalCamera> lost(first[1]);
    // Both cameras fall silent at once, so the connected flag is the one difference between K,
    // which stays, and L, which goes.
    m_network.cards["10.1.0.254"].clear();

    CameraList second = scan(0);
    EXPECT_EQ(keys(second), (std::vector<std::string>{"Aravis:K"}));
    EXPECT_EQ(second[0], first[0]) << "the connected camera stays, appended after the scan's cameras";
    EXPECT_EQ(registered(), (std::vector<std::string>{"Aravis:K"}));
    EXPECT_FALSE(camera("Aravis:L"));
    EXPECT_FALSE(lost.expired()) << "the caller's list still holds it";
    EXPECT_FALSE(first[1]->isConnected(false)) << "its wrapper went with the registries";
    // Read directly after isConnected(), before another call can set a different error. The camera
    // object is alive but has no device wrapper left to ask.
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000002);

    // K is still silent and now closed as well, so nothing keeps it through the next scan.
    kept->connected = false;
    EXPECT_TRUE(scan(0).empty());
    EXPECT_TRUE(registered().empty());
}

TEST_F(CInternalSystemImplTest, TheEntryWithAValidIpConfigurationWinsAcrossCards)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254"), card("02:00:00:00:00:02", "10.2.0.254"),
                     card("02:00:00:00:00:03", "10.3.0.254")};
    // The first card gives X by an invalid path and Y by a valid one. The second card's valid X
    // takes the first X out and goes to the end, which makes the order Y, X. The third card offers
    // valid twins of both, and these lose to valid entries already registered.
    m_network.addDevice("10.1.0.254", gigeDevice("X", "Invalid On This Interface"));
    m_network.addDevice("10.1.0.254", gigeDevice("Y"));
    m_network.addDevice("10.2.0.254", gigeDevice("X", "Valid", "10.2.0.9"));
    m_network.addDevice("10.3.0.254", gigeDevice("X", "Valid", "10.3.0.9"));
    m_network.addDevice("10.3.0.254", gigeDevice("Y", "Valid", "10.3.0.10"));
    const CameraList cameras = scan(1);
    EXPECT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:Y", "Aravis:X"}))
        << "the camera of the invalid path is taken out again; later valid twins are dropped";
    const CInternalGigECameraInfo info(camera("Aravis:X"));
    CString ip;
    ASSERT_TRUE(info.getIpAddress(ip));
    EXPECT_STREQ(ip.c_str(), "10.2.0.9") << "the first valid path stays registered";
    EXPECT_EQ(camera("Aravis:Y"), cameras[0]);

    // The invalid path is met first again in this scan, and it must not take the key from the
    // valid camera even for a repeat of the same records.
    const CameraList again = scan(1);
    EXPECT_EQ(keys(again), keys(cameras));
    EXPECT_EQ(again[1], cameras[1]) << "the valid path's camera is reused";
}

TEST_F(CInternalSystemImplTest, ABetterTwinOnTheSameCardTakesTheFirstOnesPlace)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    // Both records arrive in one answer of one card, so the choice falls within that card's list
    // and not between cards.
    m_network.addDevice("10.1.0.254", gigeDevice("X", "Invalid On This Interface", "10.9.0.1"));
    m_network.addDevice("10.1.0.254", gigeDevice("X", "Valid", "10.1.0.9"));
    const CameraList cameras = scan(1);
    ASSERT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:X"})) << "listed once";
    // The list and the registry are filled separately; if the list kept the first twin, the caller
    // would hold a camera that its key does not find.
    EXPECT_EQ(cameras[0], camera("Aravis:X")) << "and as the camera registered";
}

TEST_F(CInternalSystemImplTest, AChangedConnectedCameraIsReusedAndTakesOnlyAValidRecord)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    auto state = m_network.addDevice("10.1.0.254", gigeDevice("X"));
    const CameraList first = scan(1);
    ASSERT_EQ(first.size(), 1u);
    state->connected = true;

    m_network.cards["10.1.0.254"] = {gigeDevice("X", "Valid", "10.1.0.77")};
    const CameraList second = scan(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], first[0]);
    ASSERT_EQ(state->informationWrites.size(), 1u) << "the connected wrapper takes the fresh record";
    CString ip;
    ASSERT_TRUE(CInternalGigECameraInfo(second[0]).getIpAddress(ip));
    EXPECT_STREQ(ip.c_str(), "10.1.0.77");

    m_network.cards["10.1.0.254"] = {gigeDevice("X", "Invalid On This Interface", "10.1.0.78")};
    const CameraList third = scan(1);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], first[0]) << "no unconnected twin takes the open camera's key";
    EXPECT_EQ(camera("Aravis:X"), first[0]);
    EXPECT_TRUE(first[0]->isConnected(false));
    EXPECT_EQ(state->informationWrites.size(), 1u) << "the worse path's record is not taken";
    ASSERT_TRUE(CInternalGigECameraInfo(third[0]).getIpAddress(ip));
    EXPECT_STREQ(ip.c_str(), "10.1.0.77");
    // Three scans with three different records made one device component: the open camera was
    // found by its key each time.
    EXPECT_EQ(m_network.devicesCreated, 1);
}

// A camera held open keeps its key whichever mode scans it next, also after a scan of neither mode.
TEST_F(CInternalSystemImplTest, AnOpenCameraKeepsItsKeyWhicheverModeScansItNext)
{
    // The modes keep separate registries, so the second scan finds no camera of its own for the
    // key and has to look at the other mode's open one. Both directions are run, since neither
    // mode may win simply by being scanned last.
    const struct
    {
        const char* what;
        CInternalSystem::EDiscoveryMode first;
        CInternalSystem::EDiscoveryMode second;
    } rows[] = {
        {"unicast, then broadcast", CInternalSystem::eDiscoveryUnicast, CInternalSystem::eDiscoveryBroadcast},
        {"broadcast, then unicast", CInternalSystem::eDiscoveryBroadcast, CInternalSystem::eDiscoveryUnicast},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts with empty registries and zeroed counters; otherwise the device count
        // below would include the row before.
        m_system.reset(new CScriptedSystem);
        m_network.clear();
        m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
        // the broadcast path reports the camera unusable, as a camera whose mask fits no card
        auto state = m_network.addDevice("10.1.0.254", gigeDevice("X"));
        const CameraList first = scan(1, row.first, "10.0.0.9");
        ASSERT_EQ(first.size(), 1u);
        state->connected = true;
        // Replaces the record after the camera was opened, so the second scan meets the same key
        // on a worse path.
        m_network.cards["10.1.0.254"] = {gigeDevice("X", "Invalid On This Interface")};

        const CameraList second = scan(1, row.second, "10.0.0.9");
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0], first[0]) << "the scan lists the open camera itself";
        EXPECT_EQ(camera("Aravis:X"), first[0]);
        EXPECT_EQ(m_network.devicesCreated, 1) << "no twin was made";
        EXPECT_TRUE(state->informationWrites.empty()) << "the worse path's record is not taken";
        // A USB-only cycle scans neither mode's GigE Vision cameras but still settles anew which
        // camera a key points to.
        scan(2);
        EXPECT_EQ(camera("Aravis:X"), first[0]) << "after a scan of another kind too";
    }
}

// A twin made while the camera was closed loses the key again once the camera is open.
TEST_F(CInternalSystemImplTest, AnOpenCameraTakesItsKeyBackFromATwinMadeWhileItWasClosed)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    auto state = m_network.addDevice("10.1.0.254", gigeDevice("X"));
    const CameraList broadcast = scan(1);
    const CameraList unicast = scan(1, CInternalSystem::eDiscoveryUnicast, "10.0.0.9");
    ASSERT_EQ(broadcast.size(), 1u);
    ASSERT_EQ(unicast.size(), 1u);
    // Two objects for one key are the premise: without a twin there would be nothing to take the
    // key back from.
    ASSERT_NE(unicast[0], broadcast[0]);
    // the unicast camera opens; its broadcast twin, over a device object of its own, stays closed
    state->openPerObject = true;
    // Connects through the wrapper itself. The camera hands it out as a weak pointer, so it has to
    // be locked first.
    ASSERT_TRUE(unicast[0]->getImpl()->getTLDeviceWrapWptr().lock()->connect());
    ASSERT_FALSE(broadcast[0]->isConnected(false));

    // Without an open camera, a cycle of another kind gives the key to the broadcast camera. Here
    // the open unicast camera has to come before that rule.
    scan(2);
    EXPECT_EQ(camera("Aravis:X"), unicast[0]) << "a scan of another kind leaves the key at the open camera";
    const CameraList again = scan(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], unicast[0]) << "the broadcast scan takes the open camera, not its own twin";
    EXPECT_EQ(camera("Aravis:X"), unicast[0]);
}

TEST_F(CInternalSystemImplTest, UsbCamerasComeLastInPortOrderAcrossControllers)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.1.0.254", gigeDevice("G"));
    m_system->usb = {controller("0x0002", "[1d6b:0002]-[1:1]"), controller("0x0003", "[1d6b:0003]-[2:1]")};
    // By port the order is p1 U2, p2 U1, p3 U3, across both controllers. U4 repeats p2, so it is
    // listed as it is met, ahead of the sorted cameras. The second U1, on p9, repeats a registered
    // key and is not listed again. With the GigE Vision camera in front this gives G, U4, U2, U1,
    // U3.
    m_network.addDevice("[1d6b:0002]-[1:1]", usbDevice("U3", "p3"));
    m_network.addDevice("[1d6b:0002]-[1:1]", usbDevice("U1", "p2"));
    m_network.addDevice("[1d6b:0003]-[2:1]", usbDevice("U2", "p1"));
    m_network.addDevice("[1d6b:0003]-[2:1]", usbDevice("U4", "p2"));
    m_network.addDevice("[1d6b:0003]-[2:1]", usbDevice("U1", "p9"));
    const CameraList cameras = scan(0);
    EXPECT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:G", "Maker:U4", "Maker:U2", "Maker:U1", "Maker:U3"}))
        << "a repeated port id is listed where it was met; a repeated key is registered once";
    EXPECT_EQ(cameras[1]->getType(), 1);
    EXPECT_EQ(registered().size(), 5u);

    // cameras[2] is U2, which was added under the second controller, so the lookup has to answer
    // with device id 0x0003.
    const Vorna::Memory::TSharedPtr<CInternalUsbInterfaceInfo> usbInfo =
        m_system->getUsbInterfaceInfoByCamera(cameras[2]);
    ASSERT_TRUE(usbInfo);
    CString deviceId;
    ASSERT_TRUE(usbInfo->getDeviceId(deviceId));
    EXPECT_STREQ(deviceId.c_str(), "0x0003");
    EXPECT_FALSE(m_system->getUsbInterfaceInfoByCamera(cameras[0])) << "a GigE Vision camera has no USB controller";
    EXPECT_FALSE(m_system->getGigEInterfaceInfoByCamera(cameras[2]));

    // a GigE Vision-only scan leaves the USB registries and totals alone
    const CameraList gigeOnly = scan(1);
    // The list covers the kinds that were scanned, while the registry still holds all five
    // cameras.
    EXPECT_EQ(keys(gigeOnly), (std::vector<std::string>{"Aravis:G"}));
    EXPECT_EQ(registered().size(), 5u);
    Vorna::Infra::TVector<Vorna::Memory::TSharedPtr<CInternalUsbInterfaceInfo>> controllers;
    EXPECT_TRUE(m_system->getUsbInterfaceInfoList(controllers));
    EXPECT_EQ(controllers.size(), 2u);
}

TEST_F(CInternalSystemImplTest, NetworkCardInformationFollowsTheCardRecord)
{
    // The first and third records are equal and count as one card. The second shares their MAC but
    // has another address, so it is a card of its own.
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254"), card("02:00:00:00:00:01", "10.1.1.254"),
                     card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.1.0.254", gigeDevice("A"));
    m_network.addDevice("10.1.1.254", gigeDevice("B", "Valid", "10.1.1.9"));
    const CameraList cameras = scan(1);
    Vorna::Infra::TVector<TSharedPtr<CInternalGigEInterfaceInfo>> cards;
    m_system->getGigEInterfaceInfoList(cards);
    ASSERT_EQ(cards.size(), 2u) << "one per MAC and address; the same card twice is added once";
    const TSharedPtr<CInternalGigEInterfaceInfo> first = cards[0];

    CameraList onFirst;
    // The two lookups are checked in opposite directions: from the first card to its camera A, and
    // from camera B to the second card.
    EXPECT_TRUE(m_system->getCameraListByInterface(first, onFirst));
    EXPECT_EQ(keys(onFirst), (std::vector<std::string>{"Aravis:A"}));
    EXPECT_EQ(m_system->getGigEInterfaceInfoByCamera(camera("Aravis:B")), cards[1]);

    scan(1);
    Vorna::Infra::TVector<TSharedPtr<CInternalGigEInterfaceInfo>> again;
    m_system->getGigEInterfaceInfoList(again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], first) << "an unchanged card keeps its object";

    // MAC and address stay the same and just a description is added, yet the record as a whole
    // differs, so the old information object cannot be kept. The second card is left out of the
    // new list, which brings the count down to 1.
    CTLInfo described = card("02:00:00:00:00:01", "10.1.0.254");
    described.addMeta("Description", "a new card");
    m_system->net = {described};
    scan(1);
    Vorna::Infra::TVector<TSharedPtr<CInternalGigEInterfaceInfo>> changed;
    m_system->getGigEInterfaceInfoList(changed);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0], first) << "a changed record under the same MAC and address gets a new object";
    CString address;
    // `first` is a shared pointer held by the test, so the object lives on after the registry has
    // let go of it.
    EXPECT_TRUE(first->getIpAddress(address)) << "an object the registry dropped still answers";
}

TEST_F(CInternalSystemImplTest, UnusableCardsAndDevicesAreSkipped)
{
    CTLInfo noAddress;
    noAddress.addMeta("MAC", "02:00:00:00:00:09");
    m_system->net = {noAddress, card("02:00:00:00:00:08", "1.2.3"), card("02:00:00:00:00:07", "0.0.0.0"),
                     card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("0.0.0.0", gigeDevice("Z"));
    // Without a serial number the record is passed over, and the device after it on the same card
    // is still found.
    CTLInfo noSerial;
    noSerial.addMeta("Vendor", "Aravis");
    m_network.cards["10.1.0.254"].push_back(noSerial);
    m_network.addDevice("10.1.0.254", gigeDevice("A"));
    const CameraList cameras = scan(1);
    EXPECT_EQ(keys(cameras), (std::vector<std::string>{"Aravis:A"}));
    EXPECT_EQ(m_network.discoveries, 1) << "only the usable card is asked; 0.0.0.0 gets no discovery";
    Vorna::Infra::TVector<TSharedPtr<CInternalGigEInterfaceInfo>> cards;
    m_system->getGigEInterfaceInfoList(cards);
    EXPECT_EQ(cards.size(), 2u) << "the card at 0.0.0.0 is described all the same";

    m_system->net.clear();
    CameraList none;
    // Success means that the discovery ran, not that it found something: with no card the list
    // stays empty and the result is still true.
    EXPECT_TRUE(m_system->discovery(CInternalSystem::typeGige, none, CInternalSystem::eDiscoveryBroadcast,
                                    CInternalSystem::_DiscoveryModeInfo{}));
    EXPECT_TRUE(none.empty());
}

TEST_F(CInternalSystemImplTest, UnicastTargetsKeepTheirOwnRegistriesAndTheLastModeTakesPrecedence)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.1.0.254", gigeDevice("X"));
    const CameraList broadcast = scan(1);
    const CameraList unicast = scan(1, CInternalSystem::eDiscoveryUnicast, "10.0.0.9");
    ASSERT_EQ(broadcast.size(), 1u);
    ASSERT_EQ(unicast.size(), 1u);
    EXPECT_NE(unicast[0], broadcast[0]) << "each mode keeps its own camera objects";
    EXPECT_EQ(camera("Aravis:X"), unicast[0]);
    EXPECT_EQ(scan(1, CInternalSystem::eDiscoveryUnicast, "10.0.0.9")[0], unicast[0]);

    scan(2);  // a USB3 Vision-only cycle: first insertion wins, broadcast before unicast
    EXPECT_EQ(camera("Aravis:X"), broadcast[0]);
    scan(1, CInternalSystem::eDiscoveryUnicast, "10.0.0.9");
    EXPECT_EQ(camera("Aravis:X"), unicast[0]);
    scan(1);
    EXPECT_EQ(camera("Aravis:X"), broadcast[0]);

    // The device is gone for both modes, but the next scan is unicast, so just the target's
    // entries are dropped. The key falls back to the broadcast camera, whose registry was not
    // scanned and so still holds it.
    m_network.cards.clear();
    const CameraList silent = scan(1, CInternalSystem::eDiscoveryUnicast, "10.0.0.9");
    EXPECT_TRUE(silent.empty());
    EXPECT_EQ(camera("Aravis:X"), broadcast[0]) << "a target where nobody answered is forgotten";

    CameraList refused;
    CInternalSystem::_DiscoveryModeInfo info{};
    m_system->discovery(CInternalSystem::typeGige, refused, static_cast<CInternalSystem::EDiscoveryMode>(2), info);
    EXPECT_TRUE(refused.empty()) << "no registries exist for another mode";
}

TEST_F(CInternalSystemImplTest, AnUnknownKeyFindsNothing)
{
    CameraPtr found;
    EXPECT_FALSE(m_system->getCamera("Aravis:none", found));
    EXPECT_FALSE(found);
}

// Runs the steps by hand, because scan() releases the dropped objects at its end and the parked
// state could not be seen.
TEST_F(CInternalSystemImplTest, DroppedObjectsLiveUntilTheirHolderIsReleased)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.1.0.254", gigeDevice("X"));
    {
        // The inner block ends the life of this list, so that afterwards the registries alone keep
        // the camera and its device.
        CameraList cameras;
        CInternalSystem::_DiscoveryModeInfo info{};
        m_system->discovery(CInternalSystem::typeGige, cameras, CInternalSystem::eDiscoveryBroadcast, info);
        m_system->discoveryFinish(1, CInternalSystem::eDiscoveryBroadcast, info);
    }
    // Empties the holder after the first cycle, so what it contains later comes from the second
    // one.
    m_system->takeDropped();
    EXPECT_EQ(CFakeDevice::liveCount(), 1);
    // With the device silent, the second cycle removes it from the registries. The live count
    // stays 1, because the object has moved to the holder.
    m_network.cards.clear();
    CameraList cameras;
    CInternalSystem::_DiscoveryModeInfo info{};
    m_system->discovery(CInternalSystem::typeGige, cameras, CInternalSystem::eDiscoveryBroadcast, info);
    m_system->discoveryFinish(1, CInternalSystem::eDiscoveryBroadcast, info);
    EXPECT_EQ(CFakeDevice::liveCount(), 1) << "parked, not destroyed under the system mutex";
    {
        // The caller becomes the owner, and the device is destroyed at the end of this block. Real
        // callers can therefore let the holder go after they have released the system mutex.
        Vorna::GenICam::Detail::CDropped dropped = m_system->takeDropped();
        EXPECT_FALSE(dropped.empty());
    }
    EXPECT_EQ(CFakeDevice::liveCount(), 0);
}

TEST_F(CInternalSystemImplTest, CamerasOutliveTheSystemAndAreStillDestroyed)
{
    m_system->net = {card("02:00:00:00:00:01", "10.1.0.254")};
    m_network.addDevice("10.1.0.254", gigeDevice("X"));
    // The list keeps camera objects but not their wrappers, which belong to the registries. That
    // is why the key is empty once the system is gone, though the camera object is still there.
    CameraList cameras = scan(1);
    ASSERT_EQ(cameras.size(), 1u);
    m_system.reset();
    EXPECT_EQ(CFakeDevice::liveCount(), 0) << "the registries owned the wrapper";
    EXPECT_TRUE(cameras[0]->getKey().empty());
    cameras.clear();  // the deleter runs with the system gone; the sanitizers watch this
    // With the last camera released no fake interface may be left, so nothing was kept alive by a
    // camera that outlived its system.
    EXPECT_EQ(CFakeInterface::liveCount(), 0);
}

// Used as an ordering, the comparison makes two records one key when neither is less than the
// other. The records a and b agree in their two common values, so b's third one does not count.
// For a and c the first values are equal, and "1" against "2" decides.
TEST(CTLInfoCompareTest, RecordsEqualOverTheShorterCountAreOneKey)
{
    CTLInfo a;
    a.addMeta("Description", "x");
    a.addMeta("Vendor ID", "1");
    CTLInfo b = a;
    b.addMeta("Extra", "e");
    CTLInfo c;
    c.addMeta("Other name", "x");
    c.addMeta("Other", "2");
    const CTLInfoCompare less;
    EXPECT_FALSE(less(a, b));
    EXPECT_FALSE(less(b, a)) << "differing only beyond the shorter record";
    EXPECT_TRUE(less(a, c)) << "values compared, names ignored";
    EXPECT_FALSE(less(c, a));
}

TEST_F(CInternalSystemImplTest, CameraLinkRecordsMatchWithoutTheirBoardType)
{
    // Registered with an empty board type. The query below names one and must still find this
    // entry, so that field takes no part in the match.
    CTLInfo grabber;
    grabber.addMeta("Port ID", "cl0");
    grabber.addMeta("board type", "");
    grabber.addMeta("Description", "grabber");
    m_system->cameraLink = {grabber};
    CameraList cameras;
    CInternalSystem::_DiscoveryModeInfo info{};
    // Called directly, because scan() in the fixture runs discovery for GigE Vision and USB3
    // Vision but not for Camera Link. The 4 below is Camera Link's bit in the kind mask, next to 1
    // and 2 for the other two.
    m_system->discovery(CInternalSystem::typeCL, cameras, CInternalSystem::eDiscoveryBroadcast, info);
    m_system->discoveryFinish(4, CInternalSystem::eDiscoveryBroadcast, info);
    Vorna::Infra::TVector<TSharedPtr<CInternalCLInterfaceInfo>> grabbers;
    m_system->getCLInterfaceInfoList(grabbers);
    ASSERT_EQ(grabbers.size(), 1u);

    CTLInfo selected;
    selected.addMeta("Port ID", "cl0");
    selected.addMeta("board type", "Silicon_CL");
    selected.addMeta("Description", "grabber");
    TSharedPtr<CInternalCLInterfaceInfo> found;
    EXPECT_TRUE(m_system->queryCLInterfaceInfo(selected, found));
    EXPECT_EQ(found, grabbers[0]);
    // The port id still matches, so this shows that the fields besides the board type are compared
    // too.
    selected.updateMetaValue("Description", "another");
    EXPECT_FALSE(m_system->queryCLInterfaceInfo(selected, found));
}

}  // namespace
