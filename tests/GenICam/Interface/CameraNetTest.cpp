// The public camera, its register assistant, stream source and event subscription against the fake
// GigE Vision camera of the test network, and a string handle on the simulator, each found by unicast
// (the scan made last, so that its key names the reachable entry). The paused cases run in a network
// of their own.
#include "GenICam/Src/Interface/Camera.h"

#include <GenICam/ParamControl.h>
#include <GenICam/ParamerterNode.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "GenICam/Src/Interface/AcquisitionControl.h"
#include "GenICam/Src/Interface/EventSubscribe.h"
#include "GenICam/Src/Interface/ImageFormatControl.h"
#include "GenICam/Src/Interface/StreamSource.h"
#include "GenICam/Src/Interface/UserSetControl.h"
#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalAssistantEx.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalEventManager.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalStreamSource.h"
#include "Support/EventRecorder.h"
#include "Support/Eventually.h"
#include "Support/PausedCamera.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CPausedCamera;
using Dadad::Test::CTestNet;
using Dadad::Test::eventually;
using Dadad::Test::findByUnicast;
using Dadad::Test::TEventRecorder;
using Vorna::GenICam::CAcquisitionControl;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CEventSubscribe;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CImageFormatControl;
using Vorna::GenICam::CInternalAssistant;
using Vorna::GenICam::CInternalAssistantEx;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalEventManager;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CStreamSource;
using Vorna::GenICam::CStringNode;
using Vorna::GenICam::CUserSetControl;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IEventSubscribe;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::IUserSetControl;
using Vorna::GenICam::SConnectArg;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using Clock = std::chrono::steady_clock;

constexpr uint64_t kSerialNumberRegister = 0xD8;       // bootstrap: 16 bytes of text
constexpr uint64_t kSimulatorWidthRegister = 0x10000;  // 4 bytes big-endian
// The fake camera's heartbeat time-out is 3 s; the margin is generous for a loaded machine.
constexpr auto kHeartbeatBound = std::chrono::seconds(30);
// Limits a single getFrame call.
constexpr uint32_t kFrameTimeoutMs = 1000;
constexpr std::chrono::milliseconds kCallbackBound(20000);
// At the 100 frames per second the stream test sets, five frames take about 50 ms, so the bound of
// 20000 ms is mostly room for a slow start.
constexpr int kCallbackFrames = 5;

// The result of getIntValue is not passed on. The value starts at -1, which is no possible width
// or height, so a caller can check for a positive number before relying on it.
int64_t intFeature(const TSharedPtr<CInternalCamera>& camera, const char* name)
{
    int64_t value = -1;
    CInternalParameterNode(camera, CString(name)).getIntValue(value);
    return value;
}

// Counts frames without holding them, so that every buffer goes back to the stream.
struct SFrameCounter
{
    // Takes the frame by reference and keeps no copy. A frame that is not valid is left out of the
    // count.
    void on(const CFrame& frame)
    {
        if (frame.valid())
            ++count;
    }
    // Atomic because the test polls it while callbacks may be raising it.
    std::atomic<int> count{0};
};

// The process id keeps test programs running at the same time from using the same file. The caller
// removes the file.
std::string tempPath(const char* name)
{
    return "/tmp/dadad-camera-net-" + std::to_string(::getpid()) + "-" + name;
}

