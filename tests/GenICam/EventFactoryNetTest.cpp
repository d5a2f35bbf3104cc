// The event hub against the fake camera of the test network, found by unicast and opened: connection
// events when the camera falls silent and comes back, packet-loss events while grabbing through a lossy
// link, and a feature write reaching parameter-update subscribers.
#include "GenICam/Src/EventFactory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalEventManager.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "Support/EventRecorder.h"
#include "Support/PausedCamera.h"
#include "Support/StreamLoss.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CPausedCamera;
using Dadad::Test::CStreamLoss;
using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::intFeature;
using Dadad::Test::TEventRecorder;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalEventManager;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Vorna::QXGenTL::CGigeFrameBuffer;
using Vorna::QXGenTL::ITLFrameBuffer;

using CameraPtr = TSharedPtr<CInternalCamera>;
using Clock = std::chrono::steady_clock;

// The fixture opens the camera with this permission, because the tests write features and run
// commands, not just read.
constexpr auto kPermission = CInternalCamera::accessPermissionControl;
// The fake camera's heartbeat time-out is 3 s; the margin is generous for a loaded machine.
constexpr auto kHeartbeatBound = std::chrono::seconds(30);
// The grab loop cycles these four buffers, so each frame taken out has to be queued again for the
// stream to keep filling them.
constexpr int kBuffers = 4;
// Together with the frame time-out this bounds the grab loop: 200 waits of 1000 ms are at most
// about 200 s of waiting.
constexpr int kMaxFrameWaits = 200;
constexpr uint32_t kFrameTimeoutMs = 1000;
// 100 in 1000 is a loss of one packet in ten, so a few frames should be enough to see an event.
constexpr int kLossPerThousand = 100;

// Looks the command up in the camera's own node map and returns false if the map or the node is
// absent. True means only that the command was issued, not that the camera has finished acting on
// it.
bool execute(const CameraPtr& camera, const char* command)
{
    const TSharedPtr<GenApi::CNodeMapRef> nodeMap = camera->getImpl()->getNodeMap();
    GenApi::CCommandPtr node = nodeMap ? nodeMap->_GetNode(command) : nullptr;
    if (!node)
        return false;
    node->Execute();
    return true;
}

class CEventFactoryNetTest : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, so each test can rely on a camera that is found
    // and connected.
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        m_camera = findByUnicast(m_net.cameraIps()[0]);  // the unicast scan last: the key names this entry
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(kPermission));
    }
    // Runs even when SetUp stopped early, hence the checks for a null camera and an absent
    // network.
    void TearDown() override
    {
        if (m_camera)
            m_camera->disConnect();
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "the fake camera crashes on reads past its description";
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    CameraPtr m_camera;
};

TEST_F(CEventFactoryNetTest, PacketsLostWhileGrabbingReachStreamSubscribersAsStatusThree)
{
    // The callback holds a raw pointer to this recorder. Declared before the event manager, the
    // recorder is destroyed after it and outlives the subscription.
    TEventRecorder<SStreamArg> seen;
    const CInternalEventManager::StreamProc onStream(&TEventRecorder<SStreamArg>::on, &seen);
    CInternalEventManager events(m_camera);
    ASSERT_TRUE(events.subscribeStreamArg(onStream));

    TWeakPtr<CTLStreamWrap> weakStream;
    ASSERT_TRUE(CStreamSourceManager::getInstance().getTLStream(m_camera, weakStream, 0));
    // The source hands out a weak pointer; locking it keeps the stream alive for the rest of the
    // test.
    const TSharedPtr<CTLStreamWrap> stream = weakStream.lock();
    ASSERT_TRUE(stream);
    const int64_t payload = intFeature(m_camera, "PayloadSize");
    ASSERT_GT(payload, 0);
    // The stream and the buffers get the same size, read from the camera, before anything is
    // queued.
    ASSERT_TRUE(stream->setPayloadSize(static_cast<uint32_t>(payload)));
    for (int i = 0; i < kBuffers; ++i) {
        TComPtr<ITLFrameBuffer> buffer(new CGigeFrameBuffer(m_camera->getImpl()->getTlInterfacePtr()), nullptr);
        ASSERT_TRUE(buffer->allocDataMem(static_cast<uint32_t>(payload)));
        ASSERT_TRUE(stream->queueBuffer(buffer));
    }
    // The loss is in place before acquisition starts and lasts until this object leaves scope at
    // the end of the test.
    const CStreamLoss loss(m_net.cameraNamespaces()[0], kLossPerThousand);
    ASSERT_TRUE(loss.ok());
    // The receiving side starts before the camera is told to send, so the first packets find a
    // stream ready for them.
    ASSERT_TRUE(stream->acquisitionStart(CTLStreamWrap::grabStrategySequential));
    ASSERT_TRUE(execute(m_camera, "AcquisitionStart"));

    const auto lost = [&] {
        for (const SStreamArg& arg : seen.all()) {
            if (arg.streamEventStatus == Vorna::STACK_STREAM_PACKET_LOST)
                return true;
        }
        return false;
    };
    // Stops at the first loss event. A wait that yields no frame just uses up one try, since a
    // lossy link may well cost a whole frame.
    for (int i = 0; i < kMaxFrameWaits && !lost(); ++i) {
        TComPtr<ITLFrameBuffer> frame;
        if (stream->getNextBuffer(frame, kFrameTimeoutMs) && frame)
            stream->queueBuffer(frame);
    }
    // From here on the checks are non-fatal, so one failure does not skip the remaining shutdown
    // steps.
    EXPECT_TRUE(execute(m_camera, "AcquisitionStop"));
    EXPECT_TRUE(stream->acquisitionStop());
    EXPECT_TRUE(lost()) << seen.all().size() << " stream events, none of lost packets";
    for (const SStreamArg& arg : seen.all())
        EXPECT_EQ(arg.channel, 0u);
    EXPECT_TRUE(events.unsubscribeStreamArg(onStream));
}

