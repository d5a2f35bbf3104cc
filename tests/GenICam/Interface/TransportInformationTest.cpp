// The transport information objects over cameras filed through the fake transport: their texts come
// from the device and host records, their caches live until the discoveries that scan their kind.
// The fakes of every type are registered after the system exists, so no scan here can send anything,
// and the scans run inside a network namespace of the test's own besides.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/CLCamera.h>
#include <GenICam/CLCameraInterface.h>
#include <GenICam/GenTLCamera.h>
#include <GenICam/GenTLCameraInterface.h>
#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>
#include <GenICam/System.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>
#include <Infra/Error.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"
#include "Support/TestNamespace.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CTestNamespace;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::ICLCamera;
using Vorna::GenICam::ICLInterface;
using Vorna::GenICam::IGenTLCamera;
using Vorna::GenICam::IGenTLInterface;
using Vorna::GenICam::IGigECamera;
using Vorna::GenICam::IGigEInterface;
using Vorna::GenICam::IUsbCamera;
using Vorna::GenICam::IUsbInterface;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;

using Metas = std::vector<std::pair<std::string, std::string>>;

// Expected from the interface objects once the host record they read is gone. The camera objects
// answer differently: a GigE Vision setter reports the offline code below, and the USB getters
// leave the last error alone.
constexpr int kCameraNotFound = 0x1000000B;
constexpr int kCameraOffline = 0x10000002;
// A marker put in the last error before a call. If it is still there afterwards, the call set no
// code; if another value is there, that call set it and not an earlier one.
constexpr int kUntouched = 0x4242;

// Builds a record from name and value pairs in the order given. file() uses it for the host side;
// the device side goes through deviceRecord, which also takes the vendor and serial number.
CTLInfo record(const Metas& metas)
{
    CTLInfo info;
    for (const auto& [name, value] : metas)
        info.addMeta(name, value);
    return info;
}

// Makes a C string comparable by content. Building a std::string from a null pointer is undefined,
// so null becomes a visible word and a missing text shows as a failed comparison instead of a
// crash. Where null is the expected answer, the tests compare the raw pointer.
std::string text(const char* value)
{
    return value == nullptr ? "(null)" : value;
}

// Cameras filed in the process-wide system, each behind a public camera; taken out at the end.
class CTransportInformationTest : public ::testing::Test
{
protected:
    // The fake network is process-wide, so leftovers of an earlier test are cleared first. The
    // namespace must have been created before its name is used to enter it; a failed assertion
    // here keeps the test body from running.
    void SetUp() override
    {
        m_network.clear();
        ASSERT_TRUE(m_space.ok()) << m_space.error();
        m_inside.reset(new CNamespaceScope(m_space.name()));
        ASSERT_TRUE(m_inside->entered());
    }
    // GoogleTest calls this even when SetUp or the body failed, so m_keys may be empty and
    // m_inside null; the loop and the reset both cope with that.
    void TearDown() override
    {
        // Several tests remove their camera themselves, so a key here may no longer be filed; the
        // result is ignored for that reason. Without this loop, cameras would stay in the
        // singleton and be seen by the next test.
        for (const std::string& key : m_keys)
            m_internal.removeCamera(key.c_str());
        m_network.clear();
        // The namespace is left last, after the cameras and the fake network state are gone.
        m_inside.reset();
    }

    // A filed camera of that type; the test may drop `internal` to let the camera go.
    ICameraPtr file(CInternalSystem::EInterfaceType type, const Metas& host, const char* serial, const Metas& device,
                    TSharedPtr<CInternalCamera>* internal = nullptr)
    {
        // The state is looked up under vendor and serial, the same pair handed to deviceRecord
        // below. It has to be set before fileCamera, because the key is formed while the camera is
        // filed: serial T8 with interface device id dev8 is filed as "Maker:T8:dev8", while a GigE
        // Vision camera with serial G2 is just "Maker:G2".
        if (type == CInternalSystem::typeGenTL) {
            // a producer's device names its type, so that its key carries the interface device id
            const std::shared_ptr<Dadad::Test::SFakeDeviceState> state =
                m_network.state(std::string("Maker:") + serial);
            state->answersType = true;
            state->type = Vorna::QXGenTL::ITLDevice::eCameraTypeGenTL;
        }
        const TSharedPtr<CInternalCamera> camera =
            m_internal.fileCamera(type, record(host), deviceRecord("Maker", serial, device));
        // A refused filing gives an empty pointer and records no key; callers assert on the result
        // before using it.
        if (!camera)
            return ICameraPtr();
        // The key is taken from the camera rather than composed here, since its form depends on
        // the type. Copying it into a std::string keeps it usable after the camera is gone.
        m_keys.push_back(camera->getKey().c_str());
        // Hands out a further strong reference. A test that asks for it must both remove the
        // camera from the system and reset this pointer before the internal camera can end; the
        // public camera returned below does not keep it alive.
        if (internal != nullptr)
            *internal = camera;
        return ICameraPtr(new CCamera(camera));
    }

