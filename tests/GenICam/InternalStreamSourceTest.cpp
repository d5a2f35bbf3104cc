// The stream source over the fake transport: buffers and start, fetch and the return of buffers, frame
// callbacks and statistics, with cameras filed in the process-wide system that serve Fixture.xml.
#include "GenICam/Src/InternalStreamSource.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>
#include <Infra/String.h>
#include <Infra/Thread.h>

#include "GenApi/Types.h"
#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/StreamCamera.h"

namespace {

using Dadad::Test::CFakeFrameBuffer;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::EFakeAccess;
using Dadad::Test::eventually;
using Dadad::Test::framePattern;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;

// Writes to this address are what stopCommands counts.
constexpr uint64_t kAcquisitionStopRegister = 0x0118;
// The size a buffer has even when the payload is far smaller, as with the 1000 bytes of these
// cameras. The cut chunk area test derives its chunk length from it.
constexpr unsigned int kMinBufferBytes = 4147200;
constexpr uint32_t kMono8 = 0x01080001;
constexpr int kError = KXlog4cpp::PRIORITY_ERROR;

// Replaces each match and goes on behind the inserted text, so a replacement that contains the
// searched text is not replaced again. Without a match the text comes back unchanged. The searched
// text must not be empty, as it would match at each position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Counts only records with both this name and this exact value. A result of 0 therefore does not
// show that the setting was never made, since it may have been made with another value.
size_t countSetting(const CFakeStream& stream, const std::string& name, uint64_t value)
{
    size_t count = 0;
    for (const auto& [setting, recorded] : stream.settings())
        count += setting == name && recorded == value ? 1 : 0;
    return count;
}

// Gives null if the frame has no descriptor or its buffer is not a fake one. The pointer is
// borrowed from the frame, so it is good only while a copy of that frame still holds the buffer.
const CFakeFrameBuffer* fakeBufferOf(const CFrame& frame)
{
    const auto* desc = Vorna::GenICam::frameDescOf(frame.extraData(), frame.extraSize());
    return desc == nullptr ? nullptr : dynamic_cast<const CFakeFrameBuffer*>(desc->tlFrameBufferPtr.get());
}

// Cameras of both kinds filed in the process-wide system; the fakes are registered after the system
// exists, so no real transport runs, and nothing scans.
class CInternalStreamSourceTest : public ::testing::Test
{
protected:
    // The allocation script is static and outlives a test, so it is reset on both sides: (false,
    // 0) means real memory and no failure. Otherwise a failure scripted by one test could hit the
    // next one.
    CInternalStreamSourceTest() { CFakeFrameBuffer::scriptAllocations(false, 0); }
    ~CInternalStreamSourceTest() override { CFakeFrameBuffer::scriptAllocations(false, 0); }

    // A connected camera whose PayloadSize is 1000 (100 × 10 Mono8).
    std::unique_ptr<CStreamCamera> camera(const char* serial,
                                          CInternalSystem::EInterfaceType type = CInternalSystem::typeGige,
                                          const std::string& xml = Dadad::Test::Fixture::xml())
    {
        auto made = std::make_unique<CStreamCamera>(type, serial, xml);
        // These three registers feed PayloadSize: 100 × 10 pixels of one byte give 1000. They are
        // written before any source exists, and a test that wants another size overwrites them
        // before its start.
        made->setRegister(Dadad::Test::kWidthRegister, 100);
        made->setRegister(Dadad::Test::kHeightRegister, 10);
        made->setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        return made;
    }
    // Two buffers are enough for one frame held at a time.
    static bool startWithTwoBuffers(CInternalStreamSource& source)
    {
        // The count has to be set first, because a source that is grabbing refuses a new one. If
        // it is refused here, the start is not tried.
        return source.setBufferCount(2) && source.startGrabbing(0, CInternalStreamSource::grabStrategySequential);
    }
    // The total since the camera was made, including stops that belong to ending a run, so tests
    // compare it with an earlier reading instead of with a fixed number.
    static size_t stopCommands(CStreamCamera& camera)
    {
        return camera.state().accessesAt(EFakeAccess::kWriteRegister, kAcquisitionStopRegister).size();
    }

