// The stream channels of the GigE Vision device: channel registers, packet-size negotiation by test
// packets on loopback and over veth links of the test's own namespaces with MTU 1500, 9000 and a path
// narrower than the card, a camera that refuses the test write, and closing.
#include "GigEStack/Src/GigeDevice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GigeStream.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GigeDeviceTestPeer.h"
#include "Support/GigeTestCards.h"
#include "Support/RegisterCamera.h"
#include "Support/TestNamespace.h"
#include "Support/TestNet.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Gvsim::CSimulator;
using Dadad::Gvsim::SConfig;
namespace Bootstrap = Dadad::Gvsim::Bootstrap;

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& m : metas)
        info.addMeta(m.first, m.second);
    return info;
}

TComPtr<CGigeDevice> deviceFor(const TComPtr<ITLInterface>& card, const std::string& ip, uint16_t port)
{
    const CTLInfo info = record({{"IP Address", ip}, {"Serial Number", "CHANNEL"}, {"IP Configuration", "Valid"}});
    TComPtr<CGigeDevice> device(new CGigeDevice(info, card), nullptr);
    EXPECT_EQ(CGigeDeviceTestPeer::commandProtocol(*device).setRemoteAddr(ip.c_str(), port), 0);
    device->setAnswerTimeout(1000);  // three tries outlast an ARP request asked again on a busy machine
    return device;
}

