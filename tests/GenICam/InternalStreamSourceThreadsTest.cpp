// The stream source's threads over the fake transport: chunk values read while the camera reconnects.
#include "GenICam/Src/InternalStreamSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/String.h>

#include "GenICam/Src/Interface/FrameDesc.h"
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
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::GenICam::CInternalStreamSourceTestPeer;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::FrameDesc;
using Vorna::Memory::TSharedPtr;

constexpr uint32_t kMono8 = 0x01080001;
// A deadlock shows as a call that never returns; the bound is far above what a loaded machine under
// ThreadSanitizer takes.
constexpr std::chrono::milliseconds kReturnLimit{120000};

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
