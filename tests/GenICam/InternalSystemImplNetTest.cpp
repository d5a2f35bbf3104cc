// The discovery engine on the real GigE Vision transport in a network of this test's own, where one
// simulated camera answers on two PC cards: on one its address fits the card, on the other it does not.
// (The fake camera reports the subnet mask 0.0.0.0, which fits no card.)
#include "GenICam/Src/InternalSystemImpl.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/SystemImplLinux.h"
#include "GigEStack/Src/GigeSystem.h"
#include "Support/GigeTestCards.h"
#include "Support/TestNamespace.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalGigEInterfaceInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CSystemImplLinux;
using Vorna::Infra::CString;

// A test network of one simulator ("SIM0" at 10.213.0.1) behind a bridge that two PC cards share:
// host0 10.213.0.254 and host9 10.214.0.254; host9 comes first in the enumerator's order.
class CTwoCardNetwork
{
public:
    // A step that fails returns early and leaves m_ok false, so the test has to check ok() before
    // it uses the network. Members are set as soon as their values are known, which lets the
    // destructor clear up a network that was built only in part.
    CTwoCardNetwork()
    {
        const char* tool = std::getenv("TESTNET_TOOL");
        const char* gvsim = std::getenv("TESTNET_GVSIM");
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/twocards.XXXXXX";
        if (tool == nullptr || gvsim == nullptr || ::mkdtemp(pattern) == nullptr)
            return;
        m_tool = tool;
        // Set before "up" runs: if that command fails halfway, the destructor still finds the
        // state directory and runs "down" on it.
        m_state = pattern;
        if (!run({m_tool, "up", "--state", m_state, "--cameras", "0", "--sims", "1", "--gvsim", gvsim, "--nics", "1",
                  "--subnet", "10.213"}))
            return;
        std::ifstream namespaces(m_state + "/namespaces");
        std::vector<std::string> names;
        for (std::string line; std::getline(namespaces, line);)
            names.push_back(line);
        if (names.size() != 3)
            return;
        // The names are taken by position: PC, switch, camera. The count check above rejects a
        // network of another shape before they are mixed up.
        m_pc = names[0];
        const std::string& sw = names[1];
        const std::string& camera = names[2];
        m_ok = run({"ip", "-n", sw, "link", "add", "h9", "type", "veth", "peer", "name", "host9", "netns", m_pc}) &&
               run({"ip", "-n", sw, "link", "set", "h9", "master", "br0", "up"}) &&
               run({"ip", "-n", m_pc, "link", "set", "host9", "address", "02:00:00:00:10:01"}) &&
               run({"ip", "-n", m_pc, "link", "set", "host0", "address", "02:00:00:00:10:02"}) &&
               run({"ip", "-n", m_pc, "addr", "add", "10.214.0.254/24", "dev", "host9"}) &&
               run({"ip", "-n", m_pc, "link", "set", "host9", "up"}) &&
               run({"ip", "-n", camera, "route", "add", "default", "dev", "gige0"});
    }
    // Runs "down" even if the setup failed, provided that a state directory was made. rmdir
    // removes an empty directory only.
    ~CTwoCardNetwork()
    {
        if (!m_state.empty()) {
            run({m_tool, "down", "--state", m_state});
            ::rmdir(m_state.c_str());
        }
    }
    bool ok() const { return m_ok; }
    const std::string& pcNamespace() const { return m_pc; }

private:
    static bool run(const std::vector<std::string>& argv) { return runCommand(argv, 60).status == 0; }

    std::string m_tool;
    std::string m_state;
    std::string m_pc;
    bool m_ok = false;
};

// One GigE Vision broadcast cycle; the 1 is that kind's bit in the mask. The result of
// takeDropped() is discarded, so what it holds is destroyed at that statement.
CInternalSystem::CameraList scan(CInternalSystem::Impl& system)
{
    CInternalSystem::CameraList cameras;
    const CInternalSystem::_DiscoveryModeInfo none{};
    system.discovery(CInternalSystem::typeGige, cameras, CInternalSystem::eDiscoveryBroadcast, none);
    system.saveConnectedCamera(1, cameras, CInternalSystem::eDiscoveryBroadcast, none);
    system.discoveryFinish(1, CInternalSystem::eDiscoveryBroadcast, none);
    system.takeDropped();
    return cameras;
}

TEST(CInternalSystemImplNetTest, TheCardOnWhichTheCameraIsValidWinsOverTheOneMetFirst)
{
    DADAD_REQUIRE_TESTNET();
    CTwoCardNetwork network;
    ASSERT_TRUE(network.ok());
    initGigeVisionComponentLibrary();
    CSystemImplLinux system;
    // Declared last, so its destructor runs first: the scope has ended before the system goes and
    // the network is torn down.
    CNamespaceScope inside(network.pcNamespace());
    ASSERT_TRUE(inside.entered());

    // the premise: host9 hears the simulator too, with an address that does not fit it
    const auto other = Dadad::Test::gigeCard("host9");
    // The card is asked directly, without the engine. If host9 heard nothing, the checks below
    // would pass without a choice between two paths.
    std::vector<Vorna::QXGenTL::CTLInfo> heard;
    ASSERT_TRUE(other->discoveryDeviceList());
    ASSERT_TRUE(other->getDeviceList(heard));
    ASSERT_EQ(heard.size(), 1u);
    std::string heardConfig;
    heard[0].getMetaValue("IP Configuration", heardConfig);
    ASSERT_EQ(heardConfig, "Invalid On This Interface");

    const CInternalSystem::CameraList cameras = scan(system);
    ASSERT_EQ(cameras.size(), 1u) << "one camera, listed once";
    EXPECT_STREQ(cameras[0]->getKey().c_str(), "Dadad:SIM0");
    const CInternalGigECameraInfo info(cameras[0]);
    CString config;
    EXPECT_TRUE(info.getIpconfig(config));
    EXPECT_STREQ(config.c_str(), "Valid");
    // The same camera is reachable over both cards, so its key alone does not tell which path won;
    // the card's address does.
    const auto card = system.getGigEInterfaceInfoByCamera(cameras[0]);
    ASSERT_TRUE(card);
    CString cardIp;
    EXPECT_TRUE(card->getIpAddress(cardIp));
    EXPECT_STREQ(cardIp.c_str(), "10.213.0.254") << "registered through the card its address fits";

    Vorna::Infra::TVector<Vorna::Memory::TSharedPtr<CInternalGigEInterfaceInfo>> cards;
    system.getGigEInterfaceInfoList(cards);
    ASSERT_EQ(cards.size(), 2u);
    CInternalSystem::CameraList onOther;
    // cards[0] is host9, first in the enumerator's order. The path met first must have left no
    // camera behind on it.
    EXPECT_FALSE(system.getCameraListByInterface(cards[0], onOther)) << "nothing registered through host9";

    const CInternalSystem::CameraList again = scan(system);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], cameras[0]) << "the registered path's camera is reused";
}

}  // namespace
