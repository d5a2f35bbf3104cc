// The user-space USB3 Vision backend over the libusb stand-in's emulated cameras: opening by location and
// by the whole serial number, endpoint discovery, the open-failure log budget, the presence watch and its
// ends, libusb_init failing, and the GenCP protocol over its control channel with time compression.
#include "U3VStack/Src/U3VLibusb.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/U3VLibusbTestPeer.h"
#include "U3VStack/Src/U3VProtocol.h"
#include "U3VStack/Src/U3VProtocolStatus.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::EAckFault;
using Dadad::U3vsim::EDescriptorFault;
using Dadad::U3vsim::SAckFault;
using Dadad::U3vsim::SConfig;
using Dadad::U3vsim::SIdentity;
using Vorna::QXGenTL::CU3VLibusb;
using Vorna::QXGenTL::CU3VProtocol;
using Vorna::QXGenTL::U3VReadMemAck;
using Vorna::QXGenTL::U3VReadMemCmd;
using Vorna::QXGenTL::U3VWriteMemAck;
using Vorna::QXGenTL::U3VWriteMemCmd;
using Peer = Vorna::QXGenTL::Detail::CU3VLibusbTestPeer;
namespace UsbSim = Dadad::UsbSim;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The presence reports of one object, in order, with their times.
class CStatusLog
{
public:
    // Static, so that it fits the plain function pointer of the status callback; the log itself
    // comes back through the self pointer. The log must therefore outlive the registration, which
    // is why the tests declare it before the CU3VLibusb object: locals are destroyed in reverse
    // order.
    static void record(HANDLE /*handle*/, EDeviceStatusType status, void* self)
    {
        auto& log = *static_cast<CStatusLog*>(self);
        std::lock_guard<std::mutex> guard(log.m_mutex);
        // The time is taken under the lock, so the order of the entries is also the order of their
        // times.
        log.m_reports.push_back({status, Clock::now()});
    }
    size_t count(EDeviceStatusType status) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        size_t n = 0;
        for (const SReport& r : m_reports)
            n += r.status == status ? 1 : 0;
        return n;
    }
    // Without a report of that status this gives the clock's epoch, and a difference such as
    // firstOf(offLine) - unplugged would then be far below zero and pass an upper bound. Check
    // count() first, as the unplug test does.
    Clock::time_point firstOf(EDeviceStatusType status) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const SReport& r : m_reports)
            if (r.status == status)
                return r.time;
        return {};
    }

private:
    struct SReport
    {
        EDeviceStatusType status;
        Clock::time_point time;
    };
    // Reports are added while the test polls count(), so both sides lock; mutable lets the const
    // readers do it.
    mutable std::mutex m_mutex;
    std::vector<SReport> m_reports;
};

class CU3VLibusbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
        // Set after the reset, the same order the pending test keeps when it resets between its
        // cases.
        UsbSim::setTimeCompression(true);
    }
    void TearDown() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }
    // Serial, bus and address given here overwrite those in the identity; its other fields, such
    // as speed or descriptorFault, are kept. The bus is fixed at 2, which is what the opens ask
    // for. The returned pointer is for steering the camera later; tests that drop it rely on the
    // attached camera staying on the bus.
    static std::shared_ptr<CCamera> plug(const std::string& serial, uint8_t address = 5, SIdentity identity = {})
    {
        SConfig config;
        config.identity = identity;
        config.identity.serial = serial;
        config.identity.bus = 2;
        config.identity.address = address;
        auto camera = std::make_shared<CCamera>(config);
        UsbSim::attach(camera);
        return camera;
    }
    // Reads one 32-bit register with an acknowledge requested. The answer starts zeroed, so a
    // failed read that leaves it untouched gives 0, which a register may also hold: a caller that
    // expects failure must look at ok, not at the value.
    static uint32_t read32(CU3VProtocol& protocol, uint64_t address, bool* ok = nullptr)
    {
        U3VReadMemCmd cmd{};
        cmd.header.flags = Vorna::QXGenTL::kU3vFlagAck;
        cmd.address = address;
        cmd.readLength = 4;
        U3VReadMemAck ack{};
        const bool read = protocol.readMemory(cmd, ack);
        if (ok != nullptr)
            *ok = read;
        return Dadad::U3vsim::getLe32(ack.data);
    }
};

