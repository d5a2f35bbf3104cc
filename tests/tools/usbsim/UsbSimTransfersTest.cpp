// The libusb stand-in's transfers through the libusb API, as an application calls it: a frame cut as
// the SIRM says, where completions run, cancels, resubmits, an unplug, injected faults and halts, the
// counters after a whole session, time compression and benchmark mode.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LibusbHost.h"
#include "UsbSimTransfers.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace Dadad;
using Test::CLibusbHost;
using Test::CTransfers;
using Test::SCompletion;
using Bytes = std::vector<uint8_t>;
namespace Usb = U3vsim::Usb;

// A 256 x 256 Mono8 frame is exactly 65,536 bytes, so the small-frame tests get a single payload
// transfer between leader and trailer. Changing this value changes the transfer counts and lengths
// they expect.
constexpr uint32_t kUrbBytes = 65536;
// libusb_handle_events_timeout takes a pointer to a non-const timeval, so tests copy this into a
// local before making one pass that does not block.
const timeval kNoWait{0, 0};

// Recognizes a block by its first four bytes, read as little-endian. The size check comes first
// because a cancelled or failed completion may carry no data, and CTransfers::kept must be at
// least 4 for this to work.
bool isLeader(const SCompletion& c)
{
    return c.data.size() >= 4 && U3vsim::getLe32(c.data.data()) == U3vsim::Stream::kLeaderMagic;
}

bool isTrailer(const SCompletion& c)
{
    return c.data.size() >= 4 && U3vsim::getLe32(c.data.data()) == U3vsim::Stream::kTrailerMagic;
}

// The simulator's state is reached through free functions and outlives a single test, so the
// fixture clears it between tests. Each test holds the camera by shared_ptr to drive it while the
// simulator serves it to libusb calls.
class CUsbSimTransfersTest : public ::testing::Test
{
protected:
    // Runs after the test body's locals are destroyed, so transfers are freed and hosts closed
    // before the cameras are detached. Tests that switch on a mode, such as time compression, do
    // not switch it off themselves and leave that to the reset.
    void TearDown() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }

    std::shared_ptr<U3vsim::CCamera> attach(U3vsim::SConfig config = {})
    {
        auto camera = std::make_shared<U3vsim::CCamera>(config);
        UsbSim::attach(camera);
        return camera;
    }
    // An opened host on a camera whose stream carries frames of width x height Mono8, one for each
    // sendFrames, in payload transfers of kUrbBytes.
    std::shared_ptr<U3vsim::CCamera> streaming(CLibusbHost& host, uint32_t width, uint32_t height,
                                               CLibusbHost::SSirm* sirm = nullptr)
    {
        U3vsim::SConfig config;
        config.width = width;
        config.height = height;
        auto camera = attach(config);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. A failed open is reported here and the helper still returns its camera.
        EXPECT_TRUE(host.open(*camera));
        // The width is widened before the multiplication so that the frame size is computed in 64
        // bits.
        const CLibusbHost::SSirm programmed = host.programStream(uint64_t(width) * height, kUrbBytes);
        EXPECT_NE(programmed.transferSize, 0u);
        if (sirm != nullptr)
            *sirm = programmed;
        return camera;
    }
};

