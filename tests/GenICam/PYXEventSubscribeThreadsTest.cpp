// The C interface's event subscription under threads: a caller toggling its subscriptions while another
// thread closes or destroys the handle, round after round on one fake camera, whose event slots are few
// (run under ThreadSanitizer too).
#include <GenICam/PYXApi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/EventSubscribe.h>
#include <GenICam/System.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "Support/Eventually.h"
#include "Support/FakeEvents.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/StreamCamera.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Dadad::Test::SFakeEventEntry;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IEventSubscribe;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::GenICam::SParamUpdataArg;
using Clock = std::chrono::steady_clock;

// More rounds than the camera has event slots per kind, many times over: each subscription a race left
// behind would hold one for good.
constexpr int kRounds = 300;
constexpr int kMaxToggles = 100000;
constexpr auto kToggleLimit = std::chrono::seconds(30);
constexpr uint16_t kEventId = 0x9001;

struct SSeen
{
    std::mutex mutex;
    std::vector<uint16_t> messages;  // guarded by mutex
    std::atomic<int> paramUpdates{0};
};

void onMessage(const _PYX_SMsgChannelArg* arg, void* user)
{
    auto* seen = static_cast<SSeen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->messages.push_back(arg->eventId);
}

void onParamUpdate(const _PYX_SParamUpdateArg*, void* user)
{
    ++static_cast<SSeen*>(user)->paramUpdates;
}

// Subscribes and unsubscribes both kinds until the handle is gone (or no longer opened).
void toggleUntilGone(void* handle, SSeen& seen, std::atomic<int>& toggles)
{
    const auto deadline = Clock::now() + kToggleLimit;
    for (int i = 0; i < kMaxToggles && Clock::now() < deadline; ++i) {
        const bool on = i % 2 == 0;
        const int message = PYX_SubscribeMsgChannelArg(handle, on ? &onMessage : nullptr, &seen);
        const int param = PYX_SubscribeParamUpdateArg(handle, on ? &onParamUpdate : nullptr, &seen);
        for (const int status : {message, param}) {
            if (status == PYX_STATUS_NO_SUCH_HANDLE || status == PYX_STATUS_NO_RESOURCE)
                return;
        }
        ++toggles;
    }
}

// Subscribers of the class interface, each its own delegate.
struct SSink
{
    void onMessage(const SMsgChannelArg&) {}
    void onParamUpdate(const SParamUpdataArg&) {}
};

// How many more subscribers of each kind the camera takes: subscribes distinct ones until one is
// refused, then takes them all back.
void countFreeSlots(const ICameraPtr& camera, int& messageSlots, int& paramSlots)
{
    const Vorna::Memory::TSharedPtr<IEventSubscribe> subscriber = CSystem::getInstance().createEventSubscribe(camera);
    ASSERT_TRUE(subscriber);
    std::vector<SSink> sinks(Vorna::GenICam::Detail::kEventSlots);
    messageSlots = 0;
    paramSlots = 0;
    for (SSink& sink : sinks) {
        messageSlots += subscriber->subscribeMsgChannel(IEventSubscribe::MsgChannelProc(&SSink::onMessage, &sink));
        paramSlots += subscriber->subscribeParamUpdate(IEventSubscribe::ParamUpdateProc(&SSink::onParamUpdate, &sink));
    }
    for (SSink& sink : sinks) {
        subscriber->unsubscribeMsgChannel(IEventSubscribe::MsgChannelProc(&SSink::onMessage, &sink));
        subscriber->unsubscribeParamUpdate(IEventSubscribe::ParamUpdateProc(&SSink::onParamUpdate, &sink));
    }
}

class CPYXEventSubscribeThreadsTest : public ::testing::Test
{
protected:
    ~CPYXEventSubscribeThreadsTest() override { CFakeNetwork::instance().clear(); }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
};

TEST_F(CPYXEventSubscribeThreadsTest, SubscriptionsRacingACloseOrDestroyLeaveNoSlotTakenForAFreshHandle)
{
    CStreamCamera fake(CInternalSystem::typeGige, "PYXSUBRACE", Dadad::Test::Fixture::xml());
    ASSERT_TRUE(fake.camera());
    fake.camera()->disConnect();
    const ICameraPtr camera(new CCamera(fake.camera()));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        void* value = nullptr;
        ASSERT_EQ(CPYXCCommon::getInstance().createHandle(&value, camera), PYX_STATUS_OK);
        ASSERT_EQ(PYX_Open(value), PYX_STATUS_OK);
        SSeen seen;
        std::atomic<int> toggles{0};
        std::thread toggler([value, &seen, &toggles] { toggleUntilGone(value, seen, toggles); });
        // a close or a destroy, landing before the first toggle ends or a few toggles later
        const bool byClose = round % 2 == 1;
        const int after = (round / 2) % 4;
        EXPECT_TRUE(eventually([&] { return toggles.load() >= after; }));
        EXPECT_EQ(byClose ? PYX_Close(value) : PYX_DestroyHandle(value), PYX_STATUS_OK);
        toggler.join();
        if (byClose) {
            EXPECT_EQ(PYX_DestroyHandle(value), PYX_STATUS_OK);
        }
    }

    void* value = nullptr;
    ASSERT_EQ(CPYXCCommon::getInstance().createHandle(&value, camera), PYX_STATUS_OK);
    ASSERT_EQ(PYX_Open(value), PYX_STATUS_OK);
    SSeen seen;
    EXPECT_EQ(PYX_SubscribeMsgChannelArg(value, &onMessage, &seen), PYX_STATUS_OK);
    EXPECT_EQ(PYX_SubscribeParamUpdateArg(value, &onParamUpdate, &seen), PYX_STATUS_OK);
    SFakeEventEntry entry;
    entry.eventId = kEventId;
    fake.state().events.sendMessage({entry}, false);
    fake.state().events.join();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.messages == std::vector<uint16_t>{kEventId};
    }));
    // each message-channel event is followed by an empty parameter update
    EXPECT_TRUE(eventually([&] { return seen.paramUpdates.load() >= 1; }));
    // the fresh handle holds one slot of each kind, and no earlier handle holds any
    int messageSlots = 0;
    int paramSlots = 0;
    countFreeSlots(camera, messageSlots, paramSlots);
    EXPECT_EQ(messageSlots, Vorna::GenICam::Detail::kEventSlots - 1);
    EXPECT_EQ(paramSlots, Vorna::GenICam::Detail::kEventSlots - 1);
    EXPECT_EQ(PYX_Close(value), PYX_STATUS_OK);
    EXPECT_EQ(PYX_DestroyHandle(value), PYX_STATUS_OK);
}

}  // namespace