TEST_F(CU3VLibusbTest, OpensByLocationAndCarriesGenCPOnItsControlChannel)
{
    // The inner scope ends the object's life before the last check: the close gives back the
    // handle and the claim, while the libusb context is only counted as gone after the destructor.
    const auto camera = plug("SN1");
    {
        CU3VLibusb usb("SN1");
        ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
        const Peer::SFound found = Peer::found(usb);
        EXPECT_EQ(found.bus, 2);
        EXPECT_EQ(found.address, 5);
        // In a USB endpoint address the top bit means IN, so 0x81 and 0x01 are the two directions
        // of endpoint 1, and 0x83 is endpoint 3 towards the host.
        EXPECT_EQ(found.controlIn, 0x81);
        EXPECT_EQ(found.controlOut, 0x01);
        EXPECT_EQ(found.controlInterface, 0);
        EXPECT_EQ(found.streamIn, 0x83);
        EXPECT_EQ(found.streamInterface, 2);
        EXPECT_EQ(found.maxPacketSize, 1024);
        EXPECT_EQ(UsbSim::counters().openHandles, 1u);
        // Two interfaces were discovered, 0 for control and 2 for the stream, yet the open leaves
        // just one claim.
        EXPECT_EQ(UsbSim::counters().claimedInterfaces, 1u);

        CU3VProtocol protocol;
        protocol.setDevHandle(&usb, false);
        EXPECT_EQ(read32(protocol, Map::Width), 640u);
        U3VWriteMemCmd write{};
        write.header.flags = Vorna::QXGenTL::kU3vFlagAck;
        // The length counts the 8-byte address and the 4 data bytes that follow the header: 8 + 4
        // = 12.
        write.header.length = 12;
        write.address = Map::UserData;
        Dadad::U3vsim::putLe32(write.data, 0xCAFE);
        U3VWriteMemAck writeAck{};
        EXPECT_TRUE(protocol.writeMemory(write, writeAck));
        // Looks into the camera's memory directly, not through the protocol, so a write that was
        // acknowledged but not carried out would show.
        EXPECT_EQ(camera->peek32(Map::UserData), 0xCAFEu);
        EXPECT_EQ(protocol.getHandleCnt(), 1u);

        usb.U3V_libusb_closDevice();
        EXPECT_EQ(UsbSim::counters().openHandles, 0u);
        EXPECT_EQ(UsbSim::counters().claimedInterfaces, 0u);
        EXPECT_NE(usb.U3V_libusb_controlSendData(write.data, 4, 100), 0) << "no handle after the close";
    }
    EXPECT_EQ(UsbSim::counters().contexts, 0u);
}

TEST_F(CU3VLibusbTest, AReaddressedCameraIsFoundAgainBySerialAndItsNewPlaceStored)
{
    const auto camera = plug("SN1");
    // A second camera that must not be taken: once SN1 has moved from 5 to 9, place 5 is empty and
    // the search by serial has to pass over SN7 at 6.
    plug("SN7", 6);
    CU3VLibusb usb("SN1");
    ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    usb.U3V_libusb_closDevice();
    UsbSim::readdress(*camera, 9);
    // the caller's record still has the old place; SN7 took none of it
    ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    EXPECT_EQ(Peer::found(usb).address, 9);
    usb.U3V_libusb_closDevice();
}

