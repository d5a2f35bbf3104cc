// The C interface's device-level functions over the fake transport: open and close of a fake camera,
// and what a recording camera is handed and hands back.
#include <GenICam/PYXApi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/EventSubscribe.h>
#include <GenICam/System.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/StreamCamera.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IEventSubscribe;

// A camera that records what it is asked and answers as the test sets it; never a GigE Vision one.
class CRecordingCamera final : public ICamera
{
public:
    // Only the pointer is kept, so the key must outlive the camera; the tests pass string
    // literals.
    explicit CRecordingCamera(const char* key)
        : m_key(key)
    {}
    int getType() const override { return 1; }
    const char* getName() override { return "Recording"; }
    const char* getKey() override { return m_key; }
    bool connect(ECameraAccessPermission permission) override
    {
        // Recorded before the refusal. As the connect fails, an open stops here and the test sees
        // just the permission that was handed on.
        permissions.push_back(static_cast<uint32_t>(permission));
        return false;
    }
    bool disConnect() override { return true; }
    bool isConnected() override { return false; }
    const char* getInterfaceName() override { return nullptr; }
    int getInterfaceType() const override { return 1; }
    bool downLoadGenICamXML(const char*) override { return false; }
    size_t readUserPrivateData(void*, size_t) override { return 0; }
    // Half of what was asked, to imitate a short transfer: 10 bytes give 5.
    size_t writeUserPrivateData(const void*, size_t length) override { return length / 2; }
    const char* getVendorName() override { return nullptr; }
    const char* getModelName() override { return nullptr; }
    const char* getSerialNumber() override { return "REC1"; }
    const char* getDeviceVersion() override { return nullptr; }
    size_t writeUARTData(const void*, size_t) override { return 0; }
    size_t readUARTData(void*, size_t) override { return 0; }
    const char* getManufactureInfo() override { return nullptr; }
    int saveDeviceCfg(const char*) override { return 0; }
    // Names are added to what the caller's list already holds, and the result is 1 as soon as
    // there is a name, 0 otherwise.
    int loadDeviceCfg(const char*, Vorna::Infra::TVector<Vorna::Infra::CString>& failed) override
    {
        for (const std::string& name : failures)
            failed.push_back(Vorna::Infra::CString(name.c_str()));
        return failures.empty() ? 0 : 1;
    }

    std::vector<uint32_t> permissions;
    std::vector<std::string> failures;

private:
    const char* m_key;
};

// A registered handle over camera, destroyed at the end.
class CHandle
{
public:
    // The result is not kept: when no handle is made, value() stays null, which a test can check.
    explicit CHandle(const ICameraPtr& camera) { CPYXCCommon::getInstance().createHandle(&m_value, camera); }
    ~CHandle() { PYX_DestroyHandle(m_value); }
    void* value() const { return m_value; }

private:
    void* m_value = nullptr;
};

class CPYXCameraTest : public ::testing::Test
{
protected:
    // the devices' event slots may hold delegates of event objects that outlived their camera
    ~CPYXCameraTest() override { Dadad::Test::CFakeNetwork::instance().clear(); }