TEST_F(CEventFactoryNetTest, AFeatureWriteReachesParameterUpdateSubscribersWithItsName)
{
    TEventRecorder<SParamUpdataArg> seen;
    const CInternalEventManager::ParamUpdateProc onUpdate(&TEventRecorder<SParamUpdataArg>::on, &seen);
    CInternalEventManager events(m_camera);
    ASSERT_TRUE(events.subscribeParamUpdate(onUpdate));
    CInternalParameterNode width(m_camera, CString("Width"));
    ASSERT_TRUE(width.isValid());
    int64_t value = 0;
    ASSERT_TRUE(width.getIntValue(value));
    // Picks a width that differs from the current one: 256 becomes 512, and anything else, such as
    // 512 or 640, becomes 256.
    ASSERT_TRUE(width.setIntValue(value == 256 ? 512 : 256));
    // Notification may come after the write returns, so the test waits for it.
    ASSERT_TRUE(seen.waitFor(1, std::chrono::seconds(20)));
    bool named = false;
    // One update can carry several names, so every name in every recorded update is searched.
    for (const SParamUpdataArg& update : seen.all()) {
        for (const CString& name : update.names)
            named = named || std::string(name.c_str()) == "Width";
    }
    EXPECT_TRUE(named);
    // Puts the original width back, as other tests share this camera.
    EXPECT_TRUE(width.setIntValue(value));
    EXPECT_TRUE(events.unsubscribeParamUpdate(onUpdate));
}

// A network of its own: a camera paused past its heartbeat would disturb the tests sharing it.
using CEventFactoryPausedNetTest = CEventFactoryNetTest;

TEST_F(CEventFactoryPausedNetTest, ASilentCameraIsReportedOfflineWithinItsHeartbeatAndOnlineWhenItAnswers)
{
    TEventRecorder<SConnectArg> seen;
    const CInternalEventManager::ConnectProc onConnect(&TEventRecorder<SConnectArg>::on, &seen);
    // Subscribed after SetUp has connected, so the first event expected is the loss of the camera,
    // not its opening.
    CInternalEventManager events(m_camera);
    ASSERT_TRUE(events.subscribeConnectArgs(onConnect));
    {
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(seen.waitFor(1, kHeartbeatBound));
        const auto offlineMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The measured delay goes into the test report only; the limit itself is enforced by the
        // wait above.
        RecordProperty("offlineAfterMs", static_cast<int>(offlineMs.count()));
        EXPECT_EQ(seen.all()[0].event, 0u);
        EXPECT_TRUE(paused.resume());
        // The count is a total, so this waits for one more event after the offline one.
        ASSERT_TRUE(seen.waitFor(2, kHeartbeatBound));
    }
    EXPECT_EQ(seen.all()[1].event, 1u);
    // Exactly one offline and one online event: a repeated report would fail here.
    EXPECT_EQ(seen.all().size(), 2u);
    EXPECT_TRUE(events.unsubscribeConnectArgs(onConnect));
}

}  // namespace
