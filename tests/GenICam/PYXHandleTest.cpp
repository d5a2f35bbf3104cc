// The C interface's handle object over fake cameras set up as an open sets them up: automatic
// reconnection, re-grab, teardown during a reconnection and the frame-callback thread.
#include "GenICam/Src/PYXAPI/PYXHandle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <dirent.h>

#include <gtest/gtest.h>

#include <Infra/String.h>
#include <Infra/Thread.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/StreamCamera.h"
#include "Support/ThreadWakeUps.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::ICameraPtr;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;
using HandlePtr = TSharedPtr<CPYXHandle>;

constexpr uint32_t kMono8 = 0x01080001;

// The kernel thread ids of this process's threads that the library registered under name.
int threadsNamed(const char* name)
{
    // A thread that starts or ends during the walk may or may not be counted, so tests that wait
    // for a change poll this function.
    int found = 0;
    DIR* tasks = opendir("/proc/self/task");
    // The -1 matches neither the zero nor the one that callers look for, so an unreadable task
    // directory fails a check instead of passing as "no such thread".
    if (tasks == nullptr)
        return -1;
    for (dirent* entry = readdir(tasks); entry != nullptr; entry = readdir(tasks)) {
        // Skips "." and "..", which are not thread ids and would make std::stoi throw.
        if (entry->d_name[0] == '.')
            continue;
        Vorna::Infra::CString text;
        // The name comes from the library's own thread manager, keyed by the kernel id, so threads
        // it does not know are passed over.
        if (Vorna::Infra::CThreadManager::instance()->getThreadNameByID(std::stoi(entry->d_name), text) &&
            std::string(text.c_str()) == name)
            ++found;
    }
    closedir(tasks);
    return found;
}

// A registered handle over a connected fake camera, opened as PYX_Open opens one; destroyed at the end.
class COpenHandle
{
public:
    // A failed step cannot be returned from here, so it leaves m_handle null instead. Check
    // handle() first in every test: the other methods that reach the handle use m_handle without a
    // null check.
    COpenHandle(CInternalSystem::EInterfaceType type, const std::string& serial)
        : m_camera(std::make_unique<CStreamCamera>(type, serial, Dadad::Test::Fixture::xml()))
    {
        // An 8 by 4 image at one byte per pixel makes 32-byte frames. countFrame checks for the
        // width of 8, so change both together.
        m_camera->setRegister(Dadad::Test::kWidthRegister, 8);
        m_camera->setRegister(Dadad::Test::kHeightRegister, 4);
        m_camera->setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        if (!m_camera->camera())
            return;
        const ICameraPtr camera(new CCamera(m_camera->camera()));
        if (CPYXCCommon::getInstance().createHandle(&m_value, camera) != PYX_STATUS_OK)
            return;
        // This second reference keeps the object alive after destroyHandle has taken it out of the
        // registry, which lets tests read its state afterwards.
        m_handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_value);
        // The chain stops at the first step that fails. Dropping the reference then only marks the
        // failure; the registry entry stays until the destructor destroys m_value.
        if (m_handle->createEventSubscribe() != PYX_STATUS_OK || m_handle->createStreamSource() != PYX_STATUS_OK ||
            m_handle->setAutoReConnect(true) != PYX_STATUS_OK)
            m_handle.reset();
        else if (type == CInternalSystem::typeUsb3 && m_handle->setAutoGrabing(true) != PYX_STATUS_OK)
            m_handle.reset();
    }
    ~COpenHandle()
    {
        // Gives up this object's reference before the registry's, while the fake camera still
        // exists. Some tests have already destroyed the handle by now, so the result of this
        // second destroy is ignored.
        m_handle.reset();
        CPYXCCommon::getInstance().destroyHandle(m_value);
    }

    // Starts grabbing as PYX_StartGrabbing does.
    bool startGrabbing()
    {
        // The re-grab flag is set only once the start has worked. Tests that expect grabbing to
        // resume after a reconnection or a re-grab start through this method for that reason.
        if (!m_handle->getStreamSptr()->startGrabbing(0, Vorna::GenICam::IStreamSource::grabStrategySequential))
            return false;
        m_handle->setReGrabbing(true);
        return true;
    }
    bool grabbing() const
    {
        // Holds its own reference during the query, because a reconnection or a re-grab replaces
        // the stream source. Having no source counts as not grabbing.
        const auto stream = m_handle->getStreamSptr();
        return stream && stream->isGrabbing();
    }
    void sendState(const char* text)
    {
        // Callers still poll for the resulting state: the handle works through a disconnection or
        // a reconnection on its own time, not within this call.
        m_camera->state().events.sendState(text);
        m_camera->state().events.join();
    }
    void sendChannelError()
    {
        // This stream event sets off a re-grab, whereas the texts passed to sendState drive the
        // reconnection. The two have separate records, connectRecord and streamRecord.
        m_camera->state().events.sendStreamEvent(0, 0, Vorna::STACK_EVENT_STREAM_ERROR,
                                                 Vorna::STACK_STREAM_CHANNEL_ERROR, 1, 1);
        m_camera->state().events.join();
    }
    void failOpens(int count)
    {
        // The lock is needed because the library's threads may be opening the camera at this
        // moment. The count is of opens still to be refused: after failOpens(3) the fourth one
        // works.
        std::lock_guard<std::mutex> lock(m_camera->state().mutex);
        m_camera->state().openFailures = count;
    }
    int connects()
    {
        // Refused attempts count too, so three refusals and a success add 4. The setup has
        // connected already, so compare two readings rather than use one alone.
        std::lock_guard<std::mutex> lock(m_camera->state().mutex);
        return m_camera->state().connects;
    }

    const HandlePtr& handle() const { return m_handle; }
    void* value() const { return m_value; }
    // Reads through the held reference, not the registry, so it still works after the handle has
    // been destroyed.
    uint8_t state() const { return m_handle->connectRecord().state.load(); }