    // Has to stay above the two transports: members are built in the order of their declaration,
    // and that is what makes the system exist before the fakes register.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

// The requested number is passed on unchanged, while the buffers made and queued stop at 200: a
// request for 300 is recorded as 300 but queues 200.
TEST_F(CInternalStreamSourceTest, BuffersAreSizedFromPayloadSizeAndCountedUpToTheStreamMaximum)
{
    const struct
    {
        uint32_t bufferCount;
        size_t queued;
    } rows[] = {{8, 8}, {300, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bufferCount);
        // Called for each row, as the allocation count is expected to begin anew: the second row
        // wants 200 and not 208.
        CFakeFrameBuffer::scriptAllocations(true, 0);  // 200 buffers of 4 MB need no memory here
        const auto cam = camera(row.bufferCount == 8 ? "B8" : "B300");
        ASSERT_TRUE(cam->camera());
        CInternalStreamSource source(cam->camera(), 0);
        ASSERT_TRUE(source.setBufferCount(row.bufferCount));
        ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
        CFakeStream* stream = cam->stream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->queued(), row.queued);
        EXPECT_EQ(CFakeFrameBuffer::allocations(), static_cast<int>(row.queued));
        EXPECT_EQ(stream->payloadBytes, 1000u);
        EXPECT_EQ(countSetting(*stream, "setBufferCount", row.bufferCount), 1u);
        // Width and height share one recorded value, the width in the upper 32 bits: 100 and 10
        // give 429496729610.
        EXPECT_EQ(countSetting(*stream, "setImageProcessInfo", (uint64_t{100} << 32) | 10), 1u) << "no compression";
        EXPECT_EQ(cam->reg(0x0110), 1u) << "TLParamsLocked";
        EXPECT_TRUE(source.stopGrabbing());
        EXPECT_EQ(cam->reg(0x0110), 0u);
    }

    // Back to real memory, because this part fetches a frame from the buffers instead of only
    // counting them. The payload is still 1000 bytes, so the size recorded below can only come
    // from the minimum.
    CFakeFrameBuffer::scriptAllocations(false, 0);
    const auto cam = camera("BSIZE");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    CFrame frame;
    ASSERT_TRUE(source.getFrame(frame, 5000));
    ASSERT_NE(fakeBufferOf(frame), nullptr);
    EXPECT_EQ(fakeBufferOf(frame)->recordedSize(), kMinBufferBytes) << "never below the minimum";
    frame.reset();
    EXPECT_TRUE(source.stopGrabbing());
}

// With no maximum the latest-image strategy arrives as 1. With a maximum of 5 the sequential
// strategy asked for is overridden and 3 arrives. Both rows use the same source, so the second
// also shows that a stop leaves it ready for other settings.
TEST_F(CInternalStreamSourceTest, TheStrategyReachesTheTransportAndAMaximumMakesItDropLatest)
{
    const struct
    {
        uint64_t maxImages;
        CInternalStreamSource::EGrabStrategy strategy;
        uint64_t sent;
    } rows[] = {{0, CInternalStreamSource::grabStrategyLatestImage, 1},
                {5, CInternalStreamSource::grabStrategySequential, 3}};
    const auto cam = camera("STRAT");
    CInternalStreamSource source(cam->camera(), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.maxImages);
        ASSERT_TRUE(source.startGrabbing(row.maxImages, row.strategy));
        EXPECT_EQ(countSetting(*cam->stream(), "acquisitionStart", row.sent), 1u);
        EXPECT_TRUE(source.stopGrabbing());
    }
    EXPECT_TRUE(source.stopGrabbing()) << "an idle source stops";
}

