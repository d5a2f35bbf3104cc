// The test network itself: every fake camera is found by an independent GigE Vision client from the
// PC namespace and answers a feature read.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::runCommand;

// Runs the Aravis command-line tools against the shared test network and judges them by exit
// status and printed text. The first test lists the cameras and then reads a feature from each by
// its address. The second switches a loss rule on for camera 0, streams, removes the rule and
// streams again, with summaryValue picking the missing-packet count out of the output.
TEST(CFakeCameraNetTest, DiscoveryFindsEveryCameraAndWidthReads)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.cameraIps().empty());
    ASSERT_EQ(net.cameraIps().size(), net.cameraSerials().size());

    // arv-tool's discovery broadcasts on every card of the PC namespace
    const auto listed = runCommand({"arv-tool-0.8"}, 30);
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (size_t i = 0; i < net.cameraIps().size(); ++i) {
        SCOPED_TRACE(net.cameraSerials()[i]);
        EXPECT_NE(listed.output.find("Aravis-Fake-" + net.cameraSerials()[i] + " (" + net.cameraIps()[i] + ")"),
                  std::string::npos)
            << listed.output;

        const auto width = runCommand({"arv-tool-0.8", "-a", net.cameraIps()[i], "control", "Width"}, 30);
        EXPECT_EQ(width.status, 0) << width.output;
        EXPECT_NE(width.output.find("Width = "), std::string::npos) << width.output;
        EXPECT_TRUE(net.cameraAlive(i));
    }
}

// Reads "name = value" from arv-camera-test's summary; -1 when absent.
long summaryValue(const std::string& output, const std::string& name)
{
    // The newline and the space make the name match only as a whole word at the start of a line.
    const size_t at = output.find("\n" + name + " ");
    if (at == std::string::npos)
        return -1;
    const size_t eq = output.find('=', at);
    return eq == std::string::npos ? -1 : std::strtol(output.c_str() + eq + 1, nullptr, 10);
}

TEST(CFakeCameraNetTest, StreamLossRuleDropsPacketsUntilRemoved)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    const std::string name = "Aravis-Fake-" + net.cameraSerials()[0];
    ASSERT_TRUE(net.setLoss(0, 50));
    const auto lossy = runCommand({"arv-camera-test-0.8", "-n", name, "--duration=2"}, 30);
    // Removed before the results are checked, because the network is shared with other tests.
    EXPECT_TRUE(net.setLoss(0, 0));
    EXPECT_GT(summaryValue(lossy.output, "n_missing_packets"), 0) << lossy.output;

    const auto clean = runCommand({"arv-camera-test-0.8", "-n", name, "--duration=2"}, 30);
    // An absent line gives -1, so a stream that printed no summary fails here and in the lossy
    // check too.
    EXPECT_EQ(summaryValue(clean.output, "n_missing_packets"), 0) << clean.output;
    // The number of cameras is the first index past the last one.
    EXPECT_FALSE(net.setLoss(net.cameraIps().size(), 10));
    EXPECT_TRUE(net.cameraAlive(0));
}

}  // namespace
