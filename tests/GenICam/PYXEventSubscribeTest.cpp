// The C interface's event subscription over fake cameras opened with PYX_Open: connection events
// instead of automatic reconnection, a stream function subscribed once, parameter-update rows, and the
// refusals before open and during a reconnection.
#include <GenICam/PYXApi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/PyxOpenCamera.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CPyxOpenCamera;
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalSystem;

// What the callbacks saw, each kind on its own hub thread.
struct SSeen
{
    // Guards the vectors and the flag below, which callback threads write while the test thread
    // reads. The stream counter is atomic and is read without it.
    std::mutex mutex;
    std::vector<uint32_t> connectEvents;
    std::vector<void*> users;
    // Raised after the status has been stored, so a test that sees the count go up will find the
    // matching entry in streamStatuses.
    std::atomic<int> streamEvents{0};
    std::vector<uint32_t> streamStatuses;
    std::vector<std::vector<std::string>> paramNames;
    std::vector<uint32_t> paramCounts;
    // Starts true and can only turn false, so one dirty row in any event is still visible at the
    // end.
    bool rowsZeroedPastNames = true;
};

// The user pointer carries the SSeen that the test subscribed with. It is recorded as well, so
// that a test can check that it came back unchanged with each event.
void onConnect(const _PYX_SConnectArg* arg, void* user)
{
    auto* seen = static_cast<SSeen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->connectEvents.push_back(arg->event);
    seen->users.push_back(user);
}

void onStream(const _PYX_SStreamArg* arg, void* user)
{
    auto* seen = static_cast<SSeen*>(user);
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->streamStatuses.push_back(arg->streamEventStatus);
    }
    // Comes after the locked block on purpose: waiting tests poll this counter, so it must not run
    // ahead of the stored status.
    ++seen->streamEvents;
}

// Copies the names into strings, because the rows belong to the library and are reused for the
// next event. Keeping the pointers would show later names, or zeros, in place of these.
void onParamUpdate(const _PYX_SParamUpdateArg* arg, void* user)
{
    auto* seen = static_cast<SSeen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < arg->nParamCnt; ++i) {
        names.emplace_back(arg->pParamNameList[i]);
        const char* row = arg->pParamNameList[i];
        // Checks the rest of the row from the name's terminator to its full size. For "Width" that
        // is index 5 up to PYX_TEXT_SIZE - 1; a byte left from a longer, earlier name clears the
        // flag.
        for (size_t at = std::strlen(row); at < PYX_TEXT_SIZE; ++at)
            seen->rowsZeroedPastNames = seen->rowsZeroedPastNames && row[at] == '\0';
    }
    seen->paramNames.push_back(names);
    seen->paramCounts.push_back(arg->nParamCnt);
}

// Gives the message channel subscription a function that is not null. The body can stay empty,
// since the tests expect these subscriptions to be refused.
void onMessage(const _PYX_SMsgChannelArg*, void*)
{}

class CPYXEventSubscribeTest : public ::testing::Test
{
protected:
    // The fake network is shared by the whole process, so it is emptied after each test. This body
    // runs before the two transport members are destroyed.
    ~CPYXEventSubscribeTest() override { CFakeNetwork::instance().clear(); }

    // Raises a parameter update at the event factory directly, not through the fake transport, and
    // names the camera by its device wrapper. The tests can thus choose the exact list of names.
    static void notifyParams(CPyxOpenCamera& camera, const std::vector<std::string>& names)
    {
        Vorna::Infra::TVector<Vorna::Infra::CString> list;
        for (const std::string& name : names)
            list.push_back(Vorna::Infra::CString(name.c_str()));
        Vorna::GenICam::CEventFactory::instance()->paramUpdateNotify(
            camera.fake().camera()->getImpl()->getTLDeviceWrapWptr(), list);
    }

    // Initialized before the transports, in declaration order, so the system singleton exists by
    // the time they are constructed.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

// A handle exists as soon as the camera is known, but what a subscription attaches to comes with
// the open. The refusal therefore differs by cause: NO_RESOURCE for a known handle not yet opened,
// NO_SUCH_HANDLE for a value that is no handle.
TEST_F(CPYXEventSubscribeTest, BeforeOpenEverySubscriptionLacksItsSubscriber)
{
    // The last argument leaves the camera unopened; the other tests omit it and check opened()
    // instead.
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXEVNOOPEN", false);
    void* const h = camera.handle();
    ASSERT_NE(h, nullptr);
    SSeen seen;
    EXPECT_EQ(PYX_SubscribeConnectArg(h, &onConnect, &seen), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_SubscribeStreamArg(h, &onStream, &seen), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_SubscribeParamUpdateArg(h, &onParamUpdate, &seen), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_SubscribeMsgChannelArg(h, &onMessage, &seen), PYX_STATUS_NO_RESOURCE);
    int garbage = 0;
    EXPECT_EQ(PYX_SubscribeConnectArg(&garbage, &onConnect, &seen), PYX_STATUS_NO_SUCH_HANDLE);
}

// Subscribing to connection events hands recovery over to the caller. The library then reports the
// loss and the return, but must not start a reconnection that would compete with the caller's own.
TEST_F(CPYXEventSubscribeTest, AConnectionFunctionReplacesAutomaticReconnection)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXEVCONN");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    const auto object = camera.object();
    // The starting point: opening turns automatic reconnection on, so the 0 below is the work of
    // the subscription.
    ASSERT_EQ(object->connectRecord().autoReConnect.load(), 1);
    SSeen seen;
    ASSERT_EQ(PYX_SubscribeConnectArg(h, &onConnect, &seen), PYX_STATUS_OK);
    EXPECT_EQ(object->connectRecord().autoReConnect.load(), 0);
    // The same subscription also turns off automatic re-grabbing, although no stream function was
    // registered.
    EXPECT_EQ(object->streamRecord().autoReGrab.load(), 0);