TEST_F(CU3VLibusbTest, TheWholeSerialNumberMustMatchAlsoAtTheRememberedPlace)
{
    struct SCase
    {
        std::string searched;
        std::vector<std::string> devices;  // at addresses 5, 6, ...
        bool opens;
        // Compared only where opens is true.
        uint8_t address;
    };
    const std::string longSerial(120, 'L');  // a string descriptor carries at most 126 characters
    // The first two rows catch a comparison by prefix, one in each direction, and the last one a
    // comparison that ignores case. In the third, the open asks for address 5, where ABC123 sits,
    // and must end at 6. The fourth does the same with 120 and 121 characters, so a comparison or
    // buffer that cuts long serials would take the wrong camera.
    const SCase cases[] = {
        {"SN1", {"SN12"}, false, 0},
        {"SN12", {"SN1"}, false, 0},
        {"ABC", {"ABC123", "ABC"}, true, 6},  // the remembered place holds another camera
        {longSerial, {longSerial + "X", longSerial}, true, 6},
        {"SN1", {"sn1"}, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.searched.substr(0, 8) + " among " + std::to_string(c.devices.size()));
        UsbSim::detachAll();
        std::vector<std::shared_ptr<CCamera>> cameras;
        for (size_t i = 0; i < c.devices.size(); ++i)
            cameras.push_back(plug(c.devices[i], static_cast<uint8_t>(5 + i)));
        CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
        CU3VLibusb usb(c.searched.c_str());
        EXPECT_EQ(usb.U3V_libusb_openDevice(2, 5, c.searched.c_str()), c.opens);
        if (c.opens) {
            EXPECT_EQ(Peer::found(usb).address, c.address);
        }
        // Also reached after a failed open, so a close without an open device must be harmless
        // here.
        usb.U3V_libusb_closDevice();
        EXPECT_EQ(UsbSim::counters().openHandles, 0u) << "every device looked at is closed again";
    }
}

TEST_F(CU3VLibusbTest, EndpointDiscoveryKeepsWhatTheConfigurationLacks)
{
    SIdentity noStream;
    noStream.speed = "480";  // its stream endpoint would have 512
    noStream.descriptorFault = EDescriptorFault::NoStreamInterface;
    plug("SN1", 5, noStream);
    {
        CU3VLibusb usb("SN1");
        ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
        const Peer::SFound found = Peer::found(usb);
        EXPECT_EQ(found.streamIn, 0x83);
        EXPECT_EQ(found.streamInterface, 2);
        // 1024 is the telling value: had the size been taken from this 480 device it would be 512,
        // so the three stream values are the ones the object held before discovery.
        EXPECT_EQ(found.maxPacketSize, 1024);
        usb.U3V_libusb_closDevice();
    }

    // a stream endpoint of packet size 0 is refused: the stream engine divides by it
    UsbSim::detachAll();
    SIdentity zero;
    zero.descriptorFault = EDescriptorFault::ZeroMaxPacketSize;
    plug("SN2", 5, zero);
    // Starts before the object is built and opened, so that the refusal below falls within the
    // capture.
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    CU3VLibusb usb("SN2");
    EXPECT_FALSE(usb.U3V_libusb_openDevice(2, 5, "SN2"));
    EXPECT_EQ(log.count(300, "has wMaxPacketSize 0! SerialNumber=[SN2]"), 1u) << log.dump();
    EXPECT_EQ(UsbSim::counters().openHandles, 0u);
}

TEST_F(CU3VLibusbTest, TheFourthFailedOpenLogsAtTraceUntilTheNextClose)
{
    plug("OTHER");
    // log4cpp writes nothing at 800 (its NOTSET): a line logged there is one not written at 700
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    CU3VLibusb usb("SN1");
    const std::string line = "busNum(2) or devNum(5) or deviceId(SN1) is not found., SerialNumber=[SN1]";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    // Four failures give three lines at 700. The next check counts the text at any priority and
    // still finds three, so the fourth was not written at a different level instead.
    EXPECT_EQ(log.count(700, line), 3u) << log.dump();
    EXPECT_EQ(log.count(line), 3u);
    usb.U3V_libusb_closDevice();
    EXPECT_FALSE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    // The close renewed the budget: three lines from before and one from the fifth failure make
    // four.
    EXPECT_EQ(log.count(700, line), 4u);

    // no device at all
    UsbSim::detachAll();
    // An empty bus takes another path than a bus without the wanted camera: its own message, at
    // error priority.
    EXPECT_FALSE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    EXPECT_EQ(log.count(300, "No device is found by libusb! SerialNumber=[SN1]"), 1u);
}

