// The USB fixture tree (tests/Support/UsbFixture.h) with emulated cameras: what it writes where, the
// three usbfs roots, video nodes, the module list, and entries that follow the cameras' plugging.
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"

namespace {

using Dadad::Test::CUsbFixture;
using namespace Dadad::U3vsim;

// Checks the fixture tree from outside, through plain file calls on the paths it hands out. Each
// test builds a fixture, attaches emulated cameras and compares the files, links and nodes under
// its root with what the camera's identity asks for. The helpers read a file whole, look at a path
// without following it and build a camera from its place on the bus. Later tests change the tree
// while it is in use: by plugging, by a second thread reading, and by the fixture's own end.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives a text of its own, so it differs from a file that is
    // there but empty.
    if (!in)
        return "(none)";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// lstat() looks at the entry itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Bus and port make the name of the sysfs entry, bus 2 and port 1 giving 2-1, while the address
// goes into devnum and the usbfs node.
std::shared_ptr<CCamera> camera(const char* serial, uint8_t bus, uint8_t address, const char* port = "1")
{
    SConfig config;
    config.identity.serial = serial;
    config.identity.bus = bus;
    config.identity.address = address;
    config.identity.port = port;
    return std::make_shared<CCamera>(config);
}

TEST(CUsbFixtureTest, ACameraEntryHoldsItsAttributesDescriptorsAndUsbfsNode)
{
    CUsbFixture fixture;
    ASSERT_TRUE(fixture.ok());
    const auto sn001 = camera("SN001", 2, 5);
    fixture.attach(sn001);
    const std::string entry = fixture.path("/sys/bus/usb/devices/2-1/");
    EXPECT_EQ(read(entry + "serial"), "SN001\n");
    EXPECT_EQ(read(entry + "speed"), "5000\n");
    EXPECT_EQ(read(entry + "busnum"), "2\n");
    EXPECT_EQ(read(entry + "devnum"), "5\n");
    EXPECT_EQ(read(entry + "idVendor"), "1209\n");
    EXPECT_EQ(read(entry + "idProduct"), "0001\n");
    EXPECT_EQ(read(entry + "bMaxPower"), "896mA\n");
    const std::vector<uint8_t> descriptors = sn001->descriptorsFile();
    // Compared byte for byte, zero bytes included, since both strings are built with their
    // lengths.
    EXPECT_EQ(read(entry + "descriptors"), std::string(descriptors.begin(), descriptors.end()));
    EXPECT_TRUE(exists(fixture.path("/dev/bus/usb/002/005")));
    EXPECT_FALSE(isLink(fixture.path("/sys/bus/usb/devices/2-1")));
}

TEST(CUsbFixtureTest, EntriesAreLinksIntoTheDeviceTreeWhenAskedWithTheirVideoNode)
{
    CUsbFixture fixture;
    CUsbFixture::SRootHub hub;
    hub.bus = 3;
    hub.asLink = true;
    fixture.rootHub(hub);
    CUsbFixture::SAttach how;
    how.asLink = true;
    how.video = 4;
    fixture.attach(camera("SN3", 3, 7, "2.1"), how);
    const std::string devices = fixture.path("/sys/bus/usb/devices/");
    for (const char* name : {"usb3", "3-2.1", "3-2.1:1.0"})
        EXPECT_TRUE(isLink(devices + name)) << name;
    EXPECT_EQ(read(devices + "usb3/busnum"), "3\n") << "through the link";
    EXPECT_EQ(read(devices + "3-2.1/serial"), "SN3\n");
    EXPECT_EQ(read(fixture.path("/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2.1/devpath")), "2.1\n");
    struct stat info;
    // stat() follows the links, unlike exists(), so this shows that the interface link leads to a
    // real directory.
    EXPECT_EQ(::stat((devices + "3-2.1:1.0/video4linux/video4").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(exists(fixture.path("/dev/video4")));
}

TEST(CUsbFixtureTest, TheUsbfsNodeGoesUnderTheRootAsked)
{
    const struct
    {
        CUsbFixture::EUsbfs usbfs;
        const char* node;
    } rows[] = {{CUsbFixture::EUsbfs::DevBusUsb, "/dev/bus/usb/012/034"},
                {CUsbFixture::EUsbfs::ProcBusUsb, "/proc/bus/usb/012/034"},
                {CUsbFixture::EUsbfs::DevUsbdev, "/dev/usbdev12.34"},
                {CUsbFixture::EUsbfs::None, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.node != nullptr ? row.node : "none");
        // A fresh fixture for each row, so a node made for an earlier row cannot count for this
        // one.
        CUsbFixture fixture;
        CUsbFixture::SAttach how;
        how.usbfs = row.usbfs;
        fixture.attach(camera("SN12", 12, 34), how);
        // All three places are looked at for each row: the node must be in the one asked for and
        // absent from the other two. The null test comes first because a std::string cannot be
        // compared with a null pointer.
        for (const char* node : {"/dev/bus/usb/012/034", "/proc/bus/usb/012/034", "/dev/usbdev12.34"})
            EXPECT_EQ(exists(fixture.path(node)), row.node != nullptr && std::string(node) == row.node) << node;
    }
}

TEST(CUsbFixtureTest, TheModuleListNamesTheUsb3VisionModuleOnlyWhenAsked)
{
    CUsbFixture fixture;
    // With the module first and without it second, so the second call has to replace the list the
    // first one wrote.
    for (const bool with : {true, false}) {
        fixture.modules(with);
        std::ifstream in(fixture.path("/proc/modules"));
        bool listed = false;
        // Position 0 makes rfind() match at the start of the line, and the blank after the name
        // keeps out modules whose names merely begin with it.
        for (std::string line; std::getline(in, line);)
            listed = listed || line.rfind("u3v_drv ", 0) == 0;
        EXPECT_EQ(listed, with);
    }
}

TEST(CUsbFixtureTest, AnUnplugTakesEntryAndNodeAwayWhenTheTransportViewsGoAndAReplugBringsTheNewAddress)
{
    CUsbFixture fixture;
    const auto sn001 = camera("SN001", 2, 5);
    CUsbFixture::SAttach how;
    how.video = 0;
    fixture.attach(sn001, how);
    const std::string entry = fixture.path("/sys/bus/usb/devices/2-1");
    // heard inside unplug(), after the fixture's own listener and before unplug() returns
    struct SSeen
    {
        // The fields start with the values the checks below refuse, so a listener that was not
        // called fails the test.
        bool entry = true;
        bool node = true;
        bool video = true;
        ETransferStatus transfer = ETransferStatus::Ok;
    } seen;
    const int listener = sn001->addPlugListener([&](const SPlugEvent& event) {
        if (event.plugged)
            return;
        seen.entry = exists(entry);
        seen.node = exists(fixture.path("/dev/bus/usb/002/005"));
        seen.video = exists(fixture.path("/sys/bus/usb/devices/2-1:1.0")) || exists(fixture.path("/dev/video0"));
        // The same read command a plugged camera would take, so the transfer's status tells
        // whether the device has gone by the time the entries have.
        const std::vector<uint8_t> command = makeReadMem(1, Abrm::SbrmAddress, 8, Gencp::kFlagAck);
        seen.transfer = sn001->controlOut(command.data(), command.size());
    });
    sn001->unplug();
    EXPECT_FALSE(seen.entry);
    EXPECT_FALSE(seen.node);
    EXPECT_FALSE(seen.video);
    EXPECT_EQ(seen.transfer, ETransferStatus::NoDevice);
    sn001->removePlugListener(listener);

    // The bus stays and the address changes from 5 to 9: the entry keeps its name 2-1 while its
    // node moves from 002/005 to 002/009.
    sn001->replug(9);
    EXPECT_EQ(read(entry + "/devnum"), "9\n");
    EXPECT_EQ(read(entry + "/busnum"), "2\n");
    EXPECT_TRUE(exists(fixture.path("/dev/bus/usb/002/009")));
    EXPECT_FALSE(exists(fixture.path("/dev/bus/usb/002/005")));
    EXPECT_TRUE(exists(fixture.path("/dev/video0")));

    fixture.detach(*sn001);
    EXPECT_FALSE(exists(entry));
    // A fixture still listening to the camera would put the entry back at the replug.
    sn001->unplug();
    sn001->replug();
    EXPECT_FALSE(exists(entry)) << "no longer followed";
}

TEST(CUsbFixtureTest, AReaderNeverSeesAnAttributeHalfWritten)
{
    CUsbFixture fixture;
    fixture.attach(camera("SN1", 1, 2));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = read(fixture.path("/sys/bus/usb/devices/1-1/speed"));
            // An empty text, a part of a value or a file missing for a moment all count as torn.
            // The camera's own speed is 5000, so reads before the first change pass too.
            if (text != "480\n" && text != "5000\n")
                ++torn;
        }
    });
    for (int i = 0; i < 500; ++i)
        fixture.attribute("1-1", "speed", i % 2 == 0 ? "480\n" : "5000\n");
    // Set before join(), as the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(CUsbFixtureTest, TheFixtureLeavesNothingBehind)
{
    // Kept outside the block, since the path is needed after the fixture is destroyed.
    std::string root;
    {
        CUsbFixture fixture;
        root = fixture.root();
        fixture.rootHub({});
        fixture.attach(camera("SN1", 1, 2));
        fixture.file("/usr/bin/lspci", "#!/bin/sh\n", 0755);
        // Shows that there was a tree to remove, without which the last check would prove little.
        EXPECT_TRUE(exists(root + "/sys/bus/usb/devices/usb1/product"));
    }
    EXPECT_FALSE(exists(root));
}

}  // namespace