    // Members are built in this order, so the system instance exists before the two fake
    // transports.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

TEST_F(CPYXCameraTest, OpenExHandsThePermissionOnUnchanged)
{
    // The smart pointer owns the camera and shows it as an ICamera only. This plain pointer
    // reaches the recorded values and is valid as long as camera lives.
    auto* recording = new CRecordingCamera("Rec:PERMISSION");
    const ICameraPtr camera(recording);
    CHandle handle(camera);
    ASSERT_NE(handle.value(), nullptr);

    EXPECT_EQ(PYX_OpenEx(handle.value(), 1), PYX_STATUS_FAILED) << "the recording camera refuses";
    EXPECT_EQ(PYX_OpenEx(handle.value(), 7), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_Open(handle.value()), PYX_STATUS_FAILED);
    // 7 arrives like any other number, so the C interface does no range check of its own. The last
    // entry shows that PYX_Open is an open with permission 2.
    EXPECT_EQ(recording->permissions, (std::vector<uint32_t>{1, 7, 2}));
}

TEST_F(CPYXCameraTest, LoadDeviceCfgKeeps128RowsOf255Characters)
{
    auto* recording = new CRecordingCamera("Rec:LOAD");
    const ICameraPtr camera(recording);
    CHandle handle(camera);
    // One name that is too long for its row: 300 characters are cut to 255, and the last byte of
    // the row stays for the terminator.
    recording->failures.push_back(std::string(300, 'n'));
    // Starting at 1 makes each name carry its own row number, so row 127, the last one that fits,
    // must hold Feature127. The 72 names after it are dropped.
    for (int i = 1; i < 200; ++i)
        recording->failures.push_back("Feature" + std::to_string(i));
    auto errors = std::make_unique<_PYX_ErrorList>();
    // Filled with a value other than 0, so that bytes the call does not write can be told from
    // bytes it clears.
    std::memset(errors.get(), 0x5A, sizeof(*errors));

    EXPECT_EQ(PYX_LoadDeviceCfg(handle.value(), "any.cfg", errors.get()), PYX_STATUS_FAILED);
    EXPECT_EQ(errors->nParamCnt, 128u);
    EXPECT_EQ(std::string(errors->paramNameList[0]), std::string(255, 'n'));
    EXPECT_STREQ(errors->paramNameList[127], "Feature127");
    // The name in this row is 10 characters long, so byte 255 lies far behind its terminator and
    // is 0 only if the row was cleared as a whole.
    EXPECT_EQ(static_cast<unsigned char>(errors->paramNameList[127][255]), 0u) << "the whole row cleared";

    // The same list is used again, so the count has to go from 128 back to 0.
    recording->failures.clear();
    EXPECT_EQ(PYX_LoadDeviceCfg(handle.value(), "any.cfg", errors.get()), PYX_STATUS_OK);
    EXPECT_EQ(errors->nParamCnt, 0u);
}

TEST_F(CPYXCameraTest, ArgumentsAndTransportChecks)
{
    const ICameraPtr camera(new CRecordingCamera("Rec:ARGS"));
    CHandle handle(camera);
    void* const h = handle.value();
    char buffer[16] = {};
    // Goes in as the size wanted and comes back as the size moved, which is why it is set again
    // before the write below.
    uint32_t length = 16;
    uint32_t permission = 99;

    EXPECT_EQ(PYX_ReadUARTData(h, nullptr, &length), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_ReadUARTData(h, buffer, nullptr), PYX_STATUS_BAD_ARGUMENT);
    // The camera moves no bytes, yet the status is OK: a caller has to look at the length to learn
    // that nothing was read.
    EXPECT_EQ(PYX_ReadUARTData(h, buffer, &length), PYX_STATUS_OK);
    EXPECT_EQ(length, 0u) << "a failed transfer reads nothing";
    length = 10;
    EXPECT_EQ(PYX_WriteUserPrivateData(h, buffer, &length), PYX_STATUS_OK);
    EXPECT_EQ(length, 5u) << "the short count comes back";
    EXPECT_EQ(PYX_SaveDeviceCfg(h, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_LoadDeviceCfg(h, "x.cfg", nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_DownLoadGenICamXML(h, "x.xml"), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_GetDeviceInfo(h, nullptr), PYX_STATUS_BAD_ARGUMENT);
    // Mask and gateway go together: one without the other is a bad argument, while leaving out
    // both is accepted and gets as far as the transport check.
    EXPECT_EQ(PYX_GIGE_ForceIpAddress(h, "10.0.0.2", "255.0.0.0", nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_GIGE_ForceIpAddress(h, "10.0.0.2", nullptr, "10.0.0.1"), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_GIGE_ForceIpAddress(h, nullptr, nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    // All arguments are good here, so the answer is about the camera, which is not a GigE Vision
    // one.
    EXPECT_EQ(PYX_GIGE_ForceIpAddress(h, "10.0.0.2", nullptr, nullptr), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PYX_GIGE_GetAccessPermission(h, &permission), PYX_STATUS_NOT_SUPPORTED);
    // A call that is not supported leaves the caller's variable as it was.
    EXPECT_EQ(permission, 99u);
    EXPECT_EQ(PYX_GIGE_SetAnswerTimeout(h, 500), PYX_STATUS_NOT_SUPPORTED);
    // 70000 - 65536 = 4464 is what 16 bits would keep. The range is judged before the transport,
    // as the same camera answers 500 with not supported.
    EXPECT_EQ(PYX_GIGE_SetAnswerTimeout(h, 70000), PYX_STATUS_BAD_ARGUMENT) << "would wrap to 4464";

    // A valid address that was never registered as a handle. The other arguments are good, so only
    // the handle can be the cause of the status.
    int dummy = 0;
    EXPECT_EQ(PYX_Open(&dummy), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_Close(&dummy), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_FALSE(PYX_IsOpen(&dummy));
    EXPECT_EQ(PYX_ReadUARTData(&dummy, buffer, &length), PYX_STATUS_NO_SUCH_HANDLE);
}

TEST_F(CPYXCameraTest, OpenCloseAndReopenAFakeCamera)
{
    CStreamCamera fake(CInternalSystem::typeUsb3, "PYXOPEN", Dadad::Test::Fixture::xml());
    ASSERT_TRUE(fake.camera());
    // The fake starts out connected. Without this the open below would not have to connect
    // anything.
    fake.camera()->disConnect();
    CHandle handle(ICameraPtr(new CCamera(fake.camera())));
    void* const h = handle.value();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(PYX_IsOpen(h));

    ASSERT_EQ(PYX_Open(h), PYX_STATUS_OK);
    EXPECT_TRUE(PYX_IsOpen(h));
    // Keeps the object behind the handle at hand, so that the test can see what open builds and
    // close takes down.
    const auto object = CPYXCCommon::getInstance().getDeviceHandlePtr(h);
    EXPECT_TRUE(object->getStreamSptr());
    EXPECT_TRUE(object->getEventSubscribeSptr());
    EXPECT_EQ(object->connectRecord().autoReConnect.load(), 1);
    EXPECT_EQ(object->streamRecord().autoReGrab.load(), 1) << "USB3 Vision re-grabs";
    {
        CLogCapture log(KXlog4cpp::PRIORITY_WARN);
        EXPECT_EQ(PYX_Open(h), PYX_STATUS_OK);
        EXPECT_EQ(log.count("device has been connected! SerialNumber=[PYXOPEN]"), 1u) << log.dump();
    }
    _PYX_DeviceInfo info;
    // As with the error list, a byte left at this value would show that the structure was not
    // cleared before it was filled.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(PYX_GetDeviceInfo(h, &info), PYX_STATUS_OK);
    EXPECT_STREQ(info.serialNumber, "PYXOPEN");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&info)[sizeof(info) - 1], 0u) << "cleared first";

    EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
    EXPECT_FALSE(PYX_IsOpen(h));
    // The close drops the stream and the event object and also disarms the reconnection. The
    // second open must therefore build all of them again.
    EXPECT_FALSE(object->getStreamSptr());
    EXPECT_FALSE(object->getEventSubscribeSptr());
    EXPECT_EQ(object->connectRecord().autoReConnect.load(), 0);

    EXPECT_EQ(PYX_Open(h), PYX_STATUS_OK);
    EXPECT_TRUE(PYX_IsOpen(h));
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
}

TEST_F(CPYXCameraTest, ARefusedCloseLeavesTheReconnectionRetryingAndTheNextOneWhole)
{
    CStreamCamera fake(CInternalSystem::typeGige, "PYXRECON", Dadad::Test::Fixture::xml());
    ASSERT_TRUE(fake.camera());
    CHandle handle(ICameraPtr(new CCamera(fake.camera())));
    void* const h = handle.value();
    const auto object = CPYXCCommon::getInstance().getDeviceHandlePtr(h);
    // opened as PYX_Open opens a camera already connected through another interface would not
    ASSERT_EQ(object->createEventSubscribe(), PYX_STATUS_OK);
    // Done by hand in this order: the event object, the stream source, and the automatic
    // reconnection last, as it needs the subscription to the connection events.
    ASSERT_EQ(object->createStreamSource(), PYX_STATUS_OK);
    ASSERT_EQ(object->setAutoReConnect(true), PYX_STATUS_OK);
    // The lock is needed because the reconnection loop uses the same counters from its own thread.
    // The count is the number of connects that will be refused from now on.
    const auto refuseOpens = [&](int count) {
        std::lock_guard<std::mutex> lock(fake.state().mutex);
        fake.state().openFailures = count;
    };
    const auto connects = [&] {
        std::lock_guard<std::mutex> lock(fake.state().mutex);
        return fake.state().connects;
    };
    const auto state = [&] { return object->connectRecord().state.load(); };
    // Plays a loss and a return. The join lets the disconnected event be handled, and only when
    // the handle is offline is the connected event sent, which starts the reconnection.
    const auto loseAndFind = [&] {
        fake.state().events.sendState("disconnected");
        fake.state().events.join();
        EXPECT_TRUE(eventually([&] { return state() == CPYXHandle::kStateOffline; }));
        fake.state().events.sendState("connected");
    };
    // Far more refusals than the loop can use up during the test, so it stays in the reconnecting
    // state until they are lifted.
    refuseOpens(1000);
    loseAndFind();
    ASSERT_TRUE(eventually([&] { return state() == CPYXHandle::kStateReconnecting; }));

    char buffer[4] = {};
    uint32_t length = 4;
    EXPECT_EQ(PYX_ReadUARTData(h, buffer, &length), PYX_STATUS_FAILED) << "the strict gate";
    EXPECT_FALSE(PYX_IsOpen(h));
    // A close is refused while a reconnection is running, and it must not have asked the loop to
    // exit before it gave up, or the camera would never come back.
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_FAILED);
    EXPECT_EQ(object->connectRecord().exitRequest.load(), 0) << "a refused close changes nothing";
    // Read after the refused close, so the three further connects must come from a loop that
    // outlived it.
    const int refusedAt = connects();
    EXPECT_TRUE(eventually([&] { return connects() >= refusedAt + 3; }, std::chrono::seconds(20)))
        << "the loop goes on retrying";
    EXPECT_EQ(state(), CPYXHandle::kStateReconnecting);

    refuseOpens(0);
    ASSERT_TRUE(eventually([&] { return state() == CPYXHandle::kStateOnline; }, std::chrono::seconds(20)));
    EXPECT_TRUE(PYX_IsOpen(h)) << "the loop ended by reconnecting";
    EXPECT_EQ(object->reconnectCount(), 1u);

    // the next reconnection retries as long as it must, not once
    refuseOpens(2);
    // Read before the loss, so every try of the second reconnection is counted: two refused and
    // one that opens make at least 3.
    const int secondFrom = connects();
    loseAndFind();
    // The state alone would not do: it is already online before the loss. The count of 2 shows
    // that the second reconnection is over.
    ASSERT_TRUE(eventually([&] { return object->reconnectCount() == 2 && state() == CPYXHandle::kStateOnline; },
                           std::chrono::seconds(20)));
    EXPECT_GE(connects() - secondFrom, 3) << "two refused, then opened";
    EXPECT_TRUE(PYX_IsOpen(h));
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
}

TEST_F(CPYXCameraTest, ADestroyDuringAnOpenClosesWhatTheOpenConnected)
{
    CStreamCamera fake(CInternalSystem::typeUsb3, "PYXRACE", Dadad::Test::Fixture::xml());
    ASSERT_TRUE(fake.camera());
    fake.camera()->disConnect();
    void* h = nullptr;
    // Made directly and not through CHandle, because the test destroys the handle itself in the
    // middle of the open.
    ASSERT_EQ(CPYXCCommon::getInstance().createHandle(&h, ICameraPtr(new CCamera(fake.camera()))), PYX_STATUS_OK);
    // Gives access to the object after the handle is destroyed, for the checks at the end.
    const auto object = CPYXCCommon::getInstance().getDeviceHandlePtr(h);
    std::atomic<bool> destroyed{false};
    std::thread destroyer;
    bool once = true;
    // the destroy comes while the open's connect is under way, and is either over or waiting when the
    // connect goes on
    fake.state().beforeConnect = [&] {
        // Only the first connect starts the destroy. exchange returns the old value, so the first
        // call goes on and later ones leave at once.
        if (!std::exchange(once, false))
            return;
        // Needs its own thread: the destroy may wait for the open, and the open is held up in this
        // very function, so a direct call could wait for itself.
        destroyer = std::thread([&] {
            EXPECT_EQ(PYX_DestroyHandle(h), PYX_STATUS_OK);
            destroyed = true;
        });
        // Two outcomes are allowed: the destroy has finished, or it has marked the object as torn
        // down and waits. In both the connect goes on with the destroy already under way.
        EXPECT_TRUE(eventually([&] { return destroyed.load() || object->tornDown(); }));
    };

    EXPECT_EQ(PYX_Open(h), PYX_STATUS_OK) << "the open was under way before the destroy";
    // Without the join the checks below could run before the destroy has cleaned up.
    destroyer.join();
    {
        std::lock_guard<std::mutex> lock(fake.state().mutex);
        EXPECT_FALSE(fake.state().connected) << "nothing stays connected without a handle";
        // The function refers to locals of this test, which end before fake does, so it must not
        // be called any more.
        fake.state().beforeConnect = nullptr;
    }
    EXPECT_FALSE(object->getStreamSptr());
    EXPECT_EQ(object->connectRecord().subscribed.load(), 0);
    EXPECT_EQ(PYX_Open(h), PYX_STATUS_NO_SUCH_HANDLE);
    // The claim is made on the object directly, past the lookup of the handle, as an open would do
    // that had found the object just before it was torn down.
    const CPYXHandle::COpenClaim late(*object);
    EXPECT_FALSE(late) << "an open that found the handle before the destroy does nothing after it";
}

TEST_F(CPYXCameraTest, CloseAfterTheCameraIsGoneStillStopsAndUnsubscribes)
{
    CStreamCamera fake(CInternalSystem::typeUsb3, "PYXGONE", Dadad::Test::Fixture::xml());
    ASSERT_TRUE(fake.camera());
    fake.camera()->disConnect();
    CHandle handle(ICameraPtr(new CCamera(fake.camera())));
    void* const h = handle.value();
    ASSERT_EQ(PYX_Open(h), PYX_STATUS_OK);
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    const auto object = CPYXCCommon::getInstance().getDeviceHandlePtr(h);
    // Shows that there was a subscription to lose; otherwise the 0 after the close would prove
    // nothing.
    ASSERT_EQ(object->connectRecord().subscribed.load(), 1);

    fake.drop();
    // The failed disconnect decides the status, but the close must not stop there: both
    // subscriptions, the reconnection and a pending resume of the grab are cleared all the same.
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_FAILED) << "the disconnect of a gone camera fails";
    EXPECT_EQ(object->connectRecord().subscribed.load(), 0);
    EXPECT_EQ(object->streamRecord().subscribed.load(), 0);
    EXPECT_EQ(object->connectRecord().autoReConnect.load(), 0);
    EXPECT_EQ(object->connectRecord().isResumeGrabbing.load(), 0);
}

// Subscribers of the class interface that take every connection or stream slot of a camera.
class CSlotFiller
{
public:
    CSlotFiller(const ICameraPtr& camera, bool stream)
        : m_subscriber(CSystem::getInstance().createEventSubscribe(camera))
        , m_stream(stream)
        , m_sinks(Vorna::GenICam::Detail::kEventSlots)
    {
        // Adds up what the subscribe calls return, so taken() reaches the number of slots only if
        // each was accepted. A test checks this before it relies on the slots being full.
        for (SSink& sink : m_sinks)
            m_taken += m_stream ? m_subscriber->subscribeStreamArg(streamProc(sink))
                                : m_subscriber->subscribeConnectArgs(connectProc(sink));
    }
    // Goes over all sinks, also one already released by freeOne, so the camera's slots are free
    // again for whatever follows.
    ~CSlotFiller()
    {
        for (SSink& sink : m_sinks)
            m_stream ? m_subscriber->unsubscribeStreamArg(streamProc(sink))
                     : m_subscriber->unsubscribeConnectArgs(connectProc(sink));
    }
    CSlotFiller(const CSlotFiller&) = delete;
    CSlotFiller& operator=(const CSlotFiller&) = delete;

    int taken() const { return m_taken; }
    // Releases a single slot, which is enough for the one subscription the next open needs.
    void freeOne()
    {
        SSink& sink = m_sinks.back();
        m_stream ? m_subscriber->unsubscribeStreamArg(streamProc(sink))
                 : m_subscriber->unsubscribeConnectArgs(connectProc(sink));
    }

private:
    // The functions do nothing; a sink only lends its address, which makes its delegate different
    // from those of the others.
    struct SSink
    {
        void onConnect(const Vorna::GenICam::SConnectArg&) {}
        void onStream(const Vorna::GenICam::SStreamArg&) {}
    };
    // Built anew for subscribing and for unsubscribing. The same function and the same sink give
    // an equal delegate, by which the subscription is found again.
    static IEventSubscribe::ConnectProc connectProc(SSink& sink)
    {
        return IEventSubscribe::ConnectProc(&SSink::onConnect, &sink);
    }
    static IEventSubscribe::StreamProc streamProc(SSink& sink)
    {
        return IEventSubscribe::StreamProc(&SSink::onStream, &sink);
    }

    const Vorna::Memory::TSharedPtr<IEventSubscribe> m_subscriber;
    const bool m_stream;
    // Must not be resized after the constructor: the subscribed delegates hold the addresses of
    // the elements.
    std::vector<SSink> m_sinks;
    int m_taken = 0;
};

// Automatic reconnection (and re-grab) ride on subscriptions a camera may refuse: an open that cannot
// arm them fails and leaves the camera closed, not opened without them.
TEST_F(CPYXCameraTest, AnOpenThatCannotArmItsAutomaticReconnectionFailsAndCloses)
{
    struct SCase
    {
        const char* what;
        CInternalSystem::EInterfaceType type;
        const char* serial;
        // Chooses which slots are filled. With the stream slots full the reconnection can still be
        // armed and only the re-grab fails, so the open has to take back a step that had
        // succeeded.
        bool streamSlots;
        const char* line;
    };
    const SCase cases[] = {
        {"GigE Vision, reconnection", CInternalSystem::typeGige, "PYXARMG", false, "setAutoReConnect failed!"},
        {"USB3 Vision, reconnection", CInternalSystem::typeUsb3, "PYXARMU", false, "setAutoReConnect failed!"},
        {"USB3 Vision, re-grab", CInternalSystem::typeUsb3, "PYXARMS", true, "setAutoGrabing failed!"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CStreamCamera fake(c.type, c.serial, Dadad::Test::Fixture::xml());
        ASSERT_TRUE(fake.camera());
        fake.camera()->disConnect();
        const ICameraPtr camera(new CCamera(fake.camera()));
        CHandle handle(camera);
        void* const h = handle.value();
        const auto object = CPYXCCommon::getInstance().getDeviceHandlePtr(h);
        CSlotFiller filler(camera, c.streamSlots);
        ASSERT_EQ(filler.taken(), Vorna::GenICam::Detail::kEventSlots);
        {
            CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
            EXPECT_EQ(PYX_Open(h), PYX_STATUS_FAILED);
            // Exactly one line with this serial number, which also shows which of the two steps
            // made the open fail.
            EXPECT_EQ(log.count(std::string(c.line) + " SerialNumber=[" + c.serial + "]"), 1u) << log.dump();
        }
        EXPECT_FALSE(PYX_IsOpen(h));
        EXPECT_FALSE(object->getEventSubscribeSptr());
        EXPECT_FALSE(object->getStreamSptr());
        // Nothing may be left of the failed open; a connection subscription that stayed would go
        // on holding a slot.
        EXPECT_EQ(object->connectRecord().subscribed.load(), 0);

        filler.freeOne();
        // The same handle opens as soon as there is a slot, so the failed open has not spoiled it.
        ASSERT_EQ(PYX_Open(h), PYX_STATUS_OK);
        EXPECT_EQ(object->connectRecord().autoReConnect.load(), 1);
        // Only USB3 Vision arms the re-grab, which is why there is no GigE Vision case with full
        // stream slots.
        EXPECT_EQ(object->streamRecord().autoReGrab.load(), c.type == CInternalSystem::typeUsb3 ? 1 : 0);
        EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
    }
}

}  // namespace