TEST_F(CInternalStreamSourceTest, AZeroOrNonIntegerPayloadSizeFailsTheStart)
{
    const std::string floatPayload = replaced(Dadad::Test::Fixture::xml(), "<IntSwissKnife Name=\"PayloadSize\"",
                                              "<SwissKnife Name=\"PayloadSize\"");
    // The closing tag has to follow the opening one, or the description would no longer be
    // well-formed. The match includes the line break between the two tags, so it depends on the
    // layout of the fixture.
    const std::string closed = replaced(floatPayload, "</Formula>\n</IntSwissKnife>", "</Formula>\n</SwissKnife>");
    // Fails if neither replacement found its text, in which case the "float" row would quietly
    // test the ordinary fixture.
    ASSERT_NE(closed, Dadad::Test::Fixture::xml());
    const struct
    {
        const char* name;
        std::string xml;
        uint32_t height;
    } rows[] = {{"zero", Dadad::Test::Fixture::xml(), 0}, {"float", closed, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cam = camera(row.name, CInternalSystem::typeGige, row.xml);
        ASSERT_TRUE(cam->camera());
        // Overwrites the height of 10 that camera() wrote. In the "zero" row the payload becomes
        // 100 × 0 = 0, while the "float" row keeps its size and fails on the type of the node
        // alone.
        cam->setRegister(Dadad::Test::kHeightRegister, row.height);
        CInternalStreamSource source(cam->camera(), 0);
        CLogCapture log;
        EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
        // One failure is logged twice, first with its cause and then by the step that gives up, so
        // each text is expected once.
        EXPECT_EQ(log.count(kError, "invalid pay load size"), 1u) << log.dump();
        EXPECT_EQ(log.count(kError, "create buffer failed."), 1u);
        EXPECT_FALSE(source.isGrabbing());
        EXPECT_EQ(cam->stream()->queued(), 0u);
    }
}

TEST_F(CInternalStreamSourceTest, AnAllocationFailingHalfWayReleasesTheBuffersMade)
{
    const auto cam = camera("ALLOC");
    CInternalStreamSource source(cam->camera(), 0);
    // Buffers are counted across the process, so the test compares with this reading and does not
    // expect zero.
    const int buffersBefore = CFakeFrameBuffer::liveCount();
    // Makes the fourth allocation fail, which leaves three buffers that the failing start has to
    // release itself.
    CFakeFrameBuffer::scriptAllocations(false, 4);
    CLogCapture log;
    EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(log.count(kError, "alloc data memory failed"), 1u);
    EXPECT_EQ(log.count(kError, "create buffer pool failed"), 1u);
    EXPECT_EQ(cam->stream()->queued(), 0u);
    EXPECT_EQ(CFakeFrameBuffer::liveCount(), buffersBefore) << "the three made are gone";
    EXPECT_EQ(countSetting(*cam->stream(), "acquisitionStart", 0), 0u);

    // The same source is used again on purpose: a failed start must not leave it marked as
    // grabbing or holding parts of a pool.
    CFakeFrameBuffer::scriptAllocations(false, 0);
    EXPECT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential)) << "the next start works";
    EXPECT_TRUE(source.stopGrabbing());
}

TEST_F(CInternalStreamSourceTest, WhileGrabbingASecondStartAndANewBufferCountAreRefused)
{
    const auto cam = camera("TWICE");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    CLogCapture log;
    EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(log.count(kError, "stream is already grabing"), 1u);
    EXPECT_TRUE(source.isGrabbing()) << "the first run goes on";
    CFrame frame;
    EXPECT_TRUE(source.getFrame(frame, 5000));
    frame.reset();

    // Cleared first, so that the code read below must come from this refusal and not from the
    // second start refused above.
    setLastError(0);
    EXPECT_FALSE(source.setBufferCount(2));
    EXPECT_EQ(getLastError(), 0x10000009);
    EXPECT_TRUE(source.stopGrabbing());
    // The same call that was refused during the run is accepted once it has stopped, but it
    // changes nothing until buffers are made at the next start.
    EXPECT_TRUE(source.setBufferCount(2));
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(cam->stream()->queued(), 2u) << "taken at the next start";
    EXPECT_TRUE(source.stopGrabbing());
}

