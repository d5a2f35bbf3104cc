// Streaming through the kernel module's user-mode interface against the in-process stand-in module:
// buffer set-up and its failures, start and stop with the stream-event thread, frames handed out and
// given back, buffers the module names wrongly, and the module's counters.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/FakeU3vModule.h"
#include "Support/U3vModuleHost.h"
#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"

namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CU3vModuleHost;
using Dadad::Test::CUsbFixture;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using std::chrono::milliseconds;

// The payload for tests that never look at a frame's content. It is also the buffer length the
// module is expected to be asked for.
constexpr uint32_t kSmallPayload = 4096;
// Mono8 takes one byte per pixel, so a frame is 640 * 480 = 307200 bytes.
constexpr uint32_t kFramePayload = 640 * 480;  // the camera's Mono8 image
constexpr uint32_t kFrameWaitMs = 5000;

// Runs fn with standard output captured and returns what it wrote. Some callers search the text
// for driver messages, others drop it to keep the test log quiet. GoogleTest allows one stdout
// capture at a time, so fn must not call printed itself.
std::string printed(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}

// Counts the threads of this process, the caller included: Linux keeps one numerically named
// directory per thread here, so skipping names that start with a dot drops just "." and "..".
// Returns 0 if the directory can't be opened. Tests compare two counts rather than expect a fixed
// number, since other threads may already run.
size_t threadCount()
{
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    return count;
}

// The stream events of one device, in order.
class CEventLog
{
public:
    // Static so that it can be passed as a plain function pointer; self is the log that was
    // registered along with it. It runs on the driver's stream-event thread while the test thread
    // reads the log, hence the mutex. Event and handle are added under one lock, so the two lists
    // stay the same length and match by position.
    static void record(HANDLE handle, StreamEventInfo* event, void* self)
    {
        auto& log = *static_cast<CEventLog*>(self);
        std::function<void(HANDLE)> then;
        {
            std::lock_guard<std::mutex> guard(log.m_mutex);
            log.m_events.push_back(*event);
            log.m_handles.push_back(handle);
            then = log.m_then;
        }
        // Called on a copy and after the lock is released. The hook may stop the stream or close
        // the device, and the test thread must still be able to read the log meanwhile; a hook
        // that used the log itself would deadlock under the lock.
        if (then)
            then(handle);
    }
    // Returns a copy, so the caller can go through it without the lock while further events
    // arrive.
    std::vector<StreamEventInfo> events() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    std::vector<HANDLE> handles() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_handles;
    }
    // Sets what runs after each recorded event; nullptr removes it. A call that has already copied
    // the old hook still runs it, so whatever the hook refers to must live until the event thread
    // is done.
    void then(std::function<void(HANDLE)> fn)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_then = std::move(fn);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<StreamEventInfo> m_events;
    std::vector<HANDLE> m_handles;
    std::function<void(HANDLE)> m_then;
};

// One emulated camera behind the stand-in module, opened.
class CU3VStreamTest : public ::testing::Test
{
protected:
    // The order matters: the hub on bus 2 must exist before the camera is attached, and the camera
    // before the open, which looks for it by bus 2 and the serial set in the config. A failed open
    // ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        CUsbFixture::SRootHub hub;
        hub.bus = 2;
        m_tree.rootHub(hub);
        SConfig config;
        config.identity.serial = "STREAM1";
        m_camera = std::make_shared<CCamera>(config);
        m_module.attach(m_camera, 0);
        U3VDeviceInfo info{2, 5, reinterpret_cast<uint8_t*>(&m_serial[0])};
        printed([this, &info] { m_handle = U3V_openDevice(&info); });
        ASSERT_NE(m_handle, nullptr);
    }
    void TearDown() override
    {
        // The handle is null when the test has closed the device itself or the open failed, so no
        // device is closed twice.
        if (m_handle != nullptr)
            U3V_closeDevice(m_handle);
    }
    // A start with payloads of `payload` bytes, the camera's stream set up for them.
    int start(uint32_t buffers, uint32_t payload = kSmallPayload)
    {
        U3VStreamInfo info{};
        // Fills info for the driver and sets up the camera to match. A failure gives -2, which
        // tells a set-up problem in the test apart from the driver's own -1.
        if (!CU3vModuleHost(m_handle).programStream(payload, info, buffers))
            return -2;
        int result = 0;
        printed([this, &info, &result] { result = U3V_startStream(m_handle, &info, grabStrartegySequential); });
        return result;
    }
    int close()
    {
        const int result = U3V_closeDevice(m_handle);
        // Cleared whatever the result, so that TearDown does not close the same handle again.
        m_handle = nullptr;
        return result;
    }

    CEventLog m_events;  // outlives the device, whose stream thread reports to it
    CUsbFixture m_tree;
    // Built from m_tree, so it must be declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    CFakeU3vModule m_module{m_tree};
    std::shared_ptr<CCamera> m_camera;
    // Must equal the serial in the camera's config. It is a member because the open takes a
    // pointer to writable characters, not a string.
    std::string m_serial = "STREAM1";
    HANDLE m_handle = nullptr;
};

