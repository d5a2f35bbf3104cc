// The event hub over the fake transport: state texts, stream and message-channel events reaching
// subscribers, slot limits and failure codes, the bounded parameter-update queue, shutting down and
// replacing entries with full queues, rediscovered and dying wrappers, and node-map polling.
#include "GenICam/Src/EventFactory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/EventFactoryTestPeer.h"
#include "Support/EventRecorder.h"
#include "Support/Eventually.h"
#include "Support/FakeDevice.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Dadad::Test::intFeature;
using Dadad::Test::SFakeEventEntry;
using Dadad::Test::TEventRecorder;
using Vorna::GenICam::CEventFactory;
using Vorna::GenICam::CEventFactoryTestPeer;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Infra::CString;
using Vorna::Infra::TFunction1;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

using CameraPtr = TSharedPtr<CInternalCamera>;
using DeviceWeak = TWeakPtr<CTLDeviceWrap>;

constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
constexpr auto kPermission = CInternalCamera::accessPermissionControl;
// The longest wait for blocked threads to end and for polling to show a change. The other waits
// use the default bound of eventually.
constexpr auto kBound = std::chrono::seconds(20);

std::vector<std::string> namesOf(const SParamUpdataArg& arg)
{
    std::vector<std::string> names;
    for (const CString& name : arg.names)
        names.push_back(name.c_str());
    return names;
}

// Looks through all updates and all their names, so a test need not know which update carries the
// name or what else arrived before it.
bool hasName(const std::vector<SParamUpdataArg>& updates, const std::string& name)
{
    for (const SParamUpdataArg& update : updates) {
        for (const std::string& each : namesOf(update)) {
            if (each == name)
                return true;
        }
    }
    return false;
}

class CEventFactoryTest : public ::testing::Test
{
protected:
    // Keeps a strong reference in m_kept and hands out a weak one, as the hub takes it. A test
    // that wants the wrapper to die has to clear m_kept as well as remove the camera. If the
    // camera cannot be added, the expectation fails and the caller gets an empty weak pointer.
    DeviceWeak add(const std::string& serial)
    {
        const CameraPtr camera = m_cameras.add(serial);
        EXPECT_TRUE(camera);
        m_kept.push_back(camera);
        return camera ? camera->getImpl()->getTLDeviceWrapWptr() : DeviceWeak();
    }
    static void sendState(const std::string& serial, const std::string& text)
    {
        CFixtureCameras::state(serial)->events.sendState(text);
        CFixtureCameras::state(serial)->events.join();  // one after the other: each send has a thread
    }

    // The hub is shared by the whole process, so a subscription or queue size left behind by one
    // test is still there for the next. Tests that attach to cameras that stay alive therefore
    // detach again at their end.
    CEventFactory& m_hub = *CEventFactory::instance();
    CFixtureCameras m_cameras;
    std::vector<CameraPtr> m_kept;
};

TEST_F(CEventFactoryTest, StateTextsBecomeConnectionEventsAndACallbackAttachedTwiceIsCalledOncePerEvent)
{
    const DeviceWeak device = add("ST");
    TEventRecorder<SConnectArg> recorder;
    ASSERT_TRUE(m_hub.attach(device, recorder.fn()));
    // That this adds no second slot shows in the exact count below: a callback held twice would
    // receive each event twice.
    ASSERT_TRUE(m_hub.attach(device, recorder.fn())) << "the same callback again succeeds";

    // Of these five texts the first two yield events, 1 for "connected" and 0 for "disconnected".
    // "destroy", the capitalised "Connected" and the empty text yield none, so the match is exact
    // and case-sensitive. With the final "connected" the expected sequence is 1, 0, 1.
    for (const char* text : {"connected", "disconnected", "destroy", "Connected", ""})
        sendState("ST", text);
    sendState("ST", "connected");  // the last one: everything before it has been handled when it arrives
    // Waits for at least three and then asserts exactly three, so that a surplus event is reported
    // as a wrong count and not as a timeout.
    ASSERT_TRUE(eventually([&] { return recorder.count() >= 3; }));
    const std::vector<SConnectArg> got = recorder.all();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].event, 1u);
    EXPECT_EQ(got[1].event, 0u);
    EXPECT_EQ(got[2].event, 1u);
    EXPECT_TRUE(m_hub.detach(device, recorder.fn()));
}