// Three cases share the check for a default of 50: a source started twice sends it once, a source
// that was given its own value does not send it, and neither does a USB3 camera.
TEST_F(CInternalStreamSourceTest, AnAreaScanGigECameraGetsTheInterPacketTimeoutOnlyAtItsFirstStart)
{
    const auto cam = camera("IPT");
    {
        CInternalStreamSource source(cam->camera(), 0);
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
            EXPECT_TRUE(source.stopGrabbing());
        }
        EXPECT_EQ(countSetting(*cam->stream(), "setInterPacketTimeout", 50), 1u);
    }
    // A new source on the same camera would send the default at its first start. The stream keeps
    // the earlier records, so the total staying at 1 shows that the 20 set here prevented it.
    CInternalStreamSource told(cam->camera(), 0);
    ASSERT_TRUE(told.setInterPacketTimeout(20));
    ASSERT_TRUE(told.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_TRUE(told.stopGrabbing());
    EXPECT_EQ(countSetting(*cam->stream(), "setInterPacketTimeout", 50), 1u) << "not after a value was set";

    const auto usb = camera("IPTU", CInternalSystem::typeUsb3);
    ASSERT_TRUE(usb->camera());
    CInternalStreamSource usbSource(usb->camera(), 0);
    ASSERT_TRUE(usbSource.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_TRUE(usbSource.stopGrabbing());
    EXPECT_EQ(countSetting(*usb->stream(), "setInterPacketTimeout", 50), 0u) << "GigE Vision only";
}

// The maximum is kept by the fetch: the fourth and the fifth getFrame return no frame, and each of
// them writes the stop command once more.
TEST_F(CInternalStreamSourceTest, AMaximumOfThreeGivesThreeFramesAndThenStopsTheCameraAtEveryFetch)
{
    const auto cam = camera("MAX3");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(source.startGrabbing(3, CInternalStreamSource::grabStrategySequential));
    CFrame frames[3];
    for (CFrame& frame : frames)
        ASSERT_TRUE(source.getFrame(frame, 5000));
    // Read after the third frame, so that a stop written up to then is not counted as the work of
    // the refused fetches.
    const size_t stopsBefore = stopCommands(*cam);
    CFrame more;
    EXPECT_FALSE(source.getFrame(more, 5000));
    EXPECT_EQ(stopCommands(*cam), stopsBefore + 1);
    EXPECT_FALSE(source.getFrame(more, 5000));
    EXPECT_EQ(stopCommands(*cam), stopsBefore + 2) << "again at every further fetch";
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Block ids start at 1, so frames[0] is block 1 and the pattern of its bytes is made from
        // 1 as well.
        EXPECT_EQ(frames[i].getBlockId(), i + 1);
        // The fake buffer reports a width of 8 while the camera's register says 100, which tells
        // the two sources of the value apart.
        EXPECT_EQ(frames[i].getImageWidth(), 8u) << "the buffer's answer";
        EXPECT_EQ(frames[i].getImagePixelFormat(), kMono8);
        EXPECT_EQ(static_cast<const uint8_t*>(frames[i].getImage())[5], framePattern(i + 1, 5));
    }
    for (CFrame& frame : frames)
        frame.reset();
    EXPECT_TRUE(source.stopGrabbing());
}

// The reason for a refusal depends on the state: 0x1000000A while connected but idle, 0x10000006
// once disconnected. The lost connection takes precedence, as the source is not grabbing in that
// case either.
TEST_F(CInternalStreamSourceTest, FailingFetchesSetTheirCauseAndTheEleventhIsLoggedOnlyAtTrace)
{
    const auto cam = camera("RATION");
    CInternalStreamSource source(cam->camera(), 0);
    CFrame frame;
    setLastError(0);
    EXPECT_FALSE(source.getFrame(frame, 10));
    EXPECT_EQ(getLastError(), 0x1000000A) << "connected, not grabbing";
    // This run in between makes the ration of logged failures begin anew. Were the failed fetch
    // above still counted, only nine of the eleven below would be logged as errors.
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    ASSERT_TRUE(source.stopGrabbing());

    CLogCapture log;
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(source.getFrame(frame, 10));
    EXPECT_EQ(log.count(kError, "the camera is not grabbing"), 10u);
    // the eleventh goes to priority 800, which log4cpp reads as "not set": no capture can enable it
    EXPECT_EQ(log.count("the camera is not grabbing"), 10u) << log.dump();

    cam->camera()->disConnect();
    setLastError(0);
    EXPECT_FALSE(source.getFrame(frame, 10));
    EXPECT_EQ(getLastError(), 0x10000006);
}

