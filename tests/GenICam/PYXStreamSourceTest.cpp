// The C interface's grabbing and frame functions over fake cameras opened with PYX_Open: frame records,
// frame handles, clones, chunk rows, the callback, statistics layouts and the transport settings.
#include <GenICam/PYXApi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/Types.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FakeStream.h"
#include "Support/FakeTransport.h"
#include "Support/PyxOpenCamera.h"

namespace {

using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CPyxOpenCamera;
using Dadad::Test::eventually;
using Dadad::Test::framePattern;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CInternalSystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kWaitMs = 2000;

// Used with a filler value to show that a call left a whole record alone, and with 0 to show that
// it cleared one, padding included. A size of 0 counts as true.
bool allBytes(const void* record, size_t size, unsigned char value)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

// The image holds the fake stream's pattern of its block.
bool holdsPattern(const _PYX_Frame& frame)
{
    // The expected byte depends on the block id as well as the position, so a buffer refilled for
    // another block does not pass under the old record. A null image fails, while a size of 0
    // passes.
    const auto* data = static_cast<const uint8_t*>(frame.pData);
    if (data == nullptr)
        return false;
    for (uint32_t i = 0; i < frame.frameInfo.size; ++i) {
        if (data[i] != framePattern(frame.frameInfo.blockId, i))
            return false;
    }
    return true;
}

class CPYXStreamSourceTest : public ::testing::Test
{
protected:
    // the devices' event slots may hold delegates of event objects that outlived their camera
    ~CPYXStreamSourceTest() override { Dadad::Test::CFakeNetwork::instance().clear(); }

    // The stream may appear a little after grabbing starts, so this polls for it. The assignment
    // inside the condition keeps the pointer of the last try, and a stream that does not come in
    // time leaves null for the caller to check.
    CFakeStream* fakeStream(CPyxOpenCamera& camera)
    {
        CFakeStream* stream = nullptr;
        eventually([&] { return (stream = camera.fake().stream()) != nullptr; });
        return stream;
    }

    // Members are built in this order, so the system exists before the two fake transports. The
    // cameras are locals of the tests and are gone before any of these.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

TEST_F(CPYXStreamSourceTest, GetFrameFillsTheRecordAndAFrameHandleIsReleasedOnce)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXGET");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    _PYX_Frame frame;
    // The filler makes every byte the library writes visible, including any it clears. It serves
    // twice: for the failed get, and for the reserved bytes after a good one.
    std::memset(&frame, 0x5A, sizeof(frame));
    EXPECT_EQ(PYX_GetFrame(h, &frame, 0), PYX_STATUS_FAILED) << "not grabbing";
    EXPECT_TRUE(allBytes(&frame, sizeof(frame), 0x5A)) << "untouched";
    EXPECT_EQ(PYX_GetFrame(h, nullptr, 0), PYX_STATUS_BAD_ARGUMENT);

    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    EXPECT_TRUE(PYX_IsGrabbing(h));
    ASSERT_EQ(PYX_GetFrame(h, &frame, kWaitMs), PYX_STATUS_OK);
    EXPECT_NE(frame.frameHandle, nullptr);
    EXPECT_EQ(frame.frameInfo.width, 8u);
    EXPECT_EQ(frame.frameInfo.height, 4u);
    // 8 by 4 pixels of one byte each give 32, with no padding at the line ends.
    EXPECT_EQ(frame.frameInfo.size, 32u);
    EXPECT_EQ(frame.frameInfo.pixelFormat, kMono8);
    EXPECT_EQ(frame.frameInfo.status, 0u);
    EXPECT_EQ(frame.frameInfo.paddingX, 0u);
    EXPECT_TRUE(holdsPattern(frame));
    EXPECT_TRUE(allBytes(frame.reserved, sizeof(frame.reserved), 0x5A)) << "reserved bytes left as they were";

