// Independent GigE Vision clients accept the simulator: from the PC namespace of the test network the
// aravis tools find it, read and write a feature, download its GenICam file and stream from it, and
// with 1 % of its stream packets dropped resend completes frames that are lost without it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Protocol.h"
#include "Simulator.h"
#include "Support/GvcpPeer.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::runCommand;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself. The do/while makes it a single statement.
#define REQUIRE_SIM()                                                                                                  \
    do {                                                                                                               \
        DADAD_REQUIRE_TESTNET();                                                                                       \
        if (CTestNet::instance().simIps().empty())                                                                     \
            GTEST_SKIP() << "the test network has no simulator (testnet up --sims 1 --gvsim PATH)";                    \
    } while (0)

// Reads the first serial number without a check, so it is called after REQUIRE_SIM().
std::string simName()
{
    return "Dadad-GigE Vision Simulator-" + CTestNet::instance().simSerials()[0];
}

// "name = value" from arv-camera-test's summary; -1 when absent.
long summaryValue(const std::string& output, const std::string& name)
{
    // The newline before and the blank after the name make it match a whole name at the start of a
    // line, not a part of a longer one.
    const size_t at = output.find("\n" + name + " ");
    if (at == std::string::npos)
        return -1;
    const size_t eq = output.find('=', at);
    // strtol skips the blanks after the equals sign and stops at the first character that is not a
    // digit.
    return eq == std::string::npos ? -1 : std::strtol(output.c_str() + eq + 1, nullptr, 10);
}

TEST(CGvsimNetTest, ArvToolFindsItReadsAndWritesWidthAndDownloadsItsFile)
{
    REQUIRE_SIM();
    const CTestNet& net = CTestNet::instance();
    const std::string& ip = net.simIps()[0];
    const auto listed = runCommand({"arv-tool-0.8"}, 30);
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find(simName() + " (" + ip + ")"), std::string::npos) << listed.output;

    // The change is read back in a separate run of the tool, so the value has to have been kept in
    // the simulator and not in the client.
    const auto write = runCommand({"arv-tool-0.8", "-a", ip, "control", "Width=320"}, 30);
    EXPECT_EQ(write.status, 0) << write.output;
    const auto read = runCommand({"arv-tool-0.8", "-a", ip, "control", "Width", "PayloadSize"}, 30);
    EXPECT_NE(read.output.find("Width = 320"), std::string::npos) << read.output;
    // 153600 is 320 * 480, so the payload size has followed the new width.
    EXPECT_NE(read.output.find("PayloadSize = 153600"), std::string::npos) << read.output;
    // Puts the width at 640 for the tests after this one, which use the same simulator.
    EXPECT_EQ(runCommand({"arv-tool-0.8", "-a", ip, "control", "Width=640"}, 30).status, 0);

    const auto genicam = runCommand({"arv-tool-0.8", "-a", ip, "genicam"}, 30);
    EXPECT_EQ(genicam.status, 0);
    // Looks for the built-in text inside the output, so whatever the tool prints around it does
    // not matter.
    EXPECT_NE(genicam.output.find(Dadad::Gvsim::builtinXml()), std::string::npos) << genicam.output.substr(0, 400);
    EXPECT_TRUE(net.simAlive(0));
}

TEST(CGvsimNetTest, ArvCameraTestStreamsWithoutAFailedFrame)
{
    REQUIRE_SIM();
    const auto run = runCommand({"arv-camera-test-0.8", "-n", simName(), "--duration=3"}, 60);
    // 60 frames in 3 s asks for 20 per second. A summary without the line gives -1 and fails as
    // well.
    EXPECT_GE(summaryValue(run.output, "n_completed_buffers"), 60) << run.output;
    EXPECT_EQ(summaryValue(run.output, "n_failures"), 0) << run.output;
    EXPECT_EQ(summaryValue(run.output, "n_missing_packets"), 0) << run.output;
}

TEST(CGvsimNetTest, ResendCompletesFramesThatOnePercentLossWouldCost)
{
    REQUIRE_SIM();
    const CTestNet& net = CTestNet::instance();
    // The loss is given in thousandths: 10 means 1 % of the stream packets.
    ASSERT_TRUE(net.setSimLoss(0, 10));
    const auto resend = runCommand({"arv-camera-test-0.8", "-n", simName(), "--duration=3"}, 60);
    // Same loss and duration as the run before; the resend switch is the one difference, so the
    // gap in failures can be put down to it.
    const auto noResend =
        runCommand({"arv-camera-test-0.8", "-n", simName(), "--duration=3", "--no-packet-resend"}, 60);
    // Loss is switched off before the results are judged, so a failed check does not leave it on
    // for later tests.
    EXPECT_TRUE(net.setSimLoss(0, 0));

    EXPECT_GT(summaryValue(resend.output, "n_resend_requests"), 0) << resend.output;
    EXPECT_GT(summaryValue(resend.output, "n_resent_packets"), 0) << resend.output;
    const long failedWithResend = summaryValue(resend.output, "n_failures");
    const long failedWithout = summaryValue(noResend.output, "n_failures");
    EXPECT_GE(summaryValue(resend.output, "n_completed_buffers"), 60) << resend.output;
    // about 1 - 0.99^212 of the frames lose a packet; resend recovers nearly all of them
    EXPECT_LE(failedWithResend, 2) << resend.output;
    // 1 - 0.99^212 is about 0.88, so of 60 frames some 53 would fail without resend. A margin of
    // 10 is well below that and leaves room for chance.
    EXPECT_GT(failedWithout, failedWithResend + 10) << noResend.output;
}