TEST_F(CEventFactoryTest, StreamEventsArriveWithTheTransportsFieldsButNotItsEventType)
{
    const DeviceWeak device = add("SE");
    TEventRecorder<SStreamArg> recorder;
    ASSERT_TRUE(m_hub.attach(device, recorder.fn()));
    auto& events = CFixtureCameras::state("SE")->events;
    // The values checked below all differ from one another, so two fields swapped on the way would
    // show. Block id and timestamp go in as 64-bit values, and the block id fills all eight bytes,
    // so a cut to 32 bits would show too.
    events.sendStreamEvent(0x8000, 2, Vorna::STACK_EVENT_STREAM_ERROR, Vorna::STACK_STREAM_PACKET_LOST,
                           0x1122334455667788UL, 0x99UL);
    events.join();
    ASSERT_TRUE(eventually([&] { return recorder.count() == 1; }));
    const SStreamArg got = recorder.all()[0];
    EXPECT_EQ(got.channel, 2u);
    EXPECT_EQ(got.blockID, 0x1122334455667788u);
    EXPECT_EQ(got.timestamp, 0x99u);
    EXPECT_EQ(got.streamEventStatus, 3u);
    EXPECT_EQ(got.status, 0x8000u);
    EXPECT_TRUE(m_hub.detach(device, recorder.fn()));
}

// The hub's stream delegate is in the device only while the device has a stream subscriber: a stream
// then queues no event per frame that nobody takes (a connection subscriber alone makes the entry).
TEST_F(CEventFactoryTest, TheStreamDelegateIsInTheDeviceOnlyWhileStreamEventsAreSubscribed)
{
    const DeviceWeak device = add("SD");
    auto& events = CFixtureCameras::state("SD")->events;
    TEventRecorder<SConnectArg> link;
    ASSERT_TRUE(m_hub.attach(device, link.fn()));
    EXPECT_FALSE(events.hasStreamEventDelegate());
    TEventRecorder<SStreamArg> first;
    TEventRecorder<SStreamArg> second;
    ASSERT_TRUE(m_hub.attach(device, first.fn()));
    ASSERT_TRUE(m_hub.attach(device, second.fn()));
    EXPECT_TRUE(events.hasStreamEventDelegate());
    EXPECT_TRUE(m_hub.detach(device, first.fn()));
    EXPECT_TRUE(events.hasStreamEventDelegate()) << "one subscriber is left";
    // Sent after the first subscriber has gone, to show that the delegate left in the device still
    // delivers to the second.
    events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, 7, 1);
    events.join();
    EXPECT_TRUE(eventually([&] { return second.count() == 1; }));
    EXPECT_TRUE(m_hub.detach(device, second.fn()));
    EXPECT_FALSE(events.hasStreamEventDelegate());
    EXPECT_TRUE(m_hub.detach(device, link.fn()));
}