private:
    // Declared first and so destroyed last, after the handle reference that depends on it.
    std::unique_ptr<CStreamCamera> m_camera;
    void* m_value = nullptr;
    HandlePtr m_handle;
};

// Written by the frame thread while the test thread reads, hence the atomics.
struct SFrameCounter
{
    std::atomic<int> frames{0};
    std::atomic<int64_t> lastAtUs{0};
};

void countFrame(_PYX_Frame* frame, void* user)
{
    // Only a frame with a handle, data and the configured width is counted, but the time is stored
    // on every call. A late call with a bad frame therefore still shows up in lastAtUs.
    auto* counter = static_cast<SFrameCounter*>(user);
    if (frame->frameHandle != nullptr && frame->pData != nullptr && frame->frameInfo.width == 8)
        ++counter->frames;
    counter->lastAtUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

class CPYXHandleTest : public ::testing::Test
{
protected:
    // the devices' event slots may still hold delegates of event objects that outlived their camera;
    // they go with each test, not after the pooled allocator at exit
    ~CPYXHandleTest() override
    {
        // a frame thread whose callback destroyed its handle ends on its own: not past its test
        EXPECT_TRUE(eventually([] { return threadsNamed("frameCallBackProc") == 0; }));
        // The test body's locals, its COpenHandle among them, are gone by now, while the fake
        // transports below still exist.
        Dadad::Test::CFakeNetwork::instance().clear();
    }

    // Initialised before the fake transports, so the internal system exists when they are set up.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

// The strict gate, checkAutoReConnect(true), passes on line and refuses off line. The loose one
// passes off line as well, but refuses during a reconnection, as
// DestroyDuringAReconnectionLoopEndsItWithinOneAttempt checks.
TEST_F(CPYXHandleTest, OffLineClosesTheStrictGateAndLeavesTheLooseOneOpen)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXOFF");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    EXPECT_TRUE(open.handle()->checkAutoReConnect(true));
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);

    open.sendState("disconnected");
    ASSERT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateOffline; }));
    // Polling could miss a state that is held only briefly, so the log line serves as the evidence
    // for it.
    EXPECT_EQ(log.count("OffLine, SerialNumber=[PYXOFF]"), 1u) << "state 1 passed on the way";
    EXPECT_FALSE(open.handle()->checkAutoReConnect(true));
    EXPECT_TRUE(open.handle()->checkAutoReConnect(false)) << "close and stop grabbing pass while off line";
    EXPECT_TRUE(open.handle()->checkAutoReStream());
    EXPECT_FALSE(open.grabbing());
    EXPECT_EQ(open.handle()->connectRecord().isResumeGrabbing.load(), 1) << "kept for the reconnection";
}

