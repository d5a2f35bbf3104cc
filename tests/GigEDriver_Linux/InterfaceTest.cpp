// The user-mode interface of the GigE filter driver against the in-process stand-in driver, on a veth card
// of a namespace of the test's own: install check, bind and unbind, buffer mapping, start and stop with the
// two worker threads, data items, stream events, resizes, statistics and settings; and without the
// stand-in, the clean not-installed answers of this machine.
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"
#include "Support/FakeFilterDriver.h"
#include "Support/TestNamespace.h"

namespace {

using Dadad::Test::CFakeFilterDriver;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CTestNamespace;

// The driver's records as the driver lays them out.
static_assert(offsetof(EtherNet_Info, srcIpAddr) == 16 && offsetof(EtherNet_Info, srcRecPort) == 28 &&
                  offsetof(EtherNet_Info, dstMacAddr) == 40 && offsetof(EtherNet_Info, dstSendPort) == 52,
              "bind record");
// The checks run at compile time. A field that moved would otherwise still build and only show up
// as wrong values in the records exchanged with the driver.
static_assert(offsetof(Data_Recv_Info, tBufferItem) == 4, "read record");
static_assert(offsetof(DataItem, blockId) == 24 && offsetof(DataItem, gvspStatus) == 40 &&
                  offsetof(DataItem, frameTime) == 44 && offsetof(DataItem, reserved) == 48,
              "data item");
static_assert(offsetof(StreamEventInfo, blockId) == 8 && offsetof(StreamEventInfo, status) == 24, "event record");
static_assert(offsetof(StreamStatistics_Info, fps) == 56 && offsetof(StreamStatistics_Info, bandwidth) == 64,
              "driver statistics");
// Both statistics records keep fps at byte 56, but reserved starts at 72 here, which leaves
// sixteen bytes for fps and bandwidth in the caller's form.
static_assert(offsetof(StreamStatistics, fps) == 56 && offsetof(StreamStatistics, reserved) == 72, "caller statistics");
static_assert(offsetof(FilterInfo, streamChannel) == 12 && offsetof(FilterInfo, reserved) == 16, "filter settings");

// Asks the kernel for a card's hardware address through a short-lived datagram socket. The socket
// belongs to the network namespace of the calling thread, so the caller must have entered the test
// namespace first. On false, mac is left as it was.
bool macOf(const char* card, uint8_t mac[6])
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq query{};
    // The structure starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name
    // stays terminated even if it is cut.
    std::strncpy(query.ifr_name, card, IFNAMSIZ - 1);
    // The descriptor is tested first, so a failed socket call skips the ioctl and simply gives
    // false.
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFHWADDR, &query) == 0;
    if (fd >= 0)
        ::close(fd);
    if (ok)
        std::memcpy(mac, query.ifr_hwaddr.sa_data, 6);
    return ok;
}

// The handle is no pointer to an object: its value is the descriptor itself, which is also the key
// of the card list. The step through uintptr_t is needed because a pointer cannot be cast straight
// to a narrower integer.
int32_t fdOf(HANDLE handle)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle));
}

// A card of the test's own namespace that the calling thread sees; the stand-in when asked for.
class CFilterDriverTest : public ::testing::Test
{
protected:
    // The order matters: the namespace must exist before the thread enters it, and v0 can only be
    // looked up from inside. A skip or a failed assertion here keeps the test body from running.
    void SetUp() override
    {
        if (!m_net.ok())
            GTEST_SKIP() << "no test namespace: " << m_net.error();
        m_scope = std::make_unique<CNamespaceScope>(m_net.name());
        ASSERT_TRUE(m_scope->entered());
        ASSERT_TRUE(macOf("v0", m_mac));
    }
    // Runs after a skipped SetUp too, when m_scope is still empty and the reset does nothing.
    void TearDown() override { m_scope.reset(); }

    // Binds v0 through the stand-in, for a stream socket on port 50000.
    HANDLE bind()
    {
        // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
        // function that returns one. After a failed bind the test goes on with whatever the handle
        // holds, null unless the call changed it.
        HANDLE handle = nullptr;
        EXPECT_TRUE(bindFilter(m_mac, 50000, &handle));
        return handle;
    }
    // Only size and count vary between tests, as they decide about remapping. Fields not set here
    // are zero, and the fixed packet size and channel are looked for again in the records the
    // driver receives.
    static FilterInfo settings(uint32_t frameSize, uint32_t frameCount)
    {
        FilterInfo info{};
        info.frameSize = frameSize;
        info.frameCount = frameCount;
        info.packetSize = 1444;
        info.streamChannel = 1;
        info.resendPort = 40000;
        return info;
    }

