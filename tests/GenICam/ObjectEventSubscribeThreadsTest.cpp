// The object C interface's event subscriptions under threads: a fake USB3 Vision camera's stream,
// parameter-update and message-channel events flow while one thread subscribes and unsubscribes in a
// loop and the callbacks unsubscribe themselves; parameter updates come from two threads at once (the
// hub's and, after each message, the sending one). ThreadSanitizer runs this program too.
#include <GenICam/ObjectApi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/EventSubscribe.h>
#include <GenICam/System.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/Eventually.h"
#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CObjectUsbBed;
using Dadad::Test::eventually;
using Dadad::Test::SFakeEventEntry;
using Clock = std::chrono::steady_clock;

constexpr auto kRunFor = std::chrono::seconds(3);
constexpr int kMaxPasses = 100000;
constexpr uint16_t kEventId = 0x9001;

// What the callbacks did; every second call of a kind unsubscribes itself.
struct SLoop
{
    GENICAM_EventSubscribe* subscriber = nullptr;
    std::atomic<int> streamCalls{0};
    std::atomic<int> updateCalls{0};
    std::atomic<int> messageCalls{0};
    std::atomic<int> selfUnsubscribed{0};
};

void onStream(const GENICAM_SStreamArg* /*arg*/, void* user)
{
    auto* const loop = static_cast<SLoop*>(user);
    if (++loop->streamCalls % 2 == 0 && loop->subscriber->unsubscribeStreamArgEx(loop->subscriber, onStream, user) == 0)
        ++loop->selfUnsubscribed;
}

void onUpdate(const GENICAM_SParamUpdataArg* arg, void* user)
{
    auto* const loop = static_cast<SLoop*>(user);
    if (arg->paramNameCount > GENICAM_MAX_PARAM_NAME_NUM)
        return;
    if (++loop->updateCalls % 2 == 0 &&
        loop->subscriber->unsubscribeParamUpdateEx(loop->subscriber, onUpdate, user) == 0)
        ++loop->selfUnsubscribed;
}

void onMessage(const GENICAM_SMsgChannelArg* /*arg*/, void* user)
{
    auto* const loop = static_cast<SLoop*>(user);
    if (++loop->messageCalls % 2 == 0 &&
        loop->subscriber->unsubscribeMsgChannelEx(loop->subscriber, onMessage, user) == 0)
        ++loop->selfUnsubscribed;
}

// C++ subscribers of the same signals, attached before the loop: what they saw last tells that an event
// has passed every subscriber.
struct SSentinel
{
    std::atomic<uint64_t> lastBlock{0};
    std::atomic<int> updates{0};
    void onStream(const Vorna::GenICam::SStreamArg& arg) { lastBlock = arg.blockID; }
    void onUpdate(const Vorna::GenICam::SParamUpdataArg& /*arg*/) { ++updates; }
};