// Holds the internal camera next to the public one that wraps it, so a test can act through one
// and check through the other. The camera belongs to the network and is shared by the tests, which
// is why they put back the geometry they change.
class CCameraNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        // The address at index 0 is used on the next line, so the list must not be empty.
        ASSERT_FALSE(m_net.cameraIps().empty());
        m_internal = findByUnicast(m_net.cameraIps()[0]);
        ASSERT_TRUE(m_internal);
        m_camera = ICameraPtr(new CCamera(m_internal));
    }
    // GoogleTest runs this even when SetUp stopped early, so m_camera can still be null. It also
    // closes the connection when an assertion ended the test halfway.
    void TearDown() override
    {
        if (m_camera)
            m_camera->disConnect();
        if (m_net.present()) {
            // A test that brought the fake camera down fails here, and not in whichever test comes
            // next.
            EXPECT_TRUE(m_net.cameraAlive(0));
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    TSharedPtr<CInternalCamera> m_internal;
    ICameraPtr m_camera;
};

TEST_F(CCameraNetTest, TheCameraForwardsItsTextsConnectionXmlAndConfigurationToTheInternalCamera)
{
    const char* key = m_camera->getKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key), m_internal->getKey().c_str());
    // Compares the pointers and not the texts: a caller may keep the pointer across calls.
    EXPECT_EQ(m_camera->getKey(), key) << "the same buffer on every call";
    EXPECT_EQ(std::string(m_camera->getVendorName()), "Aravis");
    EXPECT_EQ(std::string(m_camera->getModelName()), "Fake");
    EXPECT_EQ(std::string(m_camera->getSerialNumber()), m_net.cameraSerials()[0]);
    EXPECT_EQ(m_camera->getType(), 0);

    EXPECT_FALSE(m_camera->isConnected());
    // The connection is needed from here on, for the description and for the Width feature.
    ASSERT_TRUE(m_camera->connect(ICamera::accessPermissionControl));
    EXPECT_TRUE(m_camera->isConnected());

    const std::string xml = tempPath("genicam.xml");
    ASSERT_TRUE(m_camera->downLoadGenICamXML(xml.c_str()));
    std::ifstream in(xml, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The content is already in memory, so the file is removed before the check and does not stay
    // behind when that fails.
    std::remove(xml.c_str());
    EXPECT_NE(written.find("<RegisterDescription"), std::string::npos);

    const int64_t width = intFeature(m_internal, "Width");
    ASSERT_GT(width, 0);
    const std::string cfg = tempPath("config.xml");
    ASSERT_EQ(m_camera->saveDeviceCfg(cfg.c_str()), 0);
    // The new width must differ from the saved one, or loading the configuration would prove
    // nothing: 256 becomes 320, and any other width becomes 256.
    ASSERT_TRUE(CInternalParameterNode(m_internal, CString("Width")).setIntValue(width == 256 ? 320 : 256));
    TVector<CString> failed;
    EXPECT_EQ(m_camera->loadDeviceCfg(cfg.c_str(), failed), 0);
    std::remove(cfg.c_str());
    // Loading reports the features it could not set in this list, so an empty list is checked as
    // well as the result 0.
    EXPECT_EQ(failed.size(), 0u);
    EXPECT_EQ(intFeature(m_internal, "Width"), width);

    EXPECT_TRUE(m_camera->disConnect());
    EXPECT_FALSE(m_camera->isConnected());
}

TEST_F(CCameraNetTest, TheAssistantOverThePublicCameraReadsWhatTheInternalAssistantReads)
{
    ASSERT_TRUE(m_camera->connect(ICamera::accessPermissionControl));
    // Both start at zero because readReg fills 4 bytes, while unsigned long can be 8 bytes wide;
    // leftover upper bytes would spoil the comparison of the two values.
    unsigned long expected = 0;
    unsigned long value = 0;
    uint32_t length = 4;
    // The internal assistant needs no connection of its own: m_camera wraps this same m_internal
    // and has connected it.
    ASSERT_TRUE(CInternalAssistant(m_internal).readReg(kSerialNumberRegister, &expected, length));
    ASSERT_TRUE(CInternalAssistantEx::getInstance(m_camera)->readReg(kSerialNumberRegister, &value, length));
    EXPECT_EQ(value, expected);
    // The register holds text, so the 4 bytes are compared in memory order with the first four
    // characters of the serial number, whatever number they form on this machine.
    EXPECT_EQ(std::memcmp(&value, m_net.cameraSerials()[0].data(), 4), 0) << std::hex << value;
    EXPECT_EQ(length, 4u);
}

