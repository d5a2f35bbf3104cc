// The Linux USB3 Vision scan over a fixture sysfs tree with emulated cameras, their usbfs nodes served
// by the stand-in module: the records of a controller's bus, the controller and bus matching, the
// usbfs roots, the faults that skip a device, and the descriptors a scan leaves open.
#include "U3VStack/Src/LinuxDeviceEnum/U3VDeviceEnum.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "Support/FakeU3vModule.h"
#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::EDescriptorFault;
using Dadad::U3vsim::SConfig;
using Dadad::U3vsim::SIdentity;
using Clock = std::chrono::steady_clock;
using EUsbfs = CUsbFixture::EUsbfs;

const char* const kBus2 = "[1d6b:0003]-[2:1]";

// Google Test holds one stdout capture at a time, so fn must not start another, and it has to
// return normally for the capture to be ended.
std::string printed(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}

// The directory stream is itself an entry of /proc/self/fd, so the count is one above what the
// process held before the call. Compare two results with each other rather than with a fixed
// number; the extra one then cancels out. Gives 0 when the directory cannot be opened.
int openDescriptors()
{
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(fds);
    }
    return count;
}

// The port follows from the address so that cameras on one bus get different sysfs names: address
// 5 becomes port 1 and thus "2-1" on bus 2, address 9 becomes "2-5". Addresses start at 5, since a
// smaller one gives port 0 or a negative number.
SIdentity identityAt(uint8_t address, const std::string& serial)
{
    SIdentity identity;
    identity.address = address;
    identity.port = std::to_string(address - 4);
    identity.serial = serial;
    return identity;
}

// Root hubs of buses 1, 2, 3 and 12, the module list without the kernel module, and the stand-in.
class CLinuxDeviceEnumTest : public ::testing::Test
{
protected:
    // Also called from inside a test to rebuild what a table row has damaged, so it has to work on
    // a tree that already has content. Bus 2, which most tests scan, is the one whose hub is made
    // as a link.
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        for (unsigned bus : {1u, 2u, 3u, 12u}) {
            CUsbFixture::SRootHub hub;
            hub.bus = bus;
            hub.asLink = bus == 2;
            m_tree.rootHub(hub);
        }
        m_tree.modules(false);
    }
    void TearDown() override { CU3VDeviceEnum::destoryDeviceEnum(&m_enum); }

    // The returned pointer is needed just for a later unplug(). Tests that drop it still expect
    // the camera in the scan.
    std::shared_ptr<CCamera> camera(const SIdentity& identity, const CUsbFixture::SAttach& how = {})
    {
        SConfig config;
        config.identity = identity;
        auto made = std::make_shared<CCamera>(config);
        m_module.attachUsb(made, how);
        return made;
    }
    // The records after a scan of the controller with that key; nullopt when the scan failed.
    std::optional<std::vector<_USB_U3VDEVICE_INFO>> scan(const std::string& driverKey = kBus2)
    {
        bool found = false;
        // The output is stored even when the scan fails, so a test can look for the message that
        // explains a nullopt.
        m_printed = printed([&] { found = m_enum->discoveryDeviceList(0x1d6b, 3, driverKey); });
        if (!found)
            return std::nullopt;
        std::vector<_USB_U3VDEVICE_INFO> list;
        const int count = m_enum->GetU3VDeviceList(list);
        // The returned count and the filled vector have to agree, which is checked here for every
        // successful scan of these tests.
        EXPECT_EQ(count, static_cast<int>(list.size()));
        return list;
    }

    CUsbFixture m_tree;
    CFakeU3vModule m_module{m_tree};
    CU3VDeviceEnum* m_enum = CU3VDeviceEnum::createDeviceEnum();
    std::string m_printed;
};

TEST_F(CLinuxDeviceEnumTest, OneCameraGivesOneRecordWithItsTextsAndItsPlaceOnTheBus)
{
    camera(SIdentity());
    const auto list = scan();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const _USB_U3VDEVICE_INFO& record = list->front();
    EXPECT_EQ(record.VendorName, "Dadad");
    EXPECT_EQ(record.ModelName, "U3VSimulator");
    EXPECT_EQ(record.SerialNumber, "U3VSIM0001");
    EXPECT_EQ(record.OpenSerialNumber, record.SerialNumber);
    EXPECT_EQ(record.GenCPVersion, "01.00");
    EXPECT_EQ(record.BusAddress, "[2:5]");
    EXPECT_EQ(record.BusNumber, 2);
    EXPECT_EQ(record.DeviceAddress, 5);
    EXPECT_EQ(record.Speed, 3);
    EXPECT_EQ(record.MaxPower, 112);
    EXPECT_EQ(record.SpeedSupport, 0x0C);
    EXPECT_EQ(record.DriverInstalled, 0);

    // The second scan uses the same enumeration object and still expects one record, so a scan
    // replaces the list of the one before and does not add to it.
    m_tree.modules(true);
    const auto withModule = scan();
    ASSERT_TRUE(withModule && withModule->size() == 1u);
    EXPECT_EQ(withModule->front().DriverInstalled, 1) << "the module list is read at each scan";
}