TEST(CGvsimNetTest, TestPacketKeepsDontFragmentOnTheLink)
{
    REQUIRE_SIM();
    using namespace Dadad::Gvsim;
    const CTestNet& net = CTestNet::instance();
    // This client takes control of the device, which a GigE Vision device requires before it
    // accepts writes to the stream channel registers. The control privilege, the destination
    // address and the port are written in that order.
    Dadad::Test::CGvcpClient client(net.simIps()[0], Gvcp::kPort, net.simHostIps()[0]);
    Dadad::Test::CUdpPeer stream(net.simHostIps()[0]);
    ASSERT_EQ(
        client.writeRegs(
            {{Bootstrap::Ccp, Bootstrap::CcpControl}, {Bootstrap::Scda, stream.ip()}, {Bootstrap::Scp, stream.port()}}),
        Gvcp::Success);
    // sizes count the IP and UDP headers; the link's MTU is 1500
    for (const uint32_t size : {576u, 1500u, 1501u, 8100u}) {
        SCOPED_TRACE(size);
        // Writing the packet size with the fire bit makes the device send one test packet of that
        // size, so each turn of the loop has at most one packet to wait for.
        ASSERT_EQ(client.writeReg(Bootstrap::Scps, Bootstrap::ScpsFireTestPacket | Bootstrap::ScpsDoNotFragment | size),
                  Gvcp::Success);
        // The 28 bytes are 20 of IP and 8 of UDP header: size 1500 arrives as 1472 bytes. 1501 and
        // 8100 do not fit the link and may not be fragmented, so the wait ends with nothing, which
        // counts as 0.
        EXPECT_EQ(stream.receive(300).size(), size <= 1500 ? size - 28 : 0);
    }
    // Restores a size that fits the link, closes the channel with port 0 and gives up control
    // last, since the other two writes still need it.
    EXPECT_EQ(client.writeRegs(
                  {{Bootstrap::Scps, Bootstrap::ScpsDoNotFragment | 1500}, {Bootstrap::Scp, 0}, {Bootstrap::Ccp, 0}}),
              Gvcp::Success);
}

