// The object C interface's event subscriptions: the simulator's stream, parameter-update and
// message-channel events in a namespace of the test's own, and over fake USB3 Vision cameras of a
// fixture USB tree the registrations by camera and kind: refusals, the key they belong to, and the
// subscribers of the camera's events that the C subscribe shares with C++ callers.
#include <GenICam/ObjectApi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/EventSubscribe.h>
#include <GenICam/Frame.h>
#include <GenICam/StreamSource.h>
#include <GenICam/System.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/ObjectSimulatorCamera.h"
#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CObjectSimulatorCamera;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::eventually;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IEventSubscribePtr;

// The longest wait for an event that arrives on another thread.
constexpr auto kBound = std::chrono::seconds(20);
// Written to the TestEventGenerate node and expected back as the eventID of the message record;
// the test also uses the number after it.
constexpr uint16_t kTestEventId = 0x9005;

// The fields kept from a message-channel record. names is the number of parameter names, not their
// text, which spares a copy of the record's large name table.
struct SMessage
{
    uint16_t eventID;
    uint16_t channelID;
    uint64_t blockID;
    uint64_t timestamp;
    uint32_t names;
};

// What the callbacks of one test saw; each kind arrives on its own hub thread.
struct SSeen
{
    // Guards the lists below; mutable so that the const queries can lock it too.
    mutable std::mutex mutex;
    std::vector<uint32_t> connects;
    std::vector<GENICAM_SStreamArg> streams;
    std::vector<std::vector<std::string>> updates;
    std::vector<SMessage> messages;
    std::vector<void*> users;

    // The member pointer picks the list, as in count(&SSeen::streams). It takes the mutex, so it
    // may run while callbacks are adding, but a test that already holds the mutex must read the
    // lists directly or it would lock up.
    template <class T>
    size_t count(const std::vector<T> SSeen::*list) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (this->*list).size();
    }
    bool streamWithStatus(uint32_t status) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const GENICAM_SStreamArg& arg : streams) {
            if (arg.streamEventStatus == status)
                return true;
        }
        return false;
    }
    // True when one of the updates so far holds exactly this name; an update may list several.
    bool updateNaming(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::vector<std::string>& names : updates) {
            for (const std::string& each : names) {
                if (each == name)
                    return true;
            }
        }
        return false;
    }
};

// Atomic because the test thread sets it while callbacks load it. While it is null, record drops
// the event.
std::atomic<SSeen*> g_plain{nullptr};  // where the callbacks without user pointer record; set by the fixtures

// Shared end of the callbacks: add appends to one list and the user pointer goes to users under
// the same lock, so users gains one entry per recorded event. add runs with the mutex held and
// must not call the locking queries of SSeen.
void record(SSeen* seen, void* user, const std::function<void(SSeen&)>& add)
{
    if (seen == nullptr)
        return;
    std::lock_guard<std::mutex> lock(seen->mutex);
    add(*seen);
    seen->users.push_back(user);
}

void onConnect(const GENICAM_SConnectArg* arg)
{
    record(g_plain.load(), nullptr, [arg](SSeen& s) { s.connects.push_back(arg->event); });
}

// The user pointer serves as the destination and is also recorded, so a test can see that the
// pointer given at subscription came back.
void onConnectEx(const GENICAM_SConnectArg* arg, void* user)
{
    record(static_cast<SSeen*>(user), user, [arg](SSeen& s) { s.connects.push_back(arg->event); });
}

void onStream(const GENICAM_SStreamArg* arg)
{
    // The record is copied whole, so the list does not depend on how long the argument lives.
    record(g_plain.load(), nullptr, [arg](SSeen& s) { s.streams.push_back(*arg); });
}

void onStreamEx(const GENICAM_SStreamArg* arg, void* user)
{
    record(static_cast<SSeen*>(user), user, [arg](SSeen& s) { s.streams.push_back(*arg); });
}

// Copies the first paramNameCount rows into strings; each row has to end in a zero, since the
// string constructor reads up to it.
std::vector<std::string> namesOf(const GENICAM_SParamUpdataArg* arg)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < arg->paramNameCount; ++i)
        names.emplace_back(arg->paramNames[i]);
    return names;
}