    // Rewrites one meta of the camera's device record.
    static void setDeviceMeta(const TSharedPtr<CInternalCamera>& camera, const std::string& name,
                              const std::string& value, bool remove = false)
    {
        // Only a weak pointer to the device is available, so it is locked for the length of the
        // edit. A fatal assertion in this helper returns from the helper alone; the calling test
        // goes on.
        const TSharedPtr<Vorna::GenICam::CTLDeviceWrap> device = camera->getImpl()->getTLDeviceWrapWptr().lock();
        ASSERT_TRUE(device);
        CTLInfo info;
        device->getInformation(info);
        // The record is rebuilt rather than edited: each readable meta except the named one is
        // copied over, then the new value is appended. A replaced meta therefore moves to the end,
        // and a name not present before is simply added.
        CTLInfo changed;
        for (uint16_t i = 0; i < info.getMetaCount(); ++i) {
            std::string meta;
            std::string old;
            if (info.getMeta(i, meta, old) && meta != name)
                changed.addMeta(meta, old);
        }
        // With remove set, the value argument is ignored and the meta ends up absent, which the
        // getters treat differently from a present one.
        if (!remove)
            changed.addMeta(name, value);
        ASSERT_TRUE(device->setInformation(changed));
    }

    // Members are constructed in declaration order, so these two references must stay above the
    // fakes: they bring the system into being before the fake transports are registered.
    CInternalSystem& m_internal = CInternalSystem::getInstance();
    CSystem& m_system = CSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
    CFakeTransport m_cameraLink{"CLVision"};
    CFakeTransport m_genTL{"GenTLVision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
    // Declared before the scope that enters it, so that on destruction the scope goes first,
    // should TearDown not have reset it already.
    CTestNamespace m_space{"10.78.0.1/24"};
    std::unique_ptr<CNamespaceScope> m_inside;
    std::vector<std::string> m_keys;
};

// Address, mask and MAC differ from those of the device below, so a getter that read the wrong one
// of the two records would fail its comparison. The gateway is the same in both and cannot show
// such a mix-up.
const Metas kGigeCard = {{"Description", "card zero"},
                         {"MAC", "02:00:00:00:00:01"},
                         {"IP Address", "10.9.0.254"},
                         {"Default Gateway", "10.9.0.1"},
                         {"Subnet Mask", "255.255.255.0"}};
// The meta names are lookup keys and must stay exactly as spelled: getProtocolVersion is expected
// to find "2.0" here. Options and current configuration are 7 and 5, so exchanging the two getters
// would be noticed.
const Metas kGigeDevice = {{"IP Address", "10.9.0.7"},      {"Subnet Mask", "255.255.0.0"},
                           {"Default Gateway", "10.9.0.1"}, {"MAC", "02:00:00:00:00:07"},
                           {"Protocal Version", "2.0"},     {"IP Configuration", "Valid"},
                           {"IP Config Options", "7"},      {"IP Config Current", "5"}};

TEST_F(CTransportInformationTest, GigECameraTextsComeFromTheDeviceAndTheCardFromItsRecord)
{
    const ICameraPtr camera = file(CInternalSystem::typeGige, kGigeCard, "G1", kGigeDevice);
    ASSERT_TRUE(camera);
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    ASSERT_TRUE(gige);
    EXPECT_STREQ(gige->getIpAddress().c_str(), "10.9.0.7");
    EXPECT_STREQ(gige->getSubnetMask().c_str(), "255.255.0.0");
    EXPECT_STREQ(gige->getGateway().c_str(), "10.9.0.1");
    EXPECT_STREQ(gige->getMacAddress().c_str(), "02:00:00:00:00:07");
    EXPECT_STREQ(gige->getProtocolVersion().c_str(), "2.0");
    EXPECT_STREQ(gige->getIPConfiguration().c_str(), "Valid");
    // Both numbers are stored as text in the record and are expected back as unsigned integers.
    EXPECT_EQ(gige->getIpConfigOptions(), 7u);
    EXPECT_EQ(gige->getIpConfigCurrent(), 5u);
    EXPECT_EQ(gige->getAccessPermission(), ICamera::accessPermissionControl) << "as the fake device reports";

    // The same public camera leads to the card as well: the interface object is looked up through
    // the camera, but its texts come from the host record filed with it.
    const TSharedPtr<IGigEInterface> card = IGigEInterface::getInstance(camera);
    ASSERT_TRUE(card);
    EXPECT_STREQ(card->getDescription().c_str(), "card zero");
    EXPECT_STREQ(card->getIpAddress().c_str(), "10.9.0.254");
    EXPECT_STREQ(card->getSubnetMask().c_str(), "255.255.255.0");
    EXPECT_STREQ(card->getGateway().c_str(), "10.9.0.1");
    EXPECT_STREQ(card->getMacAddress().c_str(), "02:00:00:00:00:01");
}

// Goes from the narrowest scan to the GenTL one, checking after each step which cached objects
// were replaced and which survived. The steps build on each other, so their order matters.
TEST_F(CTransportInformationTest, AnObjectIsKeptPerKeyUntilADiscoveryOfItsKind)
{
    const ICameraPtr gigeCamera = file(CInternalSystem::typeGige, kGigeCard, "G2", kGigeDevice);
    const ICameraPtr clCamera = file(CInternalSystem::typeCL, {{"DriverKey", "cl0"}}, "C2", {});
    const ICameraPtr tlCamera =
        file(CInternalSystem::typeGenTL, {{"DriverKey", "tl0"}}, "T2", {{"Interface Device ID", "dev0"}});
    ASSERT_TRUE(gigeCamera && clCamera && tlCamera);
    // A second public camera over the same internal one. If the caches were keyed by the public
    // object, the lookups through it would give new transport objects.
    const ICameraPtr twin(new CCamera(m_internal.getCameraPtr("Maker:G2")));

    // These pointers are held to the end of the test. While they live, a newly created object
    // cannot get the same address, so the later inequality checks really prove that a new object
    // was made.
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(gigeCamera);
    const TSharedPtr<IGigEInterface> card = IGigEInterface::getInstance(gigeCamera);
    const TSharedPtr<ICLCamera> cl = ICLCamera::getInstance(clCamera);
    const TSharedPtr<ICLInterface> grabber = ICLInterface::getInstance(clCamera);
    const TSharedPtr<IGenTLCamera> tl = IGenTLCamera::getInstance(tlCamera);
    const TSharedPtr<IGenTLInterface> producer = IGenTLInterface::getInstance(tlCamera);
    ASSERT_TRUE(gige && card && cl && grabber && tl && producer);
    EXPECT_EQ(IGigECamera::getInstance(twin), gige) << "by key, not by public object";
    EXPECT_EQ(IGigEInterface::getInstance(twin), card);

    // the scans by type and mask that do not take GenTL keep its objects
    Vorna::Infra::TVector<ICameraPtr> list;
    // A Camera Link scan drops both Camera Link caches, camera and interface, even though it names
    // no particular camera. The filed cameras stay usable, so the next lookup builds fresh
    // objects.
    m_system.discovery(list, CSystem::typeCL);
    EXPECT_EQ(IGigECamera::getInstance(gigeCamera), gige) << "no GigE Vision scan yet";
    EXPECT_NE(ICLCamera::getInstance(clCamera), cl);
    EXPECT_NE(ICLInterface::getInstance(clCamera), grabber);
    m_system.discovery(list, CSystem::typeGige);
    m_system.discoveryByAnyInterfaceType(list, 0);
    // Kept because the final check needs the object cached after the GigE Vision scan; the first
    // one has already left the cache by then.
    const TSharedPtr<IGigECamera> renewed = IGigECamera::getInstance(gigeCamera);
    EXPECT_NE(renewed, gige);
    EXPECT_NE(IGigEInterface::getInstance(gigeCamera), card);
    EXPECT_STREQ(gige->getIpAddress().c_str(), "10.9.0.7") << "an object handed out earlier stays valid";
    EXPECT_EQ(IGenTLCamera::getInstance(tlCamera), tl);
    EXPECT_EQ(IGenTLInterface::getInstance(tlCamera), producer);

    // The scan fails, as there is no producer at that path, yet the GenTL caches are dropped all
    // the same. Dropping them does not depend on the scan's success.
    EXPECT_FALSE(m_system.discoveryByGenTL(list, "/nowhere/producer.cti"));
    EXPECT_NE(IGenTLCamera::getInstance(tlCamera), tl);
    EXPECT_NE(IGenTLInterface::getInstance(tlCamera), producer);
    EXPECT_EQ(IGigECamera::getInstance(gigeCamera), renewed) << "only the GenTL caches dropped";
}

// Crosses four cameras with eight lookups: each camera must get exactly the two objects of its own
// technology and an empty pointer from the other six.
TEST_F(CTransportInformationTest, EachTechnologyGivesObjectsOnlyForItsOwnCameras)
{
    const ICameraPtr cameras[] = {
        file(CInternalSystem::typeGige, kGigeCard, "G3", kGigeDevice),
        file(CInternalSystem::typeUsb3, {{"DriverKey", "usb0"}}, "U3", {}),
        file(CInternalSystem::typeCL, {{"DriverKey", "cl0"}}, "C3", {}),
        file(CInternalSystem::typeGenTL, {{"DriverKey", "tl0"}}, "T3", {{"Interface Device ID", "dev0"}}),
    };
    for (const ICameraPtr& camera : cameras)
        ASSERT_TRUE(camera);
    // The index stands for the position in the array above, so the order of its entries and the
    // numbers compared here must change together. For i == 2, for example, only the two Camera
    // Link lookups may give an object.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ICameraPtr& camera = cameras[i];
        EXPECT_EQ(static_cast<bool>(IGigECamera::getInstance(camera)), i == 0);
        EXPECT_EQ(static_cast<bool>(IGigEInterface::getInstance(camera)), i == 0);
        EXPECT_EQ(static_cast<bool>(IUsbCamera::getInstance(camera)), i == 1);
        EXPECT_EQ(static_cast<bool>(IUsbInterface::getInstance(camera)), i == 1);
        EXPECT_EQ(static_cast<bool>(ICLCamera::getInstance(camera)), i == 2);
        EXPECT_EQ(static_cast<bool>(ICLInterface::getInstance(camera)), i == 2);
        EXPECT_EQ(static_cast<bool>(IGenTLCamera::getInstance(camera)), i == 3);
        EXPECT_EQ(static_cast<bool>(IGenTLInterface::getInstance(camera)), i == 3);
    }
    // Two ways of having no camera: an empty public pointer, and a public camera that exists but
    // has no internal camera behind it. One lookup per technology is tried, two of them for
    // cameras and two for interfaces.
    const ICameraPtr dead(new CCamera(TSharedPtr<CInternalCamera>()));
    for (const ICameraPtr& camera : {ICameraPtr(), dead}) {
        EXPECT_FALSE(IGigECamera::getInstance(camera));
        EXPECT_FALSE(IUsbInterface::getInstance(camera));
        EXPECT_FALSE(ICLInterface::getInstance(camera));
        EXPECT_FALSE(IGenTLCamera::getInstance(camera));
    }
}

