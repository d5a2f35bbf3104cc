// Host enumeration over a fixture tree (route table, sysfs, lspci) and the cards of a network
// namespace of the test's own.
#include "GenICam/Src/SystemImplLinux.h"

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GenICam/Src/USBHCIEnumerated.h"
#include "Support/TestNamespace.h"
#include "Support/TestNet.h"
#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CTestNamespace;
using Dadad::Test::CUsbFixture;
using Dadad::Test::runCommand;
using Vorna::GenICam::CSystemImplLinux;
using Vorna::GenICam::CUSBHCIEnumerated;
using Vorna::HostFs::CHostRoot;
using Vorna::QXGenTL::CTLInfo;

std::string meta(const CTLInfo& record, const char* name)
{
    std::string value;
    return record.getMetaValue(name, value) ? value : "(none)";
}

std::vector<std::string> names(const CTLInfo& record)
{
    return record.getMetaNames();
}

// Adds one root hub to the tree. With withProduct false the product text is missing while the
// product id stays, so the two can be tested apart.
void hub(CUsbFixture& tree, unsigned bus, const std::string& speed, const std::string& product,
         const std::string& deviceClass = "09", bool withProduct = true)
{
    CUsbFixture::SRootHub root;
    root.bus = bus;
    root.speed = speed;
    root.idProduct = product;
    root.deviceClass = deviceClass;
    if (!withProduct)
        root.product.reset();
    tree.rootHub(root);
}

TEST(CSystemImplLinuxTest, UsbHostControllersFromTheFixtureSysfs)
{
    CUsbFixture tree;
    ASSERT_TRUE(tree.ok());
    hub(tree, 1, "480", "0002");
    hub(tree, 2, "5000", "0003");
    hub(tree, 3, "12", "0001");     // a full-speed controller
    hub(tree, 4, "10000", "0004");  // faster than any named speed
    // Bus 5 has no product text and bus 6 is not of hub class 09. Both are left out, as is bus 3
    // with its speed of 12, so three of the six remain: buses 1, 2 and 4.
    hub(tree, 5, "480", "0005", "09", false);
    hub(tree, 6, "480", "0006", "00");
    // Neither entry is a root hub: 1-1 is a device on a port and usb1:1.0 an interface. The second
    // begins like a root hub's name and carries class 09, yet must not be counted.
    tree.file("/sys/bus/usb/devices/1-1/speed", "480\n");
    tree.file("/sys/bus/usb/devices/usb1:1.0/bDeviceClass", "09\n");

    CSystemImplLinux system{CHostRoot(tree.root())};
    CSystemImplLinux::RecordList records;
    ASSERT_EQ(system.getUsbInterfaceInfo(records), 3);
    EXPECT_EQ(names(records[0]), (std::vector<std::string>{"Description", "Vendor ID", "Device ID", "Subsystem ID",
                                                           "Revision", "Speed", "DriverKey"}));
    // The driver key joins vendor id, product id and bus number: product 0004 on bus 4 gives
    // [1d6b:0004]-[4:1]. The rows also fix the order, by ascending bus.
    const struct
    {
        const char* deviceId;
        const char* speed;
        const char* driverKey;
    } rows[] = {{"0x0002", "High", "[1d6b:0002]-[1:1]"},
                {"0x0003", "Super", "[1d6b:0003]-[2:1]"},
                {"0x0004", "Unkown", "[1d6b:0004]-[4:1]"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meta(records[i], "Device ID"), rows[i].deviceId);
        EXPECT_EQ(meta(records[i], "Speed"), rows[i].speed);
        EXPECT_EQ(meta(records[i], "DriverKey"), rows[i].driverKey);
        EXPECT_EQ(meta(records[i], "Vendor ID"), "0x1d6b");
        EXPECT_EQ(meta(records[i], "Subsystem ID"), "0x00000000");
        EXPECT_EQ(meta(records[i], "Revision"), "0");
    }
    EXPECT_EQ(meta(records[0], "Description"), "xHCI Host Controller [1d6b:0002]");

    std::vector<Vorna::GenICam::_USB_HOSTCONTROLLER_INFO> none;
    EXPECT_EQ(CUSBHCIEnumerated::getInstance().GetHostControllers(none, CHostRoot(tree.root() + "/absent")), 0);
    // The list still holds the three records from above. The result is the size of the list and
    // not the number added, hence 3 for a root that does not exist.
    EXPECT_EQ(CSystemImplLinux(CHostRoot(tree.root() + "/absent")).getUsbInterfaceInfo(records), 3)
        << "nothing appended";
    char line[256];
    tree.file("/sys/bus/usb/devices/usb7/speed", "-5\n");
    // Read as a number, the negative value gives the failure value -1, whereas the text reader
    // returns the line as it stands, without its newline.
    EXPECT_EQ(CUSBHCIEnumerated::getInstance().read_sysfs_attr(CHostRoot(tree.root()), "usb7", "speed"), -1);
    EXPECT_EQ(CUSBHCIEnumerated::getInstance().read_sysfs_desc(CHostRoot(tree.root()), "usb7", "speed", line), 0);
    EXPECT_STREQ(line, "-5");
}

