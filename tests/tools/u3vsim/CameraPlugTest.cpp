// Unplugging and replugging an emulated camera: every transfer fails at once, waits end, listeners
// hear of it, and the camera comes back powered up afresh, at a new address when asked.
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "GencpHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"

namespace {

using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Far longer than any test waits for an unplug to end a transfer.
constexpr milliseconds kLongWait{60000};

TEST(CCameraPlugTest, AnUnpluggedCameraFailsEveryTransferAndEndsThoseWaiting)
{
    CCamera camera;
    CGencpHost host(camera);
    ASSERT_TRUE(host.write32(Map::Sirm + Sirm::Control, 1));
    // launch::async is required: with a deferred task the transfer would start only at get(),
    // after the unplug, and no wait would be interrupted. No command was sent and no acquisition
    // started, so neither transfer has anything to return.
    auto waitingAck = std::async(std::launch::async, [&camera] {
        uint8_t buffer[64];
        return camera.controlIn(buffer, sizeof(buffer), kLongWait);
    });
    auto waitingFrame = std::async(std::launch::async, [&camera] {
        uint8_t buffer[512];
        return camera.streamIn(buffer, sizeof(buffer), kLongWait);
    });
    // The threads may or may not have reached their transfers by now. Both orders must end in
    // NoDevice, so the test needs no sleep to line them up.
    camera.unplug();
    EXPECT_FALSE(camera.plugged());
    // Measured from after the unplug. Finishing in under half the timeout shows that the unplug
    // ended the waits and not the timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitingAck.get().status, ETransferStatus::NoDevice);
    EXPECT_EQ(waitingFrame.get().status, ETransferStatus::NoDevice);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongWait / 2);

    // New transfers must fail as well, in both directions, on the control and stream channels and
    // on endpoint 0.
    const Bytes command = makeReadMem(1, Abrm::SbrmAddress, 8, Gencp::kFlagAck);
    EXPECT_EQ(camera.controlOut(command.data(), command.size()), ETransferStatus::NoDevice);
    uint8_t buffer[64];
    EXPECT_EQ(camera.controlIn(buffer, sizeof(buffer), milliseconds(0)).status, ETransferStatus::NoDevice);
    EXPECT_EQ(camera.streamIn(buffer, sizeof(buffer), milliseconds(0)).status, ETransferStatus::NoDevice);
    EXPECT_EQ(camera.controlRequest({Usb::RequestTypeIn, Usb::RequestGetDescriptor, 0x0100, 0, 18}, buffer).status,
              ETransferStatus::NoDevice);
    EXPECT_FALSE(camera.descriptorsFile().empty()) << "what it was stays known";
}

TEST(CCameraPlugTest, AReplugPowersUpAfreshAtTheNewAddress)
{
    CCamera camera;
    CGencpHost host(camera);
    ASSERT_TRUE(host.write32(Map::Width, 320));
    ASSERT_TRUE(host.write32(Map::Sirm + Sirm::Control, 1));
    const Bytes queued = makeReadMem(host.nextId(), Abrm::SbrmAddress, 8, Gencp::kFlagAck);
    // The long latency keeps this acknowledge outstanding across the unplug. It goes back to 0
    // afterwards so that the commands after the replug are answered without delay.
    camera.setLatency(milliseconds(60000));
    camera.controlOut(queued.data(), queued.size());
    camera.setLatency(milliseconds(0));

    camera.unplug();
    camera.replug(9);
    EXPECT_TRUE(camera.plugged());
    EXPECT_EQ(camera.identity().address, 9);
    EXPECT_EQ(camera.identity().bus, 2) << "the same bus";
    // The new host starts its exchange with a camera that has lost its state: Width is back at 640
    // from 320, and the stream is off again.
    CGencpHost after(camera);
    EXPECT_EQ(after.read32(Map::Width), 640u);
    EXPECT_EQ(after.read32(Map::Sirm + Sirm::Control), 0u);
    // Had the queued acknowledge survived, it would be due for delivery here and get in the way of
    // these reads.
    EXPECT_EQ(after.read64(Abrm::SbrmAddress), Map::Sbrm) << "no acknowledge left from before";

    camera.unplug();
    camera.replug();
    EXPECT_EQ(camera.identity().address, 9) << "no new address asked";
}

TEST(CCameraPlugTest, ListenersHearEachChangeOnceWithTheAddressOfTheTime)
{
    CCamera camera;
    std::vector<SPlugEvent> heard;
    // The listener keeps a reference to heard, which is destroyed before the camera, so it is
    // removed again before the test ends.
    const int id = camera.addPlugListener([&heard](const SPlugEvent& event) { heard.push_back(event); });
    std::vector<SPlugEvent> other;
    const int removed = camera.addPlugListener([&other](const SPlugEvent& event) { other.push_back(event); });
    camera.removePlugListener(removed);
    camera.unplug();
    // The second unplug and the second replug change nothing, so they give no event, and address
    // 13 is not taken. The last unplug comes after the listener is gone. Six calls thus leave two
    // events.
    camera.unplug();
    camera.replug(12);
    camera.replug(13);
    camera.removePlugListener(id);
    camera.unplug();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[0].plugged);
    // The unplug event carries the address the camera had until then, 5 by default, and the replug
    // event the new one, 12.
    EXPECT_EQ(heard[0].identity.address, 5);
    EXPECT_TRUE(heard[1].plugged);
    EXPECT_EQ(heard[1].identity.address, 12);
    EXPECT_TRUE(other.empty());
}

TEST(CCameraPlugTest, CamerasOfOneProcessKeepTheirOwnState)
{
    // Serial and address differ from the defaults, so an answer from the wrong camera would be
    // noticed.
    SConfig second;
    second.identity.serial = "SN2";
    second.identity.address = 6;
    CCamera a;
    CCamera b(second);
    CGencpHost hostA(a);
    CGencpHost hostB(b);
    ASSERT_TRUE(hostA.write32(Map::Width, 100));
    a.unplug();
    EXPECT_EQ(hostB.read32(Map::Width), 640u);
    // Four bytes take in the three letters and the zero that ends them.
    EXPECT_EQ(hostB.read(Abrm::SerialNumber, 4), (Bytes{'S', 'N', '2', 0}));
    EXPECT_TRUE(b.plugged());
}

}  // namespace
