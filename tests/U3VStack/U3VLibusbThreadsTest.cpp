// The presence watch of the user-space USB3 Vision backend against threads: opens and closes from
// another thread while the camera comes and goes, a close from the watch's own callback followed by a
// new watch, and GenCP transactions on the control channel while the watch probes.
#include "U3VStack/Src/U3VLibusb.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "U3VStack/Src/U3VProtocol.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using Vorna::QXGenTL::CU3VLibusb;
using Vorna::QXGenTL::CU3VProtocol;
namespace UsbSim = Dadad::UsbSim;
using std::chrono::milliseconds;

// Counts what the watch reports. The counters are atomic because the test body polls them while
// callbacks may be adding to them; closeOnOffline is plain, so it has to be set before the
// callback is registered.
struct SReports
{
    std::atomic<int> offline{0};
    std::atomic<int> online{0};
    CU3VLibusb* closeOnOffline = nullptr;

    // Static, so that it can be registered as a plain function; self is the SReports pointer given
    // along with it. Each status other than offLine is counted as online.
    static void record(HANDLE /*handle*/, EDeviceStatusType status, void* self)
    {
        auto& reports = *static_cast<SReports*>(self);
        ++(status == offLine ? reports.offline : reports.online);
        // The count goes up before the close, so a test that sees the new count cannot yet assume
        // the device is closed.
        if (status == offLine && reports.closeOnOffline != nullptr)
            reports.closeOnOffline->U3V_libusb_closDevice();
    }
};

class CU3VLibusbThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulated bus is shared by the whole process, so each test starts by emptying it of
        // whatever an earlier one left.
        UsbSim::detachAll();
        UsbSim::reset();
        UsbSim::setTimeCompression(true);
        SConfig config;
        config.identity.serial = "SN1";
        m_camera = std::make_shared<CCamera>(config);
        UsbSim::attach(m_camera);
    }
    void TearDown() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }

    std::shared_ptr<CCamera> m_camera;
    CLogCapture m_quiet{KXlog4cpp::PRIORITY_ERROR};  // an empty bus is an error line each probe
};

TEST_F(CU3VLibusbThreadsTest, OpensAndClosesFromAnotherThreadWhileTheCameraComesAndGoes)
{
    // Declared outside the inner block so that it outlives usb: the callback holds a raw pointer
    // to it.
    SReports reports;
    {
        CU3VLibusb usb("SN1");
        std::atomic<bool> stop{false};
        std::thread plugger([this, &stop] {
            // At most 40 rounds of 25 ms, about a second, against at least 300 ms of opening and
            // closing. stop is read only between rounds, so the camera is plugged in again when
            // the thread ends.
            for (int i = 0; i < 40 && !stop; ++i) {
                m_camera->unplug();
                std::this_thread::sleep_for(milliseconds(5));
                m_camera->replug();
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
        for (int i = 0; i < 30; ++i) {
            // An open may fail here because the camera may be away at that moment, so its result
            // is not asserted. The close below runs in both cases and must also cope with a failed
            // open.
            if (usb.U3V_libusb_openDevice(2, 5, "SN1"))
                usb.U3V_libusb_setDeviceStatusCallback(&SReports::record, &reports);
            std::this_thread::sleep_for(milliseconds(10));
            usb.U3V_libusb_closDevice();
        }
        stop = true;
        plugger.join();
    }
    // Read after the block has destroyed usb, so what its destructor gives back is counted too.
    const UsbSim::SCounters counters = UsbSim::counters();
    EXPECT_EQ(counters.openHandles, 0u);
    EXPECT_EQ(counters.claimedInterfaces, 0u);
    EXPECT_EQ(counters.contexts, 0u);
}

TEST_F(CU3VLibusbThreadsTest, ACloseFromTheWatchsOwnCallbackLeavesTheNextOpenAWatchOfItsOwn)
{
    SReports reports;
    CU3VLibusb usb("SN1");
    reports.closeOnOffline = &usb;
    // The offline count runs on over both rounds: 1 after the first, 2 after the second. A second
    // open without a working watch would leave it at 1 and the wait would time out.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
        usb.U3V_libusb_setDeviceStatusCallback(&SReports::record, &reports);
        m_camera->unplug();
        ASSERT_TRUE(eventually([&] { return reports.offline == round; }));
        m_camera->replug();
        // the closed watch reports nothing more; the next open starts a new one
        ASSERT_TRUE(eventually([&] { return UsbSim::counters().openHandles == 0; }));
    }
    EXPECT_EQ(reports.online, 0);
}

TEST_F(CU3VLibusbThreadsTest, TransactionsShareTheDeviceWithTheProbes)
{
    SReports reports;
    CU3VLibusb usb("SN1");
    ASSERT_TRUE(usb.U3V_libusb_openDevice(2, 5, "SN1"));
    usb.U3V_libusb_setDeviceStatusCallback(&SReports::record, &reports);
    CU3VProtocol protocol;
    // The backend object itself serves as the handle, with false as the second argument; a kernel
    // module handle goes with true.
    protocol.setDevHandle(&usb, false);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&protocol, &failures, t] {
            // Each thread has its own four bytes, at offsets 0, 4, 8 and 12, so a value from
            // another thread can only come from a mixed-up answer.
            const uint64_t address = Dadad::U3vsim::Map::UserData + 4 * static_cast<uint64_t>(t);
            for (uint32_t i = 0; i < 250; ++i) {
                Vorna::QXGenTL::U3VWriteMemCmd write{};
                write.header.flags = Vorna::QXGenTL::kU3vFlagAck;
                write.header.length = 12;
                write.address = address;
                Dadad::U3vsim::putLe32(write.data, i);
                Vorna::QXGenTL::U3VWriteMemAck writeAck{};
                Vorna::QXGenTL::U3VReadMemCmd read{};
                read.header.flags = Vorna::QXGenTL::kU3vFlagAck;
                read.address = address;
                read.readLength = 4;
                Vorna::QXGenTL::U3VReadMemAck ack{};
                // The value changes each round, so an answer left from round i - 1 shows as a
                // mismatch. A failed write skips the read and counts once.
                if (!protocol.writeMemory(write, writeAck) || !protocol.readMemory(read, ack) ||
                    Dadad::U3vsim::getLe32(ack.data) != i)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Each transaction has returned its reference; the one left belongs to setDevHandle.
    EXPECT_EQ(protocol.getHandleCnt(), 1u);
    EXPECT_EQ(reports.offline, 0);
    usb.U3V_libusb_closDevice();
}

}  // namespace
