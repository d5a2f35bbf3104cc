// The internal camera's device services against real GigE Vision peers in the test network: the
// simulator's serial bridge and user data area, its link settings, the device log that GigE Vision
// does not serve, and the XML file of the fake camera compared with what an independent client fetches.
#include "GenICam/Src/InternalCamera.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalCamera;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;

constexpr auto kPermission = CInternalCamera::accessPermissionControl;
constexpr int kNotSupported = 0x10030010;

// The bytes run 3, 10, 17 and so on, wrapping past 255: index 36 gives 255 and index 37 gives 6.
// As 7 is odd, the sequence repeats only after 256 bytes, so data shifted by one 532-byte chunk,
// 20 bytes past a repeat, does not match.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

class CInternalCameraServicesNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        ASSERT_FALSE(m_net.simIps().empty());
    }
    void TearDown() override
    {
        // The camera is null when the test ended before connectTo. Otherwise it is disconnected
        // here, whichever assertion ended the test, and before the peers are checked.
        if (m_camera)
            m_camera->disConnect();
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "the fake camera crashes on reads past its description";
            EXPECT_TRUE(m_net.simAlive(0));
        }
    }
    // The camera is kept in the fixture so that TearDown can disconnect it when an assertion
    // leaves the test early. False covers both a camera that was not found and one that did not
    // open.
    bool connectTo(const std::string& ip)
    {
        m_camera = findByUnicast(ip);
        return m_camera && m_camera->connect(kPermission);
    }

    const CTestNet& m_net = CTestNet::instance();
    TSharedPtr<CInternalCamera> m_camera;
};

TEST_F(CInternalCameraServicesNetTest, TheSimulatorsSerialBridgeGivesBackWhatWasWrittenInEveryChunking)
{
    ASSERT_TRUE(connectTo(m_net.simIps()[0]));
    std::vector<uint8_t> nothing(16, 0xCC);
    // Bytes left over in the bridge would come ahead of the first pattern below, so it has to be
    // empty at the start.
    EXPECT_EQ(m_camera->readUARTData(nothing.data(), nothing.size()), 0u) << "nothing waits";
    // The lengths sit around the chunk limits: 5 is padded to a 12-byte chunk, 532 fills one whole
    // chunk, 537 leaves 5 bytes for a second one, and 1000 splits into 532 and 468.
    for (const size_t length : {size_t{5}, size_t{12}, size_t{532}, size_t{537}, size_t{1000}}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> sent = pattern(length);
        EXPECT_EQ(m_camera->writeUARTData(sent.data(), sent.size()), length);
        std::vector<uint8_t> received(length, 0);
        EXPECT_EQ(m_camera->readUARTData(received.data(), received.size()), length);
        EXPECT_EQ(received, sent);
    }
}

TEST_F(CInternalCameraServicesNetTest, UserDataAndLinkSettingsReachTheSimulatorAndTheDeviceLogIsNotServed)
{
    ASSERT_TRUE(connectTo(m_net.simIps()[0]));
    const std::vector<uint8_t> data = pattern(100);
    EXPECT_EQ(m_camera->writeUserPrivateData(data.data(), data.size()), 100u);
    std::vector<uint8_t> back(100, 0);
    EXPECT_EQ(m_camera->readUserPrivateData(back.data(), back.size()), 100u);
    EXPECT_EQ(back, data);

    unsigned short saved = 0;
    unsigned short ms = 0;
    // The test stops here when the value cannot be read, since going on would later write the
    // initial 0 back to the simulator. The variable serves both settings in turn, so the heartbeat
    // must be restored before the answer timeout is read into it.
    ASSERT_TRUE(m_camera->getHeartbeatIntervel(saved));
    EXPECT_TRUE(m_camera->setHeartbeatIntervel(700));
    EXPECT_TRUE(m_camera->getHeartbeatIntervel(ms));
    EXPECT_EQ(ms, 700);
    EXPECT_TRUE(m_camera->setHeartbeatIntervel(saved));
    ASSERT_TRUE(m_camera->getAnswerTimeout(saved));
    EXPECT_TRUE(m_camera->setAnswerTimeout(321));
    EXPECT_TRUE(m_camera->getAnswerTimeout(ms));
    EXPECT_EQ(ms, 321);
    EXPECT_TRUE(m_camera->setAnswerTimeout(saved));

    CString command("status");
    unsigned char* log = nullptr;
    unsigned int length = 0;
    Vorna::Infra::TVector<CInternalCamera::SBadPointInfo> points;
    points.push_back(CInternalCamera::SBadPointInfo{1, 2, 3, {}});
    const struct
    {
        const char* name;
        std::function<bool()> call;
    } rows[] = {
        {"recordLogSwitch", [&] { return m_camera->recordLogSwitch(1); }},
        {"recordLogCmd", [&] { return m_camera->recordLogCmd(command); }},
        {"getRecordLogInfo", [&] { return m_camera->getRecordLogInfo(64, &log, length); }},
        {"setBadPointInfo", [&] { return m_camera->setBadPointInfo(points); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows all expect the same code, so one left by the row before would hide a call that
        // fails without setting it.
        Vorna::Infra::setLastError(0);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(Vorna::Infra::getLastError(), kNotSupported);
    }
}

TEST_F(CInternalCameraServicesNetTest, TheFakeCamerasXmlFileIsWhatAnIndependentClientFetches)
{
    const std::string ip = m_net.cameraIps()[0];
    const auto fetched = runCommand({"arv-tool-0.8", "-a", ip, "genicam"}, 60);
    ASSERT_EQ(fetched.status, 0) << fetched.output;
    ASSERT_TRUE(connectTo(ip));
    // The process id keeps two runs on one machine from writing the same file.
    const std::string path = "/tmp/dadad-services-net-" + std::to_string(::getpid()) + ".xml";
    ASSERT_TRUE(m_camera->downLoadGenICamXML(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this line from being parsed as a
    // function declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so that a failed one leaves no file behind.
    std::remove(path.c_str());
    ASSERT_FALSE(written.empty());
    // the tool ends what it prints with a line feed of its own
    EXPECT_EQ(written + "\n", fetched.output);
}

}  // namespace