// The stop lets go of the buffers that were queued, but one inside a fetched frame lives on until
// the frame is released. That release then only frees it, since there is no run to return it to.
TEST_F(CInternalStreamSourceTest, AFrameReleasedAfterStopIsNotQueuedAndItsBufferGoesWithIt)
{
    const auto cam = camera("AFTER");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(startWithTwoBuffers(source));
    CFrame frame;
    ASSERT_TRUE(source.getFrame(frame, 5000));
    ASSERT_TRUE(source.stopGrabbing());
    // Read after the stop, when the queued buffers are already gone, so the drop by one below
    // belongs to this frame alone.
    const int buffersHeld = CFakeFrameBuffer::liveCount();
    // The message has the detail priority, so the capture is opened at that level.
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    frame.reset();
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_DETAIL, "the stream has already stopped grabbing"), 1u) << log.dump();
    EXPECT_EQ(cam->stream()->queued(), 0u);
    EXPECT_EQ(CFakeFrameBuffer::liveCount(), buffersHeld - 1) << "the last reference to its buffer";
}

TEST_F(CInternalStreamSourceTest, AFrameHeldAcrossStopAndRestartStaysReadableAndIsNeverQueuedAgain)
{
    const auto cam = camera("HELD");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(startWithTwoBuffers(source));
    CFrame held;
    ASSERT_TRUE(source.getFrame(held, 5000));
    const uint64_t blockId = held.getBlockId();
    // A copy shares the buffer with the original, so the buffer has to survive until both are
    // released.
    CFrame copy = held;
    ASSERT_TRUE(source.stopGrabbing());
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    // The new run has its full two buffers although one of the old run is still held: the pool is
    // made anew and does not wait for the old buffer.
    EXPECT_EQ(cam->stream()->queued(), 2u);

    CFrame fresh;
    // Five fetches from two buffers must meet at least one of them again, so the check covers
    // buffers that have been returned and queued once more.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(source.getFrame(fresh, 5000));
        EXPECT_NE(fakeBufferOf(fresh), fakeBufferOf(held)) << "a buffer of the new run";
    }
    fresh.reset();
    // a sanitizer build sees a read of freed memory here
    for (uint32_t i = 0; i < held.getImageSize(); ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(copy.getImage())[i], framePattern(blockId, i)) << i;
    // The copy is now the last holder. The count is read between the two releases to show that the
    // second one frees the buffer.
    held.reset();
    const int buffersBefore = CFakeFrameBuffer::liveCount();
    copy.reset();
    EXPECT_EQ(cam->stream()->queued(), 2u) << "not queued into the new run";
    EXPECT_EQ(CFakeFrameBuffer::liveCount(), buffersBefore - 1) << "its buffer went with its last copy";
    EXPECT_TRUE(source.stopGrabbing());
}

// The callback is a plain function without a user pointer, so it reports through globals, and they
// are atomic because it runs on another thread than the test. The flag can only be cleared by a
// callback, so one wrong call is not hidden by later good ones.
std::atomic<int> g_calls{0};
std::atomic<bool> g_onDeliveryThread{true};

void countFrame(const CFrame& frame)
{
    Vorna::Infra::CString name;
    Vorna::Infra::CThreadManager::instance()->getThreadNameByID(Vorna::Infra::CThread::getCurrentThreadID(), name);
    if (!(name == "sendAsynFrameQueueThread") || !frame.valid())
        g_onDeliveryThread = false;
    // Counted last, so that a test which has seen this call counted also sees what the call did to
    // the flag.
    ++g_calls;
}