// Two namespaces of the test's own, a PC and a camera, joined by one veth link of the given MTUs.
class CVethLink
{
public:
    CVethLink(unsigned pcMtu, unsigned cameraMtu)
    {
        static std::atomic<int> s_sequence{0};
        const std::string base = "ddk" + std::to_string(::getpid()) + "-mtu" + std::to_string(s_sequence++);
        m_pc = base + "p";
        m_camera = base + "c";
        m_ok =
            run({"ip", "netns", "add", m_pc}) && run({"ip", "netns", "add", m_camera}) &&
            run({"ip", "-n", m_pc, "link", "add", "pc0", "type", "veth", "peer", "name", "cam0", "netns", m_camera}) &&
            run({"ip", "-n", m_pc, "addr", "add", "10.78.0.254/24", "dev", "pc0"}) &&
            run({"ip", "-n", m_camera, "addr", "add", "10.78.0.1/24", "dev", "cam0"}) &&
            run({"ip", "-n", m_pc, "link", "set", "pc0", "mtu", std::to_string(pcMtu), "up"}) &&
            run({"ip", "-n", m_camera, "link", "set", "cam0", "mtu", std::to_string(cameraMtu), "up"}) &&
            operational(m_pc, "pc0") && operational(m_camera, "cam0");
    }
    ~CVethLink()
    {
        Dadad::Test::runCommand({"ip", "netns", "del", m_camera}, 20);
        Dadad::Test::runCommand({"ip", "netns", "del", m_pc}, 20);
    }
    bool ok() const { return m_ok; }
    const std::string& pc() const { return m_pc; }
    const std::string& camera() const { return m_camera; }

private:
    static bool run(const std::vector<std::string>& argv) { return Dadad::Test::runCommand(argv, 20).status == 0; }
    // A link just set up may still drop what is sent, and a lost first ARP request is asked again only
    // after a second: the commands wait for both ends to be up (ten seconds at the most).
    static bool operational(const std::string& ns, const std::string& card)
    {
        for (int i = 0; i < 200; ++i) {
            const auto shown = Dadad::Test::runCommand({"ip", "-n", ns, "-o", "link", "show", "dev", card}, 20);
            if (shown.status == 0 && shown.output.find("state UP") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string m_pc;
    std::string m_camera;
    bool m_ok = false;
};

TEST(CGigeDeviceStreamTest, OpenPointsTheChannelAtItsSocketAndNegotiates)
{
    SConfig config;
    config.address = "127.0.0.1";
    config.gvcpPort = 0;
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    TComPtr<ITLInterface> card(
        CGigeInterface::create(record({{"IP Address", "127.0.0.1"}, {"Subnet Mask", "255.0.0.0"}})), nullptr);
    TComPtr<CGigeDevice> device = deviceFor(card, "127.0.0.1", sim.gvcpPort());
    ASSERT_TRUE(device->connect());
    TComPtr<ITLStream> stream(new CGigeStream(0), nullptr);
    ASSERT_TRUE(device->openStreamChannel(stream, 0));
    EXPECT_EQ(sim.registerValue(Bootstrap::Scda), 0x7F000001u);
    EXPECT_NE(sim.registerValue(Bootstrap::Scp), 0u);
    // no MTU for a card without MAC: 1472 is tried, passes, and 56 bytes less are programmed
    EXPECT_EQ(sim.registerValue(Bootstrap::Scps), 1444u | 0x40000000u);
    EXPECT_GE(sim.stats().testPackets, 1u);

    ASSERT_TRUE(device->closeStreamChannel(stream));
    EXPECT_EQ(sim.registerValue(Bootstrap::Scp), 0u);
    EXPECT_TRUE(device->closeStreamChannel(stream)) << "closing never fails";
    device->disConnect();
}

TEST(CGigeDeviceStreamTest, NegotiationFindsTheLargestPacketTheLinkPasses)
{
    struct SCase
    {
        unsigned pcMtu;
        unsigned cameraMtu;
        uint32_t lowest;  // the packet size programmed (SCPS), within [lowest, highest]
        uint32_t highest;
    };
    // 1500: one test of 1472; 9000: 90 % of the MTU less the headers, 8072, passes at once; a camera
    // side of 4000 lets the search settle just below its 3972-byte payloads
    for (const SCase& c :
         {SCase{1500, 1500, 1444, 1444}, SCase{9000, 9000, 8044, 8044}, SCase{9000, 4000, 3920, 3944}}) {
        SCOPED_TRACE(testing::Message() << c.pcMtu << "/" << c.cameraMtu);
        CVethLink link(c.pcMtu, c.cameraMtu);
        if (!link.ok())
            GTEST_SKIP() << "no namespaces here";
        std::unique_ptr<CSimulator> sim;
        {
            Dadad::Test::CNamespaceScope camera(link.camera());
            ASSERT_TRUE(camera.entered());
            SConfig config;
            config.address = "10.78.0.1";
            config.gvcpPort = 0;
            sim = std::make_unique<CSimulator>(config);
            std::string error;
            ASSERT_TRUE(sim->start(error)) << error;
        }
        Dadad::Test::CNamespaceScope pc(link.pc());
        ASSERT_TRUE(pc.entered());
        TComPtr<ITLInterface> card = Dadad::Test::gigeCard("pc0");
        TComPtr<CGigeDevice> device = deviceFor(card, "10.78.0.1", sim->gvcpPort());
        ASSERT_TRUE(device->connect());
        TComPtr<ITLStream> stream(new CGigeStream(0), nullptr);
        ASSERT_TRUE(device->openStreamChannel(stream, 0));
        const uint32_t scps = sim->registerValue(Bootstrap::Scps);
        EXPECT_EQ(scps & 0xC0000000u, 0x40000000u) << "do not fragment, no test packet";
        EXPECT_GE(scps & 0xFFFF, c.lowest);
        EXPECT_LE(scps & 0xFFFF, c.highest);
        unsigned int length = 0;
        ASSERT_TRUE(device->negotiatePacketSize(0, &length));
        EXPECT_EQ(length, (scps & 0xFFFF) - 28) << "the length read back from the camera";
        device->closeStreamChannel(stream);
        device->disConnect();
    }
}

TEST(CGigeDeviceStreamTest, ACameraThatRefusesTheTestWriteKeepsTheDefault)
{
    Dadad::Test::CRegisterCamera camera;
    camera.setStatus(0x0D04, 0x8006);  // SCPS writes refused
    TComPtr<ITLInterface> card(
        CGigeInterface::create(record({{"IP Address", "127.0.0.1"}, {"Subnet Mask", "255.0.0.0"}})), nullptr);
    TComPtr<CGigeDevice> device = deviceFor(card, "127.0.0.1", camera.port());
    unsigned int length = 1472;
    camera.clearCommands();
    EXPECT_FALSE(device->negotiatePacketSize(0, &length)) << "the final write is refused as well";
    EXPECT_EQ(camera.count(0x0082), 2u) << "one refused test, then the default programmed";
    EXPECT_EQ(length, 1472u);
    EXPECT_FALSE(device->negotiatePacketSize(0, nullptr));
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
