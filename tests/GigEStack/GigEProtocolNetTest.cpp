// The GVCP client against the fake cameras and the simulator of the test network, from its PC
// namespace: broadcast discovery on each card and unicast discovery of each device, and register and
// memory reads that must agree with an independent client (arv-tool).
#include "GigEStack/Src/GigEProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigETools.h"
#include "Support/TestNet.h"

namespace {

using namespace Vorna::QXGenTL;
using Dadad::Test::CTestNet;
using Dadad::Test::runCommand;

std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

const CTLInfo* findSerial(const std::vector<CTLInfo>& list, const std::string& serial)
{
    for (const CTLInfo& info : list) {
        if (meta(info, "Serial Number") == serial)
            return &info;
    }
    return nullptr;
}

// What the GigE interface does on a card: bind to its address, aim at the limited broadcast, listen
// 50 ms in each phase.
std::vector<CTLInfo> broadcastDiscovery(const std::string& cardIp)
{
    CGigEProtocol protocol;
    std::vector<CTLInfo> list;
    EXPECT_EQ(protocol.setLocalAddr(cardIp.c_str(), 0), 0);
    EXPECT_EQ(protocol.setRemoteAddr("255.255.255.255", kGvcpPort), 0);
    protocol.setTimeout(50000);
    EXPECT_TRUE(protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_BROADCAST));
    return list;
}

// A command protocol to one device, as the device object sets it up.
void connectTo(CGigEProtocol& protocol, const std::string& cardIp, const std::string& deviceIp)
{
    ASSERT_EQ(protocol.setLocalAddr(cardIp.c_str(), 0), 0);
    ASSERT_EQ(protocol.setRemoteAddr(deviceIp.c_str(), kGvcpPort), 0);
}

struct SDevice
{
    std::string ip;
    std::string serial;
    std::string cardIp;
    std::string vendor;
    std::string model;
};

std::vector<SDevice> devices()
{
    const CTestNet& net = CTestNet::instance();
    std::vector<SDevice> all;
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        all.push_back({net.cameraIps()[i], net.cameraSerials()[i], net.hostIps()[i], "Aravis", "Fake"});
    for (size_t i = 0; i < net.simIps().size(); ++i)
        all.push_back({net.simIps()[i], net.simSerials()[i], net.simHostIps()[i], "Dadad", "GigE Vision Simulator"});
    return all;
}

TEST(CGigEProtocolNetTest, BroadcastDiscoveryOnEachCardFindsItsDevices)
{
    DADAD_REQUIRE_TESTNET();
    const std::vector<SDevice> all = devices();
    ASSERT_FALSE(all.empty());
    for (const SDevice& device : all) {
        SCOPED_TRACE(device.serial + " behind " + device.cardIp);
        const std::vector<CTLInfo> list = broadcastDiscovery(device.cardIp);
        const CTLInfo* found = findSerial(list, device.serial);
        ASSERT_NE(found, nullptr) << list.size() << " device(s) answered";
        EXPECT_EQ(meta(*found, "IP Address"), device.ip);
        EXPECT_EQ(meta(*found, "Vendor"), device.vendor);
        EXPECT_EQ(meta(*found, "Model"), device.model);
        EXPECT_EQ(meta(*found, "DeviceClass"), "Transmitter");
        size_t sameSerial = 0;
        for (const CTLInfo& info : list)
            sameSerial += meta(info, "Serial Number") == device.serial ? 1 : 0;
        EXPECT_EQ(sameSerial, 1u) << "answers of both phases make one record";
    }
}

TEST(CGigEProtocolNetTest, UnicastDiscoveryFindsEachDeviceAtItsAddress)
{
    DADAD_REQUIRE_TESTNET();
    for (const SDevice& device : devices()) {
        SCOPED_TRACE(device.serial);
        CGigEProtocol protocol;
        connectTo(protocol, device.cardIp, device.ip);
        protocol.setTimeout(50000);
        std::vector<CTLInfo> list;
        EXPECT_TRUE(protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_UNICAST));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(meta(list[0], "Serial Number"), device.serial);
        EXPECT_EQ(meta(list[0], "Vendor"), device.vendor);
        EXPECT_EQ(meta(list[0], "Model"), device.model);
        EXPECT_EQ(meta(list[0], "IP Address"), device.ip);
    }
}

// arv-tool prints a register as "R[0x00000938] = 0x00000bb8".
long arvRegister(const std::string& ip, const char* address)
{
    const auto run = runCommand({"arv-tool-0.8", "-a", ip, "control", std::string("R[") + address + "]"}, 30);
    const size_t eq = run.output.find("= 0x");
    return run.status == 0 && eq != std::string::npos ? std::strtol(run.output.c_str() + eq + 2, nullptr, 16) : -1;
}

// arv-tool's device log names the first URL it read: "xml url = '...' at 0x200".
std::string arvFirstUrl(const std::string& ip)
{
    const auto run = runCommand({"arv-tool-0.8", "-a", ip, "-d", "device:3", "genicam"}, 30);
    const std::string marker = "xml url = '";
    const size_t at = run.output.find(marker);
    if (at == std::string::npos)
        return "";
    const size_t end = run.output.find('\'', at + marker.size());
    return run.output.substr(at + marker.size(), end - at - marker.size());
}