TEST_F(CPYXHandleTest, OnLineRetriesTheConnectUntilItWorksAndResumesGrabbing)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXON");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    open.sendState("disconnected");
    ASSERT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateOffline; }));
    // Read after the camera went off line, so the opens of the setup stay out of the difference.
    const int connectsBefore = open.connects();
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);

    // Must come before the "connected" event, or the first attempt could succeed before the
    // refusals are in place.
    open.failOpens(3);
    open.sendState("connected");
    ASSERT_TRUE(eventually([&] { return log.count("ReConnect end. SerialNumber=[PYXON]") == 1; },
                           std::chrono::milliseconds(20000)))
        << log.dump();
    EXPECT_EQ(open.connects() - connectsBefore, 4) << "three refused, then opened";
    // One begin line covers the whole reconnection, not each of its four attempts. The resume flag
    // is 1 because grabbing was running when the camera went off line.
    EXPECT_EQ(log.count("ReConnect begin. Frequency=[1], isResumeGrabbing=[1], SerialNumber=[PYXON]"), 1u);
    EXPECT_EQ(open.handle()->reconnectCount(), 1u);
    // the state goes back on line just after the end line
    EXPECT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateOnline; }));
    EXPECT_TRUE(open.handle()->checkAutoReConnect(true));
    EXPECT_TRUE(open.grabbing()) << "grabbing ran, so it was resumed";
}

TEST_F(CPYXHandleTest, ReconnectionAfterAStopDoesNotStartGrabbing)
{
    COpenHandle open(CInternalSystem::typeGige, "PYXSTOP");
    ASSERT_TRUE(open.handle());
    open.sendState("disconnected");
    ASSERT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateOffline; }));
    open.sendState("connected");
    // Waits for both, since the count and the state need not change at the same instant.
    ASSERT_TRUE(eventually([&] { return open.handle()->reconnectCount() == 1 && open.state() == 0; }));
    EXPECT_TRUE(open.handle()->getStreamSptr()) << "a new stream source";
    EXPECT_FALSE(open.grabbing());
}

TEST_F(CPYXHandleTest, StreamChannelErrorReopensAndGrabsAgain)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXREGRAB");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    // Keeping the old source alive stops its address from being reused, so the pointer comparison
    // below really tells the two apart.
    const auto before = open.handle()->getStreamSptr();
    SFrameCounter counter;
    ASSERT_EQ(open.handle()->attachGrabbing(&countFrame, &counter), PYX_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return counter.frames.load() > 0; }));
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);

    open.sendChannelError();
    ASSERT_TRUE(eventually([&] { return log.count("end. SerialNumber=[PYXREGRAB]") == 1; })) << log.dump();
    EXPECT_EQ(open.handle()->reGrabCount(), 1u);
    // the state drops to 0 just after the end line
    EXPECT_TRUE(eventually([&] { return open.handle()->streamRecord().state.load() == 0; }));
    EXPECT_TRUE(open.handle()->checkAutoReStream());
    EXPECT_NE(open.handle()->getStreamSptr().get(), before.get());
    EXPECT_TRUE(open.grabbing());
    const int delivered = counter.frames.load();
    EXPECT_TRUE(eventually([&] { return counter.frames.load() > delivered; })) << "from the new stream source";
    // The callback attached before the error carries on with the new source without a second frame
    // thread.
    EXPECT_EQ(threadsNamed("frameCallBackProc"), 1);
}