// Follows one large frame through a ring much smaller than the frame: leader, 152 full payload
// transfers, two final ones and the trailer make 156 completions from 8 transfers.
TEST_F(CUsbSimTransfersTest, TenMegabyteFrameArrivesAsTheSirmCutsIt)
{
    CLibusbHost host;
    CLibusbHost::SSirm sirm;
    const auto camera = streaming(host, 4000, 2500, &sirm);
    // 10,000,000 = 152 x 65,536 + 38,528; aligned to 512: 38,400 and 128
    ASSERT_EQ(sirm.count, 152u);
    ASSERT_EQ(sirm.final1, 38400u);
    ASSERT_EQ(sirm.final2, 128u);
    camera->sendFrames(1);

    CTransfers ring(host.context(), host.handle(), Usb::EndpointStreamIn, 8, kUrbBytes);
    // Eight transfers must serve 156 completions, so each has to go back in the queue from its
    // callback; without this the ring would run dry in the middle of the payload.
    ring.resubmit = true;
    // The default of 64 bytes would be enough for the magic numbers, but the payload is compared
    // in full below.
    ring.kept = SIZE_MAX;
    ASSERT_TRUE(ring.submitAll());
    // Only one frame was sent, so the trailer is the last completion and the condition cannot be
    // overtaken by another block. The resubmitted transfers stay in flight afterwards and are
    // cancelled by the destructor of the ring, which runs before that of the host because it was
    // declared later.
    ASSERT_TRUE(ring.handleUntil([&] { return !ring.completions.empty() && isTrailer(ring.completions.back()); }));

    // The lengths in order: a 52-byte leader, the payload as 152 x 65,536 + 38,400 + 128 =
    // 10,000,000 bytes, then a 32-byte trailer. Comparing the whole list also catches blocks that
    // are merged, split or out of order.
    std::vector<int> want{52};
    want.insert(want.end(), 152, int(kUrbBytes));
    want.insert(want.end(), {38400, 128, 32});
    std::vector<int> got;
    for (const SCompletion& c : ring.completions) {
        EXPECT_EQ(c.status, LIBUSB_TRANSFER_COMPLETED);
        got.push_back(c.length);
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(isLeader(ring.completions.front()));
    // the transfers complete in the ring's order, and the payload is the frame's, byte for byte
    const uint64_t blockId = U3vsim::getLe64(&ring.completions.front().data[U3vsim::Stream::BlockId]);
    uint64_t offset = 0;
    // Skips the first completion, the leader, and the last, the trailer, so that only payload is
    // compared and summed.
    for (size_t i = 1; i + 1 < ring.completions.size(); ++i) {
        const SCompletion& c = ring.completions[i];
        // A resubmitted transfer joins the end of the queue, so the indices cycle: completion 8 is
        // transfer 0 again, completion 9 is transfer 1.
        EXPECT_EQ(c.index, i % ring.size());
        // The expected bytes depend on the block id and the position in the frame, hence the
        // running offset. A result equal to the size means that no byte differed.
        EXPECT_EQ(U3vsim::patternMismatch(blockId, offset, c.data.data(), c.data.size()), c.data.size()) << i;
        offset += c.data.size();
    }
    EXPECT_EQ(offset, 10'000'000u);
    EXPECT_EQ(U3vsim::getLe64(&ring.completions.back().data[U3vsim::Stream::ValidPayloadSize]), 10'000'000u);
}

// Three transfers match the three blocks of a 256 x 256 frame, so one event-handling call can
// finish them all and the ring needs no resubmit.
TEST_F(CUsbSimTransfersTest, CompletionsRunOnlyInsideEventHandlingOnItsThread)
{
    CLibusbHost host;
    const auto camera = streaming(host, 256, 256);
    camera->sendFrames(1);
    CTransfers ring(host.context(), host.handle(), Usb::EndpointStreamIn, 3, kUrbBytes);
    ASSERT_TRUE(ring.submitAll());
    // the frame is there, yet nothing completes until events are handled
    EXPECT_TRUE(ring.completions.empty());
    // The callbacks write to the ring without a lock. The main thread does not touch it until the
    // join, which also makes their writes visible to the checks that follow.
    std::thread other([&ring] { ring.handle(std::chrono::seconds(5)); });
    other.join();
    ASSERT_EQ(ring.completions.size(), 3u);
    for (const SCompletion& c : ring.completions)
        EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_EQ(ring.completions[0].length, 52);
    EXPECT_EQ(ring.completions[1].length, int(kUrbBytes));
    EXPECT_EQ(ring.completions[2].length, 32);
}

// Walks one transfer through idle, in flight, cancel pending and idle again. A cancel is accepted
// only in flight; the other three attempts return NOT_FOUND.
TEST_F(CUsbSimTransfersTest, CancelCompletesWithStatus3OnlyInTheNextEventHandlingCall)
{
    CLibusbHost host;
    const auto camera = attach();
    ASSERT_TRUE(host.open(*camera));
    CTransfers one(host.context(), host.handle(), Usb::EndpointStreamIn, 1, kUrbBytes);
    EXPECT_EQ(libusb_cancel_transfer(one.at(0)), LIBUSB_ERROR_NOT_FOUND);  // not submitted

    ASSERT_EQ(one.submit(0), LIBUSB_SUCCESS);
    // Success means only that the cancel was accepted. The buffer and the transfer stay in use
    // until the callback has run.
    ASSERT_EQ(libusb_cancel_transfer(one.at(0)), LIBUSB_SUCCESS);
    EXPECT_TRUE(one.completions.empty());
    EXPECT_EQ(libusb_cancel_transfer(one.at(0)), LIBUSB_ERROR_NOT_FOUND);  // cancelled already
    EXPECT_TRUE(one.completions.empty());

    // A zero timeout is enough because the cancelled transfer is already due; a longer wait could
    // hide a completion that arrives late.
    timeval zero = kNoWait;
    ASSERT_EQ(libusb_handle_events_timeout(host.context(), &zero), LIBUSB_SUCCESS);
    ASSERT_EQ(one.completions.size(), 1u);
    EXPECT_EQ(one.completions[0].status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(one.completions[0].length, 0);
    EXPECT_EQ(one.completions[0].thread, std::this_thread::get_id());
    EXPECT_EQ(libusb_cancel_transfer(one.at(0)), LIBUSB_ERROR_NOT_FOUND);
}

// A transfer is busy from its submit until its callback, and an accepted cancel does not shorten
// that. An engine that reuses a transfer right after cancelling it would meet this error.
TEST_F(CUsbSimTransfersTest, ResubmitInFlightOrAwaitingItsCancelIsBusy)
{
    CLibusbHost host;
    const auto camera = attach();
    ASSERT_TRUE(host.open(*camera));
    CTransfers one(host.context(), host.handle(), Usb::EndpointStreamIn, 1, kUrbBytes);
    ASSERT_EQ(one.submit(0), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_submit_transfer(one.at(0)), LIBUSB_ERROR_BUSY);
    ASSERT_EQ(libusb_cancel_transfer(one.at(0)), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_submit_transfer(one.at(0)), LIBUSB_ERROR_BUSY);
    ASSERT_TRUE(one.handleUntil([&] { return one.completions.size() == 1; }));
    // This leaves the transfer in flight at the end of the test. The destructor of CTransfers
    // cancels it and handles events while the host, declared earlier, is still open.
    EXPECT_EQ(one.submit(0), LIBUSB_SUCCESS);  // idle again once its callback ran
}

// Covers both sides of an unplug: transfers already queued end through their callbacks, while
// later calls fail directly with a return code. It then checks that a replug does not revive the
// old handle.
TEST_F(CUsbSimTransfersTest, UnplugCompletesTransfersWithStatus5AndFailsNewCalls)
{
    CLibusbHost host;
    const auto camera = attach();
    ASSERT_TRUE(host.open(*camera));
    CTransfers stream(host.context(), host.handle(), Usb::EndpointStreamIn, 4, kUrbBytes);
    CTransfers events(host.context(), host.handle(), Usb::EndpointEventIn, 1, 512);
    ASSERT_TRUE(stream.submitAll());
    ASSERT_TRUE(events.submitAll());
    // libusb_get_device adds no reference, so this pointer is valid only as long as the open
    // handle keeps the device. The host stays open to the end of the test for that reason.
    libusb_device* device = libusb_get_device(host.handle());

    camera->unplug();
    timeval zero = kNoWait;
    // One pass without waiting must deliver all five completions, four on the stream endpoint and
    // one on the event endpoint.
    ASSERT_EQ(libusb_handle_events_timeout(host.context(), &zero), LIBUSB_SUCCESS);
    ASSERT_EQ(stream.completions.size(), 4u);
    ASSERT_EQ(events.completions.size(), 1u);
    for (const SCompletion& c : stream.completions)
        EXPECT_EQ(c.status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(events.completions[0].status, LIBUSB_TRANSFER_NO_DEVICE);

    uint8_t byte = 0;
    int moved = 0;
    // A refused submit is not counted as in flight by CTransfers, so its destructor does not wait
    // for a callback that will not come.
    EXPECT_EQ(stream.submit(0), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_bulk_transfer(host.handle(), Usb::EndpointControlOut, &byte, 1, &moved, 100),
              LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(
        libusb_control_transfer(host.handle(), LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_STATUS, 0, 0, &byte, 1, 100),
        LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_claim_interface(host.handle(), 1), LIBUSB_ERROR_NO_DEVICE);
    libusb_device_handle* again = nullptr;
    EXPECT_EQ(libusb_open(device, &again), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(host.find(*camera), nullptr);

    // back at another address: a new device there, the old handle still dead
    camera->replug(9);
    // The device comes back with a reference that the test owns and must drop with
    // libusb_unref_device.
    libusb_device* back = host.find(*camera);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(libusb_get_device_address(back), 9);
    // The open handle still holds the old device, so its address cannot have been reused and
    // different pointers do mean different devices.
    EXPECT_NE(back, device);
    libusb_unref_device(back);
    EXPECT_EQ(stream.submit(0), LIBUSB_ERROR_NO_DEVICE);
    UsbSim::readdress(*camera, 11);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(host.context(), &list), 1);
    EXPECT_EQ(libusb_get_device_address(list[0]), 11);
    // The second argument drops the reference on each listed device too, so list[0] must not be
    // used after this.
    libusb_free_device_list(list, 1);
}

// Compares differences and not absolute values, so the test does not depend on what the counters
// held before. The inner scope makes the destructors run, transfers first and then the host,
// before the final snapshot.
TEST_F(CUsbSimTransfersTest, CountersBalanceAfterOpenClaimSubmitCancelAndClose)
{
    const auto camera = attach();
    const UsbSim::SCounters before = UsbSim::counters();
    {
        CLibusbHost host;
        ASSERT_TRUE(host.open(*camera));
        // Fetched and freed only so that the descriptor pair below has something to count.
        libusb_config_descriptor* config = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(host.handle()), &config), LIBUSB_SUCCESS);
        libusb_free_config_descriptor(config);
        CTransfers stream(host.context(), host.handle(), Usb::EndpointStreamIn, 6, kUrbBytes);
        ASSERT_TRUE(stream.submitAll());
        const UsbSim::SCounters during = UsbSim::counters();
        EXPECT_EQ(during.openHandles, before.openHandles + 1);
        // Opening the host claims two interfaces, which its destructor has to release for the
        // claim pair to balance.
        EXPECT_EQ(during.claimedInterfaces, before.claimedInterfaces + 2);
        EXPECT_EQ(during.inFlight, before.inFlight + 6);
        for (size_t i = 0; i < stream.size(); ++i)
            ASSERT_EQ(libusb_cancel_transfer(stream.at(i)), LIBUSB_SUCCESS);
        // The callbacks must run before the scope ends. The destructor of CTransfers then tries to
        // cancel six idle transfers; those attempts fail and must not be counted, or cancels would
        // reach 12 against 6 cancelled.
        ASSERT_TRUE(stream.handleUntil([&] { return stream.completions.size() == 6; }));
    }
    const UsbSim::SCounters after = UsbSim::counters();
    const struct
    {
        const char* what;
        uint64_t done;
        uint64_t undone;
    } pairs[] = {
        {"init / exit", after.inits - before.inits, after.exits - before.exits},
        {"list / free", after.deviceLists - before.deviceLists, after.deviceListsFreed - before.deviceListsFreed},
        {"config / free", after.configDescriptors - before.configDescriptors,
         after.configDescriptorsFreed - before.configDescriptorsFreed},
        {"open / close", after.opens - before.opens, after.closes - before.closes},
        {"claim / release", after.claims - before.claims, after.releases - before.releases},
        {"alloc / free", after.transfersAllocated - before.transfersAllocated,
         after.transfersFreed - before.transfersFreed},
        {"submit / completion", after.submits - before.submits, after.completions - before.completions},
        {"cancel / cancelled", after.cancels - before.cancels, after.cancelled - before.cancelled},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.what);
        // Without this check a pair that was never exercised would pass as 0 equal to 0.
        EXPECT_GT(pair.done, 0u);
        EXPECT_EQ(pair.done, pair.undone);
    }
    EXPECT_EQ(after.cancelled - before.cancelled, 6u);
    // The values from here on are current levels and not running totals, so they must return to
    // where they started.
    EXPECT_EQ(after.contexts, before.contexts);
    EXPECT_EQ(after.devices, before.devices);
    EXPECT_EQ(after.openHandles, before.openHandles);
    EXPECT_EQ(after.claimedInterfaces, before.claimedInterfaces);
    EXPECT_EQ(after.inFlight, before.inFlight);
}

// An application may close the handle while transfers are queued. Each still gets its callback, so
// the context has to outlive the handle for events to be handled afterwards.
TEST_F(CUsbSimTransfersTest, CloseWithTransfersInFlightEndsThemCancelled)
{
    const auto camera = attach();
    const UsbSim::SCounters before = UsbSim::counters();
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    // Held by pointer so that the transfers can be freed before the device count is checked at the
    // end, and not only when the test returns.
    auto stream = std::make_unique<CTransfers>(host.context(), host.handle(), Usb::EndpointStreamIn, 2, kUrbBytes);
    ASSERT_TRUE(stream->submitAll());
    host.close();
    EXPECT_EQ(UsbSim::counters().closedWithTransfers, before.closedWithTransfers + 1);
    EXPECT_EQ(UsbSim::counters().claimedInterfaces, before.claimedInterfaces);  // another handle may claim at once
    ASSERT_TRUE(stream->handleUntil([&] { return stream->completions.size() == 2; }));
    for (const SCompletion& c : stream->completions)
        EXPECT_EQ(c.status, LIBUSB_TRANSFER_CANCELLED);
    stream.reset();
    EXPECT_EQ(UsbSim::counters().devices, before.devices);  // the handle went with its last transfer
}

// EXPECT_DEATH runs its block in a child process and matches the text against that process's
// stderr. The host and transfer left behind there need no cleanup, and the parent's simulator
// state is not changed by it.
TEST_F(CUsbSimTransfersTest, FreeingATransferInFlightEndsTheProcessWithAMessage)
{
    const auto camera = attach();
    EXPECT_DEATH(
        {
            CLibusbHost host;
            host.open(*camera);
            libusb_transfer* transfer = libusb_alloc_transfer(0);
            static uint8_t buffer[512];
            libusb_fill_bulk_transfer(transfer, host.handle(), Usb::EndpointEventIn, buffer, sizeof(buffer), nullptr,
                                      nullptr, 0);
            libusb_submit_transfer(transfer);
            libusb_free_transfer(transfer);
        },
        "libusb_free_transfer of a transfer in flight");
}

// Each case queues one injected answer on an endpoint, submits one transfer there and checks both
// status and data, so a status that is right with the wrong bytes still fails.
TEST_F(CUsbSimTransfersTest, InjectedStatusesAndContentsReplaceTheCamerasAnswer)
{
    struct SCase
    {
        const char* what;
        uint8_t endpoint;
        UsbSim::SInjection injection;
        // The size of the transfer's buffer. In the second case it is 4 against 6 injected bytes,
        // which turns the injected COMPLETED into OVERFLOW with the first 4 bytes delivered.
        size_t room;
        int status;
        Bytes got;
    };
    const Bytes event{1, 2, 3, 4, 5, 6};
    const SCase cases[] = {
        {"event bytes",
         Usb::EndpointEventIn,
         {LIBUSB_TRANSFER_COMPLETED, event},
         512,
         LIBUSB_TRANSFER_COMPLETED,
         event},
        {"more than fits",
         Usb::EndpointEventIn,
         {LIBUSB_TRANSFER_COMPLETED, event},
         4,
         LIBUSB_TRANSFER_OVERFLOW,
         Bytes(event.begin(), event.begin() + 4)},
        {"a stream error", Usb::EndpointStreamIn, {LIBUSB_TRANSFER_ERROR, {}}, 512, LIBUSB_TRANSFER_ERROR, {}},
        {"a control timeout",
         Usb::EndpointControlIn,
         {LIBUSB_TRANSFER_TIMED_OUT, {}},
         512,
         LIBUSB_TRANSFER_TIMED_OUT,
         {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto camera = attach();
        CLibusbHost host;
        ASSERT_TRUE(host.open(*camera));
        // Injected before the submit, so that the answer is already waiting when the transfer
        // reaches the endpoint.
        ASSERT_TRUE(UsbSim::inject(*camera, c.endpoint, c.injection));
        CTransfers one(host.context(), host.handle(), c.endpoint, 1, c.room);
        ASSERT_TRUE(one.submitAll());
        ASSERT_TRUE(one.handleUntil([&] { return one.completions.size() == 1; }));
        EXPECT_EQ(one.completions[0].status, c.status);
        EXPECT_EQ(one.completions[0].data, c.got);
        // Each round attaches its own camera, so the previous one is removed here to leave a
        // single device for the next open.
        UsbSim::detachAll();
    }
}

// Uses a single transfer without automatic resubmit, so each step sees exactly one answer from the
// endpoint.
TEST_F(CUsbSimTransfersTest, StalledEndpointStaysHaltedUntilClearHalt)
{
    CLibusbHost host;
    const auto camera = streaming(host, 256, 256);
    camera->sendFrames(1);
    ASSERT_TRUE(UsbSim::inject(*camera, Usb::EndpointStreamIn, {LIBUSB_TRANSFER_STALL, {}}));
    CTransfers one(host.context(), host.handle(), Usb::EndpointStreamIn, 1, kUrbBytes);
    // Submits the one transfer and waits for one more completion than before. A failed ASSERT in
    // here leaves only the lambda, not the test.
    const auto next = [&](int status) {
        const size_t count = one.completions.size();
        ASSERT_EQ(one.submit(0), LIBUSB_SUCCESS);
        ASSERT_TRUE(one.handleUntil([&] { return one.completions.size() == count + 1; }));
        EXPECT_EQ(one.completions.back().status, status);
    };
    next(LIBUSB_TRANSFER_STALL);
    // Only one stall was injected, so this second one shows that the endpoint itself remains
    // halted.
    next(LIBUSB_TRANSFER_STALL);
    uint8_t byte = 0;
    int moved = 0;
    // The synchronous call has no transfer status to return and reports the same halt as
    // LIBUSB_ERROR_PIPE.
    EXPECT_EQ(libusb_bulk_transfer(host.handle(), Usb::EndpointStreamIn, &byte, 1, &moved, 100), LIBUSB_ERROR_PIPE);
    ASSERT_EQ(libusb_clear_halt(host.handle(), Usb::EndpointStreamIn), LIBUSB_SUCCESS);
    // An absolute count, which relies on the counters being zero when the test starts.
    EXPECT_EQ(UsbSim::counters().clearHalts, 1u);
    // The frame was sent before the stall. Its leader arrives now, so neither stalled transfer
    // consumed any of it.
    next(LIBUSB_TRANSFER_COMPLETED);
    EXPECT_TRUE(isLeader(one.completions.back()));

    // a host that halts the endpoint itself, as a stream reset does
    ASSERT_EQ(libusb_control_transfer(host.handle(), LIBUSB_RECIPIENT_ENDPOINT, LIBUSB_REQUEST_SET_FEATURE, 0,
                                      Usb::EndpointStreamIn, nullptr, 0, 1000),
              0);
    next(LIBUSB_TRANSFER_STALL);
    ASSERT_EQ(libusb_clear_halt(host.handle(), Usb::EndpointStreamIn), LIBUSB_SUCCESS);
    // The leader is gone, but the payload of the same frame is still queued, so this transfer has
    // data to complete with.
    next(LIBUSB_TRANSFER_COMPLETED);
}

// With compression a wait that would run out ends at once, and the requested duration is recorded.
// The test makes its calls in a fixed order and then compares the record with that order.
TEST_F(CUsbSimTransfersTest, TimeCompressionRecordsEveryTimeoutAndExpiresItAtOnce)
{
    const auto camera = attach();
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    // The record is compared from its first entry, so a timed call added between here and the
    // comparison must also be added to the expected list.
    UsbSim::setTimeCompression(true);
    const auto start = std::chrono::steady_clock::now();

    uint8_t ack[64];
    int moved = 0;
    // No command was sent, so there is no acknowledge to read and the wait can only time out.
    EXPECT_EQ(libusb_bulk_transfer(host.handle(), Usb::EndpointControlIn, ack, sizeof(ack), &moved, 5000),
              LIBUSB_ERROR_TIMEOUT);
    CTransfers timed(host.context(), host.handle(), Usb::EndpointEventIn, 1, 512, 3000);
    CTransfers endless(host.context(), host.handle(), Usb::EndpointEventIn, 1, 512, 0);
    ASSERT_TRUE(timed.submitAll());
    ASSERT_TRUE(endless.submitAll());
    timeval minute{60, 0};
    // The 3-second transfer would expire well before the 60 seconds are up, so this call returns
    // with its completion. Nothing is due in the next call, which ends by its own timeout.
    ASSERT_EQ(libusb_handle_events_timeout(host.context(), &minute), LIBUSB_SUCCESS);
    ASSERT_EQ(timed.completions.size(), 1u);
    EXPECT_EQ(timed.completions[0].status, LIBUSB_TRANSFER_TIMED_OUT);
    timeval half{30, 0};
    ASSERT_EQ(libusb_handle_events_timeout(host.context(), &half), LIBUSB_SUCCESS);
    EXPECT_TRUE(endless.completions.empty());  // 0 is no timeout, also compressed
    // a command still gets its answer: only waits are cut
    EXPECT_EQ(host.read32(U3vsim::Abrm::GencpVersion) >> 16, 1u);
    // each wait here would take seconds uncompressed
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // Event-handling calls have no endpoint and are recorded with 0. The transfer without a
    // timeout is recorded too, with a duration of 0.
    std::vector<UsbSim::STimeout> want = {
        {UsbSim::ECall::kBulk, Usb::EndpointControlIn, std::chrono::seconds(5)},
        {UsbSim::ECall::kSubmit, Usb::EndpointEventIn, std::chrono::seconds(3)},
        {UsbSim::ECall::kSubmit, Usb::EndpointEventIn, std::chrono::seconds(0)},
        {UsbSim::ECall::kEvents, 0, std::chrono::seconds(60)},
        {UsbSim::ECall::kEvents, 0, std::chrono::seconds(30)},
        {UsbSim::ECall::kBulk, Usb::EndpointControlOut, std::chrono::milliseconds(CLibusbHost::kTimeoutMs)},
        {UsbSim::ECall::kBulk, Usb::EndpointControlIn, std::chrono::milliseconds(CLibusbHost::kTimeoutMs)},
    };
    const std::vector<UsbSim::STimeout> got = UsbSim::timeouts();
    // Guards the indexing below. Entries beyond the expected ones are allowed and ignored.
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(got[i].call), int(want[i].call));
        EXPECT_EQ(got[i].endpoint, want[i].endpoint);
        EXPECT_EQ(got[i].timeout.count(), want[i].timeout.count());
    }
}

// Runs the same one-frame session in both modes, so the only difference between the rounds is how
// much of the payload buffer is written.
TEST_F(CUsbSimTransfersTest, BenchmarkModeLeavesPayloadBytesAsTheyStandAndCountsItsCpu)
{
    for (const bool benchmark : {false, true}) {
        SCOPED_TRACE(benchmark ? "benchmark" : "normal");
        UsbSim::setBenchmark(benchmark);
        CLibusbHost host;
        const auto camera = streaming(host, 256, 256);
        camera->sendFrames(1);
        CTransfers ring(host.context(), host.handle(), Usb::EndpointStreamIn, 3, kUrbBytes);
        ring.kept = SIZE_MAX;
        // A known filler makes the bytes that the simulator did not write visible afterwards.
        for (size_t i = 0; i < ring.size(); ++i)
            std::fill(ring.buffer(i).begin(), ring.buffer(i).end(), 0xEE);
        ASSERT_TRUE(ring.submitAll());
        ASSERT_TRUE(ring.handleUntil([&] { return ring.completions.size() == 3; }));
        EXPECT_TRUE(isLeader(ring.completions[0]));
        EXPECT_TRUE(isTrailer(ring.completions[2]));
        const Bytes& payload = ring.completions[1].data;
        ASSERT_EQ(payload.size(), kUrbBytes);
        const uint64_t blockId = U3vsim::getLe64(&ring.completions[0].data[U3vsim::Stream::BlockId]);
        // the first 4 bytes are the payload's in both modes: a block left in a reused buffer is not read again
        const size_t written = benchmark ? 4 : payload.size();
        EXPECT_EQ(U3vsim::patternMismatch(blockId, 0, payload.data(), written), written);
        // In benchmark mode the other 65,532 bytes must still be filler. In normal mode written
        // equals the full size, so the range is empty and both sides are 0.
        EXPECT_EQ(std::count(payload.begin() + std::ptrdiff_t(written), payload.end(), 0xEE),
                  std::ptrdiff_t(payload.size() - written));
        EXPECT_EQ(UsbSim::cpuTime().count() > 0, benchmark);
        UsbSim::detachAll();
        UsbSim::reset();
    }
}

// The two requested failures are used up by the direct calls, one with a context pointer and one
// for the default context; the third attempt succeeds.
TEST_F(CUsbSimTransfersTest, FailingInitFailsAsOftenAsAsked)
{
    const UsbSim::SCounters before = UsbSim::counters();
    UsbSim::failInit(LIBUSB_ERROR_ACCESS, 2);
    libusb_context* context = nullptr;
    EXPECT_EQ(libusb_init(&context), LIBUSB_ERROR_ACCESS);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(libusb_init(nullptr), LIBUSB_ERROR_ACCESS);
    // Its constructor calls libusb_init, so it has to come after both failing calls or it would
    // take one of the failures itself.
    CLibusbHost host;
    EXPECT_EQ(host.initResult(), LIBUSB_SUCCESS);
    // Of three attempts only the successful one counts, which keeps inits comparable with exits.
    EXPECT_EQ(UsbSim::counters().inits - before.inits, 1u);
}

}  // namespace
