// Feature nodes under concurrency: readers of two cameras while one of them reconnects over and over,
// one implementation for threads that ask for one feature at once, and a camera whose node map is
// busy holding up no other camera's features. Also run under ThreadSanitizer.
#include "GenICam/Src/InternalParameterNode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/SharedPtr.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ParameterManager.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "Support/Eventually.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CParameterManager;
using Vorna::Memory::TSharedPtr;
using CameraPtr = TSharedPtr<CInternalCamera>;

constexpr int kReconnects = 40;
// A deadlock shows as threads that never finish; the bound is far above what a loaded machine under
// ThreadSanitizer takes.
constexpr std::chrono::seconds kFinishLimit{240};

class CParameterNodeThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_steady = m_cameras.add("STEADY");
        m_moving = m_cameras.add("MOVING");
        ASSERT_TRUE(m_steady && m_moving);
        ASSERT_TRUE(m_steady->connect(CInternalCamera::accessPermissionControl));
        ASSERT_TRUE(m_moving->connect(CInternalCamera::accessPermissionControl));
    }
    void TearDown() override
    {
        if (m_steady)
            m_steady->disConnect();
        if (m_moving)
            m_moving->disConnect();
    }

    // Joins the threads once all are done; a deadlock ends the program with a message rather than
    // leaving it to hang until the test runner's time-out.
    static void joinAll(std::vector<std::thread>& threads, const std::atomic<int>& finished)
    {
        const int count = static_cast<int>(threads.size());
        if (!eventually([&finished, count] { return finished.load() == count; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(kFinishLimit))) {
            ADD_FAILURE() << "threads did not finish: deadlock";
            std::abort();
        }
        for (std::thread& thread : threads)
            thread.join();
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();  // first: its log configuration
    CFixtureCameras m_cameras;
    CameraPtr m_steady;
    CameraPtr m_moving;
    // keeps the readers' expected failures on the reconnecting camera off standard error
    CLogCapture m_quiet{0};
};

TEST_F(CParameterNodeThreadsTest, ReadersOfTwoCamerasNeitherDeadlockNorFailOnTheSteadyOneWhileTheOtherReconnects)
{
    std::atomic<bool> reconnecting{true};
    std::atomic<int> finished{0};
    std::atomic<int> steadyFailures{0};
    std::atomic<int> movingReads{0};
    const char* const features[] = {"Width", "ExposureTime", "DeviceVendorName", "PayloadSize"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        const char* const feature = features[t];
        threads.emplace_back([this, feature, &reconnecting, &finished, &steadyFailures, &movingReads] {
            // bounded in count too, should the reconnecting thread stop early
            for (int round = 0; round < 100000 && reconnecting.load(); ++round) {
                CInternalParameterNode steady(m_steady, feature);
                CInternalParameterNode moving(m_moving, feature);
                CInternalParameterNode::EFeatureType type = steady.getType();
                bool ok = false;
                int64_t i = 0;
                double d = 0;
                Vorna::Infra::CString s;
                if (type == CInternalParameterNode::FEATURE_INT)
                    ok = steady.getIntValue(i) && (moving.getIntValue(i) || true);
                else if (type == CInternalParameterNode::FEATURE_FLOAT)
                    ok = steady.getFloatValue(d) && (moving.getFloatValue(d) || true);
                else
                    ok = steady.getStringValue(s) && (moving.getStringValue(s) || true);
                if (!ok)
                    ++steadyFailures;
                if (moving.isValid())
                    ++movingReads;
            }
            ++finished;
        });
    }
    threads.emplace_back([this, &reconnecting, &finished] {
        for (int k = 0; k < kReconnects; ++k) {
            m_moving->disConnect();
            m_moving->connect(CInternalCamera::accessPermissionControl);
        }
        reconnecting = false;
        ++finished;
    });
    joinAll(threads, finished);

    EXPECT_EQ(steadyFailures.load(), 0);
    EXPECT_GT(movingReads.load(), 0) << "the readers met the moving camera connected";
    int64_t width = 0;
    EXPECT_TRUE(CInternalParameterNode(m_moving, "Width").getIntValue(width)) << "connected again at the end";
    EXPECT_EQ(width, 640);
}

TEST_F(CParameterNodeThreadsTest, ACachedReadOfOneCameraIsNotHeldUpByANodeMadeOnACameraWhoseNodeMapIsBusy)
{
    // generous for one cached read on a loaded machine under ThreadSanitizer, far below the hold
    constexpr auto kReadBound = std::chrono::seconds(2);
    constexpr auto kHoldLimit = std::chrono::seconds(15);
    // the reads go on for this long after the lookup started, so that they meet it waiting
    constexpr auto kWatch = std::chrono::milliseconds(500);
    int64_t width = 0;
    ASSERT_TRUE(CInternalParameterNode(m_steady, "Width").getIntValue(width)) << "cached";

    // a callback of the moving camera's node map that holds the map's lock until released
    const TSharedPtr<GenApi::CNodeMapRef> busyMap = m_moving->getImpl()->getNodeMap();
    ASSERT_TRUE(busyMap);
    GenApi::INode* const height = busyMap->_GetNode("Height");
    ASSERT_NE(height, nullptr);
    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool released = false;
    std::atomic<bool> holding{false};
    const GenApi::CallbackHandleType handle = GenApi::Register(height, [&](GenApi::INode*) {
        holding = true;
        std::unique_lock<std::mutex> lock(mutex);
        releasedChanged.wait_for(lock, kHoldLimit, [&released] { return released; });
    });
    std::thread writer([height] { GenApi::CIntegerPtr(height)->SetValue(240); });
    ASSERT_TRUE(eventually([&holding] { return holding.load(); }));

    // a node the moving camera has not made yet: its callback registration waits for the busy map
    std::atomic<bool> lookupStarted{false};
    std::atomic<bool> lookupDone{false};
    std::thread lookup([this, &lookupStarted, &lookupDone] {
        lookupStarted = true;
        CInternalParameterNode made(m_moving, "Width");
        lookupDone = true;
    });
    ASSERT_TRUE(eventually([&lookupStarted] { return lookupStarted.load(); }));
    std::chrono::steady_clock::duration slowest{};
    int reads = 0;
    const auto watchEnd = std::chrono::steady_clock::now() + kWatch;
    while (std::chrono::steady_clock::now() < watchEnd && slowest < kReadBound) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(CInternalParameterNode(m_steady, "Width").getIntValue(width));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        ++reads;
    }
    EXPECT_FALSE(lookupDone.load()) << "the lookup waited on the busy map all along";
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    releasedChanged.notify_all();
    writer.join();
    lookup.join();
    GenApi::Deregister(handle);

    EXPECT_GT(reads, 0);
    EXPECT_LT(slowest, kReadBound) << "the steady camera's read waited for the busy one";
    EXPECT_TRUE(lookupDone.load());
    EXPECT_EQ(width, 640);
}

TEST_F(CParameterNodeThreadsTest, ThreadsAskingForOneFeatureAtOnceGetOneImplementation)
{
    ASSERT_TRUE(m_moving->disConnect());
    ASSERT_TRUE(m_moving->connect(CInternalCamera::accessPermissionControl));  // an empty record
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<const void*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &ready, &finished, &seen] {
            ++ready;
            // a bounded spin, so that the lookups meet
            eventually([&ready] { return ready.load() == kThreads; });
            seen[t] = CParameterManager::getInstance()->getNode(m_moving, "Height").get();
            ++finished;
        });
    }
    joinAll(threads, finished);
    ASSERT_NE(seen[0], nullptr);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]) << t;
}

}  // namespace