void onUpdate(const GENICAM_SParamUpdataArg* arg)
{
    record(g_plain.load(), nullptr, [arg](SSeen& s) { s.updates.push_back(namesOf(arg)); });
}

void onUpdateEx(const GENICAM_SParamUpdataArg* arg, void* user)
{
    record(static_cast<SSeen*>(user), user, [arg](SSeen& s) { s.updates.push_back(namesOf(arg)); });
}

void onMessageEx(const GENICAM_SMsgChannelArg* arg, void* user)
{
    record(static_cast<SSeen*>(user), user, [arg](SSeen& s) {
        // Five fields are copied while the argument is at hand; the name rows are left behind.
        s.messages.push_back({arg->eventID, arg->channelID, arg->blockID, arg->timestamp, arg->paramNameCount});
    });
}

// A C++ subscriber of parameter updates, one delegate per object.
struct CCppSubscriber
{
    // Does nothing, because these subscribers serve to fill the camera's places for parameter
    // updates.
    void onUpdate(const Vorna::GenICam::SParamUpdataArg& /*arg*/) {}
};

// Runs its function when the scope ends: registrations whose user pointers name locals go before them.
class CAtExit
{
public:
    // Declare the guard after the locals its function names: locals go in reverse order, so the
    // function still finds them alive, also when an ASSERT leaves the test early.
    explicit CAtExit(std::function<void()> run)
        : m_run(std::move(run))
    {}
    // The function must not throw, as a destructor that lets an exception out ends the program.
    // Copying is deleted so that it runs once.
    ~CAtExit() { m_run(); }
    CAtExit(const CAtExit&) = delete;
    CAtExit& operator=(const CAtExit&) = delete;

private:
    std::function<void()> m_run;
};

// Fixture over fake USB cameras. usbCamera comes first in a test, then subscriberOf; what both
// make is recorded here and given back in TearDown, after the guards in the test body have
// unsubscribed.
class CObjectEventSubscribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bed.ok());
        g_plain = &m_plain;
    }
    void TearDown() override
    {
        // Subscription structures go before their cameras are disconnected, and g_plain is cleared
        // last, so a plain callback running during either step still has m_plain to record in.
        for (GENICAM_EventSubscribe* subscriber : m_subscribers)
            subscriber->release(subscriber);
        for (GENICAM_Camera* camera : m_cameras)
            camera->disConnect(camera);
        g_plain = nullptr;
    }

    // A connected fake USB3 Vision camera of the bed.
    GENICAM_Camera* usbCamera(const std::string& serial)
    {
        // The device joins the tree before the discovery, which has to run before getCamera can
        // find its key. A failure on the way returns null, and the camera is then not listed for
        // disconnecting.
        m_states.push_back(m_bed.add(serial));
        uint32_t count = 0;
        if (m_bed.discover(count) == nullptr)
            return nullptr;
        GENICAM_System* const system = m_bed.system();
        GENICAM_Camera* const camera = system->getCamera(system, CObjectUsbBed::key(serial).c_str());
        if (camera == nullptr || camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL) != 0)
            return nullptr;
        m_cameras.push_back(camera);
        return camera;
    }
    // The state of the camera added last, through which a test sends device events. It needs an
    // earlier usbCamera call, since back() of an empty vector is undefined.
    SFakeDeviceState& state() { return *m_states.back(); }

    // A subscription structure of the camera, released at the end.
    GENICAM_EventSubscribe* subscriberOf(GENICAM_Camera* camera)
    {
        GENICAM_EventSubscribeInfo info = {};
        info.pCamera = camera;
        GENICAM_EventSubscribe* made = nullptr;
        if (GENICAM_createEventSubscribe(&info, &made) != 0)
            return nullptr;
        // Listed for the release in TearDown, so a test must not give up this first reference
        // itself.
        m_subscribers.push_back(made);
        return made;
    }
    // Parameter-update names for the camera's subscribers, as the node map's callbacks hand them in.
    static void notifyParams(GENICAM_Camera* camera, const std::vector<std::string>& names)
    {
        // Skips the node map: the names go straight to the event factory, addressed by the device
        // wrap of the internal camera found by key. The camera must be one the system knows,
        // because the lookup result is used directly.
        Vorna::Infra::TVector<Vorna::Infra::CString> list;
        for (const std::string& name : names)
            list.push_back(Vorna::Infra::CString(name.c_str()));
        const auto internal = Vorna::GenICam::CInternalSystem::getInstance().getCameraPtr(camera->getKey(camera));
        Vorna::GenICam::CEventFactory::instance()->paramUpdateNotify(internal->getImpl()->getTLDeviceWrapWptr(), list);
    }

    // Declared first and so destroyed last, after the device states and lists that belong to its
    // cameras.
    CObjectUsbBed m_bed;
    SSeen m_plain;
    std::vector<std::shared_ptr<SFakeDeviceState>> m_states;
    std::vector<GENICAM_Camera*> m_cameras;
    std::vector<GENICAM_EventSubscribe*> m_subscribers;
};