TEST(CObjectEventSubscribeThreadsTest, SubscribingInALoopWhileEventsFlowAndCallbacksLeaveKeepsEveryRegistrationSound)
{
    CObjectUsbBed bed;
    ASSERT_TRUE(bed.ok());
    const auto state = bed.add("LOOP1");
    uint32_t found = 0;
    ASSERT_NE(bed.discover(found), nullptr);
    GENICAM_System* const system = bed.system();
    GENICAM_Camera* const camera = system->getCamera(system, CObjectUsbBed::key("LOOP1").c_str());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    const auto device = Vorna::GenICam::CInternalSystem::getInstance()
                            .getCameraPtr(camera->getKey(camera))
                            ->getImpl()
                            ->getTLDeviceWrapWptr();

    const Vorna::GenICam::IEventSubscribePtr cpp = Vorna::GenICam::CSystem::getInstance().createEventSubscribe(
        Vorna::GenICam::CSystem::getInstance().getCameraPtr(camera->getKey(camera)));
    ASSERT_TRUE(cpp);
    SSentinel sentinel;
    using StreamProc = Vorna::GenICam::IEventSubscribe::StreamProc;
    using UpdateProc = Vorna::GenICam::IEventSubscribe::ParamUpdateProc;
    ASSERT_TRUE(cpp->subscribeStreamArg(StreamProc(&SSentinel::onStream, &sentinel)));
    ASSERT_TRUE(cpp->subscribeParamUpdate(UpdateProc(&SSentinel::onUpdate, &sentinel)));

    GENICAM_EventSubscribeInfo info = {};
    info.pCamera = camera;
    GENICAM_EventSubscribe* s = nullptr;
    ASSERT_EQ(GENICAM_createEventSubscribe(&info, &s), 0);
    SLoop loop;
    loop.subscriber = s;

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> nextBlock{1};
    const auto pumpOnce = [&] {
        for (int i = 0; i < 4; ++i) {
            const uint64_t block = nextBlock++;
            state->events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, block,
                                          block);
        }
        state->events.sendMessage({SFakeEventEntry{kEventId, 0, 1, 2, {}}}, false);
        Vorna::Infra::TVector<Vorna::Infra::CString> names;
        names.push_back(Vorna::Infra::CString("Width"));
        Vorna::GenICam::CEventFactory::instance()->paramUpdateNotify(device, names);
        state->events.join();
    };
    std::thread pump([&] {
        for (int i = 0; i < kMaxPasses && !stop; ++i)
            pumpOnce();
    });

    int passes = 0;
    int refused = 0;
    const auto until = Clock::now() + kRunFor;
    for (; passes < kMaxPasses && Clock::now() < until; ++passes) {
        refused += s->subscribeStreamArgEx(s, onStream, &loop) != 0;
        refused += s->subscribeParamUpdateEx(s, onUpdate, &loop) != 0;
        refused += s->subscribeMsgChannelEx(s, onMessage, &loop) != 0;
        std::this_thread::yield();
        // each may have been taken back by its own callback already
        s->unsubscribeStreamArgEx(s, onStream, &loop);
        s->unsubscribeParamUpdateEx(s, onUpdate, &loop);
        s->unsubscribeMsgChannelEx(s, onMessage, &loop);
    }
    stop = true;
    pump.join();
    EXPECT_EQ(refused, 0) << "every subscribe found its kind free and the camera's slots not used up";
    EXPECT_GT(passes, 10);
    EXPECT_GT(loop.selfUnsubscribed.load(), 0) << "callbacks took their registrations back";

    // nothing is registered any more: events that pass the sentinels reach no function of the loop
    const int calls = loop.streamCalls.load() + loop.updateCalls.load() + loop.messageCalls.load();
    const int updatesBefore = sentinel.updates.load();
    pumpOnce();
    // the batch's stream events came from threads of their own, in any order: one more after them
    const uint64_t last = nextBlock++;
    state->events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, last, last);
    state->events.join();
    ASSERT_TRUE(eventually([&] { return sentinel.lastBlock.load() == last && sentinel.updates.load() > updatesBefore; },
                           std::chrono::seconds(20)));
    EXPECT_EQ(loop.streamCalls.load() + loop.updateCalls.load() + loop.messageCalls.load(), calls);

    EXPECT_EQ(s->subscribeStreamArgEx(s, onStream, &loop), 0) << "the kind is free after the loop";
    EXPECT_EQ(s->unsubscribeStreamArgEx(s, onStream, &loop), 0);
    EXPECT_TRUE(cpp->unsubscribeStreamArg(StreamProc(&SSentinel::onStream, &sentinel)));
    EXPECT_TRUE(cpp->unsubscribeParamUpdate(UpdateProc(&SSentinel::onUpdate, &sentinel)));
    EXPECT_EQ(s->release(s), 0);
    EXPECT_EQ(camera->disConnect(camera), 0);
}

}  // namespace