// Gives an empty string for an empty file and (none) for one that cannot be opened. Reading
// through the buffer iterators leaves the stream's state alone, so at the end only a failed open
// makes it test false.
std::string text(const std::string& path)
{
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in ? all : "(none)";
}

TEST(CSystemImplLinuxTest, AnEmulatedCameraSitsBelowTheRootHubWhoseDriverKeyNamesItsBus)
{
    CUsbFixture tree;
    ASSERT_TRUE(tree.ok());
    CUsbFixture::SRootHub bus2;
    bus2.bus = 2;
    tree.rootHub(bus2);
    Dadad::U3vsim::SConfig config;
    config.identity.serial = "SN001";
    // The bus gives the sysfs name 2-1, and bus and address together give the device node 002/005,
    // each padded to three digits.
    config.identity.bus = 2;
    config.identity.address = 5;
    tree.attach(std::make_shared<Dadad::U3vsim::CCamera>(config));
    EXPECT_EQ(text(tree.path("/sys/bus/usb/devices/2-1/serial")), "SN001\n");
    EXPECT_EQ(text(tree.path("/sys/bus/usb/devices/2-1/speed")), "5000\n");
    EXPECT_EQ(text(tree.path("/dev/bus/usb/002/005")), "");

    CSystemImplLinux system{tree.hostRoot()};
    CSystemImplLinux::RecordList records;
    ASSERT_EQ(system.getUsbInterfaceInfo(records), 1) << "the camera is no root hub";
    EXPECT_EQ(meta(records[0], "DriverKey"), "[1d6b:0003]-[2:1]");
    EXPECT_EQ(meta(records[0], "Speed"), "Super");
    EXPECT_EQ(meta(records[0], "Description"), "xHCI Host Controller [1d6b:0003]");
}

// The cards of a namespace of this test's own, with files from a fixture tree.
class CNetworkCardsTest : public ::testing::Test
{
protected:
    // The namespace member is built before this runs and needs root, so the user check has to come
    // before ok() is asserted, or the test would fail instead of being skipped.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(m_namespace.ok()) << m_namespace.error();
        ASSERT_TRUE(m_tree.ok());
    }
    // Runs ip on the namespace by name, so the test's thread need not enter it. A failed assertion
    // leaves just this helper; the test itself goes on.
    void ip(const std::vector<std::string>& words) const
    {
        std::vector<std::string> argv{"ip", "-n", m_namespace.name()};
        argv.insert(argv.end(), words.begin(), words.end());
        const auto result = runCommand(argv, 20);
        ASSERT_EQ(result.status, 0) << result.output;
    }
    // Enters the namespace for this one enumeration and leaves it on return. The cards and their
    // addresses come from the kernel, but the route table, sysfs links and lspci from the fixture
    // tree.
    CSystemImplLinux::RecordList cards(int& result) const
    {
        CSystemImplLinux::RecordList records;
        CNamespaceScope inside(m_namespace.name());
        EXPECT_TRUE(inside.entered());
        CSystemImplLinux system{CHostRoot(m_tree.root())};
        result = system.getNetInterfaceInfo(records);
        return records;
    }

    CTestNamespace m_namespace{"10.77.0.1/24"};
    CUsbFixture m_tree;
};