TEST_F(CU3VLibusbTest, AnUnplugIsReportedOfflineAndTheReplugOnline)
{
    const auto camera = plug("SN1");
    CStatusLog reports;
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);  // the empty bus is an error line each probe
    CU3VLibusb usb("SN1");
    ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    usb.U3V_libusb_setDeviceStatusCallback(&CStatusLog::record, &reports);
    // Taken before the unplug, so the measured span cannot come out shorter than the real delay.
    const Clock::time_point unplugged = Clock::now();
    camera->unplug();
    ASSERT_TRUE(eventually([&] { return reports.count(offLine) == 1; }));
    // a probe every 500 ms; generous for a loaded machine
    EXPECT_LT(reports.firstOf(offLine) - unplugged, milliseconds(2000));
    EXPECT_EQ(reports.count(onLine), 0u);
    // Comes back at address 7 instead of 5, so the watch can only find it by its serial number.
    camera->replug(7);
    ASSERT_TRUE(eventually([&] { return reports.count(onLine) == 1; }));
    EXPECT_EQ(Peer::found(usb).address, 7) << "the watch stores where it is now";
    // Still one: the absence is reported once, not again by each probe that finds the camera
    // missing.
    EXPECT_EQ(reports.count(offLine), 1u);
    usb.U3V_libusb_closDevice();
}

TEST_F(CU3VLibusbTest, ACloseEndsTheWatchAtOnceAndLeavesNoHandleOrClaim)
{
    plug("SN1");
    CStatusLog reports;
    CU3VLibusb usb("SN1");
    ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    usb.U3V_libusb_setDeviceStatusCallback(&CStatusLog::record, &reports);
    // 10 s of probing, each probe an open and a close of its own
    const uint64_t opensBefore = UsbSim::counters().opens;
    // Twenty probes at one per 500 ms take about 10 s; the limit of 30 s leaves room for a slow
    // machine.
    ASSERT_TRUE(eventually([&] { return UsbSim::counters().opens >= opensBefore + 20; }, milliseconds(30000)));
    // One handle is the object's own, the second belongs to a probe that may be running at this
    // moment.
    EXPECT_LE(UsbSim::counters().openHandles, 2u);
    EXPECT_EQ(UsbSim::counters().claimedInterfaces, 1u) << "the probe claims nothing";

    // the watch waits between its probes
    ASSERT_TRUE(eventually([&] { return UsbSim::counters().openHandles == 1; }));
    const Clock::time_point start = Clock::now();
    usb.U3V_libusb_closDevice();
    EXPECT_LT(Clock::now() - start, milliseconds(100)) << "the close cut the watch's wait short";
    const UsbSim::SCounters after = UsbSim::counters();
    EXPECT_EQ(after.openHandles, 0u);
    // Equal totals show that each probe's open had its close. The handle count alone would not
    // tell a leak from a handle closed twice, since the two could cancel out.
    EXPECT_EQ(after.opens, after.closes);
    EXPECT_EQ(after.claimedInterfaces, 0u);
    EXPECT_EQ(after.claims, after.releases);
    EXPECT_EQ(after.deviceLists, after.deviceListsFreed);
    // The camera was plugged in throughout, so a single report here would be a false alarm from a
    // probe.
    EXPECT_EQ(reports.count(offLine), 0u);
}

TEST_F(CU3VLibusbTest, DestroyingTheObjectWhileItWatchesEndsTheWatchBeforeTheContext)
{
    plug("SN1");
    CStatusLog reports;
    {
        CU3VLibusb usb("SN1");
        ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
        usb.U3V_libusb_setDeviceStatusCallback(&CStatusLog::record, &reports);
        // Waiting for one more device list proves that the watch is already probing when the scope
        // ends. There is no explicit close: the destructor alone has to end the watch and then
        // release the context.
        const uint64_t lists = UsbSim::counters().deviceLists;
        ASSERT_TRUE(eventually([&] { return UsbSim::counters().deviceLists > lists; }));
    }
    const UsbSim::SCounters ended = UsbSim::counters();
    EXPECT_EQ(ended.contexts, 0u);
    EXPECT_EQ(ended.openHandles, 0u);
    // nothing can be waited for here but time: one probe period and more
    std::this_thread::sleep_for(milliseconds(2 * CU3VLibusb::kStatusPeriodMs));
    EXPECT_EQ(UsbSim::counters().deviceLists, ended.deviceLists) << "no probe after libusb_exit";
    // Event handling must have stopped as well, not just the probes, since it would use the
    // context that is gone.
    EXPECT_EQ(UsbSim::counters().eventCalls, ended.eventCalls);
}