// The first scan stores one record. The second names bus 9, which has no root hub in the tree, and
// returns false; the count of 1 afterwards shows that a failed scan does not clear the list. A
// caller therefore has to look at the scan's result, because the list alone may be old.
TEST_F(CLinuxDeviceEnumTest, ADriverKeyOfNoRootHubFailsAndKeepsThePreviousList)
{
    camera(SIdentity());
    ASSERT_TRUE(scan());
    EXPECT_FALSE(scan("[1d6b:0003]-[9:1]"));
    std::vector<_USB_U3VDEVICE_INFO> list;
    EXPECT_EQ(m_enum->GetU3VDeviceList(list), 1);
}

// Bus 12 is chosen because its number starts with 1 and ends with 2, and both of those buses exist
// too. A match on part of the text, such as "2:1]" within "12:1]", would list this camera under a
// wrong controller. The three buses without a camera must return an empty list, which is a success
// and not a failure.
TEST_F(CLinuxDeviceEnumTest, EachBusListsOnlyItsOwnDevices)
{
    SIdentity onTwelve = identityAt(7, "BUS12");
    onTwelve.bus = 12;
    camera(onTwelve);
    const struct
    {
        const char* key;
        size_t records;
    } rows[] = {
        {"[1d6b:0003]-[12:1]", 1},
        {"[1d6b:0003]-[1:1]", 0},
        {"[1d6b:0003]-[2:1]", 0},
        {"[1d6b:0003]-[3:1]", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const auto list = scan(row.key);
        ASSERT_TRUE(list) << "an empty bus still scans";
        EXPECT_EQ(list->size(), row.records);
        if (!list->empty()) {
            EXPECT_EQ(list->front().BusAddress, "[12:7]");
        }
    }
}

// A record stands for a configuration and not for a device, so two records may share a bus
// address. They come in configuration order, told apart here by MaxPower: 112 for the first and 56
// for the second.
TEST_F(CLinuxDeviceEnumTest, TwoConfigurationsGiveTwoRecordsOfOneBusAddress)
{
    SIdentity identity;
    identity.configurations = 2;
    camera(identity);
    const auto list = scan();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].BusAddress, "[2:5]");
    EXPECT_EQ((*list)[1].BusAddress, "[2:5]");
    EXPECT_EQ((*list)[0].MaxPower, 112);
    EXPECT_EQ((*list)[1].MaxPower, 56);
}