// The objects are fetched while the camera is filed and used after it is gone. They do not keep
// the camera alive, and they answer with empty values instead of failing hard.
TEST_F(CTransportInformationTest, GoneDevicesAndRecordsGiveEmptyAnswersWithTheirCodes)
{
    TSharedPtr<CInternalCamera> internal;
    const ICameraPtr camera = file(CInternalSystem::typeGige, kGigeCard, "G4", kGigeDevice, &internal);
    ASSERT_TRUE(camera);
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    const TSharedPtr<IGigEInterface> card = IGigEInterface::getInstance(camera);
    ASSERT_TRUE(gige && card);
    // Both steps are needed: removal drops the system's reference, the reset drops the test's own.
    // The device is only gone after the second.
    ASSERT_TRUE(m_internal.removeCamera("Maker:G4"));
    internal = TSharedPtr<CInternalCamera>();  // the camera and its device go

    EXPECT_STREQ(gige->getIpAddress().c_str(), "");
    EXPECT_STREQ(gige->getIPConfiguration().c_str(), "");
    EXPECT_EQ(gige->getIpConfigOptions(), 0u);
    EXPECT_EQ(gige->getAccessPermission(), ICamera::accessPermissionUnreachable);
    // The marker is set again before the second setter, because the first has already left the
    // offline code there and would otherwise hide a setter that reports nothing.
    Vorna::Infra::setLastError(kUntouched);
    EXPECT_FALSE(gige->forceIpAddress("10.9.0.8", "255.255.255.0", "0.0.0.0"));
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraOffline);
    Vorna::Infra::setLastError(kUntouched);
    EXPECT_FALSE(gige->setAnswerTimeout(200));
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraOffline);

    // The GigE Vision card answers a lost record with an empty string plus an error code, unlike
    // the USB and Camera Link interface objects, which return null.
    Vorna::Infra::setLastError(kUntouched);
    EXPECT_STREQ(card->getDescription().c_str(), "") << "the card's record went with the camera";
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(kCameraNotFound), "The camera could not be found...");
}