    // Taken before the release, which clears the handle and the image pointer in the record it is
    // given. The copy still carries the old frame handle.
    const _PYX_Frame copy = frame;
    EXPECT_EQ(PYX_ReleaseFrame(h, &frame), PYX_STATUS_OK);
    EXPECT_EQ(frame.frameHandle, nullptr);
    EXPECT_EQ(frame.pData, nullptr);
    EXPECT_EQ(frame.frameInfo.width, 8u) << "the information stays";
    // The record now holds a null handle. The copy below holds one that is not null but used up,
    // and both get the same status.
    EXPECT_EQ(PYX_ReleaseFrame(h, &frame), PYX_STATUS_NO_FRAME_HANDLE);
    // A second copy goes to the calls, so the first stays as the value to compare with. A refused
    // release leaves the handle in the record, unlike one that succeeds.
    _PYX_Frame stale = copy;
    EXPECT_EQ(PYX_ReleaseFrame(h, &stale), PYX_STATUS_NO_FRAME_HANDLE) << "a copy released twice";
    EXPECT_EQ(stale.frameHandle, copy.frameHandle) << "not touched";
    _PYX_Frame clone = {};
    // Cloning and reading chunks look the frame handle up too, so a used-up one is refused before
    // any image or chunk is touched.
    EXPECT_EQ(PYX_CloneFrame(h, &stale, &clone), PYX_STATUS_NO_FRAME_HANDLE);
    _PYX_ChunkDataInfo chunk = {};
    EXPECT_EQ(PYX_GetChunkDataByIndex(h, &stale, 0, &chunk), PYX_STATUS_NO_FRAME_HANDLE);
    EXPECT_EQ(PYX_ReleaseFrame(h, nullptr), PYX_STATUS_BAD_ARGUMENT);
}

TEST_F(CPYXStreamSourceTest, BeforeOpenEveryStreamFunctionLacksItsSource)
{
    // The last argument leaves the camera unopened, while its handle is still made.
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXNOOPEN", false);
    void* const h = camera.handle();
    ASSERT_NE(h, nullptr);
    _PYX_Frame frame = {};
    _PYX_StreamStatsInfo statistics = {};
    // No stream source exists before the open, which has a status of its own. A handle that is
    // open but not grabbing gets PYX_STATUS_FAILED instead.
    EXPECT_EQ(PYX_GetFrame(h, &frame, 0), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_StartGrabbing(h), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_StopGrabbing(h), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_GetStatisticsInfo(h, &statistics), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_SetBufferCount(h, 4), PYX_STATUS_NO_RESOURCE);
    EXPECT_FALSE(PYX_IsGrabbing(h));
    // The address of a local is no handle the library gave out. It must be looked up among the
    // known handles and answered with a status, not used as a pointer.
    int garbage = 0;
    EXPECT_EQ(PYX_StartGrabbing(&garbage), PYX_STATUS_NO_SUCH_HANDLE);
}

TEST_F(CPYXStreamSourceTest, AHeldFrameKeepsItsBufferAndACloneOutlivesEverything)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXHOLD");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    const uint32_t buffers = 3;
    // Set before grabbing starts, so the stream runs with exactly as many buffers as the test is
    // going to hold.
    ASSERT_EQ(PYX_SetBufferCount(h, buffers), PYX_STATUS_OK);
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    std::vector<_PYX_Frame> held(buffers);
    for (_PYX_Frame& frame : held)
        ASSERT_EQ(PYX_GetFrame(h, &frame, kWaitMs), PYX_STATUS_OK);
    _PYX_Frame starved = {};
    // With 3 of 3 buffers held there is nothing to fill, so the wait of 300 ms runs out. One
    // release is then enough for the next get to succeed.
    EXPECT_EQ(PYX_GetFrame(h, &starved, 300), PYX_STATUS_FAILED) << "every buffer is held";
    ASSERT_EQ(PYX_ReleaseFrame(h, &held[0]), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetFrame(h, &held[0], kWaitMs), PYX_STATUS_OK) << "the released buffer goes round again";

    _PYX_Frame clone = {};
    ASSERT_EQ(PYX_CloneFrame(h, &held[1], &clone), PYX_STATUS_OK);
    // A clone has a frame handle and image memory of its own, and only the information is the
    // same. It is therefore released separately from its source.
    EXPECT_NE(clone.frameHandle, held[1].frameHandle);
    EXPECT_NE(clone.pData, held[1].pData);
    EXPECT_EQ(clone.frameInfo.blockId, held[1].frameInfo.blockId);
    // The source goes first, then the grab, then the camera. The pattern is checked after all
    // three, so the clone can depend on none of them.
    EXPECT_EQ(PYX_ReleaseFrame(h, &held[1]), PYX_STATUS_OK);
    EXPECT_EQ(PYX_StopGrabbing(h), PYX_STATUS_OK);
    EXPECT_FALSE(PYX_IsGrabbing(h));
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
    EXPECT_TRUE(holdsPattern(clone));
    EXPECT_TRUE(holdsPattern(held[2])) << "a stream frame taken before the close keeps its data";
    // The handle is closed but not destroyed, and the frames still out are released through it.
    // held[1] went back before the stop, which leaves the clone and two stream frames.
    EXPECT_EQ(PYX_ReleaseFrame(h, &clone), PYX_STATUS_OK);
    EXPECT_EQ(PYX_ReleaseFrame(h, &held[2]), PYX_STATUS_OK);
    EXPECT_EQ(PYX_ReleaseFrame(h, &held[0]), PYX_STATUS_OK);
}