TEST_F(CEventFactoryTest, SlotsAreLimitedAndFailedDetachesCarryTheirCodes)
{
    const DeviceWeak device = add("SL");
    // A live camera that nothing is attached for, so the hub has no entry for it. This is a
    // different case from a wrapper that has died.
    const DeviceWeak never = add("NV");
    CLogCapture log;
    // One more than a device has slots for one kind of event: recorders 0 to 9 fill them, and
    // recorder 10 is the one too many.
    std::vector<TEventRecorder<SParamUpdataArg>> recorders(11);
    for (size_t i = 0; i < 10; ++i)
        ASSERT_TRUE(m_hub.attach(device, recorders[i].fn())) << i;
    EXPECT_FALSE(m_hub.attach(device, recorders[10].fn()));
    EXPECT_EQ(log.count(kError, "attach proc failed. [1]"), 1u) << log.dump();
    EXPECT_FALSE(m_hub.attach(device, TFunction1<void, const SParamUpdataArg&>()));
    EXPECT_EQ(log.count(kError, "attach proc failed. [1]"), 2u) << "an empty function";

    // The codes tell the reasons apart: 5 means that the device has an entry but the callback is
    // not in it, here because its attach failed; 4 means that the device has no entry. A dead
    // wrapper gives 2, as a later test checks.
    EXPECT_FALSE(m_hub.detach(device, recorders[10].fn()));
    EXPECT_EQ(log.count(kError, "detach proc failed. [5]"), 1u);
    EXPECT_FALSE(m_hub.detach(never, recorders[0].fn()));
    EXPECT_EQ(log.count(kError, "detach proc failed. [4]"), 1u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(m_hub.detach(device, recorders[i].fn())) << i;
    EXPECT_TRUE(m_hub.attach(device, recorders[10].fn())) << "detached slots are free again";
    EXPECT_TRUE(m_hub.detach(device, recorders[10].fn()));
}

TEST_F(CEventFactoryTest, WithCapacityOneAndProcBusyFurtherUpdatesAreDropped)
{
    const DeviceWeak device = add("QC");
    TEventRecorder<SParamUpdataArg> recorder;
    // The first call stays inside the recorder until release(), which keeps the hub's delivering
    // thread busy. The call is counted before it blocks, so count() == 1 means that the thread is
    // inside it.
    recorder.holdFirst();
    ASSERT_TRUE(m_hub.attach(device, recorder.fn()));
    // The capacity is a setting of the shared hub. A destructor puts it back even when a failed
    // ASSERT leaves the test early.
    struct SRestore
    {
        ~SRestore() { CEventFactory::instance()->setMaxEventMsgQSize(Vorna::GenICam::Detail::kEventQueueCapacity); }
    } restore;
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    ASSERT_TRUE(m_hub.setMaxEventMsgQSize(1));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_DETAIL, "MaxEventMsgQSize=[1]"), 1u);

    const auto notify = [&](const char* name) {
        TVector<CString> names;
        names.push_back(CString(name));
        m_hub.paramUpdateNotify(device, names);
    };
    notify("first");
    // The first update must have left the queue before more are sent. Until then it takes the
    // single place, and "second" would be dropped instead of queued.
    ASSERT_TRUE(eventually([&] { return recorder.count() == 1; })) << "proc holds the first one";
    for (const char* name : {"second", "third", "fourth"})
        notify(name);
    // With capacity 1, "first" is in the callback, "second" takes the one place, and "third" and
    // "fourth" find it taken and are dropped. The updates already queued win over newer ones.
    EXPECT_EQ(CEventFactoryTestPeer::queuedParamUpdates(), 1);
    recorder.release();
    // Once "second" has been delivered the queue has room again. Sending "last" earlier could find
    // the place still taken and lose it.
    ASSERT_TRUE(eventually([&] { return recorder.count() == 2; }));
    notify("last");
    ASSERT_TRUE(eventually([&] { return recorder.count() == 3; }));
    const std::vector<SParamUpdataArg> got = recorder.all();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(namesOf(got[0]), std::vector<std::string>{"first"});
    EXPECT_EQ(namesOf(got[1]), std::vector<std::string>{"second"});
    EXPECT_EQ(namesOf(got[2]), std::vector<std::string>{"last"});
    EXPECT_FALSE(got[1].isPoll);
    EXPECT_TRUE(m_hub.detach(device, recorder.fn()));
}