TEST_F(CNetworkCardsTest, CardsWithAddressesInKeyOrderWithGatewayAndDescription)
{
    ip({"link", "set", "v0", "address", "02:00:00:00:00:07"});
    ip({"link", "add", "d0", "type", "veth", "peer", "name", "d0p"});
    ip({"link", "set", "d0", "address", "02:00:00:00:00:09"});
    ip({"addr", "add", "10.78.0.1/16", "dev", "d0"});
    ip({"addr", "add", "10.79.0.1/24", "dev", "d0"});                   // listed a second time
    ip({"addr", "add", "10.77.0.9/24", "dev", "v0", "label", "v0:1"});  // an alias
    ip({"link", "set", "d0", "up"});
    ip({"link", "add", "d1", "type", "veth", "peer", "name", "d1p"});  // no address: not a card for cameras
    // Addresses in the route table are hex words in little-endian byte order: FE004D0A read from
    // its last byte is 0A 4D 00 FE, or 10.77.0.254. The d0 row has no gateway, so d0 later reports
    // 0.0.0.0.
    m_tree.file("/proc/net/route",
                "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                "d0\t00004E0A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                "v0\t00000000\tFE004D0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    // The link's last part is the card's PCI slot; without the domain 0000 it is the 00:05.0 that
    // starts a line of lspci. v0 gets no link and so no Description.
    m_tree.link("/sys/class/net/d0/device", "../../../0000:00:05.0");
    // This script runs in place of lspci, hence the mode 0755. The line without a slot must not
    // stop the search for the one that follows.
    m_tree.file("/usr/bin/lspci",
                "#!/bin/sh\n"
                "echo '00:01.0 Host bridge: Example Corp. Bridge'\n"
                "echo 'garbage'\n"
                "echo '00:05.0 Ethernet controller: Example Corp. Fast NIC'\n",
                0755);

    int result = 0;
    const CSystemImplLinux::RecordList records = cards(result);
    ASSERT_EQ(result, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(names(records[0]), (std::vector<std::string>{"MAC", "IP Address", "Default Gateway", "Subnet Mask"}));
    EXPECT_EQ(meta(records[0], "MAC"), "02:00:00:00:00:07") << "ordered by MAC and address, not by name";
    EXPECT_EQ(meta(records[0], "IP Address"), "10.77.0.1");
    EXPECT_EQ(meta(records[0], "Default Gateway"), "10.77.0.254");
    EXPECT_EQ(meta(records[0], "Subnet Mask"), "255.255.255.0");
    EXPECT_EQ(names(records[1]),
              (std::vector<std::string>{"Description", "MAC", "IP Address", "Default Gateway", "Subnet Mask"}));
    EXPECT_EQ(meta(records[1], "MAC"), "02:00:00:00:00:09");
    EXPECT_EQ(meta(records[1], "IP Address"), "10.78.0.1") << "the card's first address";
    EXPECT_EQ(meta(records[1], "Subnet Mask"), "255.255.0.0");
    EXPECT_EQ(meta(records[1], "Default Gateway"), "0.0.0.0") << "no route with a gateway";
    EXPECT_EQ(meta(records[1], "Description"), "Example Corp. Fast NIC\n");
}

TEST_F(CNetworkCardsTest, LspciThatFailsOrDoesNotKnowTheSlotGivesNoDescription)
{
    m_tree.link("/sys/class/net/v0/device", "../../../0000:00:09.0");
    m_tree.file("/usr/bin/lspci", "#!/bin/sh\necho '00:09.0 Ethernet controller: Known'\nexit 3\n", 0755);
    // No namespace is entered here: getNetDesc needs just the link and the script from the tree,
    // and v0 serves as a name in a path.
    CSystemImplLinux system{CHostRoot(m_tree.root())};
    char text[1024] = "untouched";
    EXPECT_EQ(system.getNetDesc("v0", text, sizeof(text)), -1) << "a failing lspci is not believed";
    m_tree.file("/usr/bin/lspci", "#!/bin/sh\necho '00:08.0 Ethernet controller: Other'\n", 0755);
    EXPECT_EQ(system.getNetDesc("v0", text, sizeof(text)), -1);
    m_tree.file("/usr/bin/lspci", "#!/bin/sh\necho '00:09.0 Ethernet controller'\necho '00:09.0 Net: ok'\n", 0755);
    EXPECT_EQ(system.getNetDesc("v0", text, sizeof(text)), 0) << "a line without description is passed over";
    EXPECT_STREQ(text, "ok\n");
    // An error code is set although the call above returned 0, so callers have to go by the return
    // value.
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
    // Exactly enough for the two letters, the newline and the closing null.
    char small[4];
    EXPECT_EQ(system.getNetDesc("v0", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "ok\n");
    EXPECT_EQ(system.getNetDesc("v1", text, sizeof(text)), -1) << "no device link";
    ::unlink((m_tree.root() + "/usr/bin/lspci").c_str());
    EXPECT_EQ(system.getNetDesc("v0", text, sizeof(text)), -1) << "no lspci below the root";
}

TEST_F(CNetworkCardsTest, LspciSeesNoDescriptorOfTheLibraryAndNoEnvironment)
{
    m_tree.link("/sys/class/net/v0/device", "../../../0000:00:09.0");
    const std::string report = m_tree.root() + "/report";
    // The script reports on itself: first the open descriptors, one number a line, then the
    // environment, one NAME=value a line.
    m_tree.file("/usr/bin/lspci",
                "#!/bin/sh\nls /proc/self/fd > " + report + "\nenv >> " + report +
                    "\necho '00:09.0 Ethernet controller: Known'\n",
                0755);
    // Descriptor 50 is one that a child inherits unless it is closed for it, and its number cannot
    // be mistaken for the 0 to 3 allowed below.
    const int opened = ::open("/dev/null", O_RDONLY);
    const int kept = ::dup2(opened, 50);  // without close-on-exec
    ::close(opened);
    ASSERT_EQ(kept, 50);
    CSystemImplLinux system{CHostRoot(m_tree.root())};
    char text[64];
    EXPECT_EQ(system.getNetDesc("v0", text, sizeof(text)), 0);
    ::close(kept);
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        if (line.find('=') == std::string::npos) {
            // the shell's own descriptor for ls's listing may appear; nothing of ours does
            EXPECT_TRUE(line == "0" || line == "1" || line == "2" || line == "3");
        } else {
            // LC_ALL=C is what the library passes on; the other three are set by the shell itself.
            EXPECT_TRUE(line == "LC_ALL=C" || line.compare(0, 4, "PWD=") == 0 || line.compare(0, 6, "SHLVL=") == 0 ||
                        line.compare(0, 2, "_=") == 0);
        }
    }
}

TEST_F(CNetworkCardsTest, LoopbackAndAliasesAloneGiveNoCard)
{
    // Takes away the plain address, so that the alias added next is the only one v0 has.
    ip({"addr", "flush", "dev", "v0"});
    ip({"addr", "add", "10.77.0.5/24", "dev", "v0", "label", "v0:1"});
    int result = -1;
    const CSystemImplLinux::RecordList records = cards(result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(records.empty());
    // Starts at a value of its own, to show that a failed lookup leaves the caller's variable
    // alone.
    uint32_t gateway = 7;
    CSystemImplLinux system{CHostRoot(m_tree.root())};
    EXPECT_EQ(system.getNetGateway("v0", gateway), -1) << "no route table in the fixture";
    EXPECT_EQ(gateway, 7u);
    CSystemImplLinux::RecordList others;
    EXPECT_EQ(system.getCLInterfaceInfo(others) + system.getPCIeInterfaceInfo(others) +
                  system.getGenTLInterfaceInfo(others),
              0);
}

}  // namespace