TEST_F(CPYXStreamSourceTest, StartGrabbingExStopsAfterTheMaximum)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXMAX");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    // Both numbers are 3 here, but one is the maximum of frames and the other the strategy.
    ASSERT_EQ(PYX_StartGrabbingEx(h, 3, 3), PYX_STATUS_OK) << "strategy 3 grabs sequentially";
    for (int i = 0; i < 3; ++i) {
        _PYX_Frame frame = {};
        ASSERT_EQ(PYX_GetFrame(h, &frame, kWaitMs), PYX_STATUS_OK) << i;
        // Each frame goes back at once, so the fourth get below fails because of the maximum and
        // not for want of a free buffer.
        PYX_ReleaseFrame(h, &frame);
    }
    _PYX_Frame frame = {};
    EXPECT_EQ(PYX_GetFrame(h, &frame, 500), PYX_STATUS_FAILED);
}

// Written by the thread that delivers frames and read by the test, hence atomic. lastUs is the
// steady-clock time of the latest call in microseconds, or 0 before the first.
struct SCallbackCount
{
    std::atomic<int> frames{0};
    std::atomic<int64_t> lastUs{0};
};

void countFrame(_PYX_Frame* frame, void* user)
{
    auto* count = static_cast<SCallbackCount*>(user);
    // Only a frame with a handle and an intact image is counted. The time below is noted for every
    // call, so the check after the detach also sees a delivery whose frame was bad.
    if (frame->frameHandle != nullptr && holdsPattern(*frame))
        ++count->frames;
    count->lastUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

TEST_F(CPYXStreamSourceTest, AttachedCallbackGetsFramesUntilDetached)
{
    CPyxOpenCamera camera(CInternalSystem::typeUsb3, "PYXATTACH");
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    SCallbackCount count;
    ASSERT_EQ(PYX_AttachGrabbing(h, &countFrame, &count), PYX_STATUS_OK) << "before grabbing starts";
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    EXPECT_TRUE(eventually([&] { return count.frames.load() >= 10; }, std::chrono::milliseconds(kWaitMs)));
    // Read once frames have come through, when the thread that delivers them surely exists.
    const int threadId = camera.object()->frameThreadId();

    ASSERT_EQ(PYX_AttachGrabbing(h, nullptr, nullptr), PYX_STATUS_OK);
    const auto detached = Clock::now();
    // the delivery running at the detach may still end
    ASSERT_TRUE(eventually([&] {
        // The last call is read before the clock. In the other order a delivery in between could
        // make the difference negative. The wait ends once 100000 microseconds, or 100 ms, have
        // passed without a call.
        const int64_t last = count.lastUs.load();
        const int64_t now =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        return now - last > 100000;
    }));
    const int64_t detachedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(detached.time_since_epoch()).count();
    // A last call before the detach gives a negative difference and passes. One that began earlier
    // and ended shortly after it has 600 ms.
    EXPECT_LT(count.lastUs.load() - detachedUs, 600000) << "no delivery 600 ms after the detach";

    // Taken after the quiet period, so a higher count can only come from the callback attached
    // again below.
    const int before = count.frames.load();
    ASSERT_EQ(PYX_AttachGrabbing(h, &countFrame, &count), PYX_STATUS_OK);
    EXPECT_TRUE(eventually([&] { return count.frames.load() > before; }));
    EXPECT_EQ(camera.object()->frameThreadId(), threadId) << "the same thread";
}

TEST_F(CPYXStreamSourceTest, StatisticsLandAtTheirLayoutsOffsets)
{
    const struct
    {
        CInternalSystem::EInterfaceType type;
        const char* serial;
        // Also the index of the fake stream's statistics record for this kind of camera.
        uint32_t cameraType;
    } rows[] = {{CInternalSystem::typeUsb3, "PYXSTATU", 1}, {CInternalSystem::typeGige, "PYXSTATG", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        CPyxOpenCamera camera(row.type, row.serial);
        ASSERT_TRUE(camera.opened());
        void* const h = camera.handle();
        ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
        CFakeStream* stream = fakeStream(camera);
        ASSERT_NE(stream, nullptr);
        // every 32-bit word of the transport's record numbered by its offset
        Vorna::QXGenTL::StreamStatisticsInfo counters = {};
        auto* words = reinterpret_cast<uint32_t*>(&counters);
        // Word 5 holds 20, its own byte offset, so a value that lands in the wrong place names
        // where it came from. The loop starts at word 2 and leaves the first 8 bytes zero.
        for (size_t i = 2; i < sizeof(counters) / 4; ++i)
            words[i] = static_cast<uint32_t>(i * 4);
        stream->script([&](SFakeStreamState& state) { state.statistics[row.cameraType] = counters; });

        _PYX_Frame frame = {};
        // One frame has to come through after the script is set, so the received count is above
        // zero when the statistics are read.
        ASSERT_EQ(PYX_GetFrame(h, &frame, kWaitMs), PYX_STATUS_OK);
        PYX_ReleaseFrame(h, &frame);
        _PYX_StreamStatsInfo statistics;
        // With the filler in place, a word expected to be 0 proves that the call cleared it and
        // did not just skip it.
        std::memset(&statistics, 0x5A, sizeof(statistics));
        ASSERT_EQ(PYX_GetStatisticsInfo(h, &statistics), PYX_STATUS_OK);
        EXPECT_EQ(statistics.cameraType, row.cameraType);
        const auto* got = reinterpret_cast<const uint32_t*>(&statistics);
        std::vector<size_t> copied;
        // the fake writes its own received count at 92 and never the reserved words from 76 to 91
        std::vector<size_t> unscripted = {76, 80, 84, 88, 92};
        if (row.cameraType == 1)
            copied = {8, 12, 16, 20, 56, 64, 68, 72};
        else
            copied = {8, 12, 16, 20, 24, 28, 48, 52, 56, 60, 64, 68, 72, 96, 100, 104, 108};
        // Offset 0 is the camera type checked above, so the walk starts at the next word.
        for (size_t offset = 4; offset < sizeof(statistics); offset += 4) {
            SCOPED_TRACE(offset);
            if (std::find(unscripted.begin(), unscripted.end(), offset) != unscripted.end()) {
                // Only the GigE layout passes the received count on. For USB the same word must be
                // 0, like the reserved ones.
                if (offset == 92 && row.cameraType == 0)
                    EXPECT_GT(got[offset / 4], 0u) << "received images";
                else
                    EXPECT_EQ(got[offset / 4], 0u);
                continue;
            }
            const bool isCopied = std::find(copied.begin(), copied.end(), offset) != copied.end();
            EXPECT_EQ(got[offset / 4], isCopied ? static_cast<uint32_t>(offset) : 0u);
        }
        EXPECT_EQ(PYX_GetStatisticsInfo(h, nullptr), PYX_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(PYX_ResetStatisticsInfo(h), PYX_STATUS_OK);
    }
}

TEST_F(CPYXStreamSourceTest, TransportSettingsCheckTheirRangesAndCameraType)
{
    CPyxOpenCamera usb(CInternalSystem::typeUsb3, "PYXURB");
    CPyxOpenCamera gige(CInternalSystem::typeGige, "PYXIPT");
    ASSERT_TRUE(usb.opened());
    ASSERT_TRUE(gige.opened());
    const struct
    {
        uint32_t num;
        uint32_t size;
        // The rows mark out 5 to 256 transfers and sizes of 8 to 512. Each refused row breaks one
        // limit by a single step and keeps the other value valid, and the two accepted rows are
        // the lowest and highest corners.
        bool inRange;
    } rows[] = {{4, 64, false}, {257, 64, false}, {5, 7, false}, {5, 513, false}, {5, 8, true}, {256, 512, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.num << " x " << row.size);
        const int32_t status = PYX_USB_SetUrbTransfer(usb.handle(), row.num, row.size);
        // Only the range check is tested here. What the transport answers to values in range is
        // left open, as long as it is not a bad argument.
        if (row.inRange)
            EXPECT_NE(status, PYX_STATUS_BAD_ARGUMENT);
        else
            EXPECT_EQ(status, PYX_STATUS_BAD_ARGUMENT);
    }
    // The values are in range, as the rows above show, so the status can only come from the camera
    // being of the other kind.
    EXPECT_EQ(PYX_USB_SetUrbTransfer(gige.handle(), 5, 8), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PYX_GIGE_SetMaxLostPacketNum(usb.handle(), 10), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PYX_GIGE_SetSingleResendMaxPacketNum(usb.handle(), 10), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PYX_GIGE_SetInterPacketTimeout(usb.handle(), 10), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PYX_GIGE_SetInterPacketTimeout(gige.handle(), 10), PYX_STATUS_OK);
    EXPECT_EQ(PYX_ClearFrameBuffer(gige.handle()), PYX_STATUS_OK);
}

TEST_F(CPYXStreamSourceTest, ChunkRowsOfAChunkFrame)
{
    CPyxOpenCamera camera(CInternalSystem::typeGige, "PYXCHUNK");  // big-endian chunk trailers
    ASSERT_TRUE(camera.opened());
    void* const h = camera.handle();
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    CFakeStream* stream = fakeStream(camera);
    // The mapping wait below comes before chunk frames are switched on, since a chunk whose id has
    // no feature yet gives no rows.
    ASSERT_NE(stream, nullptr);
    // the camera maps its chunk ids on its timer after connecting
    ASSERT_TRUE(Dadad::Test::chunksMapped(*camera.fake().camera()));
    stream->script([](SFakeStreamState& state) { state.frame.payloadType = 0x4001; });
    _PYX_Frame frame = {};
    // Frames filled before the script took effect carry no chunks, so they are handed back until
    // one does. That frame stays held for the checks below.
    ASSERT_TRUE(eventually([&] {
        if (frame.frameHandle != nullptr)
            PYX_ReleaseFrame(h, &frame);
        return PYX_GetFrame(h, &frame, kWaitMs) == PYX_STATUS_OK && frame.frameInfo.chunkCount > 0;
    }));
    const uint32_t chunks = frame.frameInfo.chunkCount;
    // Starting from 0 also demands that the first id is above 0, and two chunks with the same id
    // fail.
    uint32_t lastId = 0;
    uint32_t rowsSeen = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        SCOPED_TRACE(i);
        _PYX_ChunkDataInfo first = {};
        _PYX_ChunkDataInfo again = {};
        ASSERT_EQ(PYX_GetChunkDataByIndex(h, &frame, i, &first), PYX_STATUS_OK);
        ASSERT_EQ(PYX_GetChunkDataByIndex(h, &frame, i, &again), PYX_STATUS_OK);
        EXPECT_GT(first.chunkID, lastId) << "ascending ids";
        lastId = first.chunkID;
        EXPECT_EQ(first.chunkID, again.chunkID);
        EXPECT_EQ(first.nParamCnt, again.nParamCnt);
        // A chunk without a mapped feature is still a success: a count of 0 goes with a null list,
        // and neither comes without the other.
        EXPECT_EQ(first.nParamCnt == 0, first.pParamNameList == nullptr);
        // The loop would pass even if no chunk had a single row, so the total is checked after it.
        rowsSeen += first.nParamCnt;
        if (first.nParamCnt > 0) {
            EXPECT_NE(first.pParamNameList, again.pParamNameList) << "new rows at each call";
            EXPECT_NE(std::strstr(first.pParamNameList[0], " Value:"), nullptr) << first.pParamNameList[0];
        }
    }
    EXPECT_GT(rowsSeen, 0u) << "the fixture maps two chunk ids to features";
    // Here a failing call clears the whole record, where a failing PYX_GetFrame leaves it alone.
    // The filler makes the difference visible, and index chunks is the first one past the end.
    _PYX_ChunkDataInfo beyond;
    std::memset(&beyond, 0x5A, sizeof(beyond));
    EXPECT_EQ(PYX_GetChunkDataByIndex(h, &frame, chunks, &beyond), PYX_STATUS_FAILED);
    EXPECT_TRUE(allBytes(&beyond, sizeof(beyond), 0));
    EXPECT_EQ(PYX_GetChunkDataByIndex(h, &frame, 0, nullptr), PYX_STATUS_BAD_ARGUMENT);
    // Each chunk was asked for twice, and this one release has to free the rows of both calls.
    EXPECT_EQ(PYX_ReleaseFrame(h, &frame), PYX_STATUS_OK) << "frees every row (leak check under the sanitizer)";
}

}  // namespace