    // Declared before m_scope, so it is destroyed after it: the thread leaves the namespace before
    // the namespace object goes away.
    CTestNamespace m_net;
    std::unique_ptr<CNamespaceScope> m_scope;
    uint8_t m_mac[6] = {};
};

TEST_F(CFilterDriverTest, WithoutTheDriverNothingIsInstalled)
{
    if (::access(UNIVERSAL_ETHERNET_NODE, F_OK) == 0)
        GTEST_SKIP() << "this machine has the filter driver";
    uint8_t unknown[6] = {0x02, 0xde, 0xad, 0xbe, 0xef, 0x00};
    EXPECT_FALSE(isDriverInstalled(unknown));
    EXPECT_FALSE(isDriverInstalled(m_mac)) << "the card is there, the driver's node is not";
    HANDLE handle = nullptr;
    EXPECT_FALSE(bindFilter(m_mac, 50000, &handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(getDriverVersion(), nullptr);
    // The library's own version is answered without a driver, unlike the driver version just
    // above.
    EXPECT_STREQ(getVersion(), "2.0.0.157608");
}

TEST_F(CFilterDriverTest, InstalledWhenTheCardAndTheNodeAreThere)
{
    CFakeFilterDriver driver;
    uint8_t unknown[6] = {0x02, 0xde, 0xad, 0xbe, 0xef, 0x00};
    EXPECT_TRUE(isDriverInstalled(m_mac));
    EXPECT_FALSE(isDriverInstalled(unknown));
    EXPECT_STREQ(getDriverVersion(), "2.0.0.167744");
    // Takes away only the node while the card stays. The changed answers show that presence is
    // checked again on a later call and not remembered from the first.
    driver.setNodePresent(false);
    EXPECT_FALSE(isDriverInstalled(m_mac));
    EXPECT_EQ(getDriverVersion(), nullptr);
}

// Follows one binding through its whole life: the record sent to the driver, the entry in the card
// list, an unbind in the middle of a capture, and then binds that must fail without leaving
// traces.
TEST_F(CFilterDriverTest, BindTellsTheDriverTheCardAndUnbindUndoesEverything)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    ASSERT_NE(handle, nullptr);
    const EtherNet_Info bound = driver.bound();
    EXPECT_STREQ(bound.etherName, "v0");
    EXPECT_EQ(bound.srcIpAddr, htonl(0x0A4D0001u)) << "10.77.0.1 in network order";
    EXPECT_EQ(std::memcmp(bound.srcMacAddr, m_mac, 6), 0);
    // The address takes six bytes of the field. The OR is zero only if both spare bytes are zero.
    EXPECT_EQ(bound.srcMacAddr[6] | bound.srcMacAddr[7], 0);
    // Ports are compared as plain host-order numbers, unlike the address above. Only 50000 comes
    // from the caller; the other port values are filled in by the library.
    EXPECT_EQ(bound.srcRecPort, 50000u);
    EXPECT_EQ(bound.srcSendPort, 8000u);
    EXPECT_EQ(bound.dstIpAddr, 0u);
    EXPECT_EQ(bound.dstRecPort, 3956u);
    EXPECT_EQ(bound.dstSendPort, 0u);
    NetCard_List* node = NetCard_FindDeviceByHandleFd(fdOf(handle));
    ASSERT_NE(node, nullptr);

    FilterInfo info = settings(4096, 4);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    ASSERT_TRUE(setStreamEventCallback(
        handle, [](HANDLE, StreamEventInfo*, void*) {}, nullptr));
    ASSERT_TRUE(startFilter(handle, grabStrartegySequential));
    // Nothing calls stopFilter first, so unbind itself has to end the capture. The checks below
    // then look for an open descriptor, a leftover list entry and a second unbind that wrongly
    // succeeds.
    ASSERT_TRUE(unbindFilter(handle)) << "also while capturing: the threads are joined first";
    EXPECT_EQ(driver.openDescriptors(), 0);
    EXPECT_EQ(NetCard_FindDeviceByHandleFd(fdOf(handle)), nullptr);
    EXPECT_FALSE(unbindFilter(handle));

    // a refused bind leaves nothing open and nothing listed
    driver.failRequest(FILTER_IOC_SET_ETHERNET);
    HANDLE refused = nullptr;
    // The card is valid here and only the driver's refusal stops the bind, so a descriptor opened
    // on the way has to be closed again.
    EXPECT_FALSE(bindFilter(m_mac, 50000, &refused));
    EXPECT_EQ(driver.openDescriptors(), 0);
    uint8_t unknown[6] = {0x02, 0xde, 0xad, 0xbe, 0xef, 0x00};
    EXPECT_FALSE(bindFilter(unknown, 50000, &refused));
}

TEST_F(CFilterDriverTest, BuffersAreMappedWhenSizeOrCountChangeOnly)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    // Asks for more buffers than the limit of 32. The frame record must carry the cut number as
    // well, since the driver would otherwise count on eight buffers that do not exist.
    FilterInfo info = settings(100000, 40);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    EXPECT_EQ(driver.mappedBuffers(), 32u) << "40 is cut to 32";
    const Frame_Info frame = driver.frame();
    EXPECT_EQ(frame.type, 0u);
    EXPECT_EQ(frame.channel, 1u);
    EXPECT_EQ(frame.size, 100000u);
    EXPECT_EQ(frame.total, 32u);
    EXPECT_EQ(frame.headerLen, 64u);
    const Packet_Info packet = driver.packet();
    EXPECT_EQ(packet.size, 1444u);
    EXPECT_EQ(packet.total, 0xFFFFFFFFu);
    EXPECT_EQ(packet.headerLen, 0u);

    // Requests are counted because a needless remap would end with 32 mapped buffers too and go
    // unnoticed in mappedBuffers().
    const size_t allocations = driver.count(FILTER_IOC_ALLOC_BUFFER);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    EXPECT_EQ(driver.count(FILTER_IOC_ALLOC_BUFFER), allocations) << "same size and count: no remap";

    // A new size makes the old buffers useless, so the 32 old ones are freed, not just the 29
    // surplus ones, and three new ones are allocated.
    info = settings(200000, 3);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    EXPECT_EQ(driver.count(FILTER_IOC_FREE_BUFFER), 32u);
    EXPECT_EQ(driver.allocatedBuffers(), 3u);
    EXPECT_EQ(driver.mappedBuffers(), 3u);

    // Allocation still works but mapping fails, so the call has to undo a half-finished buffer.
    // The three earlier buffers are gone by then as well, hence zero on both counts.
    driver.failMmap(true);
    info = settings(300000, 3);
    EXPECT_FALSE(setFilterInfo(handle, &info));
    EXPECT_EQ(driver.mappedBuffers(), 0u);
    EXPECT_EQ(driver.allocatedBuffers(), 0u) << "the buffer whose map failed is freed too";
    driver.failMmap(false);
    // Repeats the very same settings. Had the failed call recorded them as current, this one would
    // see no change, map nothing and still report success.
    ASSERT_TRUE(setFilterInfo(handle, &info)) << "a failed map leaves no buffers, so the next call maps afresh";
    EXPECT_EQ(driver.mappedBuffers(), 3u);
    EXPECT_TRUE(unbindFilter(handle));
    // Read after the unbind, so that the unmaps done by the unbind are covered too.
    EXPECT_EQ(driver.badUnmaps(), 0);
}

