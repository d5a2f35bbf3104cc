// The C interface's device and grabbing functions against the fake camera of the test network: open and
// close, the description file, configuration files, frames, and (in a network of their own, with a
// simulator too) a pause with and without a connection function. The unicast enumeration comes last before a handle is made: a
// later broadcast scan points the camera's key back at its invalid entry.
#include <GenICam/PYXApi.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/Eventually.h"
#include "Support/GvcpTestClient.h"
#include "Support/LogCapture.h"
#include "Support/PausedCamera.h"
#include "Support/StreamLoss.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CGvcpTestClient;
using Dadad::Test::CLogCapture;
using Dadad::Test::CPausedCamera;
using Dadad::Test::CStreamLoss;
using Dadad::Test::CTestNet;
using Dadad::Test::eventually;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Clock = std::chrono::steady_clock;

// Upper bound in milliseconds for a frame that is expected to come; a frame that is there earlier
// ends the wait, so a large value costs a passing run nothing.
constexpr uint32_t kWaitMs = 3000;
// Bounds the loss test's loop: with kWaitMs it gives up after at most about 100 x 3 s of frame
// waits.
constexpr int kMaxFrameWaits = 100;
// 100 in 1000 is one packet in ten.
constexpr int kLossPerThousand = 100;
// Every wait for a loss adds 5 or 10 s to this, so the tests really allow 10 or 15 s.
constexpr auto kPauseBound = std::chrono::milliseconds(5000);
// The waits for frames add 15 or 45 s to this, as a reconnection and a restarted stream must both
// fit in; the waits for the online event use it as it is.
constexpr auto kResumeBound = std::chrono::milliseconds(15000);

// A missing or unreadable file gives an empty string and no error, so callers check for empty.
// Binary mode keeps the bytes as they are on disk.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a command prints on standard output, bounded in time by the command itself.
std::string commandOutput(const std::string& command)
{
    std::string output;
    // pclose as the deleter closes the pipe on every way out and waits for the command to end. The
    // deleter is not run for a null pointer, so a failed popen just returns the empty text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 4096> chunk{};
    size_t got = 0;
    // An item size of 1 makes the result a byte count, and appending by count keeps zero bytes
    // inside the output. A result of 0, at the end or on an error, ends the loop.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
        output.append(chunk.data(), got);
    return output;
}