TEST_F(CEventFactoryTest, AHubWithAFullQueueEndsWithinABoundAndDeliversNothingAfterItsStop)
{
    const DeviceWeak device = add("HD");
    // A hub of the test's own, because the test destroys it. The shared instance has to go on
    // working for the other tests.
    CEventFactoryTestPeer::HubPtr hub = CEventFactoryTestPeer::makeHub();
    TEventRecorder<SParamUpdataArg> recorder;
    recorder.holdFirst();
    ASSERT_TRUE(hub->attach(device, recorder.fn()));
    TVector<CString> names;
    names.push_back(CString("Width"));
    hub->paramUpdateNotify(device, names);
    ASSERT_TRUE(eventually([&] { return recorder.count() == 1; }));
    // Twice the capacity, while the only delivering call is held, leaves the queue full whatever
    // it held before; the rest are dropped.
    for (int i = 0; i < 2 * Vorna::GenICam::Detail::kEventQueueCapacity; ++i)
        hub->paramUpdateNotify(device, names);

    // the stop's null message finds no room
    std::future<void> destroyed = std::async(std::launch::async, [&hub] { hub.reset(); });
    EXPECT_NE(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "waits for the call under way";
    // The destruction waits for the held callback, so this has to come before the bounded wait.
    // The count then stays at 1: the updates still queued are discarded, not delivered on the way
    // out.
    recorder.release();
    ASSERT_EQ(destroyed.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(CEventFactoryTest, ARediscoveredCameraReplacesItsEntryWithinABoundAlthoughItsQueuesAreFull)
{
    const DeviceWeak first = add("RD");
    const TSharedPtr<CTLDeviceWrap> firstWrapper = first.lock();  // alive: the entry detaches from it
    TEventRecorder<SConnectArg> oldLink;
    TEventRecorder<SStreamArg> oldStream;
    // Both kinds of callback are held, so that neither of the entry's threads can empty its queue
    // while the test fills them and replaces the camera.
    oldLink.holdFirst();
    oldStream.holdFirst();
    ASSERT_TRUE(m_hub.attach(first, oldLink.fn()));
    ASSERT_TRUE(m_hub.attach(first, oldStream.fn()));
    auto& events = CFixtureCameras::state("RD")->events;
    events.sendState("connected");
    events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED, 1, 1);
    events.join();
    // Both threads must be inside their callbacks before the queues are filled; a thread still
    // free would take messages out again.
    ASSERT_TRUE(eventually([&] { return oldLink.count() == 1 && oldStream.count() == 1; }));
    ASSERT_TRUE(CEventFactoryTestPeer::fillQueues(first));
    // The number is compared with itself later and not with a constant, as the shared hub may
    // still hold entries from other tests.
    const size_t entries = CEventFactoryTestPeer::entryCount();

    // Both holders of the camera let go, so the serial can be added afresh with a new wrapper.
    // firstWrapper keeps the old wrapper alive, so the new one cannot have the same address by
    // reuse of its memory and comparing the two pointers is meaningful.
    m_kept.clear();
    ASSERT_TRUE(m_cameras.remove("RD"));
    const DeviceWeak second = add("RD");
    ASSERT_TRUE(second.lock() && second.lock() != firstWrapper);
    TEventRecorder<SConnectArg> newLink;
    // Replacing the old entry waits for its two held callbacks, which this thread has to release.
    // Attaching from here would therefore never return.
    std::future<bool> attached = std::async(std::launch::async, [&] { return m_hub.attach(second, newLink.fn()); });
    EXPECT_NE(attached.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "the old entry's threads are inside callbacks";
    oldLink.release();
    oldStream.release();
    ASSERT_EQ(attached.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(attached.get());
    EXPECT_EQ(CEventFactoryTestPeer::entryCount(), entries) << "replaced, not added";
    EXPECT_EQ(oldLink.count(), 1u) << "nothing queued is delivered after the stop";
    EXPECT_EQ(oldStream.count(), 1u);

    // Goes to the state now registered for the serial, which is that of the new camera. The old
    // recorder stays at 1, so its subscription was not carried over to the new entry.
    sendState("RD", "disconnected");
    ASSERT_TRUE(eventually([&] { return newLink.count() == 1; })) << "the new wrapper's handlers are hooked in";
    EXPECT_EQ(newLink.all()[0].event, 0u);
    EXPECT_EQ(oldLink.count(), 1u);
    EXPECT_FALSE(m_hub.detach(first, oldLink.fn())) << "the old entry is gone";
    EXPECT_TRUE(m_hub.detach(second, newLink.fn()));
}

TEST_F(CEventFactoryTest, WrappersDyingUnderTheMapCorruptNothing)
{
    constexpr int kCameras = 6;
    std::vector<DeviceWeak> devices;
    TEventRecorder<SConnectArg> recorder;
    for (int i = 0; i < kCameras; ++i) {
        devices.push_back(add("WD" + std::to_string(i)));
        ASSERT_TRUE(m_hub.attach(devices.back(), recorder.fn()));
    }
    const DeviceWeak survivor = add("WDS");
    // The fixture still holds the cameras after this, so each wrapper dies in the removal below,
    // while the other thread is using the hub.
    m_kept.clear();
    std::atomic<bool> done{false};
    // Attaching and detaching for the survivor changes its slots, and each notification looks up a
    // wrapper that may be dying at that moment: round 7 takes devices[1]. The loop stops after 200
    // rounds or when the removals are finished, whichever comes first.
    std::thread churn([&] {
        TEventRecorder<SParamUpdataArg> updates;
        for (int i = 0; i < 200 && !done; ++i) {
            EXPECT_TRUE(m_hub.attach(survivor, updates.fn()));
            TVector<CString> names;
            m_hub.paramUpdateNotify(devices[static_cast<size_t>(i % kCameras)], names);
            EXPECT_TRUE(m_hub.detach(survivor, updates.fn()));
        }
    });
    for (int i = 0; i < kCameras; ++i)
        EXPECT_TRUE(m_cameras.remove("WD" + std::to_string(i)));
    done = true;
    // Joined before the log capture starts, so that what the other thread logs about dead wrappers
    // does not enter the counts below.
    churn.join();

    CLogCapture log;
    for (const DeviceWeak& device : devices) {
        ASSERT_TRUE(device.expired());
        EXPECT_FALSE(m_hub.detach(device, recorder.fn()));
    }
    EXPECT_EQ(log.count(kError, "detach proc failed. [2]"), static_cast<size_t>(kCameras)) << log.dump();
    log.clear();
    // Attaching to a dead wrapper logs two lines, the reason and then the failed attach with code
    // 1, which is also the code for full slots.
    EXPECT_FALSE(m_hub.attach(devices[0], recorder.fn()));
    EXPECT_EQ(log.count(kError, "device invalid."), 1u) << log.dump();
    EXPECT_EQ(log.count(kError, "attach proc failed. [1]"), 1u);
}

TEST_F(CEventFactoryTest, AMessageChannelEventFeedsTheNodeMapThenReachesSubscribersWithAnEmptyUpdate)
{
    const CameraPtr camera = m_cameras.add("MC");
    ASSERT_TRUE(camera && camera->connect(kPermission));
    const DeviceWeak device = camera->getImpl()->getTLDeviceWrapWptr();
    std::mutex mutex;
    std::vector<SMsgChannelArg> messages;
    std::vector<std::pair<int64_t, int64_t>> featuresSeen;  // frame id and time stamp at the callback
    struct SOnMessage
    {
        // Runs on the hub's side, before the update without names is sent. Reading the features
        // here shows that the node map already has this event's values when subscribers are
        // called.
        void on(const SMsgChannelArg& arg)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            messages->push_back(arg);
            features->emplace_back(intFeature(camera, "EventExposureEndFrameID"),
                                   intFeature(camera, "EventExposureEndTimestamp"));
        }
        std::mutex* mutex;
        std::vector<SMsgChannelArg>* messages;
        std::vector<std::pair<int64_t, int64_t>>* features;
        CameraPtr camera;
    } onMessage{&mutex, &messages, &featuresSeen, camera};
    const TFunction1<void, const SMsgChannelArg&> messageFn(&SOnMessage::on, &onMessage);
    TEventRecorder<SParamUpdataArg> updates;
    ASSERT_TRUE(m_hub.attach(device, messageFn));
    ASSERT_TRUE(m_hub.attach(device, updates.fn()));

    struct SCase
    {
        bool extended;
        uint64_t blockId;
        uint64_t timestamp;
        std::vector<uint8_t> data;
    };
    // The standard case uses a block id that fits 16 bits, the extended one an id that needs all
    // 64. Both timestamps need more than 32 bits, so losing the high half would show in either
    // case.
    const SCase cases[] = {
        {false, 0x1234, 0x0102030405, {}},
        {true, 0x1122334455667788, 0x0A0B0C0D0E, {0xDE, 0xAD}},
    };
    auto& events = CFixtureCameras::state("MC")->events;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.extended ? "extended ids" : "standard ids");
        // The updates recorder is not cleared between the cases, so each pass waits for one more
        // than it had. The message vectors are cleared instead, under their mutex.
        const size_t before = updates.count();
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.clear();
            featuresSeen.clear();
        }
        events.sendMessage({SFakeEventEntry{Fixture::kExposureEndEventId, 1, c.blockId, c.timestamp, c.data}},
                           c.extended);
        events.join();
        // The update follows the message, so once it has been counted the message and its features
        // are in the vectors and can be checked without a second wait.
        ASSERT_TRUE(eventually([&] { return updates.count() == before + 1; }));
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].eventID, Fixture::kExposureEndEventId);
        EXPECT_EQ(messages[0].channelID, 1u);
        EXPECT_EQ(messages[0].blockID, c.blockId);
        EXPECT_EQ(messages[0].timestamp, c.timestamp);
        EXPECT_EQ(messages[0].names.size(), 0u);
        if (!c.extended) {  // the fixture's event features lie where a standard entry has them
            EXPECT_EQ(featuresSeen[0].first, static_cast<int64_t>(c.blockId));
            EXPECT_EQ(featuresSeen[0].second, static_cast<int64_t>(c.timestamp));
        }
        EXPECT_EQ(updates.all().back().names.size(), 0u);
        EXPECT_FALSE(updates.all().back().isPoll);
    }

    // a wrapper whose camera the system no longer knows
    const TSharedPtr<CTLDeviceWrap> kept = device.lock();
    // The wrapper is held alive by kept, so the transport can still deliver and the hub still has
    // its entry; what fails is finding the camera for the wrapper. The event then ends in one
    // error line and no update.
    camera->disConnect();
    m_kept.clear();
    ASSERT_TRUE(m_cameras.remove("MC"));
    CLogCapture log;
    const size_t before = updates.count();
    events.sendMessage({SFakeEventEntry{Fixture::kExposureEndEventId, 0, 1, 1, {}}}, false);
    events.join();
    // Checked straight after join() without a wait: the error has to be logged by the time the
    // sending thread ends.
    EXPECT_EQ(log.count(kError, "getCameraPtr return NULL."), 1u);
    EXPECT_EQ(updates.count(), before);
    EXPECT_TRUE(m_hub.detach(device, messageFn));
    EXPECT_TRUE(m_hub.detach(device, updates.fn()));
}

