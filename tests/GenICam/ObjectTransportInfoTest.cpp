// The object C interface's transport information structures and Camera Link grabber structure: the
// simulator in a namespace of the test's own as a GigE Vision camera behind its card, fake USB3 Vision
// cameras of a fixture USB tree, and a fake Camera Link camera filed in the camera system, whose
// grabber settings reach the fake stream of its channel 0.
#include <GenICam/ObjectApi.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/CLCameraInterface.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ObjectAPI/ObjectCLInterface.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"
#include "Support/ObjectSimulatorCamera.h"
#include "Support/ObjectTestBed.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CObjectSimulatorCamera;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalSystem;

// Makes a null text comparable: a std::string cannot be built from null, so a failed check shows
// (null) instead.
std::string text(const char* value)
{
    return value == nullptr ? "(null)" : value;
}

// Hands back the creator's own code, so refusals can be checked. made is set to null first: null
// after a refused call means the creator gave no structure.
template <class Info, class Structure>
int32_t construct(int32_t (*create)(const Info*, Structure**), GENICAM_Camera* camera, Structure*& made)
{
    Info info = {};
    info.pCamera = camera;
    made = nullptr;
    return create(&info, &made);
}

// Lines the object interface's information and grabber units wrote among those captured.
size_t linesOfThisLayer(const CLogCapture& log)
{
    // Other layers may log to the same capture; a line counts when its text names the source file
    // of this one.
    size_t count = 0;
    for (const auto& line : log.lines())
        count += line.text.find("ObjectTransportInfo.cpp") != std::string::npos ? 1 : 0;
    return count;
}

// The MAC address of a card of a namespace, as the kernel shows it.
std::string macOf(const std::string& space, const std::string& card)
{
    // The output holds link/ether, a blank and the address. The label with its blank is 11
    // characters long, so the 17 characters of a form like aa:bb:cc:dd:ee:ff start 11 after the
    // match. Without a match the result is empty, which the caller's check of the length turns
    // into a failure.
    const auto shown = runCommand({"ip", "-n", space, "-o", "link", "show", card}, 20);
    const size_t at = shown.output.find("link/ether ");
    return at == std::string::npos ? std::string() : shown.output.substr(at + 11, 17);
}

std::string lower(std::string value)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value;
}

class CObjectTransportInfoSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A simulator that cannot start is a matter of the machine and skips the test; one that
        // runs without giving a camera is a failure.
        if (!m_bed.started())
            GTEST_SKIP() << m_bed.error();
        ASSERT_NE(m_bed.camera(), nullptr) << m_bed.error();
    }

    CObjectSimulatorCamera m_bed;
};

TEST_F(CObjectTransportInfoSimulatorTest, TheCameraTextsAreThoseOfItsRecordAndEachGetterKeepsItsOwnBuffer)
{
    GENICAM_GigECamera* gige = nullptr;
    ASSERT_EQ(construct(GENICAM_createGigECamera, m_bed.camera(), gige), 0);
    const GENICAM_GigEDeviceInfo& record = m_bed.record().transportInfo.gigeInfo;
    // Both pointers are kept while the other getters run and are compared afterwards. A buffer
    // shared among the getters would by then hold another text.
    const char* const ip = gige->getIpAddress(gige);
    const char* const mask = gige->getSubnetMask(gige);
    EXPECT_STREQ(gige->getGateway(gige), record.defaultGateway);
    EXPECT_STREQ(gige->getMacAddress(gige), record.macAddress);
    EXPECT_STREQ(gige->getProtocolVersion(gige), record.protocolVersion);
    EXPECT_STREQ(gige->getIPConfiguration(gige), record.ipConfiguration);
    EXPECT_STREQ(ip, record.ipAddress) << "still, after the other getters";
    EXPECT_STREQ(mask, record.subnetMask);
    EXPECT_STREQ(ip, CObjectSimulatorCamera::kAddress);
    EXPECT_EQ(gige->getIpAddress(gige), ip) << "the same getter, the same buffer";

    // The permission follows the camera's state: the same structure says open before the
    // connection and control after it.
    EXPECT_EQ(gige->getAccessPermission(gige), GENICAM_ACCESS_PERMISSION_OPEN);
    ASSERT_TRUE(m_bed.connect());
    EXPECT_EQ(gige->getAccessPermission(gige), GENICAM_ACCESS_PERMISSION_CONTROL);
    {
        CLogCapture log;
        EXPECT_EQ(gige->getAccessPermission(nullptr), GENICAM_ACCESS_PERMISSION_UNREACHABLE);
        EXPECT_EQ(gige->getIpAddress(nullptr), nullptr);
        // Two lines for the two null calls above. The line of addRef has two blanks and so is
        // counted on its own; a search for one form does not find the other.
        EXPECT_EQ(log.count(300, "thiz is null."), 2u) << log.dump();
        EXPECT_EQ(gige->addRef(nullptr), -1);
        EXPECT_EQ(log.count(300, "thiz  is null."), 1u) << "two blanks\n" << log.dump();
        // A copy with its functions but without its private part, which forceIpAddress has to
        // refuse. gige itself keeps its priv and can still be released.
        GENICAM_GigECamera bodiless = *gige;
        bodiless.priv = nullptr;
        EXPECT_EQ(gige->forceIpAddress(&bodiless, "10.77.0.9", nullptr, nullptr), -1);
        EXPECT_EQ(log.count(300, "input param is invalid."), 1u) << log.dump();
    }
    // Creation counts one and addRef a second, so it takes two releases; the structure must not be
    // used after the last.
    EXPECT_EQ(gige->addRef(gige), 0);
    EXPECT_EQ(gige->release(gige), 0);
    EXPECT_EQ(gige->release(gige), 0);
}

