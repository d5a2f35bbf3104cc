// Message-channel events from the in-process simulator, in a network namespace of the test's own, through
// the real GigE Vision device to the subscribers of the camera: EVENT and EVENTDATA, standard and
// extended ids, the event features filled before the subscriber sees the event, and the message channel's
// registers as subscribing leaves them.
#include "GenICam/Src/EventFactory.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Config.h"
#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalEventManager.h"
#include "Protocol.h"
#include "Support/EventRecorder.h"
#include "Support/Eventually.h"
#include "Support/NamespaceSimulator.h"
#include "Support/SystemCameras.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::eventually;
using Dadad::Test::findByUnicast;
using Dadad::Test::intFeature;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalEventManager;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::Memory::TSharedPtr;

using CameraPtr = TSharedPtr<CInternalCamera>;

constexpr auto kPermission = CInternalCamera::accessPermissionControl;
constexpr auto kBound = std::chrono::seconds(20);
constexpr uint16_t kFrameEndEventId = 0x9001;  // the port of EventFrameEndTimestamp and ...FrameID

// What a subscriber saw: the events, the event features read inside the call, and the updates after.
class CSeen
{
public:
    explicit CSeen(const CameraPtr& camera)
        : m_camera(camera)
    {}
    // Reads the two features before taking the lock, so that no node-map read runs with m_mutex
    // held. Reading them inside the call is what shows that they were filled by then. One lock
    // covers the three pushes, so message i and features i belong to the same event.
    void onMessage(const SMsgChannelArg& arg)
    {
        const int64_t timestamp = intFeature(m_camera, "EventFrameEndTimestamp");
        const int64_t frameId = intFeature(m_camera, "EventFrameEndFrameID");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(arg);
        m_features.push_back({timestamp, frameId});
        m_order.push_back('m');
    }
    // An update with names is recorded as 'n' rather than left out, so that one arriving among the
    // events makes the comparison with "mumu" fail.
    void onUpdate(const SParamUpdataArg& arg)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.push_back(arg.names.empty() ? 'u' : 'n');
    }
    size_t messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    std::string order() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    // Returns a copy, because a reference into the vector could dangle once a later event makes it
    // grow. at() throws for an event that has not arrived, so wait on messages() first.
    SMsgChannelArg message(size_t i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.at(i);
    }
    std::pair<int64_t, int64_t> features(size_t i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_features.at(i);
    }

private:
    CameraPtr m_camera;
    mutable std::mutex m_mutex;
    std::vector<SMsgChannelArg> m_messages;               // guarded by m_mutex
    std::vector<std::pair<int64_t, int64_t>> m_features;  // timestamp and frame id; guarded by m_mutex
    std::string m_order;                                  // 'm' message, 'u' update without names
};

TEST(CEventFactorySimulatorTest, SimulatorEventsReachMessageChannelSubscribersWithTheirFeaturesFilled)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended ids" : "standard ids");
        Dadad::Gvsim::SConfig config;
        config.extendedIds = extended;
        CNamespaceSimulator sim("10.77.0.1", config);
        // A skip returns from the whole test body, so without a simulator in the first pass the
        // extended ids are not tried either.
        if (!sim.ok())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
        // A socket belongs to the network namespace its thread is in when it is created, so the
        // scope has to be entered before the camera is found and connected. Declared after sim, it
        // also ends before sim does.
        CNamespaceScope inside(sim.namespaceName());
        ASSERT_TRUE(inside.entered());
        const CameraPtr camera = findByUnicast(sim.address());
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->connect(kPermission));

        CSeen seen(camera);
        const CInternalEventManager::MsgChannelProc onMessage(&CSeen::onMessage, &seen);
        const CInternalEventManager::ParamUpdateProc onUpdate(&CSeen::onUpdate, &seen);
        {
            // This manager is gone before the first event is fired: a subscription has to outlast
            // the object it was made through.
            CInternalEventManager events(camera);
            ASSERT_TRUE(events.subscribeParamUpdate(onUpdate));
            ASSERT_TRUE(events.subscribeMsgChannel(onMessage));
        }
        Dadad::Gvsim::CSimulator& simulator = sim.simulator();
        uint32_t host = 0;
        ASSERT_TRUE(Dadad::Gvsim::parseIpv4(sim.address(), host));
        EXPECT_EQ(simulator.registerValue(Dadad::Gvsim::Bootstrap::Mcda), host) << "this host";
        // MCP holds the host's port in its low 16 bits. The value is kept to compare with after
        // unsubscribing.
        const uint32_t port = simulator.registerValue(Dadad::Gvsim::Bootstrap::Mcp) & 0xFFFF;
        EXPECT_NE(port, 0u);

        ASSERT_TRUE(simulator.fireEvent(kFrameEndEventId));
        // Waiting here before firing again fixes the indices: message 0 is 0x9001 and message 1 is
        // 0x9002.
        ASSERT_TRUE(eventually([&] { return seen.messages() == 1; }, kBound));
        ASSERT_TRUE(simulator.fireEvent(0x9002, {1, 2, 3, 4}));
        // Two messages and two updates make four letters. The last update comes after its message,
        // so waiting for the message count alone could read "mum".
        ASSERT_TRUE(eventually([&] { return seen.messages() == 2 && seen.order().size() == 4; }, kBound));

        EXPECT_EQ(seen.order(), "mumu") << "an update without names follows each event";
        const SMsgChannelArg end = seen.message(0);
        EXPECT_EQ(end.eventID, kFrameEndEventId);
        EXPECT_EQ(end.channelID, 0u);
        EXPECT_NE(end.timestamp, 0u);
        EXPECT_EQ(end.names.size(), 0u);
        if (!extended) {  // the simulator's description places the features as a standard entry has them
            EXPECT_EQ(seen.features(0).first, static_cast<int64_t>(end.timestamp));
            // The comparison takes the low 16 bits, the width of a block id in a standard entry:
            // an id of 0x12345 would be expected as 0x2345.
            EXPECT_EQ(seen.features(0).second, static_cast<int64_t>(end.blockID & 0xFFFF));
        }
        const SMsgChannelArg data = seen.message(1);
        EXPECT_EQ(data.eventID, 0x9002u);
        EXPECT_GE(data.timestamp, end.timestamp);

        // A second manager on the same camera takes back what the first one subscribed, with the
        // same function objects, so the subscriptions do not belong to a manager.
        CInternalEventManager again(camera);
        EXPECT_TRUE(again.unsubscribeMsgChannel(onMessage));
        EXPECT_TRUE(again.unsubscribeParamUpdate(onUpdate));
        EXPECT_EQ(simulator.registerValue(Dadad::Gvsim::Bootstrap::Mcda), host) << "the channel stays open";
        EXPECT_EQ(simulator.registerValue(Dadad::Gvsim::Bootstrap::Mcp) & 0xFFFF, port);
        EXPECT_TRUE(camera->disConnect());
    }
}

}  // namespace