// Of these texts just "480" and "5000" have a code of their own, 2 and 3. The slower "12" and the
// faster "10000" and "20000" share code 4, so the code cannot be used to order devices by speed.
TEST_F(CLinuxDeviceEnumTest, TheSysfsSpeedGivesTheSpeedCode)
{
    const struct
    {
        const char* speed;
        uint8_t code;
    } rows[] = {{"480", 2}, {"5000", 3}, {"12", 4}, {"10000", 4}, {"20000", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        SIdentity identity;
        identity.speed = row.speed;
        const auto made = camera(identity);
        const auto list = scan();
        ASSERT_TRUE(list && list->size() == 1u);
        EXPECT_EQ(list->front().Speed, row.code);
        // The next row plugs a camera with the same default place on the bus, so this one has to
        // leave first or the list would not hold exactly one record.
        made->unplug();
    }
}

// A skipped device must not fail the scan: the result is an empty list. The two counters show how
// far the scan got. A missing node is tried twice, while one refused with EACCES is tried once.
// The short file and the device of another class still cost one open, yet no row gets as far as a
// string request.
TEST_F(CLinuxDeviceEnumTest, DevicesThatCannotBeReadAreSkippedAndTheOthersListed)
{
    const struct
    {
        const char* name;
        EDescriptorFault fault;
        EUsbfs usbfs;
        int openError;            // of the first usbfs open
        const char* descriptors;  // replaces the file when set
        size_t usbfsOpens;        // attempts
        size_t controls;          // string requests
    } rows[] = {
        {"a 26-byte descriptors file", EDescriptorFault::TwentySixByteFile, EUsbfs::DevBusUsb, 0, nullptr, 1, 0},
        {"no usbfs root at all: nothing to open", EDescriptorFault::None, EUsbfs::None, 0, nullptr, 0, 0},
        {"usbdev nodes only: the node path has no such entry", EDescriptorFault::None, EUsbfs::DevUsbdev, 0, nullptr, 2,
         0},
        {"a node that may not be opened", EDescriptorFault::None, EUsbfs::DevBusUsb, EACCES, nullptr, 1, 0},
        {"a device of another class", EDescriptorFault::None, EUsbfs::DevBusUsb, 0,
         "\x12\x01\x00\x02\x09\x00\x00\x40\x6b\x1d\x03\x00\x00\x01\x00\x00\x00\x01", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SIdentity identity;
        identity.descriptorFault = row.fault;
        CUsbFixture::SAttach how;
        how.usbfs = row.usbfs;
        const auto made = camera(identity, how);
        // The length 18 is passed explicitly because the bytes contain zeros, at which a plain C
        // string would end.
        if (row.descriptors != nullptr)
            m_tree.attribute("2-1", "descriptors", std::string(row.descriptors, 18));
        if (row.openError != 0)
            m_module.failUsbfsOpens(row.openError);
        // Both histories keep growing over the rows, so the sizes before the scan are taken and
        // the differences compared.
        const size_t opens = m_module.usbfsOpens().size();
        const size_t controls = m_module.controlRequests().size();
        const auto list = scan();
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(m_module.usbfsOpens().size() - opens, row.usbfsOpens);
        EXPECT_EQ(m_module.controlRequests().size() - controls, row.controls);
        EXPECT_EQ(m_module.openDescriptors(), 0);
        made->unplug();
        // The usbfs root of this row must not be found by the next one. Without the removal, the
        // row without a root would still see the /dev/bus of the row before it.
        m_tree.remove("/dev/bus");
    }
}

// Shows which unreadable attributes cost the record and which do not: a bad bus or device number
// drops the device but the scan succeeds, a missing speed keeps the record, and a missing device
// list fails the scan. The row that damages the hub of bus 3 asks for bus 9, which matches no hub,
// so the search cannot end at a match before it reaches the damaged one.
TEST_F(CLinuxDeviceEnumTest, UnreadableSysfsAttributesArePrintedWithTheirTexts)
{
    const std::string devices = CUsbFixture::kDevices;
    const struct
    {
        const char* name;
        std::function<void(CUsbFixture&)> damage;
        const char* key;
        bool found;
        size_t records;
        std::string printed;
    } rows[] = {
        {"a root hub without idVendor", [&devices](CUsbFixture& tree) { tree.remove(devices + "/usb3/idVendor"); },
         "[1d6b:0003]-[9:1]", false, 0, "Get idVendor Fail"},
        {"a device bus number that is no number", [](CUsbFixture& tree) { tree.attribute("2-1", "busnum", "x\n"); },
         kBus2, true, 0, "fscanf busnum returned 0, errno="},
        {"a negative device number", [](CUsbFixture& tree) { tree.attribute("2-1", "devnum", "-3\n"); }, kBus2, true, 0,
         "/2-1/devnum contains a negative value\n"},
        {"no speed", [&devices](CUsbFixture& tree) { tree.remove(devices + "/2-1/speed"); }, kBus2, true, 1,
         "Get Device current speed Fail"},
        {"no device list at all", [&devices](CUsbFixture& tree) { tree.remove(devices); }, kBus2, false, 0,
         "opendir devices failed errno=2\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = camera(SIdentity());
        row.damage(m_tree);
        const auto list = scan(row.key);
        EXPECT_EQ(list.has_value(), row.found);
        EXPECT_EQ(list ? list->size() : 0u, row.records);
        if (list && !list->empty()) {
            EXPECT_EQ(list->front().Speed, 4) << "an unreadable speed is no known speed";
        }
        // Compared as a part of the output, because other lines may be printed too and the errno
        // value after "errno=" is left open in one row.
        EXPECT_NE(m_printed.find(row.printed), std::string::npos) << m_printed;
        made->unplug();
        SetUp();  // what a row damaged comes back
    }
}

TEST_F(CLinuxDeviceEnumTest, EachUsbfsRootIsFoundAndANodeLateByTenMillisecondsIsOpened)
{
    const struct
    {
        const char* name;
        EUsbfs usbfs;
        bool late;
        const char* node;
    } rows[] = {
        {"/dev/bus/usb", EUsbfs::DevBusUsb, false, "/dev/bus/usb/002/005"},
        {"/proc/bus/usb", EUsbfs::ProcBusUsb, false, "/proc/bus/usb/002/005"},
        {"a node missing at the first try", EUsbfs::DevBusUsb, true, "/dev/bus/usb/002/005"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUsbFixture::SAttach how;
        how.usbfs = row.usbfs;
        const auto made = camera(SIdentity(), how);
        // The first open is made to fail as if the node did not exist yet. The scan then has to
        // wait and try again, which gives two opens of the same path, the second without an error.
        if (row.late)
            m_module.failUsbfsOpens(ENOENT);
        const size_t before = m_module.usbfsOpens().size();
        const auto list = scan();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), 1u);
        const std::vector<CFakeU3vModule::SUsbfsOpen> opens = m_module.usbfsOpens();
        ASSERT_EQ(opens.size() - before, row.late ? 2u : 1u);
        EXPECT_EQ(opens.back().path, row.node);
        EXPECT_EQ(opens.back().error, 0);
        if (row.late) {
            // opens[before] is the failed first try of this scan and back() the one that worked.
            // Just the lower bound is checked, since a busy machine may stretch the wait.
            EXPECT_GE(opens.back().time - opens[before].time, std::chrono::milliseconds(10));
        }
        made->unplug();
        // Takes away this row's root, so that a leftover /dev/bus cannot be found in the row that
        // tests /proc/bus.
        m_tree.remove(row.usbfs == EUsbfs::ProcBusUsb ? "/proc/bus" : "/dev/bus");
    }
}

// Five cameras at addresses 5 to 9 each take another way through the scan: read in full, a short
// descriptors file, a broken configuration, no usbfs node, and a read that fails after the open.
// Two of them end up in the list, and none of the five ways may leave a descriptor behind.
TEST_F(CLinuxDeviceEnumTest, AScanOfFiveCamerasWithFailuresLeavesNoDescriptorOpen)
{
    CUsbFixture::SAttach noNode;
    noNode.usbfs = EUsbfs::None;
    SIdentity shortFile = identityAt(6, "SHORT");
    shortFile.descriptorFault = EDescriptorFault::TwentySixByteFile;
    SIdentity broken = identityAt(7, "BROKEN");
    broken.descriptorFault = EDescriptorFault::TooManyEndpoints;
    camera(identityAt(5, "GOOD1"));
    camera(shortFile);
    camera(broken);
    camera(identityAt(8, "NONODE"), noNode);
    camera(identityAt(9, "UNREADABLE"));
    // a directory in place of a descriptors file: opened, its read fails
    m_tree.remove(std::string(CUsbFixture::kDevices) + "/2-5/descriptors");
    m_tree.directory(std::string(CUsbFixture::kDevices) + "/2-5/descriptors");
    // GOOD1 is still expected in the list with this fault set, so a family name that cannot be
    // read does not cost the record.
    m_module.usbfsFault(CFakeU3vModule::EUsbfsFault::NoDevice, uint8_t(5));  // every family name

    const int before = openDescriptors();
    const auto list = scan();
    ASSERT_TRUE(list);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(m_module.openDescriptors(), 0);
    EXPECT_NE(m_printed.find("read descriptor failed ret="), std::string::npos) << m_printed;
    std::vector<std::string> serials;
    for (const _USB_U3VDEVICE_INFO& record : *list)
        serials.push_back(record.SerialNumber);
    // Sorted because the order in which a directory lists its entries is not fixed.
    std::sort(serials.begin(), serials.end());
    // the broken configuration is listed with what it read before the fault
    EXPECT_EQ(serials, (std::vector<std::string>{"BROKEN", "GOOD1"}));
}

TEST_F(CLinuxDeviceEnumTest, TenCamerasScanWithoutWaitingForATransferTimeout)
{
    // Addresses 5 to 14 give ports 1 to 10, so the last camera has a port of two digits, "2-10".
    for (uint8_t i = 0; i < 10; ++i)
        camera(identityAt(static_cast<uint8_t>(5 + i), "TEN" + std::to_string(i)));
    const Clock::time_point start = Clock::now();
    const auto list = scan();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 10u);
    RecordProperty("scan_ms", static_cast<int>(elapsed.count()));
    std::printf("ten cameras scanned in %lld ms\n", static_cast<long long>(elapsed.count()));
    // a string request waiting for its 1000 ms timeout would show here alone
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