// Walks one camera through three states: a complete record, a record edited while the object is in
// use, and no device at all. The same object is used throughout, so its getters must read the
// record on each call.
TEST_F(CTransportInformationTest, UsbCameraTextsAndFlagsComeFromTheDeviceAndFailWithTheirWarnings)
{
    // Longer than the getter's buffer of 256 characters. One place goes to the terminator, so 255
    // of the 300 characters are expected back, along with a single warning.
    const std::string longFamily(300, 'f');
    TSharedPtr<CInternalCamera> internal;
    const ICameraPtr camera = file(CInternalSystem::typeUsb3,
                                   {{"DriverKey", "usb0"},
                                    {"Description", "xHCI"},
                                    {"Vendor ID", "1d6b"},
                                    {"Device ID", "0003"},
                                    {"Subsystem ID", "0000"},
                                    {"Revision", "r2"},
                                    {"Speed", "5000"}},
                                   "U5",
                                   {{"Configuration Valid", "Yes"},
                                    {"GenCP Version", "1.2"},
                                    {"U3V Version", "1.0"},
                                    {"Device GUID", "guid-5"},
                                    {"Family Name", longFamily},
                                    {"U3V Serial Number", "u3v-5"},
                                    {"Speed", "SuperSpeed"},
                                    {"Max Power", "896mA"},
                                    {"Low Speed Support", "False"},
                                    {"Full Speed Support", "True"},
                                    {"High Speed Support", "true"},
                                    {"Super Speed Support", "True"},
                                    {"Driver Installed", "true"}},
                                   &internal);
    ASSERT_TRUE(camera);
    const TSharedPtr<IUsbCamera> usb = IUsbCamera::getInstance(camera);
    ASSERT_TRUE(usb);
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    // Pointers to member functions let one loop call each getter; the expected text doubles as the
    // trace label on failure.
    const struct
    {
        const char* (IUsbCamera::*get)();
        const char* expected;
    } texts[] = {
        {&IUsbCamera::getConfigurationValid, "Yes"}, {&IUsbCamera::getGenCPVersion, "1.2"},
        {&IUsbCamera::getU3VVersion, "1.0"},         {&IUsbCamera::getDeviceGUID, "guid-5"},
        {&IUsbCamera::getU3VSerialNumber, "u3v-5"},  {&IUsbCamera::getSpeed, "SuperSpeed"},
        {&IUsbCamera::getMaxPower, "896mA"},
    };
    for (const auto& row : texts) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(text(((*usb).*row.get)()), row.expected);
    }
    EXPECT_EQ(text(usb->getFamilyName()), longFamily.substr(0, 255)) << "cut to the buffer";
    EXPECT_EQ(log.count(400, "getFamilyName length is longer than 256."), 1u) << log.dump();
    // The flags compare the text exactly, capital letter included. The record mixes "True",
    // "False" and "true" so that both a wrong case and a plain negative are covered.
    EXPECT_FALSE(usb->isLowSpeedSupported());
    EXPECT_TRUE(usb->isFullSpeedSupported());
    EXPECT_FALSE(usb->isHighSpeedSupported()) << "\"true\" is not \"True\"";
    EXPECT_TRUE(usb->isSuperSpeedSupported());
    EXPECT_FALSE(usb->isDriverInstalled()) << "\"true\" is not \"True\"";
    // The object was created before this change and still reports it, so the flag is not cached
    // from the time of creation.
    setDeviceMeta(internal, "Driver Installed", "True");
    EXPECT_TRUE(usb->isDriverInstalled());

    // Points into a buffer owned by the camera object, which the next successful call overwrites.
    // A caller who needs the old text must copy it first.
    const char* speed = usb->getSpeed();
    // The empty value is not stored, since the last argument asks for removal. An absent meta
    // gives a null pointer and a warning, not an empty string.
    setDeviceMeta(internal, "Speed", "", true);
    Vorna::Infra::setLastError(kUntouched);
    EXPECT_EQ(usb->getSpeed(), nullptr);
    EXPECT_EQ(log.count(400, "getSpeedType failed."), 1u) << log.dump();
    setDeviceMeta(internal, "Speed", "HighSpeed");
    EXPECT_EQ(usb->getSpeed(), speed) << "the same buffer";
    EXPECT_STREQ(speed, "HighSpeed");

    // The host record has its own "Speed" meta, so "5000" here against "HighSpeed" on the device
    // shows that the two objects read different records.
    const TSharedPtr<IUsbInterface> controller = IUsbInterface::getInstance(camera);
    ASSERT_TRUE(controller);
    EXPECT_EQ(text(controller->getDescription()), "xHCI");
    EXPECT_EQ(text(controller->getVendorID()), "1d6b");
    EXPECT_EQ(text(controller->getDeviceID()), "0003");
    EXPECT_EQ(text(controller->getSubsystemID()), "0000");
    EXPECT_EQ(text(controller->getRevision()), "r2");
    EXPECT_EQ(text(controller->getSpeed()), "5000");

    ASSERT_TRUE(m_internal.removeCamera("Maker:U5"));
    internal = TSharedPtr<CInternalCamera>();
    // The missing speed has already logged its warning once. Without this clear, the count for
    // getSpeed in the loop below would be two.
    log.clear();
    Vorna::Infra::setLastError(kUntouched);
    // Each getter is paired with the literal text it logs, which need not contain its own name:
    // getU3VVersion, for one, logs "getProtocolVersion failed." Renaming a method must not change
    // these strings.
    const struct
    {
        const char* (IUsbCamera::*get)();
        const char* warning;
    } gone[] = {
        {&IUsbCamera::getConfigurationValid, "getConfigurationValid failed."},
        {&IUsbCamera::getGenCPVersion, "getGenCPVersion failed."},
        {&IUsbCamera::getU3VVersion, "getProtocolVersion failed."},
        {&IUsbCamera::getDeviceGUID, "getDeviceGuid failed."},
        {&IUsbCamera::getFamilyName, "getFamilyName failed."},
        {&IUsbCamera::getU3VSerialNumber, "getU3VSerialNumber failed."},
        {&IUsbCamera::getSpeed, "getSpeedType failed."},
        {&IUsbCamera::getMaxPower, "getMaxPower failed."},
    };
    for (const auto& row : gone) {
        SCOPED_TRACE(row.warning);
        EXPECT_EQ(((*usb).*row.get)(), nullptr);
        EXPECT_EQ(log.count(400, row.warning), 1u) << log.dump();
    }
    // A flag cannot tell "not supported" from "device gone" by its value, as both are false; the
    // warnings checked next make the difference.
    EXPECT_FALSE(usb->isSuperSpeedSupported());
    EXPECT_FALSE(usb->isDriverInstalled());
    EXPECT_EQ(log.count(400, "IsSuperSpeedSupported failed."), 1u);
    EXPECT_EQ(log.count(400, "getDriverValid failed."), 1u);
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched) << "the camera object sets no error";

    // In contrast to the camera object, the interface object does set an error code when its
    // record is missing.
    EXPECT_EQ(controller->getRevision(), nullptr);
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
}