// Takes off trailing newlines, zero bytes and spaces only, so that two copies of a text that
// differ in padding or a last newline compare equal: "<a/>", newline, zero becomes "<a/>". Leading
// and inner characters stay.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Each test gets a fresh fixture with at most one open handle, while the network behind it is
// shared by all of them. Whatever a test changes on a camera is therefore seen by the next one.
class CPYXCameraNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        // The tests and the default argument below take element 0 without a check. A fatal failure
        // here keeps the test body from running.
        ASSERT_FALSE(m_net.cameraIps().empty());
    }
    void TearDown() override
    {
        // This also runs after an assertion has ended the test early, so the handle may be closed,
        // off line or never made. The results are ignored for that reason, and null means there is
        // nothing to undo.
        if (m_handle != nullptr) {
            PYX_Close(m_handle);
            PYX_DestroyHandle(m_handle);
        }
    }
    // A handle made by index from the unicast table of the camera at ip (the fake camera by default),
    // opened.
    void openFromUnicast(const std::string& ip = CTestNet::instance().cameraIps()[0])
    {
        // An assertion here returns from this helper only. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, or they would go on with a null or closed handle.
        _PYX_DeviceList list;
        ASSERT_EQ(PYX_EnumDevicesByUnicast(&list, ip.c_str()), PYX_STATUS_OK);
        // Exactly one entry makes index 0 below certain to be the camera at ip.
        ASSERT_EQ(list.nDevNum, 1u);
        uint32_t index = 0;
        ASSERT_EQ(PYX_CreateHandle(&m_handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
        // after a pause of an earlier case the camera may keep the old control channel until its heartbeat
        // times out
        ASSERT_TRUE(eventually([&] { return PYX_Open(m_handle) == PYX_STATUS_OK; }, std::chrono::seconds(15)));
    }

    const CTestNet& m_net = CTestNet::instance();
    // Null whenever there is no handle to clean up; a test that destroys the handle itself must
    // set it back to null.
    void* m_handle = nullptr;
};

TEST_F(CPYXCameraNetTest, TheBroadcastRecordRefusesToOpenAndTheUnicastOneOpensAndGrabs)
{
    _PYX_DeviceList list;
    ASSERT_EQ(PYX_EnumDevices(&list, PYX_INTERFACE_TYPE_GIGE), PYX_STATUS_OK);
    // This start value means not found: it lies outside a list of up to that many devices, so the
    // check against nDevNum after the loop fails if no record has the camera's address.
    uint32_t index = PYX_MAX_DEVICE_NUM;
    for (uint32_t i = 0; i < list.nDevNum; ++i) {
        if (m_net.cameraIps()[0] == list.pDevInfo[i].cameraInfo.gigeCameraInfo.ipAddress)
            index = i;
    }
    ASSERT_LT(index, list.nDevNum);
    void* broadcast = nullptr;
    ASSERT_EQ(PYX_CreateHandle(&broadcast, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
    EXPECT_EQ(PYX_Open(broadcast), PYX_STATUS_SUBNET_MISMATCH);
    EXPECT_FALSE(PYX_IsOpen(broadcast));
    // it keeps that camera object: gone before the unicast table makes a handle of the same key
    ASSERT_EQ(PYX_DestroyHandle(broadcast), PYX_STATUS_OK);

    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    EXPECT_TRUE(PYX_IsOpen(m_handle));
    {
        // Opening an open handle succeeds and only leaves a warning. The capture sits in its own
        // block, so it covers this one call.
        CLogCapture log(KXlog4cpp::PRIORITY_WARN);
        EXPECT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
        EXPECT_EQ(log.count("device has been connected!"), 1u) << log.dump();
    }
    _PYX_Frame frame = {};
    // A wait of 0 returns at once. An open handle that is not grabbing gives FAILED, while the
    // same call after the close below gives NO_RESOURCE.
    EXPECT_EQ(PYX_GetFrame(m_handle, &frame, 0), PYX_STATUS_FAILED) << "not grabbing";
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetFrame(m_handle, &frame, kWaitMs), PYX_STATUS_OK);
    EXPECT_NE(frame.frameHandle, nullptr);
    EXPECT_NE(frame.pData, nullptr);
    EXPECT_GT(frame.frameInfo.blockId, 0u);
    EXPECT_GT(frame.frameInfo.width, 0u);
    EXPECT_GT(frame.frameInfo.height, 0u);
    // One byte per pixel and no padding: a frame of 640 by 480 would have a size of 307200.
    EXPECT_EQ(frame.frameInfo.size, frame.frameInfo.width * frame.frameInfo.height) << "Mono8";
    EXPECT_EQ(frame.frameInfo.pixelFormat, 0x01080001u);
    EXPECT_EQ(PYX_ReleaseFrame(m_handle, &frame), PYX_STATUS_OK);
    // The same frame cannot be given back twice; the second release has a status of its own and
    // does not pass silently.
    EXPECT_EQ(PYX_ReleaseFrame(m_handle, &frame), PYX_STATUS_NO_FRAME_HANDLE);
    _PYX_StreamStatsInfo statistics = {};
    ASSERT_EQ(PYX_GetStatisticsInfo(m_handle, &statistics), PYX_STATUS_OK);
    // The type is checked before gigeStatsInfo is read, 0 being the value that goes with those
    // counters.
    EXPECT_EQ(statistics.cameraType, 0u);
    EXPECT_GE(statistics.statsInfo.gigeStatsInfo.imageReceived, 1u);

    EXPECT_EQ(PYX_Close(m_handle), PYX_STATUS_OK);
    EXPECT_FALSE(PYX_IsOpen(m_handle));
    EXPECT_EQ(PYX_GetFrame(m_handle, &frame, 0), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(PYX_Open(m_handle), PYX_STATUS_OK) << "opens again";
    EXPECT_TRUE(PYX_IsOpen(m_handle));
}

TEST_F(CPYXCameraNetTest, TheSavedDescriptionIsWhatThePeerFetches)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    // The process id keeps two runs on one machine from writing the same file.
    const std::string path = "/tmp/pyx-description-" + std::to_string(getpid()) + ".xml";
    ASSERT_EQ(PYX_DownLoadGenICamXML(m_handle, path.c_str()), PYX_STATUS_OK);
    const std::string saved = fileText(path);
    // Removed before the checks, so that a failing one leaves no file behind.
    std::remove(path.c_str());
    ASSERT_FALSE(saved.empty());
    // The peer reads the camera on its own, which gives a reference that does not pass through the
    // library under test. Its error output is dropped, so that only the description is compared.
    const std::string fetched =
        commandOutput("timeout 30 arv-tool-0.8 -a " + m_net.cameraIps()[0] + " genicam 2>/dev/null");
    ASSERT_FALSE(fetched.empty()) << "the peer fetched nothing";
    EXPECT_EQ(trimmed(saved), trimmed(fetched));
    // The directory does not exist, so the file cannot be created, and the failure must reach the
    // caller although the camera itself is fine.
    EXPECT_EQ(PYX_DownLoadGenICamXML(m_handle, "/nonexistent-dir/x.xml"), PYX_STATUS_FAILED);
}

TEST_F(CPYXCameraNetTest, ConfigurationFilesSaveAndLoad)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    int64_t saved = 0;
    int64_t minimum = 0;
    int64_t increment = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "Width", &saved), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetIntFeatureMin(m_handle, "Width", &minimum), PYX_STATUS_OK);
    ASSERT_EQ(PYX_GetIntFeatureInc(m_handle, "Width", &increment), PYX_STATUS_OK);
    // Valid values lie whole increments above the minimum, so a width greater than the minimum has
    // room for one step down.
    ASSERT_GT(saved, minimum) << "room for a smaller width";
    const std::string path = "/tmp/pyx-config-" + std::to_string(getpid()) + ".cfg";
    ASSERT_EQ(PYX_SaveDeviceCfg(m_handle, path.c_str()), PYX_STATUS_OK);
    EXPECT_FALSE(fileText(path).empty());
    // One step down: a width of 640 with an increment of 8 gives 632. The lower limit of 1 covers
    // an increment of 0, which would leave the width unchanged and the load with nothing to
    // restore.
    const int64_t changed = saved - std::max<int64_t>(increment, 1);
    ASSERT_EQ(PYX_SetIntFeatureValue(m_handle, "Width", changed), PYX_STATUS_OK);
    int64_t width = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "Width", &width), PYX_STATUS_OK);
    // Without this check the test could pass with a width that never changed.
    ASSERT_EQ(width, changed);
    auto errors = std::make_unique<_PYX_ErrorList>();
    // A value the load cannot produce here, so the 0 read afterwards must have been written by the
    // load. It is set again below for the load that fails.
    errors->nParamCnt = 99;
    EXPECT_EQ(PYX_LoadDeviceCfg(m_handle, path.c_str(), errors.get()), PYX_STATUS_OK);
    EXPECT_EQ(errors->nParamCnt, 0u);
    std::remove(path.c_str());
    ASSERT_EQ(PYX_GetIntFeatureValue(m_handle, "Width", &width), PYX_STATUS_OK);
    EXPECT_EQ(width, saved) << "the load restores the saved width";
    // leave the shared camera as found even when the load did not restore it
    PYX_SetIntFeatureValue(m_handle, "Width", saved);
    errors->nParamCnt = 99;
    // Even a file that cannot be read resets the count, so a caller never takes an old count for
    // names of this load.
    EXPECT_EQ(PYX_LoadDeviceCfg(m_handle, "/tmp/no-such-pyx-config.cfg", errors.get()), PYX_STATUS_FAILED);
    EXPECT_EQ(errors->nParamCnt, 0u);
}