    camera.fake().state().events.sendState("disconnected");
    // Callbacks run on another thread, so the test polls under the lock. Waiting here before
    // sending "connected" also keeps the two events apart.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return !seen.connectEvents.empty();
    }));
    EXPECT_EQ(object->connectRecord().state.load(), 0) << "no reconnection of its own";
    // With no reconnection running, the state stays 0 and the gate lets calls through even though
    // the device is gone. In the reconnection test below, state 2 makes PYX_GetFrame fail.
    EXPECT_EQ(object->passGates(true), PYX_STATUS_OK) << "PYX_GetFrame is not gated";
    camera.fake().state().events.sendState("connected");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.connectEvents.size() == 2;
    }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    // Loss is reported as 0 and return as 1, in the order they were sent.
    EXPECT_EQ(seen.connectEvents, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(seen.users, (std::vector<void*>{&seen, &seen}));
    EXPECT_EQ(object->reconnectCount(), 0u);
}

// Both registrations use the same function and differ in the user pointer, so the counter that
// moves tells which one is live. The second must replace the first, and one event must not be
// delivered to both.
TEST_F(CPYXEventSubscribeTest, AStreamFunctionRegisteredTwiceIsSubscribedOnce)
{
    CPyxOpenCamera camera(CInternalSystem::typeGige, "PYXEVSTREAM");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    SSeen first;
    SSeen second;
    ASSERT_EQ(PYX_SubscribeStreamArg(h, &onStream, &first), PYX_STATUS_OK);
    ASSERT_EQ(PYX_SubscribeStreamArg(h, &onStream, &second), PYX_STATUS_OK);
    // A lost packet is used because it reaches the stream function; a channel error is kept back
    // for the re-grab, as a later test shows.
    camera.fake().state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST,
                                                 7, 7);
    camera.fake().state().events.join();
    ASSERT_TRUE(eventually([&] { return second.streamEvents.load() == 1; }));
    EXPECT_EQ(first.streamEvents.load(), 0) << "the function was replaced";

    // A null function is accepted and ends delivery; it is not rejected as a bad argument.
    ASSERT_EQ(PYX_SubscribeStreamArg(h, nullptr, nullptr), PYX_STATUS_OK);
    camera.fake().state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST,
                                                 8, 8);
    camera.fake().state().events.join();
    // The counter already stands at 1 from the first event, so anything above 1 would be the event
    // sent after the removal. The short limit bounds how long the test waits for something that
    // should not happen.
    EXPECT_FALSE(eventually([&] { return second.streamEvents.load() > 1; }, std::chrono::milliseconds(300)));
}

// Removing the stream function does not bring back the behaviour from before it was set: after the
// null subscription, a channel error no longer starts a re-grab.
TEST_F(CPYXEventSubscribeTest, ANullStreamFunctionEndsAutomaticReGrab)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXEVREGRAB");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    // Grabbing must be running, or the absence of a re-grab would prove nothing.
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    SSeen seen;
    ASSERT_EQ(PYX_SubscribeStreamArg(h, &onStream, &seen), PYX_STATUS_OK);
    ASSERT_EQ(PYX_SubscribeStreamArg(h, nullptr, nullptr), PYX_STATUS_OK);
    // The same event that sets off a re-grab in the next test, where the function stays
    // registered.
    camera.fake().state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR,
                                                 Vorna::STACK_STREAM_CHANNEL_ERROR, 1, 1);
    camera.fake().state().events.join();
    EXPECT_FALSE(eventually([&] { return camera.object()->reGrabCount() > 0; }, std::chrono::milliseconds(500)));
}

