// The C interface against the in-process simulator in a namespace of the test's own, found by a unicast
// enumeration as a C caller finds it: the serial bridge and user data, message-channel events, chunk
// frames, a frame held past its handle's destroy and a restart from a frame callback. The fake camera of
// the test network serves none of the first three.
#include <GenICam/PYXApi.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/PYXSimulatorHandle.h"

namespace {

using Dadad::Test::CPYXSimulatorHandle;
using Dadad::Test::eventually;

// The longest that a wait with this bound goes on before its test fails. The waits watch for a
// condition, so a fast machine does not spend the ten seconds.
constexpr auto kBound = std::chrono::seconds(10);
constexpr uint32_t kFrameWaitMs = 3000;
constexpr uint16_t kFrameEndEventId = 0x9001;
constexpr uint32_t kTimestampChunk = 0x00010001;
constexpr uint32_t kFrameIdChunk = 0x00010002;

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on, with i = 36 giving 255 and i = 37 wrapping
// to 6. As 7 is odd, the values repeat only after 256 bytes, so within one such run a lost,
// doubled or shifted byte changes the comparison.
std::vector<uint8_t> pattern(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

Dadad::Gvsim::SConfig fastFrames()
{
    Dadad::Gvsim::SConfig config;
    config.frameRate = 200;
    return config;
}

class CPYXSimulatorTest : public ::testing::Test
{
protected:
    // A simulator that could not start skips the test instead of failing it. After a skip or a
    // failed ASSERT here the test body does not run, so each body may count on a handle that is
    // open and not yet grabbing.
    void SetUp() override
    {
        if (!m_target.started())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_target.error();
        m_handle = m_target.value();
        ASSERT_NE(m_handle, nullptr);
        ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    }

    // Built before SetUp runs, so the frame rate is part of the configuration the simulator starts
    // with.
    CPYXSimulatorHandle m_target{fastFrames()};
    void* m_handle = nullptr;
};

TEST_F(CPYXSimulatorTest, UartAndUserDataRoundTrip)
{
    // The length goes in as the room in the buffer and comes out as the bytes moved. An empty
    // bridge is thus a success with length 0, not an error. Starting from 16 shows that the call
    // wrote the 0.
    std::vector<uint8_t> nothing(16, 0xCC);
    uint32_t length = static_cast<uint32_t>(nothing.size());
    EXPECT_EQ(PYX_ReadUARTData(m_handle, nothing.data(), &length), PYX_STATUS_OK);
    EXPECT_EQ(length, 0u) << "nothing waits on the bridge";
    // one window, a window and a bit, several windows
    for (const uint32_t bytes : {5u, 532u, 537u, 1000u}) {
        SCOPED_TRACE(bytes);
        const std::vector<uint8_t> sent = pattern(bytes);
        // Set again before each call, because the call before overwrote it with its own count. The
        // bridge hands back what was written to it, so each size has to be read out in full before
        // the next one is written.
        length = bytes;
        ASSERT_EQ(PYX_WriteUARTData(m_handle, sent.data(), &length), PYX_STATUS_OK);
        EXPECT_EQ(length, bytes);
        std::vector<uint8_t> received(bytes, 0);
        length = bytes;
        ASSERT_EQ(PYX_ReadUARTData(m_handle, received.data(), &length), PYX_STATUS_OK);
        EXPECT_EQ(length, bytes);
        EXPECT_EQ(received, sent);
    }

    const std::vector<uint8_t> data = pattern(100);
    length = static_cast<uint32_t>(data.size());
    ASSERT_EQ(PYX_WriteUserPrivateData(m_handle, data.data(), &length), PYX_STATUS_OK);
    EXPECT_EQ(length, data.size());
    // Zeroed and of the same size as the data, so equality can only come from bytes the read
    // filled in.
    std::vector<uint8_t> back(data.size(), 0);
    length = static_cast<uint32_t>(back.size());
    ASSERT_EQ(PYX_ReadUserPrivateData(m_handle, back.data(), &length), PYX_STATUS_OK);
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(back, data);
}

// Shared by the test and the thread that delivers events, so both vectors are touched only under
// the mutex. They grow together: users[i] is the pointer that came with seen[i].
struct SMessages
{
    std::mutex mutex;
    std::vector<_PYX_SMsgChannelArg> seen;  // guarded by mutex
    std::vector<void*> users;               // guarded by mutex

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
};

void onMessage(const _PYX_SMsgChannelArg* arg, void* user)
{
    auto* messages = static_cast<SMessages*>(user);
    std::lock_guard<std::mutex> lock(messages->mutex);
    // Copies the record but not what its pointers lead to. After the callback the test may compare
    // pParamNameList with null, but it must not follow it.
    messages->seen.push_back(*arg);
    messages->users.push_back(user);
}

TEST_F(CPYXSimulatorTest, AnEventWithoutNamesReachesTheMessageFunctionWithNoRows)
{
    SMessages messages;
    // Subscribed before the event is fired, as an event with no function attached would leave the
    // wait below with nothing to see.
    ASSERT_EQ(PYX_SubscribeMsgChannelArg(m_handle, &onMessage, &messages), PYX_STATUS_OK);
    ASSERT_TRUE(m_target.simulator().fireEvent(kFrameEndEventId));
    // The event arrives on its own time. count() takes the mutex itself, so the caller must not
    // hold it while waiting.
    ASSERT_TRUE(eventually([&] { return messages.count() >= 1; }, kBound));
    {
        // The lock ends with this block, ahead of the unsubscribe below. A delivery still running
        // then can take the mutex and finish, even if the unsubscribe were to wait for it.
        std::lock_guard<std::mutex> lock(messages.mutex);
        const _PYX_SMsgChannelArg& event = messages.seen[0];
        EXPECT_EQ(event.eventId, kFrameEndEventId);
        EXPECT_EQ(event.channelId, 0u);
        EXPECT_NE(event.timeStamp, 0u);
        EXPECT_EQ(event.nParamCnt, 0u);
        EXPECT_EQ(event.pParamNameList, nullptr);
        EXPECT_EQ(messages.users[0], &messages);
    }
    // A null function ends the subscription. It has to happen before messages leaves scope, since
    // the callback writes into it.
    ASSERT_EQ(PYX_SubscribeMsgChannelArg(m_handle, nullptr, nullptr), PYX_STATUS_OK);
}

// The rows of every chunk of one frame, "Name Value:..." each.
std::vector<std::string> chunkRows(void* handle, const _PYX_Frame& frame, std::set<uint32_t>& ids)
{
    // The rows are copied into strings, so they stay valid once the frame is released. One chunk
    // that fails empties the whole result, but ids keeps what was inserted up to then, so the
    // caller clears it between tries.
    std::vector<std::string> rows;
    for (uint32_t index = 0; index < frame.frameInfo.chunkCount; ++index) {
        _PYX_ChunkDataInfo info = {};
        if (PYX_GetChunkDataByIndex(handle, &frame, index, &info) != PYX_STATUS_OK)
            return {};
        ids.insert(info.chunkID);
        for (uint32_t row = 0; row < info.nParamCnt; ++row)
            rows.emplace_back(info.pParamNameList[row]);
    }
    return rows;
}

TEST_F(CPYXSimulatorTest, ChunkFramesGiveARowPerChunkAndEachCallNewRows)
{
    // ChunkEnable acts on the chunk that ChunkSelector names, so the selector is set first in each
    // round. Both chunks are enabled before chunk mode goes on and grabbing starts.
    for (const char* chunk : {"Timestamp", "FrameID"}) {
        ASSERT_EQ(PYX_SetEnumFeatureSymbol(m_handle, "ChunkSelector", chunk), PYX_STATUS_OK);
        ASSERT_EQ(PYX_SetBoolFeatureValue(m_handle, "ChunkEnable", true), PYX_STATUS_OK);
    }
    ASSERT_EQ(PYX_SetBoolFeatureValue(m_handle, "ChunkModeActive", true), PYX_STATUS_OK);
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);

    // the chunk nodes may be bound a few frames after the mode changes
    _PYX_Frame frame = {};
    std::vector<std::string> rows;
    std::set<uint32_t> ids;
    // Each try gives back the frame of the try before and takes a new one. The frame that ends the
    // wait is kept, and the checks below read its chunks.
    ASSERT_TRUE(eventually(
        [&] {
            if (frame.frameHandle != nullptr)
                PYX_ReleaseFrame(m_handle, &frame);
            // A zeroed record has a null frame handle, which tells the next try that there is
            // nothing to release if this get fails.
            frame = _PYX_Frame();
            if (PYX_GetFrame(m_handle, &frame, kFrameWaitMs) != PYX_STATUS_OK)
                return false;
            ids.clear();
            rows = chunkRows(m_handle, frame, ids);
            // Two chunks are enabled with one row each. Until their nodes are bound there are
            // fewer rows, and the wait goes on with a later frame.
            return rows.size() == 2;
        },
        kBound));
    EXPECT_EQ(frame.frameInfo.chunkCount, 2u);
    EXPECT_EQ(ids, (std::set<uint32_t>{kTimestampChunk, kFrameIdChunk}));
    // The frame id in the chunk must match the block id of the same record: block 17 needs the row
    // "ChunkFrameID Value:17". This ties the chunk data to its own frame and not to a neighbour's.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "ChunkFrameID Value:" + std::to_string(frame.frameInfo.blockId)),
              rows.end());
    // The time stamp itself cannot be foretold, so only the start of the row is compared: rfind
    // with position 0 looks for a match at the beginning alone.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.rfind("ChunkTimestamp Value:", 0) == 0; }),
              1);

    // a second call for the same chunk hands out rows of its own; the first stay readable until release
    _PYX_ChunkDataInfo first = {};
    _PYX_ChunkDataInfo second = {};
    ASSERT_EQ(PYX_GetChunkDataByIndex(m_handle, &frame, 0, &first), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetChunkDataByIndex(m_handle, &frame, 0, &second), PYX_STATUS_OK);
    ASSERT_EQ(first.nParamCnt, 1u);
    ASSERT_EQ(second.nParamCnt, 1u);
    // The lists differ in address while id and text agree, so a caller may keep the first list
    // while it asks again.
    EXPECT_NE(first.pParamNameList, second.pParamNameList);
    EXPECT_EQ(first.chunkID, second.chunkID);
    EXPECT_STREQ(first.pParamNameList[0], second.pParamNameList[0]);

    // With two chunks, index 2 is the first one out of range. The 99 is there to show that a
    // failing call clears the record and leaves no old count beside a null list.
    _PYX_ChunkDataInfo beyond = {};
    beyond.nParamCnt = 99;
    EXPECT_EQ(PYX_GetChunkDataByIndex(m_handle, &frame, frame.frameInfo.chunkCount, &beyond), PYX_STATUS_FAILED);
    EXPECT_EQ(beyond.nParamCnt, 0u);
    EXPECT_EQ(beyond.pParamNameList, nullptr);
    // the release frees every row handed out (the sanitizer build's leak check)
    EXPECT_EQ(PYX_ReleaseFrame(m_handle, &frame), PYX_STATUS_OK);
    EXPECT_EQ(PYX_StopGrabbing(m_handle), PYX_STATUS_OK);
}

