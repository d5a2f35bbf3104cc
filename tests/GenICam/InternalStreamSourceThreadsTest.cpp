// The stream source's threads over the fake transport: callbacks that call their own source while the
// application stops it, that stop it and linger, that drop its last reference; two sources on one
// channel; a maximum shared by two fetchers; and chunk values read while the camera reconnects.
#include "GenICam/Src/InternalStreamSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/StreamSource.h>
#include <Infra/String.h>
#include <Infra/Thread.h>

#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/Interface/StreamSource.h"
#include "GenICam/Src/StreamSourceImpl.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/StreamCamera.h"
#include "Support/StreamSourceTestPeer.h"

namespace {

using Dadad::Test::CFakeFrameBuffer;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::EFakeAccess;
using Dadad::Test::eventually;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::GenICam::CInternalStreamSourceTestPeer;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSource;
using Vorna::GenICam::FrameDesc;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::IStreamSourcePtr;
using Vorna::Infra::CThread;
using Vorna::Memory::TSharedPtr;

constexpr uint64_t kAcquisitionStopRegister = 0x0118;
constexpr uint32_t kMono8 = 0x01080001;
// A deadlock shows as a call that never returns; the bound is far above what a loaded machine under
// ThreadSanitizer takes.
constexpr std::chrono::milliseconds kReturnLimit{120000};
constexpr auto kSequential = CInternalStreamSource::grabStrategySequential;

// Runs call on a thread of its own and joins it once it returned; a call that never returns ends the
// program with a message rather than leaving it to hang until the runner's time-out.
void returnsInBoundedTime(const char* what, const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::thread thread([&call, &done] {
        call();
        done = true;
    });
    if (!eventually([&done] { return done.load(); }, kReturnLimit)) {
        ADD_FAILURE() << what << " did not return: deadlock";
        std::abort();
    }
    thread.join();
}

size_t stopCommands(CStreamCamera& camera)
{
    return camera.state().accessesAt(EFakeAccess::kWriteRegister, kAcquisitionStopRegister).size();
}

bool threadRuns(int tid)
{
    return Vorna::Infra::CThreadManager::instance()->hasThread(tid);
}

// GigE Vision cameras filed in the process-wide system; the fake is registered after the system exists,
// so no real transport runs, and nothing scans.
class CInternalStreamSourceThreadsTest : public ::testing::Test
{
protected:
    // A connected camera whose PayloadSize is 1000 (100 × 10 Mono8).
    static std::unique_ptr<CStreamCamera> camera(const char* serial,
                                                 const std::string& xml = Dadad::Test::Fixture::xml())
    {
        auto made = std::make_unique<CStreamCamera>(CInternalSystem::typeGige, serial, xml);
        made->setRegister(Dadad::Test::kWidthRegister, 100);
        made->setRegister(Dadad::Test::kHeightRegister, 10);
        made->setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        return made;
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
};

// The first call waits until the application's stop is under way (it has sent "AcquisitionStop",
// holding what a stop holds), then calls its own source.
struct SCallDuringStop
{
    void onFrame(const CFrame& /*frame*/)
    {
        if (calls++ != 0)
            return;
        eventually([this] { return stopCommands(*camera) > stopsBefore; }, kReturnLimit);
        answer = callStop ? source->stopGrabbing() : source->isGrabbing();
        answered = true;
    }