TEST_F(CEventFactoryTest, AFeatureWriteReachesParameterUpdateSubscribersWithTheFeaturesName)
{
    const CameraPtr camera = m_cameras.add("FW");
    ASSERT_TRUE(camera && camera->connect(kPermission));
    TEventRecorder<SParamUpdataArg> updates;
    ASSERT_TRUE(m_hub.attach(camera->getImpl()->getTLDeviceWrapWptr(), updates.fn()));
    CInternalParameterNode width(camera, CString("Width"));
    ASSERT_TRUE(width.isValid());
    ASSERT_TRUE(width.setIntValue(1024));
    // Searches by name because the write may bring updates for other features as well; their
    // number and order are not part of what is checked.
    EXPECT_TRUE(eventually([&] { return hasName(updates.all(), "Width"); }));
    EXPECT_TRUE(m_hub.detach(camera->getImpl()->getTLDeviceWrapWptr(), updates.fn()));
    camera->disConnect();
}

TEST_F(CEventFactoryTest, PollingYieldsUpdatesOnlyForCamerasThatSwitchedItOn)
{
    const CameraPtr polled = m_cameras.add("PO");
    const CameraPtr quiet = m_cameras.add("PQ");
    ASSERT_TRUE(polled && quiet);
    ASSERT_TRUE(polled->connect(kPermission) && quiet->connect(kPermission));
    polled->getImpl()->setPollingTimeUpdateParamSwitch(true);
    TEventRecorder<SParamUpdataArg> polledUpdates;
    TEventRecorder<SParamUpdataArg> quietUpdates;
    ASSERT_TRUE(m_hub.attach(polled->getImpl()->getTLDeviceWrapWptr(), polledUpdates.fn()));
    ASSERT_TRUE(m_hub.attach(quiet->getImpl()->getTLDeviceWrapWptr(), quietUpdates.fn()));
    // looked up, so that the node has its change callback
    const CInternalParameterNode polledCount(polled, CString("FrameTriggerCount"));
    const CInternalParameterNode quietCount(quiet, CString("FrameTriggerCount"));
    ASSERT_TRUE(polledCount.isValid() && quietCount.isValid());

    ASSERT_TRUE(eventually([&] { return hasName(polledUpdates.all(), "FrameTriggerCount"); }, kBound));
    // The count before the register changes. An update beyond it must come from a later round of
    // polling, since nothing here writes the feature through the node map.
    const size_t first = polledUpdates.count();
    {
        const auto state = CFixtureCameras::state("PO");
        // The fake device's registers are shared with the threads that serve reads, so a test
        // changes them under the state's own mutex. The value is stored in wire form, not as a
        // plain integer.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->registers[0x0120] = Dadad::Test::wireValue32(77);
    }
    ASSERT_TRUE(eventually([&] { return polledUpdates.count() > first; }, kBound)) << "a changed value";
    EXPECT_TRUE(hasName(polledUpdates.all(), "FrameTriggerCount"));
    // Checked after the polled camera has had at least two updates, so polling was running while
    // the quiet camera, looked up in the same way, received none.
    EXPECT_EQ(quietUpdates.count(), 0u) << "polling is off by default";

    polled->getImpl()->setPollingTimeUpdateParamSwitch(false);
    EXPECT_TRUE(m_hub.detach(polled->getImpl()->getTLDeviceWrapWptr(), polledUpdates.fn()));
    EXPECT_TRUE(m_hub.detach(quiet->getImpl()->getTLDeviceWrapWptr(), quietUpdates.fn()));
    polled->disConnect();
    quiet->disConnect();
}

}  // namespace