TEST_F(CCameraNetTest, TheStreamSourceFetchesAndCallsBackFramesOfTheCamerasGeometry)
{
    ASSERT_TRUE(m_camera->connect(ICamera::accessPermissionControl));
    // Remembered so that the camera can be given back its geometry at the end.
    const int64_t width = intFeature(m_internal, "Width");
    const int64_t height = intFeature(m_internal, "Height");
    // A small frame is quick to send, and 64 x 32 is what the fetched frame is checked against.
    // The size is set before grabbing starts.
    ASSERT_TRUE(CInternalParameterNode(m_internal, CString("Width")).setIntValue(64));
    ASSERT_TRUE(CInternalParameterNode(m_internal, CString("Height")).setIntValue(32));
    ASSERT_TRUE(CInternalParameterNode(m_internal, CString("AcquisitionFrameRate")).setFloatValue(100));
    const TSharedPtr<IStreamSource> source(
        new CStreamSource(TSharedPtr<CInternalStreamSource>(new CInternalStreamSource(m_internal, 0))));

    ASSERT_TRUE(source->startGrabbing(0, IStreamSource::grabStrategySequential));
    EXPECT_TRUE(source->isGrabbing());
    CFrame frame;
    ASSERT_TRUE(source->getFrame(frame, kFrameTimeoutMs));
    EXPECT_EQ(frame.getImageWidth(), 64u);
    EXPECT_EQ(frame.getImageHeight(), 32u);
    // Releases the fetched frame, so that its buffer is free for the stream before the callbacks
    // begin.
    frame.reset();

    SFrameCounter frames;
    // The callback holds the address of frames, so it must be detached before frames goes out of
    // scope. The checks between attaching and detaching are therefore EXPECT, which does not leave
    // the test.
    const IStreamSource::FrameProc onFrame(&SFrameCounter::on, &frames);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(source->attachGrabbing(onFrame));
    EXPECT_TRUE(eventually([&] { return frames.count >= kCallbackFrames; }, kCallbackBound));
    // Puts the measured time into the test report; it is not compared with anything.
    RecordProperty(
        "fiveFramesAfterMs",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    // Detaching takes the same callback object that was attached, and comes before the stream is
    // stopped.
    EXPECT_TRUE(source->detachGrabbing(onFrame));
    EXPECT_TRUE(source->stopGrabbing());
    EXPECT_FALSE(source->isGrabbing());
    // The geometry is put back once grabbing has stopped.
    EXPECT_TRUE(CInternalParameterNode(m_internal, CString("Width")).setIntValue(width));
    EXPECT_TRUE(CInternalParameterNode(m_internal, CString("Height")).setIntValue(height));
}

TEST_F(CCameraNetTest, OnTheSimulatorAStringHandleReadsItsIpv4IntegerAsDottedText)
{
    ASSERT_FALSE(m_net.simIps().empty());
    const std::string ip = m_net.simIps()[0];
    // TearDown knows m_camera alone, so a test that opens the simulator disconnects it and checks
    // that it is alive itself.
    const ICameraPtr simulator(new CCamera(findByUnicast(ip)));
    ASSERT_TRUE(simulator->connect(ICamera::accessPermissionControl));
    CString text;
    // The feature is an integer in the description, yet it is read through a string handle. The
    // address the simulator was found by is the expected text.
    EXPECT_TRUE(CStringNode(simulator, "GevCurrentIPAddress").getValue(text));
    EXPECT_EQ(std::string(text.c_str()), ip);
    EXPECT_TRUE(simulator->disConnect());
    EXPECT_TRUE(m_net.simAlive(0));
}

TEST_F(CCameraNetTest, ControlsOfTheFakeCameraGiveHandlesOnlyForItsFeatures)
{
    ASSERT_TRUE(m_camera->connect(ICamera::accessPermissionControl));
    // A control can be made for a feature the camera lacks; the missing feature shows as a handle
    // that is not valid.
    EXPECT_FALSE(CAcquisitionControl(m_camera).exposureTime().isValid()) << "the fake camera has ExposureTimeAbs";
    CImageFormatControl format(m_camera);
    int64_t width = 0;
    EXPECT_TRUE(format.width().getValue(width));
    EXPECT_EQ(width, intFeature(m_internal, "Width"));
    EXPECT_TRUE(format.pixelFormat().isValid());
    EXPECT_FALSE(CUserSetControl(m_camera).isAvailable());
}

TEST_F(CCameraNetTest, AWidthSavedInAUserSetOfTheSimulatorComesBackWhenTheSetIsLoaded)
{
    ASSERT_FALSE(m_net.simIps().empty());
    const ICameraPtr simulator(new CCamera(findByUnicast(m_net.simIps()[0])));
    ASSERT_TRUE(simulator->connect(ICamera::accessPermissionControl));
    CUserSetControl userSets(simulator);
    // The handle is used after the temporary control that gave it is gone.
    CIntNode width = CImageFormatControl(simulator).width();
    int64_t saved = 0;
    ASSERT_TRUE(width.getValue(saved));
    int64_t minimum = 0;
    int64_t increment = 1;
    ASSERT_TRUE(width.getMinVal(minimum));
    ASSERT_TRUE(width.getIncrement(increment));
    EXPECT_TRUE(userSets.isAvailable());
    // Saved before the width is changed, so that the set holds the original value.
    ASSERT_TRUE(userSets.saveUserSet(IUserSetControl::userSet1));
    // Picks a valid width that differs from the saved one: the minimum, or one increment above it
    // when the minimum is what was saved. Without a change, loading the set would have no visible
    // effect.
    ASSERT_TRUE(width.setValue(saved == minimum ? minimum + increment : minimum));
    ASSERT_TRUE(userSets.setCurrentUserSet(IUserSetControl::userSet1));
    // read from the device: the description lets the node map keep its cached width across a load
    unsigned long wire = 0;
    uint32_t length = 4;
    ASSERT_TRUE(CInternalAssistantEx::getInstance(simulator)->readReg(kSimulatorWidthRegister, &wire, length));
    uint8_t bytes[4] = {};
    // Copies the first four bytes as they lie in memory, so the result depends on neither the size
    // of unsigned long nor the machine's byte order.
    std::memcpy(bytes, &wire, sizeof(bytes));
    // Puts the big-endian bytes together: 00 00 02 80 gives 2 * 256 + 128 = 640. The casts to
    // int64_t keep a high first byte from overflowing int when shifted by 24.
    EXPECT_EQ(int64_t{bytes[0]} << 24 | int64_t{bytes[1]} << 16 | int64_t{bytes[2]} << 8 | bytes[3], saved);
    CString symbol;
    EXPECT_TRUE(CEnumNode(simulator, "UserSetSelector").getValueSymbol(symbol));
    EXPECT_STREQ(symbol.c_str(), "UserSet1");
    // Making a set current is expected to move the default as well as the selector, so both are
    // read back.
    EXPECT_TRUE(CEnumNode(simulator, "UserSetDefault").getValueSymbol(symbol));
    EXPECT_STREQ(symbol.c_str(), "UserSet1");
    EXPECT_TRUE(userSets.restoreDefault());
    EXPECT_TRUE(simulator->disConnect());
    EXPECT_TRUE(m_net.simAlive(0));
}

using CCameraPausedNetTest = CCameraNetTest;

// The alias gives this test a suite name of its own over the same fixture, so it can be picked by
// name for a separate run.
TEST_F(CCameraPausedNetTest, APausedCameraIsNotConnectedWithinItsHeartbeatAndSubscribersSeeItGoAndCome)
{
    ASSERT_TRUE(m_camera->connect(ICamera::accessPermissionControl));
    TEventRecorder<SConnectArg> seen;
    // Holds the address of seen, which has to stay alive until the callback is unsubscribed at the
    // end.
    const IEventSubscribe::ConnectProc onConnect(&TEventRecorder<SConnectArg>::on, &seen);
    const TSharedPtr<IEventSubscribe> events(
        new CEventSubscribe(TSharedPtr<CInternalEventManager>(new CInternalEventManager(m_internal))));
    // Subscribed before the pause, so that the loss of the link cannot be missed.
    ASSERT_TRUE(events->subscribeConnectArgs(onConnect));
    {
        // The block ends the pause object before the unsubscribing and before TearDown checks that
        // the camera is alive.
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        const Clock::time_point start = Clock::now();
        // Nothing here calls disConnect, so the change of isConnected can come only from the lost
        // link.
        EXPECT_TRUE(eventually([&] { return !m_camera->isConnected(); }, kHeartbeatBound))
            << "the lost link shows before anyone disconnects";
        RecordProperty(
            "notConnectedAfterMs",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        // Waits for the first event before reading index 0. Event 0 stands for the camera going
        // and event 1 for its return, which is looked for only after resume.
        ASSERT_TRUE(seen.waitFor(1, kHeartbeatBound));
        EXPECT_EQ(seen.all()[0].event, 0u);
        EXPECT_TRUE(paused.resume());
        ASSERT_TRUE(seen.waitFor(2, kHeartbeatBound));
    }
    EXPECT_EQ(seen.all()[1].event, 1u);
    EXPECT_TRUE(events->unsubscribeConnectArgs(onConnect));
}

}  // namespace