TEST_F(CObjectTransportInfoSimulatorTest, TheInterfaceIsTheCardOfTheNamespace)
{
    GENICAM_GigEInterface* card = nullptr;
    ASSERT_EQ(construct(GENICAM_createGigEInterface, m_bed.camera(), card), 0);
    // In this namespace the simulator answers on the card's own address, so the card's getter and
    // the camera's give the same text.
    EXPECT_STREQ(card->getIpAddress(card), CObjectSimulatorCamera::kAddress);
    EXPECT_STREQ(card->getSubnetMask(card), "255.255.255.0");
    const std::string mac = macOf(m_bed.namespaceSimulator().namespaceName(), "v0");
    ASSERT_EQ(mac.size(), 17u);
    EXPECT_EQ(lower(text(card->getMacAddress(card))), mac);
    EXPECT_NE(card->getDescription(card), nullptr);
    EXPECT_EQ(card->release(card), 0);
}

TEST_F(CObjectTransportInfoSimulatorTest, OtherTransportsRefuseOrAnswerNothingOnAGigECamera)
{
    GENICAM_UsbCamera* usb = nullptr;
    GENICAM_UsbInterface* controller = nullptr;
    {
        CLogCapture log;
        // The USB creators refuse a GigE camera at once, with one line each, and leave the
        // caller's pointer null.
        EXPECT_EQ(construct(GENICAM_createUsbCamera, m_bed.camera(), usb), -1);
        EXPECT_EQ(construct(GENICAM_createUsbInterface, m_bed.camera(), controller), -1);
        EXPECT_EQ(log.count(300, "IUsbCamera::getInstance fail!"), 1u) << log.dump();
        EXPECT_EQ(log.count(300, "IUsbInterface getInstance return NULL."), 1u) << log.dump();
    }
    EXPECT_EQ(usb, nullptr);

    GENICAM_CLCamera* cl = nullptr;
    // Camera Link differs: its structures are made for this camera too, and the refusal is put off
    // to the single calls.
    ASSERT_EQ(construct(GENICAM_createCLCamera, m_bed.camera(), cl), 0) << "made for a camera of any transport";
    {
        CLogCapture log;
        for (const char* (*get)(GENICAM_CLCamera*) :
             {cl->getVenderName, cl->getModelName, cl->getManufactureInfo, cl->getVersion, cl->getSerialNum})
            EXPECT_EQ(get(cl), nullptr);
        EXPECT_EQ(log.count(300, "input param is invalid."), 5u) << log.dump();
    }
    EXPECT_EQ(cl->release(cl), 0);

    GENICAM_CLInterface* grabber = nullptr;
    ASSERT_EQ(construct(GENICAM_createCLInterface, m_bed.camera(), grabber), 0);
    GENICAM_InterfaceInfo board = {1, 2, {}, 3};
    // 41 must survive the refused parameter read.
    uint32_t value = 41;
    // Each row is a call and its one line. A null file or record has a line of its own, although
    // the camera is unfit as well, which shows that the argument is tested before the camera.
    const struct
    {
        const char* what;
        std::function<bool()> refused;
        const char* line;
    } rows[] = {
        {"description", [&] { return grabber->getDescription(grabber) == nullptr; }, "input param is invalid."},
        {"port", [&] { return grabber->getPortId(grabber) == nullptr; }, "input param is invalid."},
        {"board type", [&] { return grabber->getInterfaceType(grabber) == GENICAM_BOARD_NONE; },
         "input param is invalid."},
        {"board selection", [&] { return grabber->setInterfaceType(grabber, GENICAM_BOARD_SOLIOS1) == -1; },
         "input param is invalid."},
        {"parameter write", [&] { return grabber->setParamValue(grabber, 1, 2) == -1; }, "input param is invalid."},
        {"parameter read", [&] { return grabber->getParamValue(grabber, 1, &value) == -1 && value == 41; },
         "input param is invalid."},
        {"configuration", [&] { return grabber->setBoardConfig(grabber, 1, 2, "/tmp/board.cfg") == -1; },
         "input param is invalid."},
        {"configuration record", [&] { return grabber->setBoardConfigEx(grabber, &board) == -1; },
         "input param is invalid."},
        {"configuration without file, tested first",
         [&] { return grabber->setBoardConfig(grabber, 1, 2, nullptr) == -1; }, "pConfigFile is null."},
        {"configuration without record", [&] { return grabber->setBoardConfigEx(grabber, nullptr) == -1; },
         "interfaceInfo is null."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CLogCapture log;
        EXPECT_TRUE(row.refused());
        EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
        EXPECT_EQ(log.lines().size(), 1u) << log.dump();
    }
    EXPECT_EQ(grabber->release(grabber), 0);
}

// Fake USB3 Vision cameras with the metas of their device records.
TEST(CObjectTransportInfoUsbTest, UsbGettersAnswerTheirMetasAndAMissingOneIsNullWithoutALineHere)
{
    CObjectUsbBed bed;
    ASSERT_TRUE(bed.ok());
    const std::string longFamily(300, 'f');
    bed.add("UI1", {{"Configuration Valid", "Yes"},
                    {"GenCP Version", "1.2"},
                    {"U3V Version", "1.0"},
                    {"Device GUID", "guid-1"},
                    {"Family Name", longFamily},
                    {"U3V Serial Number", "u3v-1"},
                    {"Speed", "SuperSpeed"},
                    {"Low Speed Support", "False"},
                    {"Full Speed Support", "True"},
                    {"High Speed Support", "true"},
                    {"Super Speed Support", "True"},
                    {"Driver Installed", "True"}});
    uint32_t count = 0;
    ASSERT_NE(bed.discover(count), nullptr);
    GENICAM_System* const system = bed.system();
    GENICAM_Camera* const camera = system->getCamera(system, CObjectUsbBed::key("UI1").c_str());
    ASSERT_NE(camera, nullptr);

    GENICAM_UsbCamera* usb = nullptr;
    ASSERT_EQ(construct(GENICAM_createUsbCamera, camera, usb), 0);
    const struct
    {
        const char* (*get)(GENICAM_UsbCamera*);
        std::string expected;
    } texts[] = {
        {usb->getConfigurationValid, "Yes"},
        {usb->getGenCPVersion, "1.2"},
        {usb->getU3VVersion, "1.0"},
        {usb->getDeviceGUID, "guid-1"},
        {usb->getFamilyName, longFamily.substr(0, 255)},
        {usb->getU3VSerialNumber, "u3v-1"},
        {usb->getSpeed, "SuperSpeed"},
    };
    for (const auto& row : texts) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(text(row.get(usb)), row.expected);
    }
    // The getters answer 0 for yes and -1 for no, while the device records hold 1 and 0 for the
    // same metas. True gives 0; False and the lower-case true give -1.
    const struct
    {
        int32_t (*get)(GENICAM_UsbCamera*);
        int32_t expected;
    } flags[] = {
        {usb->isLowSpeedSupported, -1},  {usb->isFullSpeedSupported, 0}, {usb->isHighSpeedSupported, -1},
        {usb->isSuperSpeedSupported, 0}, {usb->isDriverInstalled, 0},
    };
    for (size_t i = 0; i < sizeof(flags) / sizeof(flags[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flags[i].get(usb), flags[i].expected) << "0 for yes; \"true\" is not \"True\"";
    }
    {
        CLogCapture log;
        // The bed was given no meta for it. Null, unlike an empty text, tells that the answer is
        // missing. The check counts this layer's lines alone, so a line from a layer below does
        // not fail it.
        EXPECT_EQ(usb->getMaxPower(usb), nullptr) << "the record has no maximum power";
        EXPECT_EQ(linesOfThisLayer(log), 0u) << log.dump();
    }
    EXPECT_EQ(usb->release(usb), 0);

    GENICAM_UsbInterface* controller = nullptr;
    ASSERT_EQ(construct(GENICAM_createUsbInterface, camera, controller), 0);
    for (const char* (*get)(GENICAM_UsbInterface*) :
         {controller->getDescription, controller->getVendorID, controller->getDeviceID, controller->getSpeed})
        EXPECT_NE(get(controller), nullptr);
    EXPECT_NE(text(controller->getVendorID(controller)).find("1d6b"), std::string::npos)
        << text(controller->getVendorID(controller));
    EXPECT_EQ(controller->release(controller), 0);

    GENICAM_GigECamera* gige = nullptr;
    GENICAM_GigEInterface* card = nullptr;
    // Lives to the end of the test and holds the two refusals: a USB camera gives neither GigE
    // structure, the reverse of the simulator test.
    CLogCapture log;
    EXPECT_EQ(construct(GENICAM_createGigECamera, camera, gige), -1);
    EXPECT_EQ(construct(GENICAM_createGigEInterface, camera, card), -1);
    EXPECT_EQ(log.count(300, "IGigECamera::getInstance fail!"), 1u) << log.dump();
    EXPECT_EQ(log.count(300, "IGigEInterface::getInstance fail!"), 1u) << log.dump();
}

// A Camera Link camera filed in the camera system, its device open, and the grabber structures made
// over it below the constructor's lookup (the public system files no Camera Link camera).
class CObjectCLInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CFakeNetwork::instance().clear();
        Vorna::QXGenTL::CTLInfo host;
        host.addMeta("DriverKey", "cl-object");
        host.addMeta("Description", std::string(300, 'd'));
        host.addMeta("Vendor Name", "Grabbers");
        host.addMeta("Port ID", "port0");
        host.addMeta("board type", "");
        m_internal = m_system.fileCamera(CInternalSystem::typeCL, host, Dadad::Test::deviceRecord("Grab", "CL9"));
        ASSERT_TRUE(m_internal);
        {
            // Marks the fake device as connected directly, without a connect call, which stands
            // for the open device. The lock is held for the write alone.
            const auto state = CFakeNetwork::instance().state("Grab:CL9");
            std::lock_guard<std::mutex> lock(state->mutex);
            state->connected = true;
        }
        m_camera = Vorna::GenICam::ICameraPtr(new Vorna::GenICam::CCamera(m_internal));
        // Two structures over one camera, so a test can write through one and read through the
        // other and see that they share the grabber.
        ASSERT_EQ(Vorna::GenICam::Detail::makeCLInterface(m_camera, &m_first, "test"), 0);
        ASSERT_EQ(Vorna::GenICam::Detail::makeCLInterface(m_camera, &m_second, "test"), 0);
    }
    void TearDown() override
    {
        // Undoes the set-up step by step: the structures, then the camera pointer, then the open
        // streams, and after them the camera in the system. The null checks cover a set-up that
        // stopped midway.
        for (GENICAM_CLInterface* grabber : {m_first, m_second})
            if (grabber != nullptr)
                grabber->release(grabber);
        m_camera = Vorna::GenICam::ICameraPtr();
        if (m_internal) {
            Vorna::GenICam::CStreamSourceManager::getInstance().CloseCameraAllStream(
                m_internal->getImpl()->getTLDeviceWrapWptr());
            // The camera system outlives the test, so a camera left in it would still be there
            // when the next test files the same key.
            m_system.removeCamera("Grab:CL9");
        }
        CFakeNetwork::instance().clear();
    }

    // The stream behind channel 0, or null when the manager gives none or it is not the fake one.
    // The pointer is borrowed and must not be used once TearDown has closed the camera's streams.
    CFakeStream* channelZero()
    {
        Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> stream;
        if (!Vorna::GenICam::CStreamSourceManager::getInstance().getTLStream(m_internal, stream, 0))
            return nullptr;
        return dynamic_cast<CFakeStream*>(stream.lock()->getTLStream().get());
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    // Declared before the camera members and so destroyed after them.
    CFakeTransport m_transport{"CLVision"};
    Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> m_internal;
    Vorna::GenICam::ICameraPtr m_camera;
    GENICAM_CLInterface* m_first = nullptr;
    GENICAM_CLInterface* m_second = nullptr;
};