TEST_F(CObjectEventSubscribeTest, ConstructionNeedsItsArgumentsAndACameraTheSystemKnows)
{
    GENICAM_Camera* const camera = usbCamera("E0");
    ASSERT_NE(camera, nullptr);
    GENICAM_EventSubscribeInfo info = {};
    GENICAM_EventSubscribe untouched;
    // Points at a local structure so that a refused call which wrote to its output would be
    // noticed below.
    GENICAM_EventSubscribe* made = &untouched;
    CLogCapture log;
    EXPECT_EQ(GENICAM_createEventSubscribe(&info, &made), -1) << "no camera";
    EXPECT_EQ(GENICAM_createEventSubscribe(nullptr, &made), -1);
    info.pCamera = camera;
    EXPECT_EQ(GENICAM_createEventSubscribe(&info, nullptr), -1);
    // All three refusals return -1; the count shows that each of them came from the argument
    // check.
    EXPECT_EQ(log.count(300, "input param is invalid."), 3u) << log.dump();
    // A copy of the camera's function table with another getKey. It passes the argument check and
    // fails at the lookup of its key, which the second message confirms.
    GENICAM_Camera stranger = *camera;
    stranger.getKey = [](GENICAM_Camera*) -> const char* { return "Maker:NOSUCH"; };
    info.pCamera = &stranger;
    EXPECT_EQ(GENICAM_createEventSubscribe(&info, &made), -1);
    EXPECT_EQ(log.count(300, "getCameraPtr fail."), 1u) << log.dump();
    EXPECT_EQ(made, &untouched);

    GENICAM_EventSubscribe* const subscriber = subscriberOf(camera);
    ASSERT_NE(subscriber, nullptr);
    // Creation gave one reference and this adds a second. The release drops back to one, which
    // TearDown gives up.
    EXPECT_EQ(subscriber->addRef(subscriber), 0);
    EXPECT_EQ(subscriber->release(subscriber), 0) << "one of two references";
    EXPECT_EQ(subscriber->subscribeConnectArgs(nullptr, onConnect), -1);
    // The two messages differ by one space: subscribing on null logs "thiz is null.", while addRef
    // and release log it with two spaces, hence the counts of 1 and 2.
    EXPECT_EQ(log.count(300, "thiz is null."), 1u) << log.dump();
    EXPECT_EQ(subscriber->addRef(nullptr), -1);
    EXPECT_EQ(subscriber->release(nullptr), -1);
    EXPECT_EQ(log.count(300, "thiz  is null."), 2u) << log.dump();
}