TEST_F(CFilterDriverTest, StartSendsTheStrategyAndStopSwitchesOffWhatWasOn)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    // Pairs of the strategy asked for and the value the driver must get. Values from 0 to 3 pass
    // unchanged and larger ones are cut to 3, so 4 and 99 both send 3.
    const struct
    {
        int asked;
        uint32_t sent;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {99, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        ASSERT_TRUE(startFilter(handle, static_cast<EGrabStrategy>(row.asked)));
        EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_STRATEGY), row.sent);
        EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_CAPTURE), 1u);
        ASSERT_TRUE(stopFilter(handle));
        EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_CAPTURE), 0u);
    }
    // Six starts and stops have run without resend being asked for, so a stop must not send a
    // switch-off for something that was not on.
    EXPECT_EQ(driver.count(FILTER_IOC_SET_RESEND), 0u);

    ASSERT_TRUE(setNeedResend(handle, false));
    EXPECT_EQ(driver.count(FILTER_IOC_SET_RESEND), 0u) << "switching off waits for the stop";
    // Switching on is sent at once, while the matching switch-off comes with stopFilter. The count
    // of 2 below is therefore one on and one off; the second stop succeeds but adds none.
    ASSERT_TRUE(setNeedResend(handle, true));
    EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_RESEND), 1u);
    ASSERT_TRUE(startFilter(handle, grabStrartegyLatestImage));
    ASSERT_TRUE(stopFilter(handle));
    EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_RESEND), 0u);
    ASSERT_TRUE(stopFilter(handle));
    EXPECT_EQ(driver.count(FILTER_IOC_SET_RESEND), 2u) << "resend is switched off once";

    // With the capture request refused, start and stop both report the failure, yet unbind still
    // succeeds, so a handle can be given up even when the driver will not stop.
    driver.failRequest(FILTER_IOC_SET_CAPTURE);
    EXPECT_FALSE(startFilter(handle, grabStrartegySequential));
    EXPECT_FALSE(stopFilter(handle));
    EXPECT_TRUE(unbindFilter(handle));
}

