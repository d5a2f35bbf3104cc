// The user-mode interface of the USB3 Vision kernel module against the in-process stand-in module over a
// fixture USB tree: the module list and versions, finding and opening a device's video node, control
// transfers, the presence thread, and the messages for handles without a device; and with the machine's
// own settings, the clean not-installed answers of this machine.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/FakeU3vModule.h"
#include "Support/U3vModuleHost.h"
#include "Support/UsbFixture.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"
#include "U3VStack/Src/U3VSettings.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"

namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CU3vModuleHost;
using Dadad::Test::CUsbFixture;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using std::chrono::milliseconds;
using Vorna::QXGenTL::CU3VSettings;
using Clock = std::chrono::steady_clock;

// The handle holds the descriptor's number in the bits of a pointer; going through uintptr_t keeps
// the integer conversion explicit.
int fdOf(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<uintptr_t>(handle));
}

// The reverse of fdOf(), with which a test can also make a handle that no open returned, such as
// 4242.
HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(fd));
}

// Standard output while fn runs.
std::string printed(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    // googletest allows one capture of standard output at a time, so fn must not call printed()
    // again, nor the fixture's open(), which uses it.
    fn();
    return ::testing::internal::GetCapturedStdout();
}

// Linux lists one directory per thread of the process in /proc/self/task. Names starting with a
// dot are skipped, and 0 means that the list could not be opened.
size_t threadCount()
{
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    return count;
}

// The status reports of one device, in order, with the time each came.
class CStatusLog
{
public:
    // Static, to fit the C callback; the log itself comes back through the user pointer given at
    // registration.
    static void record(HANDLE handle, EDeviceStatusType status, void* self)
    {
        auto& log = *static_cast<CStatusLog*>(self);
        std::function<void(HANDLE, EDeviceStatusType)> then;
        {
            std::lock_guard<std::mutex> guard(log.m_mutex);
            log.m_reports.push_back({status, Clock::now()});
            // Copied under the lock and called after it, because the follow-up may take long,
            // close the device or use this log, whose mutex is not recursive.
            then = log.m_then;
        }
        if (then)
            then(handle, status);
    }
    size_t count(EDeviceStatusType status) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<size_t>(std::count_if(m_reports.begin(), m_reports.end(),
                                                 [status](const SReport& r) { return r.status == status; }));
    }
    // Without a report this is the clock's epoch, so a caller waits for a count before it uses the
    // time.
    Clock::time_point last() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_reports.empty() ? Clock::time_point() : m_reports.back().time;
    }
    // Runs on the presence thread after each report.
    void then(std::function<void(HANDLE, EDeviceStatusType)> fn)
    {
        // Locked because a report may be copying the function on the presence thread meanwhile. An
        // empty function turns the follow-up off.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_then = std::move(fn);
    }

private:
    struct SReport
    {
        EDeviceStatusType status;
        Clock::time_point time;
    };
    mutable std::mutex m_mutex;
    std::vector<SReport> m_reports;
    std::function<void(HANDLE, EDeviceStatusType)> m_then;
};

TEST(U3VDriverDefaultsTest, WithTheMachinesOwnSettingsNothingIsInstalled)
{
    // An empty root means the real file system. The other tests that set a root must put it back,
    // or this one fails when it runs after them.
    ASSERT_EQ(CU3VSettings::hostRoot().root(), "");
    // The expected answers hold just where /proc/modules is absent, as in some containers;
    // elsewhere the test is skipped.
    if (::access("/proc/modules", F_OK) == 0)
        GTEST_SKIP() << "this machine lists its modules";
    // Starts at 0, the answer for a loaded module, so that the -1 below must come from the call.
    // The version likewise starts as a text and has to become null.
    int installed = 0;
    EXPECT_NE(printed([&installed] { installed = U3V_isDriverInstalled(); }).find("error:fopen /proc/modules"),
              std::string::npos);
    EXPECT_EQ(installed, -1);
    const char* version = "";
    EXPECT_NE(printed([&version] { version = U3V_getDriverVersion(); }).find("/proc/modules u3v_drv not exist"),
              std::string::npos);
    EXPECT_EQ(version, nullptr);
    EXPECT_STREQ(U3V_getVersion(), "2.0.0.157609");
}