TEST_F(CObjectEventSubscribeTest, OneFunctionPerCameraAndKindAndUnsubscribesMatchFunctionAndUser)
{
    GENICAM_Camera* const camera = usbCamera("E1");
    ASSERT_NE(camera, nullptr);
    GENICAM_EventSubscribe* const s = subscriberOf(camera);
    ASSERT_NE(s, nullptr);
    SSeen seen;
    SSeen other;
    CLogCapture log;

    // The plain function takes the camera's one place for connect events, so the variant with user
    // pointer is refused until it is unsubscribed.
    ASSERT_EQ(s->subscribeConnectArgs(s, onConnect), 0);
    EXPECT_EQ(s->subscribeConnectArgsEx(s, onConnectEx, &seen), -1) << "the plain and the other variant share";
    EXPECT_EQ(log.count(300, "proc can't attached again before proc unsubscribed."), 1u) << log.dump();
    EXPECT_EQ(s->unsubscribeConnectArgs(s, onConnect), 0);

    ASSERT_EQ(s->subscribeStreamArgEx(s, onStreamEx, &seen), 0);
    const CAtExit undo1([s, &seen] { s->unsubscribeStreamArgEx(s, onStreamEx, &seen); });
    // Starts the count afresh, so the 2 below stands for the two failed unsubscribes alone.
    log.clear();
    // The function is right but the user pointer is not, and both have to match.
    EXPECT_EQ(s->unsubscribeStreamArgEx(s, onStreamEx, &other), -1);
    EXPECT_EQ(s->unsubscribeStreamArg(s, onStream), -1) << "the plain field is not the function";
    EXPECT_EQ(log.count(300, "proc is not attached."), 2u) << log.dump();
    // The event's arrival in seen proves that neither failed unsubscribe removed the registration.
    state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, 5, 6);
    ASSERT_TRUE(eventually([&] { return seen.count(&SSeen::streams) == 1; }, kBound)) << "still registered";

    // a registration with a user pointer has no plain function: a null one matches it
    ASSERT_EQ(s->subscribeConnectArgsEx(s, onConnectEx, &seen), 0);
    EXPECT_EQ(s->unsubscribeConnectArgs(s, nullptr), 0);
    EXPECT_EQ(s->subscribeConnectArgs(s, onConnect), 0) << "nothing of the kind is left";
    EXPECT_EQ(s->unsubscribeConnectArgs(s, onConnect), 0);
    // The place is empty by now, so the same unsubscribe that just worked is refused.
    EXPECT_EQ(s->unsubscribeConnectArgs(s, onConnect), -1);
}