TEST_F(CTransportInformationTest, CameraLinkObjectsShowTheirMetasAndPassSettingsToTheGrabber)
{
    const ICameraPtr camera =
        file(CInternalSystem::typeCL,
             {{"DriverKey", "cl0"}, {"Description", "grabber"}, {"Vendor Name", "Grab"}, {"Port ID", "port0"}}, "C6",
             {{"Version", "v6"}, {"Manufacture Info", "made here"}});
    ASSERT_TRUE(camera);
    const TSharedPtr<ICLCamera> cl = ICLCamera::getInstance(camera);
    ASSERT_TRUE(cl);
    // Vendor, model and serial number are not in the metas passed above; they come from the record
    // deviceRecord builds.
    EXPECT_EQ(text(cl->getVenderName()), "Maker");
    EXPECT_EQ(text(cl->getModelName()), "Fake");
    EXPECT_EQ(text(cl->getManufactureInfo()), "made here");
    EXPECT_EQ(text(cl->getVersion()), "v6");
    EXPECT_EQ(text(cl->getSerialNum()), "C6");

    const TSharedPtr<ICLInterface> grabber = ICLInterface::getInstance(camera);
    ASSERT_TRUE(grabber);
    EXPECT_EQ(text(grabber->getDescription()), "grabber");
    EXPECT_EQ(text(grabber->getVendorName()), "Grab");
    EXPECT_EQ(text(grabber->getPortId()), "port0");
    // The board type starts as none and is remembered once set, as the second read shows.
    EXPECT_EQ(grabber->getInterfaceType(), ICLInterface::boardTypeNone);
    EXPECT_TRUE(grabber->setInterfaceType(ICLInterface::boardRadientEvCL));
    EXPECT_EQ(grabber->getInterfaceType(), ICLInterface::boardRadientEvCL);
    EXPECT_TRUE(grabber->setEuresysTopology(ICLInterface::topologyMonoDecaOpt1));
    // The cast forces a value that the setter must refuse, so the range is checked at run time and
    // not left to the enum type.
    EXPECT_FALSE(grabber->setEuresysTopology(static_cast<ICLInterface::EEuresysTopology>(5)));

    // A null configuration path is turned down with an error in the log but no error code, so a
    // caller who looks only at the last error learns nothing from it.
    Vorna::Infra::setLastError(kUntouched);
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    EXPECT_FALSE(grabber->setBoardConfig(1, 2, nullptr));
    EXPECT_EQ(log.count(300, "pConfigFile is null."), 1u) << log.dump();
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched);
}