TEST_F(CPYXHandleTest, OnLineDuringAReGrabLeavesTheConnectStateAtZero)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXBOTH");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    open.failOpens(4);  // keeps the re-grab retrying for about two seconds
    open.sendChannelError();
    // The re-grab has to be under way before "connected" is sent; otherwise an ordinary
    // reconnection could start and the test would prove nothing.
    ASSERT_TRUE(eventually([&] { return open.handle()->streamRecord().state.load() == 1; }));
    EXPECT_FALSE(open.handle()->checkAutoReStream());

    open.sendState("connected");
    ASSERT_TRUE(
        eventually([&] { return open.handle()->streamRecord().state.load() == 0; }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(open.state(), CPYXHandle::kStateOnline);
    EXPECT_EQ(open.handle()->reconnectCount(), 0u) << "the re-grab owns the camera";
    EXPECT_TRUE(open.grabbing());
}

TEST_F(CPYXHandleTest, DestroyDuringAReconnectionLoopEndsItWithinOneAttempt)
{
    COpenHandle open(CInternalSystem::typeGige, "PYXLOOP");
    ASSERT_TRUE(open.handle());
    open.sendState("disconnected");
    ASSERT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateOffline; }));
    // More refusals than the loop can use up during the test, so the destroy is what ends it.
    open.failOpens(1000000);
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    open.sendState("connected");
    ASSERT_TRUE(eventually([&] { return open.state() == CPYXHandle::kStateReconnecting; }));
    EXPECT_FALSE(open.handle()->checkAutoReConnect(false)) << "the loose gate is closed too";

    const auto start = Clock::now();
    EXPECT_EQ(CPYXCCommon::getInstance().destroyHandle(open.value()), PYX_STATUS_OK);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // one attempt of the fake camera is instant; the bound leaves room for a loaded machine
    EXPECT_LT(took.count(), 2500);
    // Read once without polling: the state must already be back when destroyHandle returns.
    EXPECT_EQ(open.state(), CPYXHandle::kStateOnline);
    EXPECT_EQ(log.count("Exit try connect device!"), 1u);
    EXPECT_FALSE(CPYXCCommon::getInstance().getDeviceHandlePtr(open.value()));
}

TEST_F(CPYXHandleTest, FrameCallbacksRunOnOneThreadAndStopSoonAfterADetach)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXFRAME");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    SFrameCounter first;
    SFrameCounter second;
    ASSERT_EQ(open.handle()->attachGrabbing(&countFrame, &first), PYX_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return first.frames.load() >= 5; }));
    // A second attach replaces the callback and keeps the thread, hence the count of one below.
    ASSERT_EQ(open.handle()->attachGrabbing(&countFrame, &second), PYX_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return second.frames.load() >= 5; }));
    EXPECT_EQ(threadsNamed("frameCallBackProc"), 1);

    ASSERT_EQ(open.handle()->attachGrabbing(nullptr, nullptr), PYX_STATUS_OK);
    const int64_t detachedAtUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    const int delivered = second.frames.load();
    // the thread idles; a frame it fetched before the detach may still arrive within its 500 ms wait
    EXPECT_FALSE(eventually([&] { return second.frames.load() > delivered + 1; }, std::chrono::milliseconds(1000)));
    // The 500 ms wait plus 100 ms of margin, in microseconds. If the last frame came 20 ms before
    // the detach, the difference is -20000 and passes too.
    EXPECT_LT(second.lastAtUs.load() - detachedAtUs, 600000);
    EXPECT_EQ(threadsNamed("frameCallBackProc"), 1) << "the thread stays, idle";
}

struct SSelfDestroy
{
    void* value = nullptr;
    // 1 stands for "not destroyed yet", so it must not be a status that destroyHandle returns
    // here.
    std::atomic<int> result{1};
};

void destroyOwnHandle(_PYX_Frame*, void* user)
{
    auto* self = static_cast<SSelfDestroy*>(user);
    // Further frames may arrive before the thread ends; the check keeps the destroy to a single
    // call.
    if (self->result.load() == 1)
        self->result = CPYXCCommon::getInstance().destroyHandle(self->value);
}