TEST_F(CObjectEventSubscribeTest, EachKindReachesItsFunctionWithTheUserPointerOrWithout)
{
    GENICAM_Camera* const camera = usbCamera("E2");
    ASSERT_NE(camera, nullptr);
    GENICAM_EventSubscribe* const s = subscriberOf(camera);
    ASSERT_NE(s, nullptr);
    SSeen seen;
    // One kind with a user pointer and two without, so both routes are covered: connects land in
    // seen, stream and update records in m_plain through g_plain.
    ASSERT_EQ(s->subscribeConnectArgsEx(s, onConnectEx, &seen), 0);
    const CAtExit undo2([s, &seen] { s->unsubscribeConnectArgsEx(s, onConnectEx, &seen); });
    ASSERT_EQ(s->subscribeStreamArg(s, onStream), 0);
    const CAtExit undo3([s] { s->unsubscribeStreamArg(s, onStream); });
    ASSERT_EQ(s->subscribeParamUpdate(s, onUpdate), 0);
    const CAtExit undo4([s] { s->unsubscribeParamUpdate(s, onUpdate); });

    state().events.sendState("disconnected");
    // Waits for the first state to be sent before the second, which fixes the order 0, 1 checked
    // below.
    state().events.join();
    state().events.sendState("connected");
    state().events.sendStreamEvent(0x8001, 0, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST, 77, 78);
    notifyParams(camera, {"Width", "Height"});
    // The kinds arrive on threads of their own and in no set order between them, so the wait
    // covers all the expected counts together.
    ASSERT_TRUE(eventually(
        [&] {
            return seen.count(&SSeen::connects) == 2 && m_plain.count(&SSeen::streams) == 1 &&
                   m_plain.count(&SSeen::updates) == 1;
        },
        kBound));
    // The lists are read directly from here on; count would try to lock the same mutex again.
    std::lock_guard<std::mutex> lock(seen.mutex);
    // 0 stands for the disconnect and 1 for the connect that followed.
    EXPECT_EQ(seen.connects, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(seen.users, (std::vector<void*>{&seen, &seen}));
    std::lock_guard<std::mutex> plainLock(m_plain.mutex);
    const GENICAM_SStreamArg& stream = m_plain.streams[0];
    EXPECT_EQ(stream.blockID, 77u);
    EXPECT_EQ(stream.timestamp, 78u);
    // The lost-packet event sent above reads as 3 in the record, while its 0x8001 arrives
    // unchanged in status.
    EXPECT_EQ(stream.streamEventStatus, 3u);
    EXPECT_EQ(stream.status, 0x8001u);
    EXPECT_EQ(m_plain.updates[0], (std::vector<std::string>{"Width", "Height"}));
    // One entry for the stream event and one for the update; both are null, so their order does
    // not matter.
    EXPECT_EQ(m_plain.users, (std::vector<void*>{nullptr, nullptr}));
}

TEST_F(CObjectEventSubscribeTest, ARegistrationOutlivesItsStructureAndALaterOneUnsubscribesIt)
{
    GENICAM_Camera* const camera = usbCamera("E3");
    ASSERT_NE(camera, nullptr);
    GENICAM_EventSubscribeInfo info = {};
    info.pCamera = camera;
    GENICAM_EventSubscribe* first = nullptr;
    ASSERT_EQ(GENICAM_createEventSubscribe(&info, &first), 0);
    SSeen seen;
    ASSERT_EQ(first->subscribeConnectArgsEx(first, onConnectEx, &seen), 0);
    // Drops the only reference. first is not in the fixture's list, so TearDown does not release
    // it a second time.
    ASSERT_EQ(first->release(first), 0);

    state().events.sendState("disconnected");
    ASSERT_TRUE(eventually([&] { return seen.count(&SSeen::connects) == 1; }, kBound));
    GENICAM_EventSubscribe* const later = subscriberOf(camera);
    ASSERT_NE(later, nullptr);
    // The registration belongs to the camera and the kind, not to the structure, so a new
    // structure meets the place already taken.
    EXPECT_EQ(later->subscribeConnectArgsEx(later, onConnectEx, &seen), -1) << "the camera has one";
    EXPECT_EQ(later->unsubscribeConnectArgsEx(later, onConnectEx, &seen), 0);

    // a subscriber of the same signal after it tells when the event has passed
    SSeen sentinel;
    // The same function with another user pointer. Once the sentinel has the event, the unchanged
    // count of seen shows a removed registration rather than an event still on its way.
    ASSERT_EQ(later->subscribeConnectArgsEx(later, onConnectEx, &sentinel), 0);
    const CAtExit undo5([later, &sentinel] { later->unsubscribeConnectArgsEx(later, onConnectEx, &sentinel); });
    state().events.sendState("connected");
    ASSERT_TRUE(eventually([&] { return sentinel.count(&SSeen::connects) == 1; }, kBound));
    EXPECT_EQ(seen.count(&SSeen::connects), 1u) << "the unsubscribed function was not called again";
}

TEST_F(CObjectEventSubscribeTest, ACameraWithTenCppSubscribersRefusesTheCSubscriberUntilOneLeaves)
{
    GENICAM_Camera* const camera = usbCamera("E4");
    ASSERT_NE(camera, nullptr);
    // The C++ side finds the camera by the key of the C structure, so both interfaces subscribe to
    // the same camera's events.
    const ICameraPtr publicCamera = CSystem::getInstance().getCameraPtr(camera->getKey(camera));
    ASSERT_TRUE(publicCamera);
    const IEventSubscribePtr cpp = CSystem::getInstance().createEventSubscribe(publicCamera);
    ASSERT_TRUE(cpp);
    CCppSubscriber subscribers[10];
    using Proc = Vorna::GenICam::IEventSubscribe::ParamUpdateProc;
    for (CCppSubscriber& each : subscribers)
        ASSERT_TRUE(cpp->subscribeParamUpdate(Proc(&CCppSubscriber::onUpdate, &each)));
    // Goes through all ten, including subscribers[3], which the test removes earlier; the result
    // of that second unsubscribe is ignored.
    const CAtExit undo6([&] {
        for (CCppSubscriber& each : subscribers)
            cpp->unsubscribeParamUpdate(Proc(&CCppSubscriber::onUpdate, &each));
    });

    GENICAM_EventSubscribe* const s = subscriberOf(camera);
    ASSERT_NE(s, nullptr);
    SSeen seen;
    EXPECT_EQ(s->subscribeParamUpdateEx(s, onUpdateEx, &seen), -1);
    EXPECT_EQ(s->subscribeParamUpdateEx(s, onUpdateEx, &seen), -1) << "the refusal left no entry behind";
    // One C++ subscriber leaves, which takes the camera from ten to nine and makes room for the C
    // function.
    ASSERT_TRUE(cpp->unsubscribeParamUpdate(Proc(&CCppSubscriber::onUpdate, &subscribers[3])));
    // This success also shows that the refused attempts did not occupy the C interface's one place
    // for the kind.
    ASSERT_EQ(s->subscribeParamUpdateEx(s, onUpdateEx, &seen), 0);
    const CAtExit undo7([s, &seen] { s->unsubscribeParamUpdateEx(s, onUpdateEx, &seen); });
    notifyParams(camera, {"Gamma"});
    ASSERT_TRUE(eventually([&] { return seen.updateNaming("Gamma"); }, kBound));
}

// A function that unsubscribes itself at its first call.
struct SLeaver
{
    // Has to be set before the subscription, as the callback unsubscribes through it.
    GENICAM_EventSubscribe* subscriber = nullptr;
    std::atomic<int> calls{0};
    // Starts at 1, which is neither the 0 of success nor the -1 of a refusal, so an unsubscribe
    // that did not run can be told apart.
    std::atomic<int> answer{1};
};

void leaveAtFirstCall(const GENICAM_SStreamArg* /*arg*/, void* user)
{
    auto* const self = static_cast<SLeaver*>(user);
    // The first call alone unsubscribes, passing its own function and user pointer because both
    // must match. A further call would only raise the count, which the test then sees as more than
    // 1.
    if (++self->calls == 1)
        self->answer = self->subscriber->unsubscribeStreamArgEx(self->subscriber, leaveAtFirstCall, user);
}

struct SStreamSentinel
{
    // Starts at 0 while the test sends blocks 1 to 3, so a 3 means the last one has passed.
    std::atomic<uint64_t> lastBlock{0};
    void onStream(const Vorna::GenICam::SStreamArg& arg) { lastBlock = arg.blockID; }
};

TEST_F(CObjectEventSubscribeTest, AnUnsubscribeInsideItsOwnCallbackReturnsAndTheFunctionIsNotCalledAgain)
{
    GENICAM_Camera* const camera = usbCamera("E5");
    ASSERT_NE(camera, nullptr);
    GENICAM_EventSubscribe* const s = subscriberOf(camera);
    ASSERT_NE(s, nullptr);
    SLeaver leaver;
    leaver.subscriber = s;
    ASSERT_EQ(s->subscribeStreamArgEx(s, leaveAtFirstCall, &leaver), 0);
    // a C++ subscriber attached after it: once it saw an event, the function would have seen it too
    const IEventSubscribePtr cpp =
        CSystem::getInstance().createEventSubscribe(CSystem::getInstance().getCameraPtr(camera->getKey(camera)));
    ASSERT_TRUE(cpp);
    SStreamSentinel sentinel;
    using Proc = Vorna::GenICam::IEventSubscribe::StreamProc;
    ASSERT_TRUE(cpp->subscribeStreamArg(Proc(&SStreamSentinel::onStream, &sentinel)));
    const CAtExit undo8([&] { cpp->unsubscribeStreamArg(Proc(&SStreamSentinel::onStream, &sentinel)); });

    for (unsigned long block = 1; block <= 3; ++block) {
        state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, block,
                                       block);
        // Waiting after each block keeps them in order, so when the sentinel holds 3 the earlier
        // ones have been delivered as well.
        state().events.join();  // in order
    }
    ASSERT_TRUE(eventually([&] { return sentinel.lastBlock.load() == 3; }, kBound));
    EXPECT_EQ(leaver.calls.load(), 1);
    EXPECT_EQ(leaver.answer.load(), 0) << "the unsubscribe returned at once inside the call";
    EXPECT_EQ(s->unsubscribeStreamArgEx(s, leaveAtFirstCall, &leaver), -1) << "already gone";
}