TEST(U3VDriverDefaultsTest, TheModuleListDecidesWhetherTheModuleIsLoaded)
{
    // The installed column follows the interface's convention: 0 for loaded, -1 for not. A null
    // version stands for no module.
    const struct
    {
        const char* name;
        bool listed;
        int installed;
        const char* version;
    } rows[] = {{"listed", true, 0, "2.0.0.157609"}, {"not listed", false, -1, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUsbFixture tree;
        ASSERT_TRUE(tree.ok());
        tree.modules(row.listed);
        // The root is a setting of the whole process, not of this tree.
        CU3VSettings::setHostRoot(tree.hostRoot());
        const std::string out = printed([&row] {
            EXPECT_EQ(U3V_isDriverInstalled(), row.installed);
            const char* version = U3V_getDriverVersion();
            // Compares whether there is a version at all first; the texts are compared just when
            // both exist, so a mismatch is reported without handing on a null.
            EXPECT_EQ(version == nullptr, row.version == nullptr);
            if (version != nullptr && row.version != nullptr) {
                EXPECT_STREQ(version, row.version);
            }
        });
        // Put back before the tree is destroyed at the end of the round. The checks since it was
        // set are EXPECTs, as an ASSERT's early return in this body would skip the reset.
        CU3VSettings::setHostRoot(Vorna::HostFs::CHostRoot());
        // A list that lacks the module must not be reported like a list that cannot be opened.
        EXPECT_EQ(out.find("error:fopen"), std::string::npos) << "the list is there";
    }
}

// A fixture tree with root hubs and the stand-in module serving the cameras the test adds.
class CU3VDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        // Bus 10 is there because its number begins with that of bus 1, which a search by name
        // prefix would confuse.
        for (unsigned bus : {1u, 2u, 3u, 10u}) {
            CUsbFixture::SRootHub hub;
            hub.bus = bus;
            m_tree.rootHub(hub);
        }
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the module and the tree still serve these
        // closes. A test that closes a handle itself has to forget() it, or it is closed twice.
        for (HANDLE handle : m_open)
            Vorna::U3VDriver::U3V_closeDevice(handle);
    }

    std::shared_ptr<CCamera> camera(const std::string& serial, unsigned video, uint8_t bus = 2,
                                    const std::string& port = "1", uint8_t address = 5)
    {
        // The default bus and address are those open() asks for. Entries are named by bus and
        // port, so two cameras on one bus need different ports.
        SConfig config;
        config.identity.serial = serial;
        config.identity.bus = bus;
        config.identity.port = port;
        config.identity.address = address;
        auto made = std::make_shared<CCamera>(config);
        m_module.attach(made, video);
        return made;
    }
    // Opens by serial on a bus; the record keeps its own copy of the text. Closed at the end.
    HANDLE open(const std::string& serial, int bus = 2, int address = 5, U3VDeviceInfo* out = nullptr)
    {
        // The device record holds a bare pointer to the text. Each string is allocated on its own
        // because a short one keeps its characters inside the object, which would move when the
        // vector grows.
        m_serials.push_back(std::make_unique<std::string>(serial));
        U3VDeviceInfo info{bus, address, reinterpret_cast<uint8_t*>(&(*m_serials.back())[0])};
        HANDLE handle = nullptr;
        // Captured to keep the library's messages out of the test output; a failed open shows as a
        // null handle.
        printed([&handle, &info] { handle = U3V_openDevice(&info); });
        if (out != nullptr)
            *out = info;
        if (handle != nullptr)
            m_open.push_back(handle);
        return handle;
    }
    void forget(HANDLE handle) { m_open.erase(std::remove(m_open.begin(), m_open.end(), handle), m_open.end()); }

    CStatusLog m_log;  // outlives the devices, whose presence threads report to it
    CUsbFixture m_tree;
    // Built on m_tree and so declared after it: members are destroyed in reverse, and the module
    // goes while the tree still exists.
    CFakeU3vModule m_module{m_tree};
    std::vector<std::unique_ptr<std::string>> m_serials;
    std::vector<HANDLE> m_open;
};