TEST_F(CObjectCLInterfaceTest, TheBoardRecordCarriesTheFieldsOfTheSelectedBoardType)
{
    // Distinct values tell the fields apart, and the last needs more than 32 bits, so a cut on the
    // way would show.
    const GENICAM_InterfaceInfo given = {0x1111, 0x2222, {0xEE, 0xEE, 0xEE, 0xEE}, 0x3333333333ull};
    // Which fields arrive depends on the board type: 3 and -1 carry all three values, 7 and 22
    // lose value2, and 15 is not supported and carries none. Row 15 follows a supported one, so
    // its zeros show that the stream's record was overwritten and not left as it was.
    const struct
    {
        int32_t type;
        uint16_t value1;
        uint16_t value2;
        uint64_t value3;
        bool supported;
    } rows[] = {
        {3, 0x1111, 0x2222, 0x3333333333ull, true}, {7, 0x1111, 0, 0x3333333333ull, true},       {15, 0, 0, 0, false},
        {22, 0x1111, 0, 0x3333333333ull, true},     {-1, 0x1111, 0x2222, 0x3333333333ull, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        ASSERT_EQ(m_first->setInterfaceType(m_first, static_cast<GENICAM_EInterfaceType>(row.type)), 0);
        EXPECT_EQ(m_second->getInterfaceType(m_second), row.type) << "one grabber object per camera";
        CLogCapture log;
        // An unsupported board type is logged but not refused: the call answers 0 for 15 too.
        EXPECT_EQ(m_second->setBoardConfigEx(m_second, &given), 0);
        EXPECT_EQ(log.count(300, "Board(" + std::to_string(row.type) + ") is not support."), row.supported ? 0u : 2u)
            << "this layer and the grabber object each say so\n"
            << log.dump();
        CFakeStream* const stream = channelZero();
        ASSERT_NE(stream, nullptr);
        // For -1 the cast gives 4294967295, the form in which the stream holds the type.
        EXPECT_EQ(stream->boardType, static_cast<uint32_t>(row.type));
        EXPECT_EQ(stream->boardInfo.value1, row.value1);
        EXPECT_EQ(stream->boardInfo.value2, row.value2);
        EXPECT_EQ(stream->boardInfo.value3, row.value3);
    }
}

TEST_F(CObjectCLInterfaceTest, ParametersAndTextsReachTheGrabberAndAFailedReadLeavesTheValue)
{
    // Written through the first structure and read back through the second, as both lead to the
    // same grabber.
    EXPECT_EQ(m_first->setParamValue(m_first, 5, 77), 0);
    uint32_t value = 0;
    EXPECT_EQ(m_second->getParamValue(m_second, 5, &value), 0);
    EXPECT_EQ(value, 77u);
    // A new mark in place of the 77, so the check after the failed read proves that the variable
    // was left alone.
    value = 1234;
    {
        CLogCapture log;
        EXPECT_EQ(m_first->getParamValue(m_first, 6, &value), -1) << "the stream knows no parameter 6";
        EXPECT_EQ(log.count(300, "getParamValue fail."), 1u) << log.dump();
    }
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(m_first->getParamValue(m_first, 5, nullptr), -1);
    {
        CLogCapture log;
        EXPECT_EQ(m_first->setBoardConfig(m_first, 1, 2, "board.cfg"), -1) << "no transport carries it";
        EXPECT_EQ(log.count(300, "setBoardConfig fail."), 1u) << log.dump();
    }
    EXPECT_EQ(text(m_first->getDescription(m_first)), std::string(255, 'd'));
    EXPECT_EQ(text(m_first->getVendorName(m_first)), "Grabbers");
    EXPECT_EQ(text(m_second->getPortId(m_second)), "port0");
    // Holds because SetUp files a new camera for each test; a type set in the other test belongs
    // to that test's grabber.
    EXPECT_EQ(m_first->getInterfaceType(m_first), GENICAM_BOARD_NONE) << "nothing selected yet";
}

}  // namespace