TEST_F(CFilterDriverTest, DataItemsNameTheirPartsAndGoBackToTheDriver)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    FilterInfo info = settings(1000, 2);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    ASSERT_TRUE(startFilter(handle, grabStrartegySequential));
    DataItem* item = nullptr;
    EXPECT_FALSE(getDataItem(handle, 10, &item)) << "nothing filled";

    std::vector<uint8_t> payload(1000);
    // The bytes count up and wrap at 256, so a payload read from a shifted offset would not
    // compare equal.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    // Leader, payload and trailer get different contents, so a mixed-up offset shows. Of the
    // numbers, 7 returns as blockId, 123456 as timestamp and 900 as frameTime.
    ASSERT_TRUE(
        driver.deliver(std::vector<uint8_t>(44, 0x11), payload, std::vector<uint8_t>(16, 0x22), 7, 123456, 0, 0, 900));
    ASSERT_TRUE(getDataItem(handle, 1000, &item));
    ASSERT_NE(item, nullptr);
    // The offsets in an item count from the start of the item itself, so parts are reached from
    // this byte pointer.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(item);
    EXPECT_EQ(item->blockId, 7u);
    EXPECT_EQ(item->timestamp, 123456u);
    EXPECT_EQ(item->frameTime, 900u);
    EXPECT_EQ(item->leaderLength, 44u);
    EXPECT_EQ(base[item->leaderOffset], 0x11);
    ASSERT_EQ(item->payloadLength, 1000u);
    EXPECT_EQ(std::memcmp(base + item->payloadOffset, payload.data(), payload.size()), 0);
    EXPECT_EQ(base[item->trailerOffset + item->trailerLength - 1], 0x22);
    // The buffer counts as held from getDataItem until releaseDataItem.
    EXPECT_EQ(driver.heldBuffers(), 1u);
    ASSERT_TRUE(releaseDataItem(handle, item));
    // reserved[0] carries the buffer number that the release request sends back, so a caller must
    // leave it alone. Reading it after the release works because releasing does not unmap the
    // buffer.
    EXPECT_EQ(driver.lastValue(FILTER_IOC_RELEASE_BUFFER), item->reserved[0]);
    EXPECT_EQ(driver.heldBuffers(), 0u);

    // answers that would point outside the mapped buffers
    driver.deliverRaw(40, 0);
    // Only two buffers are mapped, so number 40 has to be refused before it is used as an index.
    EXPECT_FALSE(getDataItem(handle, 100, &item)) << "no such buffer";
    // Taken after the first refusal, so the count below covers only the next two, which name real
    // buffers that can be given back.
    const size_t released = driver.count(FILTER_IOC_RELEASE_BUFFER);
    // Leaves ten bytes up to the end of the buffer, fewer than the item's header needs, so even
    // reading its fields would run past the mapping.
    driver.deliverRaw(0, driver.bufferSize(0) - 10);
    EXPECT_FALSE(getDataItem(handle, 100, &item)) << "the item does not fit";
    // Here the header fits but its contents do not: a payload as long as the whole buffer that
    // starts at 64 ends 64 bytes beyond it.
    DataItem lying{};
    lying.payloadOffset = 64;
    lying.payloadLength = driver.bufferSize(1);
    driver.writeItem(1, lying);
    driver.deliverRaw(1, 0);
    EXPECT_FALSE(getDataItem(handle, 100, &item)) << "the payload it names does not fit";
    EXPECT_EQ(driver.count(FILTER_IOC_RELEASE_BUFFER), released + 2) << "refused items go back";
    EXPECT_FALSE(releaseDataItem(handle, nullptr));
    EXPECT_TRUE(unbindFilter(handle));
}