// Lines of `text` that are not tshark's note about running as root.
std::string withoutRootNote(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        // find() gives npos when the last line has no newline; the minimum turns that into the end
        // of the text, and the step past it then ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line.find("Running as user") == std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

TEST(CGvsimNetTest, TsharkDecodesItsTrafficWithoutMalformedPackets)
{
    REQUIRE_SIM();
    const CTestNet& net = CTestNet::instance();
    const std::string& ip = net.simIps()[0];
    // The process id keeps two runs on one machine from writing the same file.
    const std::string pcap = "/tmp/gvsim-net-" + std::to_string(::getpid()) + ".pcap";
    // Deletes the capture when the test is left, also through a failed ASSERT. It holds a
    // reference to the path, which is declared before it and therefore outlives it.
    struct SRemove
    {
        const std::string& path;
        ~SRemove() { std::remove(path.c_str()); }
    } removePcap{pcap};
    ASSERT_TRUE(net.setSimLoss(0, 10));  // so that resend requests and resent packets show too
    // The capture runs in the background for 7 s, and the 2 s pause lets it start before there is
    // traffic. The last command reads the stream's source port and sets the width back to 640. The
    // final wait holds the shell until the capture has ended and its file is complete.
    const auto capture = runCommand({"sh", "-c",
                                     "tshark -q -i " + net.simHostCards()[0] + " -f 'host " + ip + "' -w " + pcap +
                                         " -a duration:7 2>/dev/null & sleep 2; "
                                         "arv-tool-0.8 -a " +
                                         ip +
                                         " control Width=320 Width; "
                                         "arv-camera-test-0.8 -n " +
                                         ip +
                                         " --duration=2 >/dev/null 2>&1; "
                                         "arv-tool-0.8 -a " +
                                         ip + " control GevSCSP Width=640; wait"},
                                    60);
    EXPECT_TRUE(net.setSimLoss(0, 0));
    const size_t at = capture.output.find("GevSCSP = ");
    ASSERT_NE(at, std::string::npos) << capture.output;
    // The stream's port is not a fixed one, so tshark has to be told which UDP port carries GVSP.
    // The 10 skips the length of "GevSCSP = " to reach the number.
    const std::string decodeAs = "udp.port==" + std::to_string(std::atoi(capture.output.c_str() + at + 10)) + ",gvsp";

    // The filter lets through just the malformed packets and those with a warning or worse, so
    // apart from the root note the output has to be empty.
    const auto bad = runCommand(
        {"tshark", "-r", pcap, "-d", decodeAs, "-Y", "_ws.malformed || _ws.expert.severity >= \"Warning\""}, 60);
    EXPECT_EQ(bad.status, 0) << bad.output;
    EXPECT_EQ(withoutRootNote(bad.output), "");
    const auto hierarchy = runCommand({"tshark", "-r", pcap, "-d", decodeAs, "-q", "-z", "io,phs"}, 60);
    EXPECT_NE(hierarchy.output.find(" gvcp "), std::string::npos) << hierarchy.output;
    EXPECT_NE(hierarchy.output.find(" gvsp "), std::string::npos) << hierarchy.output;
    // tshark lists bytes it cannot assign to a protocol as "data", so that entry would mean some
    // packets were not understood.
    EXPECT_EQ(hierarchy.output.find(" data "), std::string::npos) << "undecoded UDP:\n" << hierarchy.output;
    const auto resends = runCommand({"tshark", "-r", pcap, "-Y", "gvcp.cmd.command == 0x0040"}, 60);
    // The loss set above has to have led to resend requests; otherwise the decoding checks would
    // not have covered them.
    EXPECT_FALSE(withoutRootNote(resends.output).empty()) << "no PACKETRESEND in the capture";
}

// Last: it moves the simulator and puts it back.
TEST(CGvsimNetTest, ForceIpChangesTheCardAddressAndAnswersFromTheNewOne)
{
    REQUIRE_SIM();
    using namespace Dadad::Gvsim;
    using Dadad::Test::Bytes;
    const CTestNet& net = CTestNet::instance();
    const std::string oldIp = net.simIps()[0];
    // Keeps the network part and replaces the last number, so the new address stays in the subnet
    // of the host that goes on talking to it.
    const std::string newIp = oldIp.substr(0, oldIp.rfind('.')) + ".177";
    Dadad::Test::CGvcpClient client(oldIp, Gvcp::kPort, net.simHostIps()[0]);
    uint32_t macHigh = 0, macLow = 0;
    // The MAC is read while the old address still answers; FORCEIP names its target by it.
    ASSERT_EQ(client.readReg(Bootstrap::MacHigh, macHigh), Gvcp::Success);
    ASSERT_EQ(client.readReg(Bootstrap::MacLow, macLow), Gvcp::Success);
    auto forceIp = [&](const std::string& ip) {
        in_addr a{};
        inet_pton(AF_INET, ip.c_str(), &a);
        // The 56 bytes hold the MAC at offset 2, the address at 20 and the mask at 36. What is not
        // filled in, the gateway at the end included, stays 0.
        Bytes payload(56, 0);
        // The high register holds the first two bytes of the MAC in its lower 16 bits, the low
        // register the other four.
        payload[2] = static_cast<uint8_t>(macHigh >> 8);
        payload[3] = static_cast<uint8_t>(macHigh);
        for (int i = 0; i < 4; ++i) {
            // Shifts of 24, 16, 8 and 0 write the most significant byte first, as the protocol
            // wants. The mask comes out as FF FF FF 00.
            payload[4 + i] = static_cast<uint8_t>(macLow >> (24 - 8 * i));
            payload[36 + i] = static_cast<uint8_t>(0xFFFFFF00u >> (24 - 8 * i));  // mask
        }
        // s_addr is already in network byte order, so it is copied as it is; a conversion here
        // would reverse it.
        std::memcpy(&payload[20], &a.s_addr, 4);  // static IP
        return client.transact(Dadad::Test::gvcpCommand(0x01, Gvcp::ForceIp, client.nextId(), payload));
    };
    const Bytes ack = forceIp(newIp);
    ASSERT_EQ(ack.size(), 8u);
    EXPECT_EQ(Dadad::Test::readU16(ack, 0), Gvcp::Success);

    // From here on the device answers under the new address, so the client has to follow before
    // its next request.
    client.retarget(newIp);
    uint32_t current = 0;
    EXPECT_EQ(client.readReg(Bootstrap::CurrentIp, current), Gvcp::Success);
    in_addr moved{};
    inet_pton(AF_INET, newIp.c_str(), &moved);
    // readReg() returns the value in host order, so the address is converted for the comparison.
    EXPECT_EQ(current, ntohl(moved.s_addr));
    const auto listed = runCommand({"arv-tool-0.8"}, 30);
    EXPECT_NE(listed.output.find(simName() + " (" + newIp + ")"), std::string::npos) << listed.output;

    // Sent to the new address, the one the device has now. This puts the old one back for whatever
    // uses the network next.
    const Bytes back = forceIp(oldIp);
    ASSERT_EQ(back.size(), 8u);
    client.retarget(oldIp);
    // Reading through the old address shows both that it answers again and that the register
    // agrees.
    EXPECT_EQ(client.readReg(Bootstrap::CurrentIp, current), Gvcp::Success);
    in_addr old{};
    inet_pton(AF_INET, oldIp.c_str(), &old);
    EXPECT_EQ(current, ntohl(old.s_addr));
    EXPECT_TRUE(net.simAlive(0));
}

}  // namespace