TEST_F(CInternalStreamSourceTest, CallbacksRunOnTheDeliveryThreadAndHundredStartStopCyclesEndInBoundedTime)
{
    const auto cam = camera("CYCLE");
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(source.setBufferCount(2));
    ASSERT_TRUE(source.attachGrabbing(CInternalStreamSource::FrameProc(&countFrame)));
    // The globals outlive a test, so both are set before the start, when no callback can be
    // running yet.
    g_calls = 0;
    g_onDeliveryThread = true;
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_TRUE(eventually([] { return g_calls.load() >= 10; }));
    ASSERT_TRUE(source.stopGrabbing());
    EXPECT_TRUE(g_onDeliveryThread.load());

    const auto start = std::chrono::steady_clock::now();
    // The callback stays attached, so each cycle also starts and ends delivery. The limit of 120
    // seconds allows 1.2 seconds a cycle and is there to catch a stop that waits far too long.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential)) << i;
        ASSERT_TRUE(source.stopGrabbing()) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    EXPECT_TRUE(source.detachGrabbing(CInternalStreamSource::FrameProc(&countFrame)));
}

// Each N makes a function with its own address, which is what makes the procs below count as
// different.
template <int N>
void numbered(const CFrame& /*frame*/)
{}

void withUser(const CFrame& /*frame*/, const void* /*user*/)
{}

// Covers the four slots of a source first, then the pairs of proc and user pointer, which are
// refused across sources as well.
TEST_F(CInternalStreamSourceTest, CallbacksAreRefusedWhenFullTwiceOrAsAPairAttachedElsewhere)
{
    const auto cam = camera("SLOTS");
    CInternalStreamSource source(cam->camera(), 0);
    using Proc = CInternalStreamSource::FrameProc;
    const Proc procs[] = {Proc(&numbered<1>), Proc(&numbered<2>), Proc(&numbered<3>), Proc(&numbered<4>)};
    for (const Proc& proc : procs)
        ASSERT_TRUE(source.attachGrabbing(proc));
    setLastError(0);
    EXPECT_FALSE(source.attachGrabbing(Proc(&numbered<5>)));
    EXPECT_EQ(getLastError(), 0x10000000);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(0x10000000), "proc register fail!");
    // All four slots are still taken here, yet the answer is 0x1000000C and not the 0x10000000 of
    // a full source: being attached already is checked before the room.
    EXPECT_FALSE(source.attachGrabbing(procs[1]));
    EXPECT_EQ(getLastError(), 0x1000000C);
    EXPECT_FALSE(source.detachGrabbing(Proc(&numbered<5>)));
    EXPECT_EQ(getLastError(), 0x1000000D);
    EXPECT_FALSE(source.attachGrabbing(Proc())) << "empty";
    for (const Proc& proc : procs)
        ASSERT_TRUE(source.detachGrabbing(proc));

    // A second source on the same camera with its own free slots, so its refusal below can only
    // come from the pair being listed for the first source.
    CInternalStreamSource other(cam->camera(), 0);
    int user = 0;
    int otherUser = 0;
    const CInternalStreamSource::FrameProcEx ex(&withUser);
    CLogCapture log;
    ASSERT_TRUE(source.attachGrabbingEx(ex, &user));
    EXPECT_FALSE(other.attachGrabbingEx(ex, &user));
    EXPECT_EQ(log.count(kError, "the proc has already been attached."), 1u);
    EXPECT_FALSE(source.detachGrabbingEx(ex, &otherUser));
    EXPECT_EQ(log.count(kError, "proc is not attached Or pUser is different."), 1u);
    // The failed detach must not take the pair off the list, which is why the first source is
    // asked next and has to succeed.
    EXPECT_FALSE(other.detachGrabbingEx(ex, &user)) << "attached through the first source";
    EXPECT_EQ(log.count(kError, "detachGrabbing fail."), 1u);
    EXPECT_TRUE(source.detachGrabbingEx(ex, &user)) << "still listed for its own source";
    EXPECT_TRUE(other.attachGrabbingEx(ex, &user)) << "free again";
    EXPECT_TRUE(other.detachGrabbingEx(ex, &user));
}