// The grabber object outlives its record here. Each operation in the table has to look the record
// up again and report its absence instead of using something remembered from before.
TEST_F(CTransportInformationTest, ACameraLinkGrabberWithoutRecordFailsEveryOperationWithNotFound)
{
    const ICameraPtr camera = file(CInternalSystem::typeCL, {{"DriverKey", "cl1"}}, "C7", {});
    ASSERT_TRUE(camera);
    const TSharedPtr<ICLInterface> grabber = ICLInterface::getInstance(camera);
    ASSERT_TRUE(grabber);
    ASSERT_TRUE(m_internal.removeCamera("Maker:C7"));  // its grabber's record goes with it

    ICLInterface::_InterfaceInfo board = {1, 2, 3};
    uint32_t value = 0;
    // The lambdas capture nothing and so convert to plain function pointers of one type. They
    // bring different return types down to one meaning, true for success: a text getter succeeds
    // if it is not null, the type getter if it is not boardTypeNone.
    const struct
    {
        const char* what;
        bool (*run)(ICLInterface&, ICLInterface::_InterfaceInfo&, uint32_t&);
    } rows[] = {
        {"getDescription",
         [](ICLInterface& g, ICLInterface::_InterfaceInfo&, uint32_t&) { return g.getDescription() != nullptr; }},
        {"getPortId",
         [](ICLInterface& g, ICLInterface::_InterfaceInfo&, uint32_t&) { return g.getPortId() != nullptr; }},
        {"getInterfaceType", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                                uint32_t&) { return g.getInterfaceType() != ICLInterface::boardTypeNone; }},
        {"setBoardConfig", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                              uint32_t&) { return g.setBoardConfig(1, 2, "/tmp/x.cfg"); }},
        {"getParamValue", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                             uint32_t& v) { return g.getParamValue(static_cast<ICLInterface::EParamName>(1), v); }},
        {"setParamValue", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                             uint32_t&) { return g.setParamValue(static_cast<ICLInterface::EParamName>(1), 9); }},
        {"setInterfaceType", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                                uint32_t&) { return g.setInterfaceType(ICLInterface::boardSilicon); }},
        {"setBoardConfigEx",
         [](ICLInterface& g, ICLInterface::_InterfaceInfo& b, uint32_t&) { return g.setBoardConfigEx(b); }},
        {"setEuresysTopology", [](ICLInterface& g, ICLInterface::_InterfaceInfo&,
                                  uint32_t&) { return g.setEuresysTopology(ICLInterface::topologyMono); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset for each row, otherwise the code left by one operation would let the next pass
        // without setting anything.
        Vorna::Infra::setLastError(kUntouched);
        EXPECT_FALSE(row.run(*grabber, board, value));
        EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
    }
    // The same call with a real path fails with the not-found code in the table above. With a null
    // path it stops before the record is looked up, so the marker survives.
    Vorna::Infra::setLastError(kUntouched);
    EXPECT_FALSE(grabber->setBoardConfig(1, 2, nullptr)) << "the path is checked first";
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched);
}