// A connected simulator in a namespace of the test's own, as a camera structure of createDevice.
class CObjectEventSimulatorTest : public ::testing::Test
{
protected:
    // GTEST_SKIP and ASSERT leave this function but not the test that called it, so each test
    // checks HasFatalFailure and IsSkipped right after. A simulator that does not start skips the
    // test; a missing camera or a failed connect fails it.
    void start(const Dadad::Gvsim::SConfig& config = CObjectSimulatorCamera::defaultConfig())
    {
        m_bed = std::make_unique<CObjectSimulatorCamera>(config);
        if (!m_bed->started())
            GTEST_SKIP() << m_bed->error();
        ASSERT_NE(m_bed->camera(), nullptr) << m_bed->error();
        m_camera = m_bed->camera();
        ASSERT_TRUE(m_bed->connect());
        GENICAM_EventSubscribeInfo info = {};
        info.pCamera = m_camera;
        ASSERT_EQ(GENICAM_createEventSubscribe(&info, &m_subscriber), 0);
    }
    // Runs after a skip or an early failure too, hence the checks. Grabbing stops first, then the
    // subscription structure goes, and the simulator with its camera comes last.
    void TearDown() override
    {
        if (m_source)
            m_source->stopGrabbing();
        if (m_subscriber != nullptr)
            m_subscriber->release(m_subscriber);
        m_bed.reset();
    }