// Lets the callback reach its source, as it is handed only the frame. It has to be set before the
// start and points to a local of the test, so the run must end before that local goes.
CInternalStreamSource* g_selfDetaching = nullptr;
std::atomic<int> g_selfCalls{0};

// Detaches from inside its own call, on the thread that delivers frames. A detach that waited for
// the running callback to return would wait here for ever.
void detachSelf(const CFrame& /*frame*/)
{
    ++g_selfCalls;
    g_selfDetaching->detachGrabbing(CInternalStreamSource::FrameProc(&detachSelf));
}

TEST_F(CInternalStreamSourceTest, ACallbackDetachesItselfWithoutWaitingForItself)
{
    const auto cam = camera("SELF");
    CInternalStreamSource source(cam->camera(), 0);
    g_selfDetaching = &source;
    g_selfCalls = 0;
    ASSERT_TRUE(source.attachGrabbing(CInternalStreamSource::FrameProc(&detachSelf)));
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    ASSERT_TRUE(eventually([] { return g_selfCalls.load() >= 1; }));
    setLastError(0);
    // The callback counts itself before it detaches, so a count of 1 does not yet mean that it is
    // detached. The test repeats its own detach until it fails with 0x1000000D, which says that
    // the proc is no longer attached, whichever of the two removed it.
    EXPECT_TRUE(eventually([&source] {
        return !source.detachGrabbing(CInternalStreamSource::FrameProc(&detachSelf)) && getLastError() == 0x1000000D;
    }));
    CFrame frame;
    EXPECT_TRUE(source.getFrame(frame, 5000)) << "frames are left to callers now";
    frame.reset();
    EXPECT_TRUE(source.stopGrabbing());
    // Checked after the stop, when no late delivery can add to it.
    EXPECT_EQ(g_selfCalls.load(), 1);
}

TEST_F(CInternalStreamSourceTest, StatisticsStartWithTheCameraType)
{
    const struct
    {
        CInternalSystem::EInterfaceType type;
        const char* serial;
    } rows[] = {{CInternalSystem::typeUsb3, "STATU"}, {CInternalSystem::typeGige, "STATG"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        const auto cam = camera(row.serial, row.type);
        ASSERT_TRUE(cam->camera());
        CInternalStreamSource source(cam->camera(), 0);
        Vorna::QXGenTL::StreamStatisticsInfo counters{};
        counters.lostPacket = 7;
        // The counters are filed under the interface type of the row, so the 7 lost packets come
        // back only if the source asks for its own camera's type.
        cam->stream()->script([&](SFakeStreamState& s) { s.statistics[row.type] = counters; });
        Vorna::QXGenTL::StreamStatisticsInfo info{};
        // A leftover value that the scripted counters do not contain: reading 0 afterwards shows
        // that the caller's structure was overwritten.
        info.reserved0 = 99;
        ASSERT_TRUE(source.getStatisticsInfo(info));
        EXPECT_EQ(info.type, static_cast<uint32_t>(row.type));
        EXPECT_EQ(info.lostPacket, 7u);
        EXPECT_EQ(info.reserved0, 0u) << "zeroed first";
    }
}

bool chunkIdsMapped(const CStreamCamera& cam)
{
    return Dadad::Test::chunksMapped(*cam.camera());
}

// Adds to ids without clearing it, so callers pass an empty list. A chunk that is read but has no
// feature still adds its id and no text, so the two results can differ in length; one that cannot
// be read adds neither.
std::vector<std::string> chunkTexts(const CFrame& frame, std::vector<uint32_t>& ids)
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < frame.getChunkCount(); ++i) {
        uint32_t id = 0;
        Vorna::Infra::TVector<Vorna::Infra::CString> values;
        if (!frame.getChunkDataByIndex(i, id, values))
            continue;
        ids.push_back(id);
        for (const Vorna::Infra::CString& value : values)
            texts.emplace_back(value.c_str());
    }
    return texts;
}