// Collects events on the library's event thread while the test thread looks on, so both sides take
// the mutex.
struct SEventSink
{
    std::mutex mutex;
    std::vector<StreamEventInfo> events;
    HANDLE handle = nullptr;
    // Static, so that it fits a plain function pointer; the sink itself travels in user. The event
    // is stored as a copy and does not depend on the pointer after the callback returns.
    static void onEvent(HANDLE handle, StreamEventInfo* event, void* user)
    {
        auto* self = static_cast<SEventSink*>(user);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->handle = handle;
        self->events.push_back(*event);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events.size();
    }
};

// Polls every 5 ms, so 2000 allows up to 400 tries. Only the sleeps are counted, and real time can
// run longer.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that became true during the final sleep, and the only look
    // when the timeout is zero.
    return done();
}

TEST_F(CFilterDriverTest, StreamEventsReachTheCallbackOnTheEventThread)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    SEventSink sink;
    ASSERT_TRUE(setStreamEventCallback(handle, &SEventSink::onEvent, &sink));
    ASSERT_TRUE(startFilter(handle, grabStrartegySequential));
    StreamEventInfo event{};
    event.type = 3;  // packet lost
    event.channel = 1;
    // Needs more than 32 bits: a cut to 32 would arrive as 2.
    event.blockId = 0x100000002ull;
    event.timeStamp = 99;
    event.status = 0x8001;
    driver.raiseEvent(event);
    ASSERT_TRUE(waitUntil([&sink] { return sink.size() == 1; }, 2000));
    // Read without the mutex. size() has already seen the event under it, the handle was stored in
    // the same locked section, and no second event has been raised yet.
    EXPECT_EQ(sink.handle, handle);
    EXPECT_EQ(sink.events[0].type, 3u);
    EXPECT_EQ(sink.events[0].blockId, 0x100000002ull);
    EXPECT_EQ(sink.events[0].status, 0x8001u);

    ASSERT_TRUE(setStreamEventCallback(handle, nullptr, nullptr));
    driver.raiseEvent(event);
    // A call that must not come cannot be waited for, so a fixed pause gives a wrong one time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.size(), 1u) << "no callback, no call";
    ASSERT_TRUE(stopFilter(handle));
    EXPECT_TRUE(unbindFilter(handle));
}

TEST_F(CFilterDriverTest, ResizeReportsRemapTheBufferOnTheFreshThread)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    FilterInfo info = settings(1000, 3);
    ASSERT_TRUE(setFilterInfo(handle, &info));
    ASSERT_TRUE(setStreamEventCallback(handle, &SEventSink::onEvent, nullptr));
    ASSERT_TRUE(startFilter(handle, grabStrartegySequential));
    // The new size is taken relative to what the driver really allocated, which need not be the
    // 1000 bytes of the frame.
    const uint32_t before = driver.bufferSize(2);
    driver.reportResize(2, before * 4);
    // The remap runs on another thread, so the test waits for its mapped request before looking at
    // the sizes.
    ASSERT_TRUE(waitUntil([&driver] { return driver.count(FILTER_IOC_BUFFER_MAPPED) == 1; }, 2000));
    EXPECT_EQ(driver.bufferSize(2), before * 4);
    EXPECT_EQ(driver.mappedBuffers(), 3u);
    const NetCard_List* node = NetCard_FindDeviceByHandleFd(fdOf(handle));
    ASSERT_NE(node, nullptr);
    // The library's own record must follow the driver's new size.
    EXPECT_EQ(node->tUserInfo.atBufferList[2].tMemItem.size, before * 4);
    EXPECT_EQ(driver.lastValue(FILTER_IOC_FREE_FOR_RESIZE), 2u);

    // a report for a buffer that is not mapped changes nothing
    driver.reportResize(9, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still the one request from the resize of buffer 2; the report for buffer 9 of three added
    // none.
    EXPECT_EQ(driver.count(FILTER_IOC_FREE_FOR_RESIZE), 1u);
    EXPECT_TRUE(unbindFilter(handle));
    EXPECT_EQ(driver.badUnmaps(), 0);
}