TEST_F(CPYXCameraNetTest, PacketsDroppedOnTheWayAreCountedAsLost)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    _PYX_StreamStatsInfo statistics = {};
    ASSERT_EQ(PYX_GetStatisticsInfo(m_handle, &statistics), PYX_STATUS_OK);
    // The zero start matters twice: it ties the later count to the loss made here, and the loop
    // below runs only while the count is still 0.
    EXPECT_EQ(statistics.statsInfo.gigeStatsInfo.lostPacket, 0u) << "nothing lost before the loss";
    {
        const CStreamLoss loss(m_net.cameraNamespaces()[0], kLossPerThousand);
        ASSERT_TRUE(loss.ok());
        // Stops at the first lost packet that is counted. A wait without a frame is no failure,
        // because dropped packets may cost the whole frame; only the statistics must stay
        // readable.
        for (int i = 0; i < kMaxFrameWaits && statistics.statsInfo.gigeStatsInfo.lostPacket == 0; ++i) {
            _PYX_Frame frame = {};
            if (PYX_GetFrame(m_handle, &frame, kWaitMs) == PYX_STATUS_OK)
                PYX_ReleaseFrame(m_handle, &frame);
            ASSERT_EQ(PYX_GetStatisticsInfo(m_handle, &statistics), PYX_STATUS_OK);
        }
    }
    EXPECT_EQ(statistics.cameraType, 0u);
    EXPECT_GT(statistics.statsInfo.gigeStatsInfo.lostPacket, 0u);
    EXPECT_EQ(PYX_StopGrabbing(m_handle), PYX_STATUS_OK);
}