// Under the C interface nothing naps while it waits: the handle's frame thread, with a callback attached
// and nothing grabbed, waits until grabbing starts, and the stream source's delivery thread, which has
// no callback of its own there, waits the whole run through. Each wakes at most a few times in half a
// second; attaching and starting wake the frame thread, and frames arrive.
TEST_F(CPYXHandleTest, WaitingThreadsOfAHandleWakeOnlyForWork)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXIDLE");
    ASSERT_TRUE(open.handle());
    SFrameCounter counter;
    ASSERT_EQ(open.handle()->attachGrabbing(&countFrame, &counter), PYX_STATUS_OK);
    auto wakeUpsOver = [](const char* name, std::chrono::milliseconds span) {
        const int64_t before = Dadad::Test::threadWakeUps(name);
        std::this_thread::sleep_for(span);  // the span measured
        // A negative reading is handed on unchanged, so a thread that was not found fails the
        // lower bound instead of looking perfectly idle.
        return before < 0 ? before : Dadad::Test::threadWakeUps(name) - before;
    };
    ASSERT_TRUE(eventually([] { return Dadad::Test::threadWakeUps("frameCallBackProc") >= 0; }));
    const int64_t idleFrameThread = wakeUpsOver("frameCallBackProc", std::chrono::milliseconds(500));
    EXPECT_GE(idleFrameThread, 0);
    // A thread napping 10 ms at a time would wake about 50 times in the 500 ms, far above this
    // limit.
    EXPECT_LE(idleFrameThread, 5);
    ASSERT_TRUE(open.startGrabbing());
    ASSERT_TRUE(eventually([&] { return counter.frames.load() >= 5; }));
    ASSERT_TRUE(eventually([] { return Dadad::Test::threadWakeUps("sendAsynFrameQueueThread") >= 0; }));
    const int64_t delivery = wakeUpsOver("sendAsynFrameQueueThread", std::chrono::milliseconds(500));
    EXPECT_GE(delivery, 0);
    EXPECT_LE(delivery, 5);
    EXPECT_GT(counter.frames.load(), 5) << "frames went on arriving";
}

TEST_F(CPYXHandleTest, AFrameCallbackMayDestroyItsOwnHandle)
{
    auto open = std::make_unique<COpenHandle>(CInternalSystem::typeUsb3, "PYXSELF");
    ASSERT_TRUE(open->handle());
    ASSERT_TRUE(open->startGrabbing());
    SSelfDestroy self;
    self.value = open->value();
    ASSERT_EQ(open->handle()->attachGrabbing(&destroyOwnHandle, &self), PYX_STATUS_OK);
    TSharedPtr<CPYXHandle> handle = open->handle();
    Vorna::Memory::TWeakPtr<CPYXHandle> watch = handle;
    handle.reset();
    // Wait for the callback's result before releasing anything: resetting open first would destroy
    // the handle from the test thread instead.
    ASSERT_TRUE(eventually([&] { return self.result.load() != 1; }));
    EXPECT_EQ(self.result.load(), PYX_STATUS_OK);
    open.reset();  // the test's own reference goes; the frame thread ends the object
    EXPECT_TRUE(eventually([&] { return !watch.lock() && threadsNamed("frameCallBackProc") == 0; }));
}

// Destroys its handle from the frame callback once a re-grab it set off runs.
struct SDestroyDuringReGrab
{
    COpenHandle* open = nullptr;
    std::atomic<int> result{1};
};

void destroyDuringReGrab(_PYX_Frame*, void* user)
{
    auto* self = static_cast<SDestroyDuringReGrab*>(user);
    // Sets off one re-grab and one destroy only, however many frames follow.
    if (self->result.load() != 1)
        return;
    self->open->sendChannelError();
    // Looked up before the destroy and held through it, so the record being polled stays valid.
    const HandlePtr handle = CPYXCCommon::getInstance().getDeviceHandlePtr(self->open->value());
    eventually([&] { return handle->streamRecord().state.load() == 1; });
    self->result = CPYXCCommon::getInstance().destroyHandle(self->open->value());
}

// The callback occupies the frame thread, so a destroy that waited for that thread to finish would
// never return. The result would then stay 1 and the wait below would run out.
TEST_F(CPYXHandleTest, AFrameCallbackDestroyingItsHandleDuringAReGrabDoesNotWaitForItself)
{
    COpenHandle open(CInternalSystem::typeUsb3, "PYXCROSS");
    ASSERT_TRUE(open.handle());
    ASSERT_TRUE(open.startGrabbing());
    open.failOpens(2);  // the re-grab lasts about a second
    SDestroyDuringReGrab self;
    self.open = &open;
    ASSERT_EQ(open.handle()->attachGrabbing(&destroyDuringReGrab, &self), PYX_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return self.result.load() != 1; }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(self.result.load(), PYX_STATUS_OK);
    // The test's own reference makes this readable after the destroy, which must have ended the
    // re-grab before it returned.
    EXPECT_EQ(open.handle()->streamRecord().state.load(), 0);
}

}  // namespace