TEST_F(CFilterDriverTest, StatisticsAreScaledAndSettingsReachTheDriver)
{
    CFakeFilterDriver driver;
    HANDLE handle = bind();
    StreamStatistics_Info raw{};
    raw.lostPacket = 5;
    raw.resendRequest = 6;
    raw.resultTooManyLostPacket = 7;
    raw.resultReceived = 8;
    // The driver counts in hundredths: 3000 stands for 30.0 frames per second.
    raw.fps = 3000;
    // 125000000 bytes are 1000000000 bits, or 1000 Mbit, and the factor 100 is the same scaling as
    // for fps. The ull suffix is needed because the product, 12500000000, does not fit in 32 bits.
    raw.bandwidth = 125000000ull * 100;
    driver.setStatistics(raw);
    StreamStatistics statistics;
    // Filled with ones so that a zero in reserved proves the call wrote it.
    std::memset(&statistics, 0xFF, sizeof(statistics));
    ASSERT_TRUE(getStreamStatistics(handle, &statistics));
    EXPECT_EQ(statistics.lostPacket, 5u);
    EXPECT_EQ(statistics.resendRequest, 6u);
    EXPECT_EQ(statistics.resultTooManyLostPacket, 7u);
    EXPECT_EQ(statistics.resultReceived, 8u);
    EXPECT_DOUBLE_EQ(statistics.fps, 30.0);
    EXPECT_DOUBLE_EQ(statistics.bandwidth, 1000.0) << "Mbit/s";
    EXPECT_EQ(statistics.reserved[13], 0u) << "zero-filled";
    EXPECT_FALSE(getStreamStatistics(handle, nullptr));
    EXPECT_FALSE(getStreamStatistics(nullptr, &statistics));
    ASSERT_TRUE(resetStreamStatistics(handle));
    ASSERT_TRUE(getStreamStatistics(handle, &statistics));
    EXPECT_EQ(statistics.lostPacket, 0u);
    EXPECT_FALSE(resetStreamStatistics(nullptr));

    driver.setLostFrames(12);
    uint32_t lost = 0;
    ASSERT_TRUE(getLostFrameCount(handle, &lost));
    EXPECT_EQ(lost, 12u);
    StreamControlInfo control{};
    control.interPacketTimeout = 40;
    ASSERT_TRUE(setStreamControlInfo(handle, &control));
    EXPECT_EQ(driver.streamControl().interPacketTimeout, 40u);
    StreamControlInfo back{};
    ASSERT_TRUE(getStreamControlInfo(handle, &back));
    EXPECT_EQ(back.interPacketTimeout, 40u);
    ASSERT_TRUE(setSingleResendMaxPacketNum(handle, 64));
    EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_MAX_RESEND), 64u);
    ASSERT_TRUE(setMaxLostPacketNum(handle, 128));
    EXPECT_EQ(driver.lastValue(FILTER_IOC_SET_MAX_LOST), 128u);
    ASSERT_TRUE(clearFrameBuffer(handle));
    EXPECT_EQ(driver.lastValue(FILTER_IOC_CLEAR_BUFFERS), 0u);
    // The retry setting is accepted and reports success, but the number of requests must stay the
    // same.
    const size_t sent = driver.requests().size();
    EXPECT_TRUE(setResendRequestRetryByPacket(handle, 3));
    EXPECT_EQ(driver.requests().size(), sent) << "nothing to tell the driver";

    driver.failRequest(FILTER_IOC_SET_MAX_LOST);
    EXPECT_FALSE(setMaxLostPacketNum(handle, 1));
    EXPECT_TRUE(unbindFilter(handle));
}

}  // namespace