using CPYXCameraPausedNetTest = CPYXCameraNetTest;

// No connection function is subscribed here, so the handle reconnects by itself: the gate closes,
// the state goes to offline, and frames come again after the resume without any call of the test.
TEST_F(CPYXCameraPausedNetTest, APauseGatesTheGrabAndTheResumeBringsFramesBack)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    _PYX_Frame frame = {};
    ASSERT_EQ(PYX_GetFrame(m_handle, &frame, kWaitMs), PYX_STATUS_OK);
    PYX_ReleaseFrame(m_handle, &frame);
    // The C interface does not show the connection state, so the test looks at the object behind
    // the handle.
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    {
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        EXPECT_TRUE(eventually(
            [&] {
                // The frame is asked for only once the gate refuses, and with a wait of 0, so a
                // poll never blocks. Both must hold in the same poll.
                _PYX_Frame none = {};
                return !handle->checkAutoReConnect(true) && PYX_GetFrame(m_handle, &none, 0) == PYX_STATUS_FAILED;
            },
            kPauseBound + std::chrono::milliseconds(10000)));
        // The block must not end earlier: a camera resumed before its loss was noticed would
        // simply go on streaming, and no reconnection would be tested.
        ASSERT_TRUE(eventually([&] { return handle->connectRecord().state.load() == CPYXHandle::kStateOffline; },
                               kPauseBound + std::chrono::milliseconds(10000)));
    }
    EXPECT_TRUE(eventually(
        [&] {
            _PYX_Frame next = {};
            if (PYX_GetFrame(m_handle, &next, 200) != PYX_STATUS_OK)
                return false;
            PYX_ReleaseFrame(m_handle, &next);
            return true;
        },
        kResumeBound + std::chrono::milliseconds(15000)))
        << log.dump();
}