// Resident bytes of this process.
int64_t residentBytes()
{
    // The first two fields are the total and the resident size, both in pages. With 4096-byte
    // pages, 5000 resident pages make 20480000 bytes.
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// Less the ten warm-up cycles, 40 are measured. The bound of 24 MiB then allows about 614 KiB a
// cycle, roughly two frames of 300 KiB. A change to either count shifts that share.
constexpr int kHeldFrameCycles = 50;
constexpr int kWarmUpCycles = 10;
// A stream that stays behind costs its buffer pool, several frames of 300 KiB; the bound is a fraction
// of what 40 streams would keep.
constexpr int64_t kGrowthBound = 24 << 20;

TEST_F(CPYXSimulatorTest, AFrameHeldPastItsHandlesDestroyIsReleasedAndItsStreamGoes)
{
    // The fixture's own handle goes first, so each cycle makes a new one from scratch. No
    // enumeration runs in the loop: index 0 refers to the table left by the one that found the
    // simulator.
    ASSERT_EQ(PYX_Close(m_handle), PYX_STATUS_OK);
    ASSERT_EQ(PYX_DestroyHandle(m_handle), PYX_STATUS_OK);
    int64_t residentAfterWarmUp = 0;
    for (int cycle = 0; cycle < kHeldFrameCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        uint32_t index = 0;
        void* handle = nullptr;
        ASSERT_EQ(PYX_CreateHandle(&handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
        ASSERT_EQ(PYX_Open(handle), PYX_STATUS_OK);
        ASSERT_EQ(PYX_StartGrabbing(handle), PYX_STATUS_OK);
        _PYX_Frame frame = {};
        ASSERT_EQ(PYX_GetFrame(handle, &frame, kFrameWaitMs), PYX_STATUS_OK);
        // Destroyed while grabbing and with a frame still out, without a stop or a close. The
        // frame has to keep alive what its release needs.
        ASSERT_EQ(PYX_DestroyHandle(handle), PYX_STATUS_OK);
        // The handle value is dead by now, so the release has to find its way through the frame
        // handle in the record alone.
        ASSERT_EQ(PYX_ReleaseFrame(handle, &frame), PYX_STATUS_OK);
        EXPECT_EQ(frame.frameHandle, nullptr);
        EXPECT_EQ(frame.pData, nullptr);
        EXPECT_EQ(PYX_ReleaseFrame(handle, &frame), PYX_STATUS_NO_FRAME_HANDLE) << "released once";
        // True at cycle 9, after the tenth cycle has ended. What the first cycles allocate once
        // and keep is then not counted as growth.
        if (cycle + 1 == kWarmUpCycles)
            residentAfterWarmUp = residentBytes();
    }
    // Signed, so a process that shrank gives a negative growth and passes.
    const int64_t growth = residentBytes() - residentAfterWarmUp;
    RecordProperty("residentGrowthKiB", static_cast<int>(growth >> 10));
    EXPECT_LT(growth, kGrowthBound);
}

// A frame callback that closes and reopens its handle on its first frame, itself or with the reopen
// left to another thread while it still runs.
struct SRestart
{
    void* handle = nullptr;
    bool reopenElsewhere = false;
    // The callback and the test run on different threads and pass their progress only through
    // these atomics.
    std::atomic<int> calls{0};
    // The start value 1 means "not closed yet". The test waits for it to change, which works only
    // while PYX_Close does not return 1 itself.
    std::atomic<int> closed{1};  // PYX_Close's status once called
    std::atomic<bool> reopened{false};
    std::atomic<int> failures{0};
};

void restartOnFirstFrame(_PYX_Frame*, void* user)
{
    auto* restart = static_cast<SRestart*>(user);
    // The increment returns the new count, so exactly one call sees 1 and restarts. Later calls,
    // including those after the reopen, only count.
    if (++restart->calls != 1)
        return;
    // Called from within the callback, so a close that waited for the callback to end would block
    // here for good. Storing the status also lets the waiting test go on.
    restart->closed = PYX_Close(restart->handle);
    if (restart->reopenElsewhere) {
        // Stays in the callback until the test has reopened the handle, so the new grab begins
        // while the old delivery is still running. The bound ends the wait if the reopen does not
        // come.
        eventually([&] { return restart->reopened.load(); }, kBound);
        return;
    }
    // A braced list is evaluated from left to right, so this opens, starts and attaches in that
    // order. All three calls are made before the loop looks at a status, and failures counts each
    // one that went wrong.
    for (const int32_t status : {PYX_Open(restart->handle), PYX_StartGrabbing(restart->handle),
                                 PYX_AttachGrabbing(restart->handle, &restartOnFirstFrame, user)}) {
        if (status != PYX_STATUS_OK)
            ++restart->failures;
    }
    restart->reopened = true;
}

TEST_F(CPYXSimulatorTest, AHandleRestartedFromItsFrameCallbackCallsItAgain)
{
    // Both rounds use the fixture's handle. The second relies on the first leaving it open,
    // stopped and without a callback.
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "reopened by another thread while the callback runs" : "reopened in the callback");
        SRestart restart;
        restart.handle = m_handle;
        restart.reopenElsewhere = elsewhere;
        // Attached before the start, so the first frame already reaches the callback.
        ASSERT_EQ(PYX_AttachGrabbing(m_handle, &restartOnFirstFrame, &restart), PYX_STATUS_OK);
        ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
        ASSERT_TRUE(eventually([&] { return restart.closed.load() != 1; }, kBound));
        EXPECT_EQ(restart.closed.load(), PYX_STATUS_OK);
        if (elsewhere) {
            // EXPECT and not ASSERT: a failure here still reaches the line that sets reopened, and
            // the callback is not left waiting for its whole bound.
            EXPECT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
            EXPECT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
            EXPECT_EQ(PYX_AttachGrabbing(m_handle, &restartOnFirstFrame, &restart), PYX_STATUS_OK);
            restart.reopened = true;
        }
        // The first call is the one that restarted, so three calls mean at least two more frames
        // came through the callback afterwards.
        EXPECT_TRUE(eventually([&] { return restart.calls.load() >= 3; }, kBound)) << "frames after the restart";
        EXPECT_EQ(restart.failures.load(), 0);
        // Detached before restart goes out of scope at the end of the round, because the callback
        // holds its address.
        ASSERT_EQ(PYX_AttachGrabbing(m_handle, nullptr, nullptr), PYX_STATUS_OK);
        ASSERT_EQ(PYX_StopGrabbing(m_handle), PYX_STATUS_OK);
    }
}

}  // namespace