TEST_F(CInternalStreamSourceTest, ChunkValuesComeOrderedByChunkIdWhereverTheImageChunkLies)
{
    const auto cam = camera("CHUNK");
    ASSERT_TRUE(chunkIdsMapped(*cam));
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(startWithTwoBuffers(source));
    const struct
    {
        int payloadType;
        Dadad::Test::EFakeChunkPlace place;
    } rows[] = {{0x4001, Dadad::Test::EFakeChunkPlace::kFirst}, {0x4001, Dadad::Test::EFakeChunkPlace::kMiddle},
                {0x4001, Dadad::Test::EFakeChunkPlace::kLast},  {4, Dadad::Test::EFakeChunkPlace::kFirst},
                {4, Dadad::Test::EFakeChunkPlace::kMiddle},     {4, Dadad::Test::EFakeChunkPlace::kLast}};
    // Runs both payload types with the image chunk first, in the middle and last, and expects the
    // same result from all six. The frame is local to the round, so its buffer goes back before
    // the next fetch, which matters with only two of them.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.payloadType) + " place " + std::to_string(static_cast<int>(row.place)));
        cam->stream()->script([&row](SFakeStreamState& s) {
            s.frame.payloadType = row.payloadType;
            s.frame.imagePlace = row.place;
            s.frame.otherChunks = 3;  // 0x1000 timestamp, 0x1001 frame counter, 0x1002 no feature
        });
        CLogCapture log;
        CFrame frame;
        ASSERT_TRUE(source.getFrame(frame, 5000));
        std::vector<uint32_t> ids;
        // each chunk's bytes are the low byte of its id
        EXPECT_EQ(chunkTexts(frame, ids),
                  (std::vector<std::string>{"ChunkTimestamp Value:0", "ChunkFrameCounter Value:16843009"}));
        // Three ids stand against two texts, because 0x1002 has no feature. The error below names
        // it in decimal, 4098. The frame counter's text is the byte 0x01 four times over,
        // 0x01010101 or 16843009.
        EXPECT_EQ(ids, (std::vector<uint32_t>{0x1000, 0x1001, 0x1002}));
        EXPECT_EQ(log.count(kError, "get chunk node failed. chunk id[4098]"), 1u);
        EXPECT_EQ(frame.getImageSize(), 32u);
        EXPECT_EQ(static_cast<const uint8_t*>(frame.getImage())[3], framePattern(frame.getBlockId(), 3));
    }
    EXPECT_TRUE(source.stopGrabbing());
}

TEST_F(CInternalStreamSourceTest, AChunkAreaCutShortIsReadOnlyAsFarAsItsWholeChunks)
{
    const auto cam = camera("CUT");
    ASSERT_TRUE(chunkIdsMapped(*cam));
    CInternalStreamSource source(cam->camera(), 0);
    ASSERT_TRUE(startWithTwoBuffers(source));
    // the payload outgrows the buffer: the transport keeps the chunks before the cut one, while its chunk
    // length still counts the whole payload
    cam->stream()->script([](SFakeStreamState& s) {
        s.frame.payloadType = 0x4001;
        s.frame.imagePlace = Dadad::Test::EFakeChunkPlace::kFirst;
        s.frame.otherChunks = 2;
        // This makes 2073616 bytes a chunk. One fits behind the 32 bytes of the image, but two
        // need 4147232 and the buffer has 4147200.
        s.frame.chunkBytes = kMinBufferBytes / 2 + 16;  // the second one does not fit
    });
    CFrame frame;
    ASSERT_TRUE(source.getFrame(frame, 5000));
    std::vector<uint32_t> ids;
    // Only the ids matter here, so the texts are dropped. The id of the cut chunk must be absent,
    // although the reported length reaches past the end of the buffer.
    chunkTexts(frame, ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x1000})) << "only the whole chunk";
    EXPECT_EQ(frame.getImageSize(), 32u);
    frame.reset();
    EXPECT_TRUE(source.stopGrabbing());
}

}  // namespace