// After a pause the camera answers its backlog of commands at once: stale answers that must not stop
// the commands of the reconnection being sent again, so that a long pause reconnects about as fast as
// a short one (frames again from the first frame-wait after the reconnection).
TEST_F(CPYXCameraPausedNetTest, ALongPauseReconnectsAboutAsFastAsAShortOne)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    _PYX_Frame frame = {};
    ASSERT_EQ(PYX_GetFrame(m_handle, &frame, kWaitMs), PYX_STATUS_OK);
    PYX_ReleaseFrame(m_handle, &frame);
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    // Each try waits up to 200 ms for a frame and gives it back at once, so the buffers do not run
    // out over many tries.
    const auto framesAgain = [this] {
        _PYX_Frame next = {};
        if (PYX_GetFrame(m_handle, &next, 200) != PYX_STATUS_OK)
            return false;
        PYX_ReleaseFrame(m_handle, &next);
        return true;
    };
    std::vector<long long> backAfterMs;
    // The order counts: element 0 of backAfterMs is the short pause and element 1 the long one.
    for (const auto pause : {std::chrono::seconds(6), std::chrono::seconds(20)}) {
        SCOPED_TRACE(pause.count());
        {
            CPausedCamera paused(0);
            ASSERT_TRUE(paused.ok());
            const auto start = Clock::now();
            ASSERT_TRUE(eventually([&] { return handle->connectRecord().state.load() == CPYXHandle::kStateOffline; },
                                   kPauseBound + std::chrono::milliseconds(10000)));
            // the pause's length is what is tested: its backlog grows with it
            std::this_thread::sleep_until(start + pause);
        }
        // Taken once the block has ended, so the pause itself is not part of the measured time.
        const auto resumed = Clock::now();
        ASSERT_TRUE(eventually(framesAgain, kResumeBound + std::chrono::milliseconds(45000)));
        backAfterMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - resumed).count());
    }
    RecordProperty("backAfter6sMs", static_cast<int>(backAfterMs[0]));
    RecordProperty("backAfter20sMs", static_cast<int>(backAfterMs[1]));
    // The larger limit applies: after 1000 ms for the short pause it is 4000 ms, after 5000 ms it
    // is 10000 ms, and the two meet at 3000 ms. The fixed 3000 ms keeps a very quick first run
    // from making the limit too tight.
    EXPECT_LT(backAfterMs[1], std::max(2 * backAfterMs[0], backAfterMs[0] + 3000))
        << "after 6 s: " << backAfterMs[0] << " ms, after 20 s: " << backAfterMs[1] << " ms";
}

TEST_F(CPYXCameraPausedNetTest, ACloseWhileOffLinePasses)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    // Has no block of its own, so the camera is still paused during the close, and the close
    // cannot count on an answer from it.
    CPausedCamera paused(0);
    ASSERT_TRUE(paused.ok());
    ASSERT_TRUE(eventually([&] { return handle->connectRecord().state.load() == CPYXHandle::kStateOffline; },
                           kPauseBound + std::chrono::milliseconds(10000)));
    EXPECT_EQ(PYX_Close(m_handle), PYX_STATUS_OK) << "the loose gate lets it pass in state 2";
    EXPECT_FALSE(PYX_IsGrabbing(m_handle));
}

// The fields are atomic because the function that fills them may run on a thread of the library
// while the test polls them.
struct SConnectEvents
{
    std::atomic<int> offLine{0};
    std::atomic<int> onLine{0};
    std::atomic<void*> user{nullptr};
};

void onConnect(const _PYX_SConnectArg* arg, void* user)
{
    auto* events = static_cast<SConnectEvents*>(user);
    // Stored before the counters go up, so a test that has seen a count of 1 also sees the
    // pointer.
    events->user = user;
    if (arg->event == 0)
        ++events->offLine;
    else if (arg->event == 1)
        ++events->onLine;
}