// The access status is text in the record but a number in the interface. "  -3x" is read as -3:
// leading blanks are skipped, the sign is kept and reading stops at the first character that is no
// digit.
TEST_F(CTransportInformationTest, GenTLObjectsShowTheirMetasAndTheAccessStatusAsASignedNumber)
{
    TSharedPtr<CInternalCamera> internal;
    const ICameraPtr camera = file(
        CInternalSystem::typeGenTL,
        {{"DriverKey", "tl1"}, {"Description", "producer if"}, {"Vendor Name", "TL maker"}, {"Interface ID", "if-1"}},
        "T8",
        {{"Interface Device ID", "dev8"},
         {"Device ID", "device-8"},
         {"TL Type", "GEV"},
         {"Display Name", "eight"},
         {"Access Status", "  -3x"}},
        &internal);
    ASSERT_TRUE(camera);
    const TSharedPtr<IGenTLCamera> tl = IGenTLCamera::getInstance(camera);
    ASSERT_TRUE(tl);
    EXPECT_EQ(text(tl->getVenderName()), "Maker");
    EXPECT_EQ(text(tl->getSerialNum()), "T8");
    EXPECT_EQ(text(tl->getDeviceID()), "device-8");
    EXPECT_EQ(text(tl->getTLType()), "GEV");
    EXPECT_EQ(text(tl->getDisplayName()), "eight");
    EXPECT_EQ(tl->getAccessStatus(), -3);
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    // Without the meta the status is 0, which as a number looks like any other answer; the warning
    // is what marks it as a failure.
    setDeviceMeta(internal, "Access Status", "", true);
    EXPECT_EQ(tl->getAccessStatus(), 0);
    EXPECT_EQ(log.count(400, "getAccessStatus failed."), 1u) << log.dump();

    const TSharedPtr<IGenTLInterface> producer = IGenTLInterface::getInstance(camera);
    ASSERT_TRUE(producer);
    EXPECT_EQ(text(producer->getDescription()), "producer if");
    EXPECT_EQ(text(producer->getVendorName()), "TL maker");
    EXPECT_EQ(text(producer->getInterfaceID()), "if-1");

    // The key must carry the interface device id as its third part. The test still holds the
    // internal camera at this point, yet the interface lookups below fail: the host record goes
    // with the removal from the system, not with the end of the camera object.
    ASSERT_TRUE(m_internal.removeCamera("Maker:T8:dev8"));
    for (const char* (IGenTLInterface::*get)() :
         {&IGenTLInterface::getDescription, &IGenTLInterface::getVendorName, &IGenTLInterface::getInterfaceID}) {
        // Set anew for each getter, so that each one has to report the missing record by itself.
        Vorna::Infra::setLastError(kUntouched);
        EXPECT_EQ(((*producer).*get)(), nullptr);
        EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
    }
}

}  // namespace