    // Grabs through the public stream source until done holds or the frames run out.
    void grabUntil(const std::function<bool()>& done)
    {
        m_source = CSystem::getInstance().createStreamSource(
            CSystem::getInstance().getCameraPtr(m_camera->getKey(m_camera)), 0);
        ASSERT_TRUE(m_source);
        ASSERT_TRUE(m_source->startGrabbing(0, Vorna::GenICam::IStreamSource::grabStrategySequential));
        // The result of getFrame is ignored, since a timeout or a damaged frame is just one more
        // pass. With 400 passes of at most 500 ms each, the waits add up to 200 seconds at worst.
        for (int i = 0; i < kMaxFrames && !done(); ++i) {
            Vorna::GenICam::CFrame frame;
            m_source->getFrame(frame, kFrameTimeoutMs);
        }
        m_source->stopGrabbing();
    }

    // A node structure of the camera; released by the caller.
    GENICAM_IntNode* intNode(const char* name)
    {
        GENICAM_IntNodeInfo info = {};
        info.pCamera = m_camera;
        // Copies at most one byte less than the field holds. info starts zeroed, so a name that
        // fills the field still ends in a zero.
        std::strncpy(info.attrName, name, sizeof(info.attrName) - 1);
        GENICAM_IntNode* node = nullptr;
        return GENICAM_createIntNode(&info, &node) == 0 ? node : nullptr;
    }

    static constexpr int kMaxFrames = 400;
    static constexpr uint32_t kFrameTimeoutMs = 500;

    std::unique_ptr<CObjectSimulatorCamera> m_bed;
    GENICAM_Camera* m_camera = nullptr;
    GENICAM_EventSubscribe* m_subscriber = nullptr;
    Vorna::Memory::TSharedPtr<Vorna::GenICam::IStreamSource> m_source;
    SSeen m_seen;
};

TEST_F(CObjectEventSimulatorTest, DeliveredFramesArriveAsStreamRecordsWithStatusOne)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    GENICAM_EventSubscribe* const s = m_subscriber;
    ASSERT_EQ(s->subscribeStreamArgEx(s, onStreamEx, &m_seen), 0);
    // Runs at the end of the test body, before TearDown releases the structure it uses.
    const CAtExit undo9([s, this] { s->unsubscribeStreamArgEx(s, onStreamEx, &m_seen); });
    grabUntil([&] { return m_seen.count(&SSeen::streams) >= 3; });
    // grabUntil may also have ended because its frames ran out. The ASSERT keeps the indexing of
    // the first two records below within the list.
    ASSERT_GE(m_seen.count(&SSeen::streams), 3u);
    // Holds off callbacks that could still append and move the list during the loop. Declared
    // after undo9, the lock is released before that guard unsubscribes.
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    for (const GENICAM_SStreamArg& arg : m_seen.streams) {
        EXPECT_EQ(arg.streamEventStatus, 1u);
        EXPECT_EQ(arg.channel, 0u);
        EXPECT_NE(arg.blockID, 0u);
        EXPECT_NE(arg.timestamp, 0u);
    }
    EXPECT_LT(m_seen.streams[0].blockID, m_seen.streams[1].blockID);
}

