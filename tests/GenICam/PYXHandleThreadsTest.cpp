// The C interface's handle object under threads (run under ThreadSanitizer): callers fetching frames
// through the handle's stream source while another thread destroys the handle during a reconnection,
// and attaches racing a close while the frame thread runs.
#include "GenICam/Src/PYXAPI/PYXHandle.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/PYXApi.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/PyxOpenCamera.h"
#include "Support/StreamCamera.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CPyxOpenCamera;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IStreamSource;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 20;
constexpr int kFetchers = 2;
constexpr int kMaxFetches = 100000;
constexpr auto kFetchLimit = std::chrono::seconds(30);

// Fetches through the registry as every C function does, until the handle is gone.
void fetchUntilGone(void* value, std::atomic<int>& fetched)
{
    const auto deadline = Clock::now() + kFetchLimit;
    for (int i = 0; i < kMaxFetches && Clock::now() < deadline; ++i) {
        const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(value);
        if (!handle)
            return;
        const auto stream = handle->getStreamSptr();
        CFrame frame;
        if (stream && stream->getFrame(frame, 5))
            ++fetched;
    }
}

TEST(CPYXHandleThreadsTest, DestroyingDuringAReconnectionWhileOthersFetchFramesIsClean)
{
    CInternalSystem::getInstance();
    CFakeTransport gige{"GigeVision"};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        CStreamCamera camera(CInternalSystem::typeGige, "PYXT" + std::to_string(round), Dadad::Test::Fixture::xml());
        ASSERT_TRUE(camera.camera());
        void* value = nullptr;
        ASSERT_EQ(CPYXCCommon::getInstance().createHandle(&value, ICameraPtr(new CCamera(camera.camera()))), 0);
        {
            const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(value);
            ASSERT_EQ(handle->createEventSubscribe(), 0);
            ASSERT_EQ(handle->createStreamSource(), 0);
            ASSERT_EQ(handle->setAutoReConnect(true), 0);
            ASSERT_TRUE(handle->getStreamSptr()->startGrabbing(0, IStreamSource::grabStrategySequential));
            handle->setReGrabbing(true);
        }
        std::atomic<int> fetched{0};
        std::vector<std::thread> fetchers;
        for (int i = 0; i < kFetchers; ++i)
            fetchers.emplace_back([value, &fetched] { fetchUntilGone(value, fetched); });
        EXPECT_TRUE(eventually([&] { return fetched.load() > 0; }));

        const auto state = [value] {
            const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(value);
            return handle ? handle->connectRecord().state.load() : 0xFF;
        };
        camera.state().events.sendState("disconnected");
        camera.state().events.join();
        EXPECT_TRUE(eventually([&] { return state() == CPYXHandle::kStateOffline; }));
        {
            std::lock_guard<std::mutex> lock(camera.state().mutex);
            camera.state().openFailures = 1000000;
        }
        camera.state().events.sendState("connected");
        camera.state().events.join();
        EXPECT_TRUE(eventually([&] { return state() == CPYXHandle::kStateReconnecting; }));

        std::thread destroyer([value] { EXPECT_EQ(CPYXCCommon::getInstance().destroyHandle(value), 0); });
        destroyer.join();
        for (std::thread& fetcher : fetchers)
            fetcher.join();
        EXPECT_FALSE(CPYXCCommon::getInstance().getDeviceHandlePtr(value));
    }
    // the devices' event slots may still hold delegates of event objects that outlived their camera;
    // they go now, not after the pooled allocator at exit
    Dadad::Test::CFakeNetwork::instance().clear();
}

constexpr int kRestartRounds = 30;
constexpr int kMaxAttaches = 100000;

struct SDelivered
{
    std::atomic<int> frames{0};
};

void slowFrame(_PYX_Frame*, void* user)
{
    ++static_cast<SDelivered*>(user)->frames;
    // long enough that a close and an attach on other threads meet the thread in its callback
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CPYXHandleThreadsTest, AttachesRacingACloseNeverHangAndARestartDeliversAgain)
{
    CInternalSystem::getInstance();
    CFakeTransport usb{"USB3Vision"};
    {
        CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXRESTART");
        ASSERT_TRUE(camera.opened());
        void* const value = camera.handle();
        SDelivered delivered;
        const auto restart = [value, &delivered] {
            PYX_Open(value);
            PYX_StartGrabbing(value);
            PYX_AttachGrabbing(value, &slowFrame, &delivered);
        };
        restart();
        ASSERT_TRUE(eventually([&] { return delivered.frames.load() > 0; }));
        // a start that waited under the frame record's lock for a thread stopped in its pass would hang
        // here: the thread's last look at the record takes that lock
        for (int round = 0; round < kRestartRounds; ++round) {
            restart();
            std::atomic<bool> closed{false};
            std::thread closer([value, &closed] {
                PYX_Close(value);
                closed = true;
            });
            for (int attach = 0; attach < kMaxAttaches && !closed.load(); ++attach)
                PYX_AttachGrabbing(value, &slowFrame, &delivered);
            closer.join();
        }
        // whatever each round left, a close and a restart deliver again
        EXPECT_EQ(PYX_Close(value), PYX_STATUS_OK);
        restart();
        const int before = delivered.frames.load();
        EXPECT_TRUE(eventually([&] { return delivered.frames.load() > before + 2; }));
    }
    Dadad::Test::CFakeNetwork::instance().clear();
}

}  // namespace