TEST_F(CU3VStreamTest, BuffersAreAskedAtMost32AndWhatTheModuleGrantsIsMapped)
{
    const struct
    {
        const char* name;
        uint32_t asked;
        std::optional<uint32_t> grant;
        uint32_t request;
        // The driver caps both ways: 40 asked becomes a request for 32, and a grant of 40 for a
        // request of 8 is still mapped only up to 32. A smaller grant is taken as it is, so 4
        // granted of 8 gives 4 mappings.
        size_t mapped;
    } rows[] = {
        {"40 asked", 40, std::nullopt, 32, 32},
        {"a module granting fewer", 8, 4, 8, 4},
        {"a module granting more than it may", 8, 40, 8, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_module.grantBuffers(row.grant);
        // The module's request counters run on across the rows, so each row compares against a
        // count taken before its start.
        const size_t queued = m_module.count(VIDIOC_QBUF);
        ASSERT_EQ(start(row.asked), 0);
        const v4l2_requestbuffers asked = m_module.lastBufferRequest();
        EXPECT_EQ(asked.count, row.request);
        EXPECT_EQ(asked.capabilities, kSmallPayload) << "the buffer length";
        EXPECT_EQ(m_module.mappings(), row.mapped);
        EXPECT_EQ(m_module.count(VIDIOC_QBUF) - queued, row.mapped) << "each mapped buffer given to the module";
        EXPECT_EQ(U3V_stopStream(m_handle), 0);
        ASSERT_EQ(close(), 0);
        EXPECT_EQ(m_module.mappings(), 0u);
        EXPECT_EQ(m_module.badUnmaps(), 0);
        // Each row ends with a fresh open, so the next starts without buffers from the last one,
        // and TearDown has a valid handle after the final row.
        U3VDeviceInfo info{2, 5, reinterpret_cast<uint8_t*>(&m_serial[0])};
        printed([this, &info] { m_handle = U3V_openDevice(&info); });
        ASSERT_NE(m_handle, nullptr);
    }
}

TEST_F(CU3VStreamTest, AStopWithoutAStreamIsRefused)
{
    EXPECT_EQ(U3V_stopStream(m_handle), -1);
    ASSERT_EQ(start(4), 0);
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
    EXPECT_EQ(U3V_stopStream(m_handle), -1);
    // Three stops were called but one stream-off reached the module: a stop without a running
    // stream is refused before any request is made.
    EXPECT_EQ(m_module.count(VIDIOC_STREAMOFF), 1u);
}

TEST_F(CU3VStreamTest, StatisticsComeInFramesPerSecondAndMegabitsPerSecond)
{
    _StreamStatisticsInfo module{};
    module.resultImageError = 1;
    module.resultLostPacket = 2;
    module.resultDropFrame = 3;
    module.resultMissingBlockID = 4;
    module.resultReceived = 5;
    // The module counts in hundredths of a frame per second: 2998 / 100 = 29.98.
    module.FPS = 2998;
    // Hundredths of a byte per second: 9000000000 / 100 = 90000000 bytes, times 8 is 720000000
    // bits, or 720 megabits per second.
    module.Bandwidth = 100ull * 90000000ull;
    m_module.setStatistics(module);
    U3VStreamStatistics statistics;
    // Filled with ones beforehand, so a field the driver leaves untouched shows up as a wrong
    // value instead of passing as zero.
    std::memset(&statistics, 0xFF, sizeof(statistics));
    ASSERT_EQ(U3V_getStreamStatistics(m_handle, &statistics), 0);
    EXPECT_DOUBLE_EQ(statistics.fps, 29.98);
    EXPECT_DOUBLE_EQ(statistics.bandwidth, 720.0);
    EXPECT_EQ(statistics.resultImageError, 1u);
    EXPECT_EQ(statistics.resultLostPacket, 2u);
    EXPECT_EQ(statistics.resultDropFrame, 3u);
    EXPECT_EQ(statistics.resultMissingBlockID, 4u);
    EXPECT_EQ(statistics.resultReceived, 5u);
    EXPECT_EQ(statistics.reserved[0], 0u) << "the record is zeroed first";

    EXPECT_EQ(U3V_resetStreamStatistics(m_handle), 0);
    ASSERT_EQ(U3V_getStreamStatistics(m_handle, &statistics), 0);
    EXPECT_EQ(statistics.resultReceived, 0u);
    EXPECT_DOUBLE_EQ(statistics.fps, 0.0);

    m_module.setLostFrames(7);
    uint32_t lost = 0;
    EXPECT_EQ(U3V_getLostFrameCount(m_handle, &lost), 0);
    EXPECT_EQ(lost, 7u);
    EXPECT_EQ(U3V_clearFrameBuffer(m_handle), 0);
    EXPECT_EQ(m_module.count(U3V_IOC_CLEAR_FRAMES), 1u);
    m_module.failRequest(U3V_IOC_GET_STATISTICS);
    EXPECT_EQ(U3V_getStreamStatistics(m_handle, &statistics), -1);
}

TEST_F(CU3VStreamTest, AFailedMappingAsksTheModuleToDropItsBuffers)
{
    const struct
    {
        const char* name;
        bool freeFails;
        size_t mappedAfter;  // left to the close
        const char* message;
    } rows[] = {
        {"the module drops them", false, 0, "mmap failed(2)."},
        {"the module cannot", true, 2, "error:VIDIOC_FREE_MEMERY"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The index counts from zero: buffers 0 and 1 are mapped before the third mapping fails,
        // which is where the 2 mappings left in the second row come from. Both rows use one open
        // device, so the row that leaves mappings behind stands last.
        m_module.failMmap(2);
        m_module.failRequest(VIDIOC_FREE_MEMERY, row.freeFails);
        U3VStreamInfo info{};
        ASSERT_TRUE(CU3vModuleHost(m_handle).programStream(kSmallPayload, info, 8));
        const size_t frees = m_module.count(VIDIOC_FREE_MEMERY);
        int result = 0;
        // Calls the driver directly rather than through start, which would throw away the printed
        // text checked below.
        const std::string out =
            printed([this, &info, &result] { result = U3V_startStream(m_handle, &info, grabStrartegySequential); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(m_module.count(VIDIOC_FREE_MEMERY), frees + 1);
        EXPECT_NE(out.find(row.message), std::string::npos) << out;
        EXPECT_NE(out.find("error:requestBuffers is failed."), std::string::npos) << out;
        EXPECT_EQ(m_module.mappings(), row.mappedAfter);
        EXPECT_EQ(m_module.count(VIDIOC_STREAMON), 0u);
        // The injected failures are lifted before the next row and before the close, which then
        // has to unmap the two remaining buffers by itself.
        m_module.failMmap(std::nullopt);
        m_module.failRequest(VIDIOC_FREE_MEMERY, false);
    }
    ASSERT_EQ(close(), 0);
    EXPECT_EQ(m_module.mappings(), 0u);
    EXPECT_EQ(m_module.badUnmaps(), 0);
}

TEST_F(CU3VStreamTest, AFailingEventWaitDoesNotSpin)
{
    m_module.failRequest(U3V_IOC_WAIT_EVENT);
    ASSERT_EQ(start(4), 0);
    ASSERT_TRUE(eventually([this] { return m_module.count(U3V_IOC_WAIT_EVENT) > 0; }));
    // Counted once the thread is known to be running, so the time it takes to start doesn't
    // shorten the measured span. The limit of 100 leaves twice the expected number for a sleep
    // that overruns on a busy machine.
    const size_t first = m_module.count(U3V_IOC_WAIT_EVENT);
    std::this_thread::sleep_for(milliseconds(500));  // a span to count over, not a wait for state
    // a pause of 10 ms after each failure: about 50 here; a spinning thread makes many thousands
    EXPECT_LT(m_module.count(U3V_IOC_WAIT_EVENT) - first, 100u);
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
}

TEST_F(CU3VStreamTest, EventsReachTheCallbackUntilTheStreamStops)
{
    // Taken after the open, so threads that belong to the open device are already in the baseline.
    const size_t threads = threadCount();
    ASSERT_EQ(U3V_setStreamEventCallback(m_handle, &CEventLog::record, &m_events), 0);
    ASSERT_EQ(start(4), 0);
    EXPECT_EQ(threadCount(), threads + 2) << "the stream-event thread and the module's frame thread";
    StreamEventInfo event{};
    event.type = 3;
    event.blockId = 77;
    event.timeStamp = 123456;
    m_module.raiseEvent(event);
    ASSERT_TRUE(eventually([this] { return m_events.events().size() == 1; }));
    const StreamEventInfo got = m_events.events().front();
    EXPECT_EQ(got.type, 3u);
    EXPECT_EQ(got.blockId, 77u);
    EXPECT_EQ(got.timeStamp, 123456u);
    EXPECT_EQ(m_events.handles().front(), m_handle);
    // Waits until the thread is blocked in the module again, so the stop has to end a pending wait
    // and not merely catch the thread between two waits.
    ASSERT_TRUE(eventually([this] { return m_module.waiters() == 1; }));
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
    // Checked at once, without polling: the stop must not return before the threads it ends are
    // gone.
    EXPECT_EQ(m_module.waiters(), 0) << "the stream-off ended the wait, and the thread";
    EXPECT_EQ(threadCount(), threads);
    // a next start starts a thread again
    ASSERT_EQ(start(4), 0);
    m_module.raiseEvent(event);
    // The callback was set only once, so a second event in the log also shows that the
    // registration outlives a stop.
    EXPECT_TRUE(eventually([this] { return m_events.events().size() == 2; }));
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
}

TEST_F(CU3VStreamTest, ACallbackMayStopTheStreamOrCloseTheDevice)
{
    // The callback runs on the stream-event thread, so a stop or close from inside it can't wait
    // for that thread to finish; the thread has to end by itself after the callback returns. The
    // close row comes last because it uses up the handle.
    const size_t threads = threadCount();
    const struct
    {
        const char* name;
        std::function<int(HANDLE)> call;
    } rows[] = {
        {"a stop", [](HANDLE h) { return U3V_stopStream(h); }},
        {"a close", [](HANDLE h) { return U3V_closeDevice(h); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::mutex mutex;
        std::optional<int> result;
        m_events.then([&row, &mutex, &result](HANDLE h) {
            // The driver call is made before the lock is taken, so the polling below is never
            // blocked for as long as the call lasts.
            const int r = row.call(h);
            std::lock_guard<std::mutex> guard(mutex);
            result = r;
        });
        ASSERT_EQ(U3V_setStreamEventCallback(m_handle, &CEventLog::record, &m_events), 0);
        ASSERT_EQ(start(4), 0);
        m_module.raiseEvent(StreamEventInfo{});
        ASSERT_TRUE(eventually([&mutex, &result] {
            std::lock_guard<std::mutex> guard(mutex);
            return result.has_value();
        }));
        EXPECT_EQ(*result, 0);
        // At most, not equal: after a stop the count returns to the baseline, while a close also
        // ends a thread that was part of it.
        EXPECT_TRUE(eventually([threads] { return threadCount() <= threads; })) << "its thread ended by itself";
        // The hook refers to this row's mutex and result, so it is removed before they go out of
        // scope.
        m_events.then(nullptr);
    }
    EXPECT_EQ(m_module.openDescriptors(), 0);
    EXPECT_EQ(m_module.mappings(), 0u);
    // The callback in the last row closed this handle, so TearDown must not close it again.
    m_handle = nullptr;
}

TEST_F(CU3VStreamTest, ACloseWhileStreamingEndsTheStreamThread)
{
    const size_t threads = threadCount();
    ASSERT_EQ(start(4), 0);
    ASSERT_TRUE(eventually([this] { return m_module.waiters() == 1; }));
    ASSERT_EQ(close(), 0);
    EXPECT_EQ(m_module.waiters(), 0);
    const size_t waits = m_module.count(U3V_IOC_WAIT_EVENT);
    // The presence thread was already running when the baseline was taken, so the count ends one
    // below it. The other two came with the start and cancel out.
    EXPECT_EQ(threadCount(), threads - 1) << "the presence and stream threads gone, the frame thread too";
    std::this_thread::sleep_for(milliseconds(100));  // a span in which a thread left running would ask again
    EXPECT_EQ(m_module.count(U3V_IOC_WAIT_EVENT), waits);
    EXPECT_EQ(m_module.mappings(), 0u);
    EXPECT_EQ(m_module.openDescriptors(), 0);
}

TEST_F(CU3VStreamTest, AFrameArrivesWholeInAMappedBufferAndGoesBack)
{
    ASSERT_EQ(start(4, kFramePayload), 0);
    for (uint64_t blockId = 1; blockId <= 3; ++blockId) {
        SCOPED_TRACE("block " + std::to_string(blockId));
        // One frame at a time, fetched and given back before the next, so block ids follow the
        // loop from 1 to 3.
        m_camera->sendFrames(1);
        U3VBuffer* buffer = nullptr;
        ASSERT_EQ(U3V_getBuffer(m_handle, &buffer, kFrameWaitMs), 0);
        ASSERT_NE(buffer, nullptr);
        // The header sits at the start of the mapped buffer, and its leader, payload and trailer
        // offsets count in bytes from there.
        const auto* base = reinterpret_cast<const uint8_t*>(buffer);
        EXPECT_EQ(buffer->blockId, blockId);
        EXPECT_LT(buffer->reserved[0], 4u) << "its index";
        EXPECT_EQ(Dadad::U3vsim::getLe32(base + buffer->leaderOffset), Dadad::U3vsim::Stream::kLeaderMagic);
        ASSERT_EQ(buffer->payloadLength, kFramePayload);
        // The result is compared with the full length: a match over the whole frame yields 307200,
        // while a differing byte would give a smaller position.
        EXPECT_EQ(Dadad::U3vsim::patternMismatch(blockId, 0, base + buffer->payloadOffset, kFramePayload),
                  kFramePayload);
        EXPECT_EQ(Dadad::U3vsim::getLe32(base + buffer->trailerOffset), Dadad::U3vsim::Stream::kTrailerMagic);
        EXPECT_EQ(U3V_queueBuffer(m_handle, buffer), 0);
    }
    U3VBuffer* none = nullptr;
    // All frames sent were already fetched, so this call runs out its 50 ms and reports -1.
    EXPECT_EQ(U3V_getBuffer(m_handle, &none, 50), -1) << "no frame asked for";
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
}

TEST_F(CU3VStreamTest, BuffersAndHeadersOutsideTheMappedSetAreRefused)
{
    m_module.grantBuffers(4);
    ASSERT_EQ(start(4, kFramePayload), 0);
    U3VBuffer* buffer = nullptr;
    // With 4 buffers granted, valid indexes are 0 to 3. The values are the first one past them,
    // the last and first either side of the limit of 32, and the largest 32-bit number, which
    // would be -1 if read as signed.
    for (uint32_t index : {4u, 31u, 32u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("index " + std::to_string(index));
        m_module.answerIndex(index);
        EXPECT_EQ(U3V_getBuffer(m_handle, &buffer, kFrameWaitMs), -1);
        EXPECT_EQ(buffer, nullptr);
    }

    m_module.corruptNextHeader();
    m_camera->sendFrames(1);
    // Counted before the fetch, so the one extra request can only be the driver returning the
    // buffer whose header it refused. Without that, each bad header would cost the stream a
    // buffer.
    const size_t queued = m_module.count(VIDIOC_QBUF);
    EXPECT_EQ(U3V_getBuffer(m_handle, &buffer, kFrameWaitMs), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(m_module.count(VIDIOC_QBUF), queued + 1) << "the buffer went back to the module";

    m_camera->sendFrames(1);
    ASSERT_EQ(U3V_getBuffer(m_handle, &buffer, kFrameWaitMs), 0);
    ASSERT_NE(buffer, nullptr);
    // Block 1 was the frame with the corrupted header, so getting block 2 shows that the stream
    // carries on after a refusal.
    EXPECT_EQ(buffer->blockId, 2u);

    for (uint32_t index : {4u, 1000u}) {
        SCOPED_TRACE("given back as index " + std::to_string(index));
        U3VBuffer forged{};
        // The driver takes the index from this field of the caller's buffer, so it has to check it
        // against the mapped set first; the unchanged request count shows that a bad index never
        // reaches the module.
        forged.reserved[0] = index;
        const size_t before = m_module.count(VIDIOC_QBUF);
        EXPECT_EQ(U3V_queueBuffer(m_handle, &forged), -1);
        EXPECT_EQ(m_module.count(VIDIOC_QBUF), before);
    }
    // The real buffer is still accepted after the refused ones.
    EXPECT_EQ(U3V_queueBuffer(m_handle, buffer), 0);
    EXPECT_EQ(U3V_queueBuffer(m_handle, nullptr), -1);
    EXPECT_EQ(U3V_stopStream(m_handle), 0);
}

}  // namespace