// The camera is given video node 3, so that a node simply counted from 0 would not pass. The
// record must come back with the bus and address, and the close must leave no descriptor open.
TEST_F(CU3VDriverTest, TheNodeIsTheVideoNodeOfInterfaceZero)
{
    camera("SN1", 3);
    U3VDeviceInfo info{};
    HANDLE handle = open("SN1", 2, 5, &info);
    ASSERT_NE(handle, nullptr);
    ASSERT_FALSE(m_module.opened().empty());
    EXPECT_EQ(m_module.opened().back(), "/dev/video3");
    EXPECT_EQ(info.busNum, 2);
    EXPECT_EQ(info.devNum, 5);
    EXPECT_EQ(m_module.openDescriptors(), 1);
    EXPECT_EQ(U3V_closeDevice(handle), 0);
    forget(handle);
    EXPECT_EQ(m_module.openDescriptors(), 0);
    EXPECT_EQ(m_module.badCloses(), 0);
}

// A handle made from descriptor 0 would be a null pointer, the same as a failed open. Closing
// standard input forces the case, since the system hands out the lowest free number.
TEST_F(CU3VDriverTest, AHandleIsNeverDescriptorZero)
{
    camera("SN1", 0);
    std::string serial = "SN1";
    U3VDeviceInfo info{2, 5, reinterpret_cast<uint8_t*>(&serial[0])};
    const int saved = ::dup(0);  // -1 without a standard input
    ::close(0);
    // Called directly and not through open(), whose output capture opens descriptors of its own
    // and could take number 0 first. The handle is therefore recorded for TearDown by hand below.
    HANDLE handle = U3V_openDevice(&info);
    // Getting 0 here shows that the number is free again, so the device sits on another one.
    const int free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(free, 0) << "the library gave descriptor 0 back";
    if (free >= 0)
        ::close(free);
    // Standard input is restored before the first ASSERT, whose early return would otherwise leave
    // the process without it.
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    }
    ASSERT_NE(handle, nullptr);
    m_open.push_back(handle);
    EXPECT_EQ(m_module.openDescriptors(), 1);
    EXPECT_EQ(m_module.badCloses(), 0);
    // A register read shows that the handle reaches the camera on its moved descriptor.
    uint32_t width = 0;
    EXPECT_TRUE(CU3vModuleHost(handle).read32(Dadad::U3vsim::Map::Width, width));
}

TEST_F(CU3VDriverTest, ABusNeverTakesAnEntryOfABusWhoseNumberStartsWithIt)
{
    camera("ONLY10", 0, 10, "1", 4);
    U3VDeviceInfo info{};
    // Asks for bus 1 and address 4 while the camera has address 4 on bus 10. Matching "10-1" as an
    // entry of bus 1 would leave busNum at 1; the search by serial corrects it to 10.
    ASSERT_NE(open("ONLY10", 1, 4, &info), nullptr);
    EXPECT_EQ(info.busNum, 10) << "found by its serial elsewhere, not as an entry of bus 1";

    // Two cameras with one serial: the serial cannot decide, so the requested bus 1 must win,
    // which is the one with video node 2.
    camera("TWICE", 1, 10, "2", 6);
    camera("TWICE", 2, 1, "2", 7);
    ASSERT_NE(open("TWICE", 1, 7), nullptr);
    EXPECT_EQ(m_module.opened().back(), "/dev/video2");
}

TEST_F(CU3VDriverTest, ADeviceOnAnotherBusIsFoundBySerialWithItsBusAndAddress)
{
    camera("MOVED", 0, 3, "2", 7);
    U3VDeviceInfo info{};
    // The request names bus 2 and address 5, where no camera sits. The open succeeds by serial and
    // writes the place it found, 3 and 7, into the caller's record.
    ASSERT_NE(open("MOVED", 2, 5, &info), nullptr);
    EXPECT_EQ(info.busNum, 3);
    EXPECT_EQ(info.devNum, 7);
    EXPECT_EQ(m_module.opened().back(), "/dev/video0");
}

