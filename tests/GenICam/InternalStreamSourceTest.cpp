// The stream source over the fake transport: buffers and start, fetch and the return of buffers, frame
// callbacks and statistics, with cameras filed in the process-wide system that serve Fixture.xml.
#include "GenICam/Src/InternalStreamSource.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/Interface/FrameDesc.h"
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

constexpr uint64_t kAcquisitionStopRegister = 0x0118;
constexpr unsigned int kMinBufferBytes = 4147200;
constexpr uint32_t kMono8 = 0x01080001;
constexpr int kError = KXlog4cpp::PRIORITY_ERROR;

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

size_t countSetting(const CFakeStream& stream, const std::string& name, uint64_t value)
{
    size_t count = 0;
    for (const auto& [setting, recorded] : stream.settings())
        count += setting == name && recorded == value ? 1 : 0;
    return count;
}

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
    CInternalStreamSourceTest() { CFakeFrameBuffer::scriptAllocations(false, 0); }
    ~CInternalStreamSourceTest() override { CFakeFrameBuffer::scriptAllocations(false, 0); }

    // A connected camera whose PayloadSize is 1000 (100 × 10 Mono8).
    std::unique_ptr<CStreamCamera> camera(const char* serial, CInternalSystem::EInterfaceType type = CInternalSystem::typeGige,
                                          const std::string& xml = Dadad::Test::Fixture::xml())
    {
        auto made = std::make_unique<CStreamCamera>(type, serial, xml);
        made->setRegister(Dadad::Test::kWidthRegister, 100);
        made->setRegister(Dadad::Test::kHeightRegister, 10);
        made->setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        return made;
    }
    static size_t stopCommands(CStreamCamera& camera)
    {
        std::lock_guard<std::mutex> lock(camera.state().mutex);
        return camera.state().accessesAt(EFakeAccess::kWriteRegister, kAcquisitionStopRegister).size();
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_usb{"USB3Vision"};
};

TEST_F(CInternalStreamSourceTest, BuffersAreSizedFromPayloadSizeAndCountedUpToTheStreamMaximum)
{
    const struct
    {
        uint32_t bufferCount;
        size_t queued;
    } rows[] = {{8, 8}, {300, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bufferCount);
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
        EXPECT_EQ(countSetting(*stream, "setImageProcessInfo", (uint64_t{100} << 32) | 10), 1u) << "no compression";
        EXPECT_EQ(cam->reg(0x0110), 1u) << "TLParamsLocked";
        EXPECT_TRUE(source.stopGrabbing());
        EXPECT_EQ(cam->reg(0x0110), 0u);
    }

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
    const std::string closed = replaced(floatPayload, "</Formula>\n</IntSwissKnife>", "</Formula>\n</SwissKnife>");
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
        cam->setRegister(Dadad::Test::kHeightRegister, row.height);
        CInternalStreamSource source(cam->camera(), 0);
        CLogCapture log;
        EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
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
    const int buffersBefore = CFakeFrameBuffer::liveCount();
    CFakeFrameBuffer::scriptAllocations(false, 4);
    CLogCapture log;
    EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(log.count(kError, "alloc data memory failed"), 1u);
    EXPECT_EQ(log.count(kError, "create buffer pool failed"), 1u);
    EXPECT_EQ(cam->stream()->queued(), 0u);
    EXPECT_EQ(CFakeFrameBuffer::liveCount(), buffersBefore) << "the three made are gone";
    EXPECT_EQ(countSetting(*cam->stream(), "acquisitionStart", 0), 0u);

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

    setLastError(0);
    EXPECT_FALSE(source.setBufferCount(2));
    EXPECT_EQ(getLastError(), 0x10000009);
    EXPECT_TRUE(source.stopGrabbing());
    EXPECT_TRUE(source.setBufferCount(2));
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(cam->stream()->queued(), 2u) << "taken at the next start";
    EXPECT_TRUE(source.stopGrabbing());
}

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

}  // namespace