TEST_F(CPYXCameraPausedNetTest, AConnectionFunctionGetsThePauseAndTheResume)
{
    ASSERT_NO_FATAL_FAILURE(openFromUnicast());
    SConnectEvents events;
    ASSERT_EQ(PYX_SubscribeConnectArg(m_handle, &onConnect, &events), PYX_STATUS_OK);
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    {
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        const auto start = Clock::now();
        ASSERT_TRUE(eventually([&] { return events.offLine.load() == 1; }, kPauseBound + std::chrono::seconds(5)));
        RecordProperty(
            "offLineAfterMs",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        EXPECT_EQ(events.user.load(), &events);
        // With a connection function subscribed, the loss is only reported: the state stays online
        // and the gate stays open, and what to do about it is left to the subscriber.
        EXPECT_EQ(handle->connectRecord().state.load(), CPYXHandle::kStateOnline) << "no reconnection of its own";
        _PYX_Frame frame = {};
        EXPECT_EQ(PYX_GetFrame(m_handle, &frame, 0), PYX_STATUS_FAILED) << "not grabbing, but not gated either";
        EXPECT_TRUE(handle->checkAutoReConnect(true));
    }
    EXPECT_TRUE(eventually([&] { return events.onLine.load() == 1; }, kResumeBound));
    // The camera came back on line without the handle having reconnected it, so the count must
    // still be 0.
    EXPECT_EQ(handle->reconnectCount(), 0u);
}

// Paused past its heartbeat and resumed, a camera may take the heartbeat's reads of the pause for
// traffic and keep this host as its controller; the close after that must give control back, or the
// camera stays locked for other hosts until its heartbeat timeout.
TEST_F(CPYXCameraPausedNetTest, ACloseAfterAPauseAndResumeLetsAnotherClientTakeControlAtOnce)
{
    // Each row joins an address with the function that pauses and resumes that same peer. Without
    // a simulator the address is left empty, and the loop reports that as a failure instead of
    // indexing an empty list.
    const struct
    {
        const char* peer;
        std::string ip;
        std::function<bool(bool)> pause;
    } rows[] = {
        {"fake camera", m_net.cameraIps()[0],
         [this](bool on) { return on ? m_net.pauseCamera(0) : m_net.resumeCamera(0); }},
        {"simulator", m_net.simIps().empty() ? std::string() : m_net.simIps()[0],
         [this](bool on) { return on ? m_net.pauseSim(0) : m_net.resumeSim(0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.peer);
        ASSERT_FALSE(row.ip.empty()) << "no simulator in this network";
        ASSERT_NO_FATAL_FAILURE(openFromUnicast(row.ip));
        SConnectEvents events;
        ASSERT_EQ(PYX_SubscribeConnectArg(m_handle, &onConnect, &events), PYX_STATUS_OK);
        ASSERT_TRUE(row.pause(true));
        // The result is kept and checked only after the resume. An assertion at this place would
        // leave the shared camera paused for the tests that follow.
        const bool offLine =
            eventually([&] { return events.offLine.load() == 1; }, kPauseBound + std::chrono::seconds(5));
        ASSERT_TRUE(row.pause(false));
        ASSERT_TRUE(offLine);
        ASSERT_TRUE(eventually([&] { return events.onLine.load() == 1; }, kResumeBound));

        EXPECT_EQ(PYX_Close(m_handle), PYX_STATUS_OK);
        CGvcpTestClient other(row.ip);
        ASSERT_TRUE(other.open());
        EXPECT_TRUE(other.takeControl()) << "the camera is still locked";
        // Control must be free again, or the next test could not open this camera.
        other.releaseControl();
        EXPECT_EQ(PYX_DestroyHandle(m_handle), PYX_STATUS_OK);
        // The next row makes a new handle in this member, and TearDown must not destroy the old
        // one again.
        m_handle = nullptr;
    }
}

}  // namespace