TEST(CGigEProtocolNetTest, HeartbeatTimeoutAndFirstUrlReadAsAnIndependentClientReadsThem)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    for (const SDevice& device : devices()) {
        SCOPED_TRACE(device.serial);
        const long expectedTimeout = arvRegister(device.ip, "0x938");
        const std::string expectedUrl = arvFirstUrl(device.ip);
        ASSERT_GT(expectedTimeout, 0);
        ASSERT_FALSE(expectedUrl.empty());

        CGigEProtocol protocol;
        connectTo(protocol, device.cardIp, device.ip);
        GvcpReadRegCmd readReg{};
        GvcpReadRegAck regAck{};
        readReg.header.flag = kGvcpFlagAck;
        readReg.count = 1;
        readReg.address[0] = 0x0938;
        ASSERT_TRUE(protocol.readReg(readReg, regAck)) << std::hex << regAck.header.status;
        EXPECT_EQ(CGigETools::getInstance()->mbe32toh(regAck.valueBe[0]), static_cast<unsigned long>(expectedTimeout));

        GvcpReadMemCmd readMem{};
        GvcpReadMemAck memAck{};
        readMem.header.flag = kGvcpFlagAck;
        readMem.address = 0x0200;
        readMem.count = 512;
        ASSERT_TRUE(protocol.readMemory(readMem, memAck)) << std::hex << memAck.header.status;
        EXPECT_EQ(memAck.address, 0x0200u);
        const char* text = reinterpret_cast<const char*>(memAck.data);
        EXPECT_EQ(std::string(text, strnlen(text, 512)), expectedUrl);
    }
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        EXPECT_TRUE(net.cameraAlive(i));
}

// FORCEIP goes by broadcast, so it reaches a device whatever its address; afterwards the protocol
// addresses the device at its new address. The simulator's card moves and comes back.
TEST(CGigEProtocolNetTest, ForceIpMovesTheSimulatorAndTheProtocolFollows)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    if (net.simIps().empty())
        GTEST_SKIP() << "the test network has no simulator";
    const std::string oldIp = net.simIps()[0];
    const std::string newIp = oldIp.substr(0, oldIp.rfind('.')) + ".178";
    CGigEProtocol protocol;
    connectTo(protocol, net.simHostIps()[0], oldIp);
    protocol.setTimeout(50000);
    std::vector<CTLInfo> list;
    protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_UNICAST);
    ASSERT_EQ(list.size(), 1u);
    unsigned char mac[6] = {};
    ASSERT_EQ(std::sscanf(meta(list[0], "MAC").c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &mac[0], &mac[1],
                          &mac[2], &mac[3], &mac[4], &mac[5]),
              6);
    protocol.setTimeout(1000000);

    const auto force = [&protocol, &mac](const std::string& ip, GvcpForceIpAck& ack) {
        GvcpForceIpCmd cmd{};
        cmd.header.length = 56;
        cmd.macHigh = static_cast<uint16_t>(mac[0] << 8 | mac[1]);
        cmd.macLow = static_cast<uint32_t>(mac[2]) << 24 | mac[3] << 16 | mac[4] << 8 | mac[5];
        cmd.staticIp = CGigETools::ipToUint32(ip.c_str());
        cmd.subnetMask = 0xFFFFFF00;
        return protocol.forceIpAddress(cmd, ack);
    };
    const auto currentIp = [&protocol]() {
        GvcpReadRegCmd cmd{};
        GvcpReadRegAck ack{};
        cmd.header.flag = kGvcpFlagAck;
        cmd.count = 1;
        cmd.address[0] = 0x0024;
        return protocol.readReg(cmd, ack) ? CGigETools::getInstance()->mbe32toh(ack.valueBe[0]) : 0u;
    };

    GvcpForceIpAck ack{};
    ASSERT_TRUE(force(newIp, ack)) << std::hex << ack.header.status;
    EXPECT_EQ(currentIp(), CGigETools::ipToUint32(newIp.c_str()));

    // The way back loses the first answer: the retry must leave from the card's address, as the first
    // try did (the test network has no default route, so a broadcast without that source cannot leave at
    // all), and the device's answer to it, a replay sent at once, must find the socket listening.
    protocol.setTimeout(300000);
    const std::vector<std::string> nft = {"ip", "netns", "exec", net.simNamespaces()[0], "nft"};
    const auto nftRun = [&nft](std::vector<std::string> args) {
        args.insert(args.begin(), nft.begin(), nft.end());
        return runCommand(args, 20);
    };
    nftRun({"delete", "table", "inet", "ddforceipdrop"});
    ASSERT_EQ(nftRun({"add", "table", "inet", "ddforceipdrop"}).status, 0);
    ASSERT_EQ(
        nftRun({"add", "chain", "inet", "ddforceipdrop", "out", "{ type filter hook output priority 0; }"}).status, 0);
    // an acknowledge is 36 bytes at this hook: the quota lets the first one be dropped, and no other
    ASSERT_EQ(nftRun({"add", "rule", "inet", "ddforceipdrop", "out", "udp", "sport", "3956", "quota", "until", "40",
                      "bytes", "counter", "drop"})
                  .status,
              0);
    GvcpForceIpAck back{};
    const bool movedBack = force(oldIp, back);
    const std::string rules = nftRun({"list", "table", "inet", "ddforceipdrop"}).output;
    nftRun({"delete", "table", "inet", "ddforceipdrop"});
    EXPECT_NE(rules.find("packets 1 "), std::string::npos) << rules;
    EXPECT_TRUE(movedBack) << std::hex << back.header.status;
    EXPECT_EQ(currentIp(), CGigETools::ipToUint32(oldIp.c_str()));
    EXPECT_TRUE(net.simAlive(0));
}

}  // namespace