TEST_F(CU3VLibusbTest, AFailedInitIsKeptOpensFailAndNoExitFollows)
{
    plug("SN1");
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    // Must come before the object is built, because the constructor is what calls libusb_init, as
    // the log line checked right after it shows.
    UsbSim::failInit(LIBUSB_ERROR_OTHER);
    {
        CU3VLibusb usb("SN1");
        EXPECT_EQ(log.count(300, "libusb_init failed.(LIBUSB_ERROR_OTHER), SerialNumber=[SN1]"), 1u) << log.dump();
        EXPECT_FALSE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
        EXPECT_EQ(log.count(300, "libusb is not initialized.(LIBUSB_ERROR_OTHER), SerialNumber=[SN1]"), 1u);
        EXPECT_FALSE(usb.isDevExist());
    }
    EXPECT_EQ(UsbSim::counters().inits, 0u);
    EXPECT_EQ(UsbSim::counters().exits, 0u);
}

// GenCP over the libusb pipe; every timeout the stand-in is asked for expires at once.
class CU3VLibusbProtocolTest : public CU3VLibusbTest
{
protected:
    // The base runs first because it empties the bus, which would take the camera away again. If
    // the open fails, the ASSERT ends the setup and the test body is not run.
    void SetUp() override
    {
        CU3VLibusbTest::SetUp();
        m_camera = plug("SN1");
        ASSERT_TRUE(m_usb.U3V_libusb_openDevice(2, 5, "SN1"));
        m_protocol.setDevHandle(&m_usb, false);
    }
    void TearDown() override
    {
        m_usb.U3V_libusb_closDevice();
        CU3VLibusbTest::TearDown();
    }
    // The waits asked of the stand-in for the control channel's IN endpoint.
    static std::vector<long> receiveWaitsMs()
    {
        // Sends go to endpoint 0x01 and are left out, so the result is the sequence of receive
        // timeouts in the order they were asked for. These are the requested lengths, not the time
        // spent.
        std::vector<long> out;
        for (const UsbSim::STimeout& t : UsbSim::timeouts())
            if (t.call == UsbSim::ECall::kBulk && t.endpoint == 0x81)
                out.push_back(static_cast<long>(std::chrono::duration_cast<milliseconds>(t.timeout).count()));
        return out;
    }
    // Counts what reached the camera since its transactions were last cleared, so a resend shows
    // up as an extra command.
    size_t commandsSeen() const { return m_camera->transactions().size(); }

    std::shared_ptr<CCamera> m_camera;
    // As a member it is built before SetUp and destroyed after TearDown. The protocol keeps a
    // pointer to it and is declared after it, so it is destroyed first.
    CU3VLibusb m_usb{"SN1"};
    CU3VProtocol m_protocol;
};

TEST_F(CU3VLibusbProtocolTest, ASilentCameraGetsThreeSendsAndThreeReceivesThenCommandTimeout)
{
    SAckFault silence(EAckFault::Silence);
    // With a count of 0 the silence covers all three sends rather than just the first.
    silence.count = 0;
    m_camera->addAckFault(silence);
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
    U3VReadMemCmd cmd{};
    cmd.header.flags = Vorna::QXGenTL::kU3vFlagAck;
    cmd.address = Map::Width;
    cmd.readLength = 4;
    U3VReadMemAck ack{};
    EXPECT_FALSE(m_protocol.readMemory(cmd, ack));
    // The camera never answered, so this status was put into the acknowledge on the host side; the
    // translation below turns it into the code and text for the caller.
    EXPECT_EQ(ack.header.status, 0x9000);
    EXPECT_EQ(commandsSeen(), 3u);
    // Three full waits would be 15 s of real time; with time compression they expire at once, and
    // only the requested values are checked.
    EXPECT_EQ(receiveWaitsMs(), (std::vector<long>{5000, 5000, 5000}));
    uint32_t code = 0;
    const char* text = nullptr;
    Vorna::QXGenTL::translateU3vStatus(ack.header.status, code, text);
    EXPECT_EQ(code, 0x20000011u);
    EXPECT_STREQ(text, "Command Timeout");
}