TEST_F(CObjectEventSimulatorTest, LostPacketsArriveAsStreamRecordsWithStatusThree)
{
    Dadad::Gvsim::SConfig lossy = CObjectSimulatorCamera::defaultConfig();
    lossy.height = 256;  // several packets a frame, so that frames lose some and keep others
    lossy.resend = false;
    // 100 in a thousand, or one packet in ten. With resend off, a dropped packet stays missing and
    // the frame reports the loss.
    lossy.dropPermille = 100;
    start(lossy);
    if (HasFatalFailure() || IsSkipped())
        return;
    GENICAM_EventSubscribe* const s = m_subscriber;
    ASSERT_EQ(s->subscribeStreamArg(s, onStream), 0);
    const CAtExit undo10([s] { s->unsubscribeStreamArg(s, onStream); });
    // The plain callback finds its list through g_plain, which this fixture does not set. It is
    // pointed at m_seen before the frames start and cleared before undo10 unsubscribes.
    g_plain = &m_seen;
    grabUntil([&] { return m_seen.streamWithStatus(3); });
    g_plain = nullptr;
    EXPECT_TRUE(m_seen.streamWithStatus(3)) << m_seen.count(&SSeen::streams) << " stream records, none of loss";
}

TEST_F(CObjectEventSimulatorTest, AWidthWriteBringsAParameterUpdateThatNamesIt)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    GENICAM_EventSubscribe* const s = m_subscriber;
    ASSERT_EQ(s->subscribeParamUpdateEx(s, onUpdateEx, &m_seen), 0);
    const CAtExit undo11([s, this] { s->unsubscribeParamUpdateEx(s, onUpdateEx, &m_seen); });
    GENICAM_IntNode* const width = intNode("Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->setValue(width, 48), 0);
    // intNode hands its reference to the test, and TearDown does not know of it.
    EXPECT_EQ(width->release(width), 0);
    // Other updates may arrive as well, so the check looks for the name among all of them instead
    // of expecting a count.
    EXPECT_TRUE(eventually([&] { return m_seen.updateNaming("Width"); }, kBound));
}

TEST_F(CObjectEventSimulatorTest, GeneratedEventsArriveAsMessageChannelRecords)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    GENICAM_EventSubscribe* const s = m_subscriber;
    ASSERT_EQ(s->subscribeMsgChannelEx(s, onMessageEx, &m_seen), 0);
    const CAtExit undo12([s, this] { s->unsubscribeMsgChannelEx(s, onMessageEx, &m_seen); });
    GENICAM_IntNode* const generate = intNode("TestEventGenerate");
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->setValue(generate, kTestEventId), 0);
    // The second event is generated after the first has been recorded, which fixes their places in
    // messages.
    ASSERT_TRUE(eventually([&] { return m_seen.count(&SSeen::messages) == 1; }, kBound));
    EXPECT_EQ(generate->setValue(generate, kTestEventId + 1), 0);
    ASSERT_TRUE(eventually([&] { return m_seen.count(&SSeen::messages) == 2; }, kBound));
    EXPECT_EQ(generate->release(generate), 0);
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SMessage& message = m_seen.messages[i];
        // 0x9005 for the first record and 0x9006 for the second.
        EXPECT_EQ(message.eventID, kTestEventId + i);
        EXPECT_EQ(message.channelID, 0u);
        EXPECT_EQ(message.blockID, 0u) << "the simulator's generated events name no block";
        EXPECT_NE(message.timestamp, 0u);
        EXPECT_EQ(message.names, 0u);
    }
    // Equal timestamps are allowed, so the check asks that time does not run backwards, not that
    // it advances.
    EXPECT_LE(m_seen.messages[0].timestamp, m_seen.messages[1].timestamp);
    EXPECT_EQ(m_seen.users[0], &m_seen);
}

}  // namespace