// A stream function, unlike a connection function, leaves automatic re-grabbing on. The channel
// error is used up by the re-grab and hidden from the caller, while other stream errors still
// arrive.
TEST_F(CPYXEventSubscribeTest, AChannelErrorReGrabsWithoutReachingTheStreamFunction)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXEVKEEP5");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    SSeen seen;
    ASSERT_EQ(PYX_SubscribeStreamArg(h, &onStream, &seen), PYX_STATUS_OK);
    camera.fake().state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR,
                                                 Vorna::STACK_STREAM_CHANNEL_ERROR, 1, 1);
    // delivered after the channel error on the same thread: its arrival shows the function was live
    camera.fake().state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST,
                                                 2, 2);
    camera.fake().state().events.join();
    ASSERT_TRUE(eventually([&] { return seen.streamEvents.load() >= 1; }));
    const auto object = camera.object();
    // Both conditions are needed: a state of 0 could also mean that no re-grab had begun, and the
    // count shows that one took place. The state back at 0 then shows it is over, so
    // PYX_IsGrabbing below is not asked halfway through.
    ASSERT_TRUE(eventually([&] { return object->reGrabCount() > 0 && object->streamRecord().state.load() == 0; }))
        << "a re-grab ran to its end";
    EXPECT_TRUE(PYX_IsGrabbing(h)) << "grabbing again after the re-grab";
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.streamStatuses.size(), 1u);
    // 5 is the status a channel error would carry. Together with the size of 1 above, this leaves
    // the lost packet as the single event delivered.
    EXPECT_EQ(std::count(seen.streamStatuses.begin(), seen.streamStatuses.end(), 5u), 0)
        << "the channel error stays with the re-grab";
}

// Sends a large event and then a small one, so that the second has to reuse rows which the first
// filled with longer names.
TEST_F(CPYXEventSubscribeTest, ParameterNamesFillRowsThatGrowAndAreZeroedForTheNextEvent)
{
    CPyxOpenCamera camera(CInternalSystem::typeGige, "PYXEVPARAM");
    ASSERT_TRUE(camera.opened());
    SSeen seen;
    ASSERT_EQ(PYX_SubscribeParamUpdateArg(camera.handle(), &onParamUpdate, &seen), PYX_STATUS_OK);
    std::vector<std::string> twenty;
    // Name lengths rise in steps of 10, from 15 characters for the first to 15 + 19 * 10 = 205 for
    // the last, so both the number of rows and the text in each are put to the test.
    for (int i = 0; i < 20; ++i)
        twenty.push_back("LongFeatureName" + std::string(static_cast<size_t>(i) * 10, 'x'));
    notifyParams(camera, twenty);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.paramCounts.size() == 1;
    }));
    // Each name is shorter than the one its row held before. Without clearing, "Width" and its
    // terminator would cover indexes 0 to 5 of "LongFeatureName" and leave the old characters from
    // index 6 on, which onParamUpdate would notice.
    notifyParams(camera, {"Width", "Height", "OffsetX"});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.paramCounts.size() == 2;
    }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.paramCounts, (std::vector<uint32_t>{20, 3}));
    EXPECT_EQ(seen.paramNames[0], twenty);
    EXPECT_EQ(seen.paramNames[1], (std::vector<std::string>{"Width", "Height", "OffsetX"}));
    EXPECT_TRUE(seen.rowsZeroedPastNames) << "the 20-row buffer is cleared for the 3 names";
}

// While the library is reconnecting, the camera was opened but cannot be used, so the refusal is
// FAILED and not the NO_RESOURCE given before an open.
TEST_F(CPYXEventSubscribeTest, DuringAReconnectionEverySubscriptionIsRefused)
{
    CPyxOpenCamera camera(CInternalSystem::typeGige, "PYXEVRECON");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    const auto object = camera.object();
    {
        // The fake's state is shared with the threads that try to open it, so the change is made
        // under its mutex, and before the disconnect that starts those attempts.
        std::lock_guard<std::mutex> lock(camera.fake().state().mutex);
        // Far more failures than the test can use up, which keeps the reconnection going while the
        // calls below are checked.
        camera.fake().state().openFailures = 1000;
    }
    camera.fake().state().events.sendState("disconnected");
    camera.fake().state().events.join();
    // State 2 marks the reconnection as running. Subscribing sooner could find the gate still open
    // and succeed.
    ASSERT_TRUE(eventually([&] { return object->connectRecord().state.load() == 2; }));
    SSeen seen;
    EXPECT_EQ(PYX_SubscribeConnectArg(h, &onConnect, &seen), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_SubscribeStreamArg(h, &onStream, &seen), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_SubscribeParamUpdateArg(h, &onParamUpdate, &seen), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_SubscribeMsgChannelArg(h, &onMessage, &seen), PYX_STATUS_FAILED);
    _PYX_Frame frame = {};
    // The gate covers frame reading as well, so a caller polling for frames gets an error at once
    // and does not wait for the device to return.
    EXPECT_EQ(PYX_GetFrame(h, &frame, 0), PYX_STATUS_FAILED);
    // the close ends the loop, which fails to connect on every attempt
    ASSERT_TRUE(eventually([&] { return PYX_Close(h) == PYX_STATUS_OK; }, std::chrono::seconds(20)));
}

}  // namespace