    CInternalStreamSource* source = nullptr;
    CStreamCamera* camera = nullptr;
    size_t stopsBefore = 0;
    bool callStop = false;
    std::atomic<int> calls{0};
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{false};
};

TEST_F(CInternalStreamSourceThreadsTest, AStopFromTheApplicationReturnsWhileACallbackCallsItsSource)
{
    const struct
    {
        const char* name;
        bool callStop;
        bool answer;
    } rows[] = {{"the callback asks isGrabbing", false, false}, {"the callback stops too", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cam = camera(row.callStop ? "RACESTOP" : "RACEASK");
        SCallDuringStop callback;
        CInternalStreamSource source(cam->camera(), 0);
        callback.source = &source;
        callback.camera = cam.get();
        callback.callStop = row.callStop;
        const CInternalStreamSource::FrameProc proc(&SCallDuringStop::onFrame, &callback);
        ASSERT_TRUE(source.attachGrabbing(proc));
        callback.stopsBefore = stopCommands(*cam);
        ASSERT_TRUE(source.startGrabbing(0, kSequential));
        ASSERT_TRUE(eventually([&callback] { return callback.calls.load() >= 1; }));

        bool stopped = false;
        returnsInBoundedTime("the application's stop", [&source, &stopped] { stopped = source.stopGrabbing(); });
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(callback.answered.load()) << "a stop waits for the running callback";
        EXPECT_EQ(callback.answer.load(), row.answer);
        EXPECT_FALSE(source.isGrabbing());
        EXPECT_EQ(cam->stream()->queued(), 0u) << "the transport stream is stopped";
        const int calls = callback.calls.load();
        EXPECT_TRUE(source.detachGrabbing(proc));
        EXPECT_EQ(callback.calls.load(), calls) << "no callback after the stop returned";
    }
}

// The first call stops its own source and then lingers until released.
struct SLingeringStop
{
    void onFrame(const CFrame& /*frame*/)
    {
        if (calls++ != 0)
            return;
        stopped = source->stopGrabbing();
        eventually([this] { return release.load(); }, kReturnLimit);
        returned = true;
    }

    CInternalStreamSource* source = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
};

TEST_F(CInternalStreamSourceThreadsTest, AfterACallbackStoppedItsSourceTheNextStartDeliversToCallbacksAgain)
{
    const struct
    {
        const char* name;
        bool whileLingering;
    } rows[] = {{"restarted while the callback lingers", true}, {"restarted once it returned", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cam = camera(row.whileLingering ? "LINGER" : "RETURNED");
        SLingeringStop callback;
        CInternalStreamSource source(cam->camera(), 0);
        callback.source = &source;
        const CInternalStreamSource::FrameProc proc(&SLingeringStop::onFrame, &callback);
        ASSERT_TRUE(source.attachGrabbing(proc));
        ASSERT_TRUE(source.startGrabbing(0, kSequential));
        ASSERT_TRUE(eventually([&callback] { return callback.stopped.load(); }));
        EXPECT_FALSE(source.isGrabbing());
        if (!row.whileLingering) {
            callback.release = true;
            ASSERT_TRUE(eventually([&callback] { return callback.returned.load(); }));
        }

        bool started = false;
        returnsInBoundedTime("the restart", [&source, &started] { started = source.startGrabbing(0, kSequential); });
        ASSERT_TRUE(started);
        callback.release = true;
        EXPECT_TRUE(eventually([&callback] { return callback.calls.load() >= 3; })) << callback.calls.load();
        EXPECT_TRUE(source.isGrabbing());
        EXPECT_TRUE(source.stopGrabbing());
        EXPECT_TRUE(source.detachGrabbing(proc));
    }
}

// The first call drops the only reference to its source, the internal one or the public one over it,
// after stopping it or while it still grabs; it waits until the test has let go of its own.
struct SDropOwnSource
{
    void onFrame(const CFrame& /*frame*/)
    {
        if (calls++ != 0)
            return;
        eventually([this] { return go.load(); }, kReturnLimit);
        tid = CThread::getCurrentThreadID();
        if (stopFirst)
            stopped = internal ? internal->stopGrabbing() : publicSource->stopGrabbing();
        internal.reset();
        publicSource.reset();
        dropped = true;
    }

    TSharedPtr<CInternalStreamSource> internal;
    IStreamSourcePtr publicSource;
    bool stopFirst = false;
    std::atomic<bool> go{false};
    std::atomic<int> calls{0};
    std::atomic<int> tid{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> dropped{false};
};

TEST_F(CInternalStreamSourceThreadsTest, ACallbackDropsTheLastReferenceToItsSourceAndTheDeliveryThreadEnds)
{
    const struct
    {
        const char* name;
        bool publicSource;
        bool stopFirst;
    } rows[] = {{"internal, grabbing", false, false},
                {"internal, stopped first", false, true},
                {"public, grabbing", true, false},
                {"public, stopped first", true, true}};
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cam = camera(("DROP" + std::to_string(serial++)).c_str());
        SDropOwnSource callback;
        callback.stopFirst = row.stopFirst;
        TSharedPtr<CInternalStreamSource> internal(new CInternalStreamSource(cam->camera(), 0));
        const IStreamSource::FrameProc proc(&SDropOwnSource::onFrame, &callback);
        if (row.publicSource) {
            callback.publicSource = IStreamSourcePtr(new CStreamSource(internal));
            ASSERT_TRUE(callback.publicSource->attachGrabbing(proc));
            ASSERT_TRUE(callback.publicSource->startGrabbing(0, IStreamSource::grabStrategySequential));
        } else {
            callback.internal = internal;
            ASSERT_TRUE(internal->attachGrabbing(proc));
            ASSERT_TRUE(internal->startGrabbing(0, kSequential));
        }
        const Vorna::Memory::TWeakPtr<CInternalStreamSource> weak(internal);
        internal.reset();
        callback.go = true;

        ASSERT_TRUE(eventually([&callback] { return callback.dropped.load(); }));
        EXPECT_EQ(callback.stopped.load(), row.stopFirst);
        EXPECT_FALSE(weak.lock());
        // a sanitizer build sees the thread read its freed source here
        EXPECT_TRUE(eventually([&callback] { return !threadRuns(callback.tid.load()); })) << "the thread ended";
        EXPECT_EQ(callback.calls.load(), 1);
        EXPECT_TRUE(eventually([&cam] { return cam->stream()->queued() == 0; })) << "the transport stream stopped";
    }
}

TEST_F(CInternalStreamSourceThreadsTest, TwoSourcesOnOneChannelBothKeepReceiving)
{
    const auto cam = camera("SHARED");
    CInternalStreamSource sources[] = {{cam->camera(), 0}, {cam->camera(), 0}};
    for (CInternalStreamSource& source : sources) {
        ASSERT_TRUE(source.setBufferCount(2));
        ASSERT_TRUE(source.startGrabbing(0, kSequential));
    }
    constexpr int kWanted = 50;
    std::atomic<bool> fetching{true};
    std::atomic<int> frames[2] = {{0}, {0}};
    std::vector<std::thread> fetchers;
    for (int i = 0; i < 2; ++i) {
        fetchers.emplace_back([&sources, &fetching, &frames, i] {
            // bounded in count too, should the test end early
            for (int attempt = 0; attempt < 100000 && fetching.load(); ++attempt) {
                CFrame frame;
                if (sources[i].getFrame(frame, 100))
                    ++frames[i];
            }
        });
    }
    EXPECT_TRUE(eventually([&frames] { return frames[0].load() >= kWanted && frames[1].load() >= kWanted; },
                           std::chrono::milliseconds(30000)))
        << frames[0].load() << " and " << frames[1].load();
    fetching = false;
    for (std::thread& fetcher : fetchers)
        fetcher.join();
    for (CInternalStreamSource& source : sources)
        EXPECT_TRUE(source.stopGrabbing());
}

TEST_F(CInternalStreamSourceThreadsTest, AMaximumOfTenGivesTwoFetchersTenFramesBetweenThem)
{
    const auto cam = camera("MAXTWO");
    CInternalStreamSource source(cam->camera(), 0);
    // a race needs several runs to show
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(source.startGrabbing(10, kSequential));
        const size_t stopsBefore = stopCommands(*cam);
        std::atomic<int> frames{0};
        const auto fetch = [&source, &cam, &frames, stopsBefore] {
            // until a fetch found the maximum reached (it stops the camera), bounded in count
            for (int attempt = 0; attempt < 1000 && stopCommands(*cam) == stopsBefore; ++attempt) {
                CFrame frame;
                if (source.getFrame(frame, 1000))
                    ++frames;
            }
        };
        std::thread first(fetch);
        std::thread second(fetch);
        first.join();
        second.join();
        EXPECT_EQ(frames.load(), 10);
        ASSERT_TRUE(source.stopGrabbing());
    }
}

// The fixture with more features in the frame-counter chunk, each a copy of ChunkFrameCounter: reading
// one frame's chunk values then takes long enough for a reconnect to meet it.
std::string withFrameCounterCopies(int copies)
{
    const std::string listed = "<pFeature>ChunkFrameCounter</pFeature>\n";
    const std::string before = "<Category Name=\"EventControl\"";
    std::string features;
    std::string nodes;
    for (int i = 0; i < copies; ++i) {
        const std::string name = "ChunkFrameCounterCopy" + std::to_string(i);
        features += "    <pFeature>" + name + "</pFeature>\n";
        nodes += "<IntReg Name=\"" + name +
                 "\">\n"
                 "    <Address>0</Address>\n    <Length>4</Length>\n    <AccessMode>RO</AccessMode>\n"
                 "    <pPort>ChunkPortFrameCounter</pPort>\n    <Cachable>NoCache</Cachable>\n"
                 "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n</IntReg>\n\n";
    }
    std::string xml = Dadad::Test::Fixture::xml();
    const size_t category = xml.find(listed);
    const size_t at = xml.find(before);
    if (category == std::string::npos || at == std::string::npos)
        return std::string();
    xml.insert(at, nodes);
    return xml.insert(category + listed.size(), features);
}

TEST_F(CInternalStreamSourceThreadsTest, ChunkValuesReadWhileTheCameraReconnectsNeverReachFreedNodes)
{
    constexpr int kReconnects = 200;
    constexpr int kCopies = 40;
    const auto cam = camera("RECONNECT", withFrameCounterCopies(kCopies));
    ASSERT_TRUE(cam->camera());
    ASSERT_TRUE(Dadad::Test::chunksMapped(*cam->camera()));
    const TSharedPtr<CInternalStreamSource::Impl> impl(new CInternalStreamSource::Impl(cam->camera(), 0));
    CFakeFrameBuffer buffer;
    ASSERT_TRUE(buffer.allocDataMem(4096));
    Dadad::Test::SFakeFrameScript script;
    script.payloadType = 0x4001;
    script.otherChunks = 2;  // 0x1000 timestamp, 0x1001 frame counter
    buffer.fill(script, 1, 10);
    const auto frameCounterTexts = [&impl, &buffer, &cam] {
        FrameDesc desc;
        CInternalStreamSourceTestPeer::fillChunkValues(*impl, desc, buffer, cam->camera());
        std::vector<std::string> texts;
        for (const Vorna::Infra::CString& text : desc.chunkValues[Dadad::Test::Fixture::kFrameCounterChunkId])
            texts.emplace_back(text.c_str());
        return texts;
    };
    std::vector<std::string> expected = {"ChunkFrameCounter Value:16843009"};  // bytes of 0x01
    for (int i = 0; i < kCopies; ++i)
        expected.push_back("ChunkFrameCounterCopy" + std::to_string(i) + " Value:16843009");
    std::sort(expected.begin(), expected.end());
    const auto sortedTexts = [&frameCounterTexts] {
        std::vector<std::string> texts = frameCounterTexts();
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    ASSERT_EQ(sortedTexts(), expected);

    // keeps the frame thread's expected misses (chunk ids not mapped yet) off standard error
    CLogCapture quiet(0);
    std::atomic<bool> reconnecting{true};
    std::atomic<int> connected{0};
    // two, so that one is mostly waiting for the chunk lock when a reconnect lets go of it
    std::vector<std::thread> frames;
    for (int t = 0; t < 2; ++t) {
        frames.emplace_back([&reconnecting, &frameCounterTexts] {
            // bounded in count too, should the other thread stop early
            for (int i = 0; i < 10000000 && reconnecting.load(); ++i)
                frameCounterTexts();
        });
    }
    std::thread reconnects([&cam, &reconnecting, &connected] {
        for (int cycle = 0; cycle < kReconnects; ++cycle) {
            {
                // the link was lost: the device is closed under the camera
                std::lock_guard<std::mutex> lock(cam->state().mutex);
                cam->state().connected = false;
            }
            if (cam->camera()->connect(CInternalCamera::accessPermissionControl))
                ++connected;
        }
        reconnecting = false;
    });
    if (!eventually([&reconnecting] { return !reconnecting.load(); }, kReturnLimit)) {
        ADD_FAILURE() << "the reconnections did not end: deadlock";
        std::abort();
    }
    reconnects.join();
    for (std::thread& thread : frames)
        thread.join();
    EXPECT_EQ(connected.load(), kReconnects);
    ASSERT_TRUE(Dadad::Test::chunksMapped(*cam->camera()));
    EXPECT_EQ(sortedTexts(), expected) << "read from the last connection's node map";
}

}  // namespace
