// The object C interface's stream sources under threads, over a fake USB3 Vision camera of a fixture
// USB tree: attaches and detaches through two stream sources of one camera (which share one adapter
// entry), fetches competing with the delivery, frames released on other threads than the one that got
// them, and stream sources made and released meanwhile. ThreadSanitizer runs this program too.
#include <GenICam/ObjectApi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/ObjectAPI/ObjectFrame.h"
#include "GenICam/Src/ObjectAPI/StreamSourceCallBack.h"
#include "Support/Eventually.h"
#include "Support/ObjectTestBed.h"

namespace {

using Clock = std::chrono::steady_clock;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::eventually;
using Vorna::GenICam::CStreamSourceCallBack;
using Vorna::GenICam::SFrameBody;

constexpr auto kRunFor = std::chrono::seconds(2);
constexpr int kMaxPasses = 100000;

// Frames handed from the callbacks to a releasing thread.
struct SHandOver
{
    std::mutex mutex;
    std::deque<GENICAM_Frame*> frames;  // by mutex
    std::atomic<int> delivered{0};
};

SHandOver* s_handOver = nullptr;

void keepFrame(GENICAM_Frame* frame, void* user)
{
    auto* handOver = static_cast<SHandOver*>(user);
    ++handOver->delivered;
    std::lock_guard<std::mutex> lock(handOver->mutex);
    handOver->frames.push_back(frame);
}

void releaseFrame(GENICAM_Frame* frame)
{
    ++s_handOver->delivered;
    frame->release(frame);
}

GENICAM_StreamSource* streamOf(GENICAM_Camera* camera)
{
    GENICAM_StreamSourceInfo info = {};
    info.pCamera = camera;
    GENICAM_StreamSource* made = nullptr;
    return GENICAM_createStreamSource(&info, &made) == 0 ? made : nullptr;
}

TEST(CObjectStreamSourceThreadsTest, AttachGrabDetachAndReleaseRunTogether)
{
    CObjectUsbBed bed;
    ASSERT_TRUE(bed.ok());
    bed.add("THREADS");
    uint32_t count = 0;
    GENICAM_Camera* const table = bed.discover(count);
    ASSERT_EQ(count, 1u);
    GENICAM_Camera* const camera = &table[0];
    ASSERT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    Dadad::Test::CFakeStream* const fake = CObjectUsbBed::stream("THREADS");
    ASSERT_NE(fake, nullptr);
    fake->script([](Dadad::Test::SFakeStreamState& s) { s.statistics[GENICAM_PROTOCOL_TYPE_USB3] = {}; });
    GENICAM_StreamSource* const grabbing = streamOf(camera);
    GENICAM_StreamSource* const other = streamOf(camera);  // shares the camera's adapter entry
    ASSERT_NE(grabbing, nullptr);
    ASSERT_NE(other, nullptr);
    const int adapters = CStreamSourceCallBack::liveCount();
    const int frameBodies = SFrameBody::liveCount();
    ASSERT_EQ(grabbing->setBufferCount(grabbing, 8), 0);
    ASSERT_EQ(grabbing->startGrabbing(grabbing, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL), 0);

    SHandOver handOver;
    s_handOver = &handOver;
    const auto until = Clock::now() + kRunFor;
    std::atomic<bool> fetching{true};
    std::atomic<int> fetched{0};
    std::atomic<int> made{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // callbacks that hand frames over, attached to the grabbing source
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            grabbing->attachGrabbingEx(grabbing, keepFrame, &handOver);
            std::this_thread::yield();
            grabbing->detachGrabbingEx(grabbing, keepFrame, &handOver);
        }
    });
    threads.emplace_back([&] {  // a plain callback through either source replaces the Ex one
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            GENICAM_StreamSource* const through = i % 2 == 0 ? grabbing : other;
            through->attachGrabbing(through, releaseFrame);
            std::this_thread::yield();
            through->detachGrabbing(through, releaseFrame);
        }
    });
    threads.emplace_back([&] {  // fetches competing with the delivery
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            GENICAM_Frame* frame = nullptr;
            if (grabbing->getFrame(grabbing, &frame, 10) == 0) {
                ++fetched;
                std::lock_guard<std::mutex> lock(handOver.mutex);
                handOver.frames.push_back(frame);
            }
        }
        fetching = false;
    });
    threads.emplace_back([&] {  // releases what the others got, a clone of some first
        while (fetching.load() || Clock::now() < until) {
            GENICAM_Frame* frame = nullptr;
            {
                std::lock_guard<std::mutex> lock(handOver.mutex);
                if (!handOver.frames.empty()) {
                    frame = handOver.frames.front();
                    handOver.frames.pop_front();
                }
            }
            if (frame == nullptr) {
                std::this_thread::yield();
                continue;
            }
            if (frame->getBlockId(frame) % 4 == 0) {
                GENICAM_Frame* const copy = frame->clone(frame);
                if (copy != nullptr)
                    copy->release(copy);
            }
            frame->release(frame);
        }
    });
    threads.emplace_back([&] {  // stream sources of the camera made, asked and released meanwhile
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            GENICAM_StreamSource* const passing = streamOf(camera);
            if (passing == nullptr)
                continue;
            GENICAM_StreamStatisticsInfo* statistics = nullptr;
            if (passing->getStatisticsInfo(passing, &statistics) != 0 ||
                statistics->cameraType != GENICAM_PROTOCOL_TYPE_USB3)
                ++wrong;
            passing->addRef(passing);
            passing->release(passing);
            passing->release(passing);
            ++made;
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    // one more attach replaces whatever an interleaving left filed, and its detach empties the entry
    ASSERT_EQ(other->attachGrabbing(other, releaseFrame), 0);
    EXPECT_EQ(other->detachGrabbing(other, releaseFrame), 0);
    EXPECT_EQ(grabbing->stopGrabbing(grabbing), 0);
    {
        std::lock_guard<std::mutex> lock(handOver.mutex);
        for (GENICAM_Frame* frame : handOver.frames)
            frame->release(frame);
        handOver.frames.clear();
    }
    EXPECT_TRUE(eventually([&] { return CStreamSourceCallBack::liveCount() == adapters; }))
        << "no adapter left attached or filed";
    EXPECT_EQ(SFrameBody::liveCount(), frameBodies) << "every frame released";
    EXPECT_GT(fetched.load(), 0);
    EXPECT_GT(handOver.delivered.load(), 0);
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(other->release(other), 0);
    EXPECT_EQ(grabbing->release(grabbing), 0);
    camera->disConnect(camera);
    s_handOver = nullptr;
}

}  // namespace