TEST_F(CU3VDriverTest, SerialNumbersMatchWholeAndUpToTheirFullLength)
{
    const std::string forty = "S123456789012345678901234567890123456789";
    ASSERT_EQ(forty.size(), 40u);
    // Both cameras sit on bus 2 with the default address 5, so the serial alone can tell them
    // apart.
    camera("SN12", 0, 2, "1");
    camera(forty, 1, 2, "2");
    // "SN1" is a prefix of a real serial and "SN123" extends one; neither may match. The cuts at
    // 31 and 32 of the 40 characters would open the second camera if the comparison stopped there.
    const struct
    {
        std::string asked;
        const char* node;  // null: nothing opens
    } rows[] = {
        {"SN1", nullptr},
        {"SN123", nullptr},
        {"SN12", "/dev/video0"},
        {"", nullptr},
        {forty.substr(0, 31), nullptr},
        {forty.substr(0, 32), nullptr},
        {forty, "/dev/video1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("asked [" + row.asked + "]");
        // Handles that open stay open to the end of the test, so a later row must also work beside
        // an earlier one.
        const HANDLE handle = open(row.asked);
        EXPECT_EQ(handle != nullptr, row.node != nullptr);
        if (handle != nullptr && row.node != nullptr) {
            EXPECT_EQ(m_module.opened().back(), row.node);
        }
    }
}

TEST_F(CU3VDriverTest, ControlTransfersPassUpTo1024BytesAndReceivesStopAtTheCallersCapacity)
{
    camera("SN1", 0);
    HANDLE handle = open("SN1");
    ASSERT_NE(handle, nullptr);

    // a whole 1024-byte command: WRITEMEM of the user data
    const std::vector<uint8_t> data(U3V_CONTROL_MAX_BYTES - 20, 0x5A);
    // The command puts a 12-byte header and an 8-byte address before the data: 20 + 1004 = 1024
    // bytes, exactly the limit.
    std::vector<uint8_t> command =
        Dadad::U3vsim::makeWriteMem(1, Dadad::U3vsim::Map::UserData, data, Dadad::U3vsim::Gencp::kFlagAck);
    ASSERT_EQ(command.size(), 1024u);
    U3VControlData out{1024, 1000, command.data()};
    EXPECT_EQ(U3V_controlSendData(handle, &out), 0);
    EXPECT_EQ(m_module.lastSent(), command);
    std::vector<uint8_t> ack(64);
    // The length is the buffer's capacity on the way in and the number of bytes received on the
    // way out.
    U3VControlData in{static_cast<uint32_t>(ack.size()), 1000, ack.data()};
    ASSERT_EQ(U3V_controlRecvData(handle, &in), 0);
    Dadad::U3vsim::SAck parsed;
    ASSERT_TRUE(Dadad::U3vsim::parseAck(ack.data(), in.length, parsed));
    EXPECT_EQ(parsed.status, Dadad::U3vsim::Gencp::Success);

    // one byte more is refused before the module sees it
    std::vector<uint8_t> tooLong(1025, 0);
    U3VControlData longer{1025, 1000, tooLong.data()};
    // Counted before the refused calls: an unchanged number afterwards shows that neither reached
    // the module.
    const size_t controls = m_module.count(U3V_IOC_CONTROL);
    EXPECT_EQ(U3V_controlSendData(handle, &longer), -1);
    EXPECT_EQ(U3V_controlSendDataAsync(handle, &longer), -1);
    EXPECT_EQ(m_module.count(U3V_IOC_CONTROL), controls);

    // a module that claims more than it can hold: the caller's 16 bytes, no more
    m_module.oversizeReplies(2000);
    std::vector<uint8_t> read =
        Dadad::U3vsim::makeReadMem(2, Dadad::U3vsim::Map::Width, 4, Dadad::U3vsim::Gencp::kFlagAck);
    U3VControlData readOut{static_cast<uint32_t>(read.size()), 1000, read.data()};
    ASSERT_EQ(U3V_controlSendData(handle, &readOut), 0);
    // The acknowledge of a 4-byte read is 12 bytes of header and 4 of data, so 16 bytes hold it
    // whole and the width can still be parsed.
    std::unique_ptr<uint8_t[]> small(new uint8_t[16]);  // exactly its capacity, so that a sanitizer sees more
    U3VControlData smallIn{16, 1000, small.get()};
    ASSERT_EQ(U3V_controlRecvData(handle, &smallIn), 0);
    EXPECT_EQ(smallIn.length, 16u);
    ASSERT_TRUE(Dadad::U3vsim::parseAck(small.get(), smallIn.length, parsed));
    EXPECT_EQ(Dadad::U3vsim::getLe32(parsed.payload), 640u) << "the camera's width";

    // send and receive in one: the reply cut to the module's 1024 bytes for a larger capacity
    read = Dadad::U3vsim::makeReadMem(3, Dadad::U3vsim::Map::Height, 4, Dadad::U3vsim::Gencp::kFlagAck);
    U3VControlData both{static_cast<uint32_t>(read.size()), 1000, read.data()};
    std::vector<uint8_t> large(4096);
    U3VControlData bothIn{static_cast<uint32_t>(large.size()), 1000, large.data()};
    ASSERT_EQ(U3V_controlDevice(handle, &both, &bothIn), 0);
    // The smallest of three sizes: the module claims 2000 bytes, its control buffer holds 1024 and
    // the caller offers 4096.
    EXPECT_EQ(bothIn.length, 1024u);
    // The acknowledge is the first 16 bytes; the rest of the 1024 comes from the oversized claim
    // and is kept from the parser.
    ASSERT_TRUE(Dadad::U3vsim::parseAck(large.data(), 16, parsed));
    EXPECT_EQ(Dadad::U3vsim::getLe32(parsed.payload), 480u) << "the camera's height";
}

TEST_F(CU3VDriverTest, ALossIsReportedOnceWithinTheProbePeriodAndTheReturnOnce)
{
    std::shared_ptr<CCamera> device = camera("SN1", 0);
    HANDLE handle = open("SN1");
    ASSERT_NE(handle, nullptr);
    CStatusLog& log = m_log;
    ASSERT_EQ(U3V_setDeviceStatusCallback(handle, &CStatusLog::record, &log), 0);

    // the quickest of a few losses: a loaded machine may delay one, not every one
    milliseconds quickest = milliseconds::max();
    // Three rounds of loss and return on one log. The counts add up, so after round 2 there must
    // be exactly two reports of either kind.
    for (size_t cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Taken before unplug(), so the measured time includes the unplug itself and can err just
        // on the long side.
        const Clock::time_point unplugged = Clock::now();
        device->unplug();
        // The report comes on the presence thread, so the test has to wait for it. ASSERT ends the
        // test here, as last() would otherwise give the time of another report.
        ASSERT_TRUE(eventually([&log, cycle] { return log.count(offLine) == cycle; }));
        quickest = std::min(quickest, std::chrono::duration_cast<milliseconds>(log.last() - unplugged));
        U3VControlData nothing{0, 100, nullptr};
        EXPECT_EQ(U3V_controlSendData(handle, &nothing), -1) << "a lost device takes no requests";

        device->replug();
        ASSERT_TRUE(eventually([&log, cycle] { return log.count(onLine) == cycle; }));
        // the device's owner opens it again, which refreshes the entry and keeps its presence thread
        forget(handle);
        // The old handle is dropped from the list without a close, since the new open takes over
        // the library's entry for the device.
        handle = open("SN1");
        ASSERT_NE(handle, nullptr);
        uint32_t width = 0;
        EXPECT_TRUE(CU3vModuleHost(handle).read32(Dadad::U3vsim::Map::Width, width));
        // Counted again after the reopen and the register read, to catch a second report for the
        // same loss or one caused by the open.
        EXPECT_EQ(log.count(offLine), cycle) << "one report per loss";
        EXPECT_EQ(log.count(onLine), cycle) << "an open is no change";
    }
    EXPECT_LT(quickest.count(), 50);
    // Four opens in all, one before the loop and three in it, and one descriptor left.
    EXPECT_EQ(m_module.openDescriptors(), 1) << "each open gave the previous descriptor back";
}

TEST_F(CU3VDriverTest, AnAbsentDeviceCostsLittleOfACore)
{
    std::shared_ptr<CCamera> device = camera("SN1", 0);
    HANDLE handle = open("SN1");
    ASSERT_NE(handle, nullptr);
    CStatusLog& log = m_log;
    ASSERT_EQ(U3V_setDeviceStatusCallback(handle, &CStatusLog::record, &log), 0);
    device->unplug();
    ASSERT_TRUE(eventually([&log] { return log.count(offLine) == 1; }));

    // This clock adds up the processor time of all threads in the process, so a presence thread
    // that spins while this one sleeps would show.
    timespec before{};
    timespec after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(milliseconds(1000));  // a span to measure over, not a wait for state
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8 = 0.2
    // s.
    const double cpu = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    // A share and not a fixed time, so a sleep that lasts longer allows more: 0.05 s for one
    // second, 0.1 s for two.
    EXPECT_LT(cpu / wall, 0.05) << cpu << " s of processor in " << wall << " s";
}

TEST_F(CU3VDriverTest, ACloseFromInsideTheStatusCallbackReturnsAndEndsThePresenceThread)
{
    // Counted before the open, so that the one additional thread afterwards is the device's.
    const size_t before = threadCount();
    std::shared_ptr<CCamera> device = camera("SN1", 0);
    HANDLE handle = open("SN1");
    ASSERT_NE(handle, nullptr);
    // Forgotten right away because the callback will close it, and TearDown must not do so again.
    forget(handle);
    EXPECT_EQ(threadCount(), before + 1) << "the presence thread";
    CStatusLog& log = m_log;
    std::mutex mutex;
    // Starts at 1, which is neither the success nor the failure result, so 0 proves that the close
    // ran and returned.
    int closed = 1;
    // Runs on the presence thread, which the close is meant to end. A close that waited for that
    // thread would wait for itself, and the result would not arrive.
    log.then([&mutex, &closed](HANDLE h, EDeviceStatusType) {
        const int result = U3V_closeDevice(h);
        std::lock_guard<std::mutex> guard(mutex);
        closed = result;
    });
    ASSERT_EQ(U3V_setDeviceStatusCallback(handle, &CStatusLog::record, &log), 0);
    device->unplug();
    ASSERT_TRUE(eventually([&mutex, &closed] {
        std::lock_guard<std::mutex> guard(mutex);
        return closed == 0;
    }));
    // Waited for, since the thread can end just after its callback has returned, which may be
    // later than the result is seen.
    EXPECT_TRUE(eventually([before] { return threadCount() == before; }));
    EXPECT_EQ(Vorna::U3VDriver::Detail::devicePriCount(), 0u);
    EXPECT_EQ(m_module.openDescriptors(), 0);
    // The entry is gone from the library's list, so a second close fails with its message and
    // touches no descriptor.
    EXPECT_NE(printed([handle] {
                  EXPECT_EQ(U3V_closeDevice(handle), -1);
              }).find("error:U3V_closeDevice find no DevicePri in list."),
              std::string::npos);
    // The follow-up refers to local variables of this test, while the log belongs to the fixture
    // and lives on.
    log.then(nullptr);
}

TEST_F(CU3VDriverTest, AfterALossNoRequestReachesADescriptorOpenedMeanwhile)
{
    std::shared_ptr<CCamera> device = camera("SN1", 0);
    HANDLE handle = open("SN1");
    ASSERT_NE(handle, nullptr);
    CStatusLog& log = m_log;
    ASSERT_EQ(U3V_setDeviceStatusCallback(handle, &CStatusLog::record, &log), 0);
    device->unplug();
    ASSERT_TRUE(eventually([&log] { return log.count(offLine) == 1; }));

    // The system gives out the lowest free numbers. Had the library closed the lost descriptor,
    // one of these eight opens would have received its number.
    std::set<int> ours;
    for (int i = 0; i < 8; ++i)
        ours.insert(::open("/dev/null", O_RDWR | O_CLOEXEC));
    EXPECT_EQ(ours.count(fdOf(handle)), 0u) << "the lost device's descriptor is still its own";
    uint8_t bytes[16] = {};
    U3VControlData data{sizeof(bytes), 100, bytes};
    uint32_t lost = 0;
    U3VStreamStatistics statistics{};
    U3VStreamInfo stream{4, 4096, 1, 0, 0};
    U3VBuffer* buffer = nullptr;
    // Taken after the loss was reported, so the probes of the connected device and the open are
    // already in the number.
    const size_t before = m_module.requests().size();
    EXPECT_EQ(U3V_controlSendData(handle, &data), -1);
    EXPECT_EQ(U3V_controlRecvData(handle, &data), -1);
    EXPECT_EQ(U3V_controlDevice(handle, &data, &data), -1);
    EXPECT_EQ(U3V_getLostFrameCount(handle, &lost), -1);
    EXPECT_EQ(U3V_getStreamStatistics(handle, &statistics), -1);
    EXPECT_EQ(U3V_resetStreamStatistics(handle), -1);
    EXPECT_EQ(U3V_clearFrameBuffer(handle), -1);
    EXPECT_EQ(U3V_startStream(handle, &stream, grabStrartegySequential), -1);
    EXPECT_EQ(U3V_getBuffer(handle, &buffer, 10), -1);
    // Checked two ways: the number of requests must not have grown, and no recorded request may
    // carry one of the descriptors opened here.
    const std::vector<CFakeU3vModule::SRequest> requests = m_module.requests();
    EXPECT_EQ(requests.size(), before) << "nothing is asked of a lost device";
    for (const CFakeU3vModule::SRequest& request : requests)
        EXPECT_EQ(ours.count(request.fd), 0u) << "request " << std::hex << request.code << " to " << request.fd;
    for (int fd : ours)
        ::close(fd);
}

TEST_F(CU3VDriverTest, HandlesWithoutADeviceGetTheMessageOfTheirFunction)
{
    camera("SN1", 0);
    // Opened and closed again to get a handle that was once valid; the rows use it beside one that
    // no open returned.
    HANDLE closed = open("SN1");
    ASSERT_NE(closed, nullptr);
    ASSERT_EQ(U3V_closeDevice(closed), 0);
    forget(closed);

    uint8_t bytes[16] = {};
    U3VControlData data{sizeof(bytes), 100, bytes};
    uint32_t count = 0;
    U3VStreamStatistics statistics{};
    U3VStreamInfo stream{4, 4096, 1, 0, 0};
    U3VBuffer header{};
    U3VBuffer* buffer = nullptr;
    // Each call is wrapped to take just the handle, so that one loop can run them all. The
    // arguments are filled in, which leaves the handle as the reason for the -1.
    const struct
    {
        const char* message;
        std::function<int(HANDLE)> call;
    } rows[] = {
        {"error:U3V_closeDevice find no DevicePri in list.", [](HANDLE h) { return U3V_closeDevice(h); }},
        {"error:U3V_controlDevice find no DevicePri in list.",
         [&data](HANDLE h) { return U3V_controlDevice(h, &data, &data); }},
        {"error:U3V_controlSendData find no DevicePri in list.",
         [&data](HANDLE h) { return U3V_controlSendData(h, &data); }},
        {"error:U3V_controlSendDataAsync find no DevicePri in list.",
         [&data](HANDLE h) { return U3V_controlSendDataAsync(h, &data); }},
        {"error:U3V_controlRecvData find no DevicePri in list.",
         [&data](HANDLE h) { return U3V_controlRecvData(h, &data); }},
        {"error:U3V_setStreamEventCallback find no DevicePri in list.",
         [&stream](HANDLE h) { return U3V_startStream(h, &stream, grabStrartegySequential); }},
        {"error:U3V_stopStream find no DevicePri in list.", [](HANDLE h) { return U3V_stopStream(h); }},
        {"error:U3V_queueBuffer find no DevicePri in list.",
         [&header](HANDLE h) { return U3V_queueBuffer(h, &header); }},
        {"error:U3V_getBuffer find no DevicePri in list.",
         [&buffer](HANDLE h) { return U3V_getBuffer(h, &buffer, 10); }},
        {"error:U3V_setStreamEventCallback find no DevicePri in list.",
         [](HANDLE h) { return U3V_setStreamEventCallback(h, nullptr, nullptr); }},
        {"error:U3V_setDeviceStatusCallback find no DevicePri in list.",
         [](HANDLE h) { return U3V_setDeviceStatusCallback(h, nullptr, nullptr); }},
        {"error:U3V_getLostFrameCount find no DevicePri in list.",
         [&count](HANDLE h) { return U3V_getLostFrameCount(h, &count); }},
        {"error:U3V_getStreamStatistics find no DevicePri in list.",
         [&statistics](HANDLE h) { return U3V_getStreamStatistics(h, &statistics); }},
        {"error:U3V_resetStreamStatistics find no DevicePri in list.",
         [](HANDLE h) { return U3V_resetStreamStatistics(h); }},
        {"error:U3V_clearFrameBuffer find no DevicePri in list.", [](HANDLE h) { return U3V_clearFrameBuffer(h); }},
    };
    // Counted after the open and close above, which make requests of their own.
    const size_t requests = m_module.requests().size();
    for (HANDLE stale : {closed, handleOf(4242)}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.message) + " for handle " + std::to_string(fdOf(stale)));
            int result = 0;
            // Captured per call, so that a message printed by another function cannot satisfy this
            // row.
            const std::string out = printed([&row, &result, stale] { result = row.call(stale); });
            EXPECT_EQ(result, -1);
            EXPECT_NE(out.find(row.message), std::string::npos) << out;
        }
    }
    EXPECT_EQ(m_module.requests().size(), requests) << "no request for a handle without a device";
    // The buffer limit does not depend on a device: a closed handle still gets success and 32.
    EXPECT_EQ(U3V_getMaxBufferCount(closed, &count), 0);
    EXPECT_EQ(count, 32u);
}

}  // namespace