TEST_F(CU3VLibusbProtocolTest, PendingStaleAndStatusAnswersOfTheCamera)
{
    struct SCase
    {
        const char* name;
        SAckFault fault;
        bool ok;
        size_t commands;
        std::vector<long> waits;
        uint16_t status;
    };
    // A pending answer announces how long the camera still needs, and the next receive waits for
    // that plus 10 ms, but not less than the normal timeout: 8000 gives 8010, while 3000 would
    // give 3010 and stays at 5000. The command is not sent again.
    SAckFault pending(EAckFault::Pending, 8000);
    SAckFault shortPending(EAckFault::Pending, 3000);
    SAckFault stale(EAckFault::StaleId);
    // The answer with the wrong id is dropped and the real one follows, which costs a second
    // receive at the normal 5000 ms but no second command.
    stale.thenAnswer = true;
    // A refusal by the camera is a final answer: one command, one receive, no retry.
    SAckFault denied(EAckFault::Status, 0x8006);
    const SCase cases[] = {
        {"pending 8000", pending, true, 1, {5000, 8010}, 0},
        {"pending 3000", shortPending, true, 1, {5000, 5000}, 0},
        {"stale id, then the answer", stale, true, 1, {5000, 5000}, 0},
        {"access denied", denied, false, 1, {5000}, 0x8006},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the timeouts recorded by the case before, as the waits are compared as a whole
        // list; compression then has to be switched on again.
        UsbSim::reset();
        UsbSim::setTimeCompression(true);
        m_camera->clearTransactions();
        m_camera->addAckFault(c.fault);
        CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
        bool ok = false;
        const uint32_t width = read32(m_protocol, Map::Width, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(width, 640u);
        }
        EXPECT_EQ(commandsSeen(), c.commands);
        EXPECT_EQ(receiveWaitsMs(), c.waits);
        // The longer wait of 8010 ms held for one receive only and did not become the protocol's
        // timeout.
        EXPECT_EQ(m_protocol.getTimeout(), 5000u);
        m_camera->clearAckFaults();
    }
}

TEST_F(CU3VLibusbProtocolTest, CutWrongAndEndlessAnswersFailWithinTheirBound)
{
    struct SCase
    {
        const char* name;
        SAckFault fault;
    };
    // Each pending answer would entitle the host to another wait, so this read ends only if the
    // protocol limits the total itself.
    SAckFault endless(EAckFault::EndlessPending, 100);
    endless.delay = milliseconds(1);
    const SCase cases[] = {
        {"truncated", SAckFault(EAckFault::Truncate, 14)},
        {"wrong prefix", SAckFault(EAckFault::WrongPrefix)},
        {"endless pending", endless},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera->clearTransactions();
        m_camera->addAckFault(c.fault);
        CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
        bool ok = true;
        const Clock::time_point start = Clock::now();
        read32(m_protocol, Map::Width, &ok);
        EXPECT_FALSE(ok);
        EXPECT_LT(Clock::now() - start, milliseconds(30000));
        // Unlike silence, a bad or endless answer does not cause the command to be sent again.
        EXPECT_EQ(commandsSeen(), 1u);
        EXPECT_EQ(m_protocol.getHandleCnt(), 1u);
        m_camera->clearAckFaults();
    }
}

TEST_F(CU3VLibusbProtocolTest, AWriteWithoutAnswerIsSentAndNothingReceived)
{
    // The flags stay zero, so no acknowledge is requested; the software trigger count on the
    // camera is then the only proof that the write arrived.
    U3VWriteMemCmd trigger{};
    trigger.header.length = 12;
    trigger.address = Map::SoftwareTrigger;
    Dadad::U3vsim::putLe32(trigger.data, 1);
    ASSERT_TRUE(m_protocol.writeMemoryWithoutResp(trigger));
    EXPECT_EQ(m_camera->softwareTriggers(), 1u);
    EXPECT_TRUE(receiveWaitsMs().empty());
}

}  // namespace
