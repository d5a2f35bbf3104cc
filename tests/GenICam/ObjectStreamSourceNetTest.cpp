// The object C interface's stream source against the fake camera of the test network, opened from its
// unicast record: frames, and the statistics record counting the packets that the network drops.
#include <GenICam/ObjectApi.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;

// The longest wait for one frame, in milliseconds. A fetch that fails in lostPacketsPast may use
// it up, so this and kMaxFrames together bound that loop.
constexpr uint32_t kWaitMs = 3000;
constexpr int kMaxFrames = 200;
// 20 in a thousand is one packet in fifty on average: enough to lose some within kMaxFrames frames
// while others still arrive.
constexpr unsigned kLossPerThousand = 20;

// Drops a share of camera 0's stream packets while it lives.
class CCameraLoss
{
public:
    // A constructor has no result, so whether the network took the setting is kept for ok(), which
    // the test asserts.
    explicit CCameraLoss(unsigned permille)
        : m_ok(CTestNet::instance().setLoss(0, permille))
    {}
    // The network object is shared, so the loss is set back to 0 here. That happens even when a
    // failed assertion leaves the test early.
    ~CCameraLoss() { CTestNet::instance().setLoss(0, 0); }
    // Copying is forbidden because the destructor of a copy would end the loss while the first
    // object still counts on it.
    CCameraLoss(const CCameraLoss&) = delete;
    CCameraLoss& operator=(const CCameraLoss&) = delete;

    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// Opens camera 0 of the test network in the order discovery, device, connection, stream source.
// TearDown undoes it in reverse.
class CObjectStreamSourceNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        GENICAM_System* system = nullptr;
        ASSERT_EQ(GENICAM_getSystemInstance(&system), 0);
        // a broadcast record names the camera outside the card's subnet: only a unicast one opens
        GENICAM_DiscoveryModeInfo target = {};
        std::strncpy(target.ipAddress, m_net.cameraIps()[0].c_str(), sizeof(target.ipAddress) - 1);
        DeviceInfo* records = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(system->enumDevicesInfoEx(system, &records, &count, GENICAM_DISCOVERY_MODE_UNICAST, target), 0);
        const DeviceInfo* record = nullptr;
        // The list is searched for the camera's own address. If none matches, the record stays
        // null and the assertion below stops the setup.
        for (uint32_t i = 0; i < count; ++i)
            record = m_net.cameraIps()[0] == records[i].transportInfo.gigeInfo.ipAddress ? &records[i] : record;
        ASSERT_NE(record, nullptr);
        // The device is made from a copy, so the list's own memory is not handed on.
        const DeviceInfo copy = *record;
        ASSERT_EQ(system->createDevice(system, &copy, &m_camera), 0);
        ASSERT_EQ(m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
        GENICAM_StreamSourceInfo info = {};
        info.pCamera = m_camera;
        ASSERT_EQ(GENICAM_createStreamSource(&info, &m_stream), 0);
    }
    void TearDown() override
    {
        // The stream source goes before the camera that it reads from. The result of the stop is
        // ignored because a test may end before it has started grabbing.
        if (m_stream != nullptr) {
            m_stream->stopGrabbing(m_stream);
            EXPECT_EQ(m_stream->release(m_stream), 0);
        }
        if (m_camera != nullptr) {
            m_camera->disConnect(m_camera);
            EXPECT_EQ(m_camera->release(m_camera), 0);
        }
        // Without the network there is no camera to ask. With it, camera 0 must still answer after
        // the test.
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0));
        }
    }

    // The GigE Vision counters of a fresh statistics read.
    GENICAM_GigEStreamStatisticsInfo statistics()
    {
        GENICAM_StreamStatisticsInfo* record = nullptr;
        EXPECT_EQ(m_stream->getStatisticsInfo(m_stream, &record), 0);
        // This function returns a value, so it cannot use ASSERT. A failed read is recorded by the
        // EXPECT above and gives counters of zero.
        if (record == nullptr)
            return {};
        EXPECT_EQ(record->cameraType, static_cast<uint32_t>(GENICAM_PROTOCOL_TYPE_GIGE));
        return record->statisticsInfo.gigeStatisticsInfo;
    }
    // Fetches and releases frames until lostPacket is past `above`; the count reached.
    uint32_t lostPacketsPast(uint32_t above)
    {
        // Starting at the limit makes the loop run at least once. If kMaxFrames ends it first, the
        // result is not above the limit and the caller's EXPECT_GT fails.
        uint32_t lost = above;
        for (int i = 0; i < kMaxFrames && lost <= above; ++i) {
            GENICAM_Frame* frame = nullptr;
            // A failed fetch is accepted, since dropped packets can cost a whole frame. There is
            // then nothing to release, and the counter is read all the same.
            if (m_stream->getFrame(m_stream, &frame, kWaitMs) == 0)
                frame->release(frame);
            lost = statistics().lostPacket;
        }
        return lost;
    }

    const CTestNet& m_net = CTestNet::instance();
    GENICAM_Camera* m_camera = nullptr;
    GENICAM_StreamSource* m_stream = nullptr;
};

TEST_F(CObjectStreamSourceNetTest, PacketsTheNetworkDropsRaiseTheLostPacketCount)
{
    ASSERT_EQ(m_stream->startGrabbing(m_stream, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL), 0);
    GENICAM_Frame* frame = nullptr;
    // One frame is fetched before any loss, which gives a baseline of zero lost packets and at
    // least one received image.
    ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
    EXPECT_GT(frame->getImageWidth(frame), 0u);
    EXPECT_EQ(frame->getImageSize(frame), frame->getImageWidth(frame) * frame->getImageHeight(frame));
    EXPECT_EQ(frame->release(frame), 0);
    const GENICAM_GigEStreamStatisticsInfo before = statistics();
    EXPECT_EQ(before.lostPacket, 0u) << "nothing lost before the loss";
    EXPECT_GE(before.imageReceived, 1u);

    // The loss lasts until the end of the test body, so it is over before TearDown asks whether
    // the camera is alive.
    const CCameraLoss loss(kLossPerThousand);
    ASSERT_TRUE(loss.ok());
    const uint32_t first = lostPacketsPast(0);
    EXPECT_GT(first, 0u);
    // The second round starts from the first result: if that was 4, a count of 5 or more is
    // needed.
    EXPECT_GT(lostPacketsPast(first), first) << "the count goes on rising";
}

}  // namespace
