// The descriptor parser over an emulated camera's descriptors file, well formed and broken, with its
// string descriptors answered through the stand-in's usbfs node: the fields read, the result, the
// printed faults, and reads that stay inside the bytes given (the sanitizer builds watch that).
#include "U3VStack/Src/LinuxDeviceEnum/LinuxDevParse.h"

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "Support/FakeU3vModule.h"
#include "Support/UsbFixture.h"
#include "U3VStack/Src/U3VSettings.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Descriptors.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::EDescriptorFault;
using Dadad::U3vsim::SConfig;
using Dadad::U3vsim::SIdentity;
using EUsbfsFault = CFakeU3vModule::EUsbfsFault;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kDeviceInfoType = 0x24;

struct SParsed
{
    int result = 0;
    // Handed to the parser default-constructed, so a field the parser doesn't reach shows as an
    // empty string or 0 in the tables below.
    _USB_U3VDEVICE_INFO info;
    std::string printed;
};

// The offset of the first device-information descriptor in a descriptors file.
size_t deviceInfoAt(const Bytes& file)
{
    // Starts behind the 18-byte device descriptor and steps by each descriptor's first byte, its
    // length; the second byte is its type. The bound keeps both bytes inside the file, and a
    // length below 2 ends the walk, as 0 would never move on.
    for (size_t at = 18; at + 1 < file.size() && file[at] >= 2; at += file[at]) {
        if (file[at + 1] == kDeviceInfoType)
            return at;
    }
    return 0;
}

SConfig configOf(const SIdentity& identity)
{
    SConfig config;
    config.identity = identity;
    return config;
}

// One camera behind the stand-in's usbfs node; its descriptors file, as the camera makes it or edited,
// parsed for one configuration.
class CParsedCamera
{
public:
    explicit CParsedCamera(const SIdentity& identity)
        : m_camera(std::make_shared<CCamera>(configOf(identity)))
    {
        m_module.attachUsb(m_camera);
        const std::string node = CUsbFixture::usbfsNode(CUsbFixture::EUsbfs::DevBusUsb, identity.bus, identity.address);
        m_fd = CU3VSettings::sysCalls().open(m_fixture.path(node).c_str(), O_RDWR);
    }
    ~CParsedCamera()
    {
        if (m_fd >= 0)
            CU3VSettings::sysCalls().close(m_fd);
        CLinuxDevParse::destoryLinuxDevParse(&m_parse);
    }
    // A copy would close the descriptor and destroy the parser a second time.
    CParsedCamera(const CParsedCamera&) = delete;
    CParsedCamera& operator=(const CParsedCamera&) = delete;

    bool opened() const { return m_fd >= 0; }
    CFakeU3vModule& module() { return m_module; }
    Bytes file() const { return m_camera->descriptorsFile(); }

    // Fills in usb_device by hand, then runs the parser with stdout captured. device.descriptors
    // points into file without a copy, so file has to live until the call returns; a temporary
    // argument does.
    SParsed parse(const Bytes& file, unsigned char config = 0)
    {
        usb_device device;
        device.descriptors = file.data();
        device.descriptors_len = file.size();
        // Offsets 16 and 17 of a USB device descriptor are iSerialNumber and bNumConfigurations. A
        // file cut before them gives 0: at 17 bytes, the serial index is still read and the
        // configuration count is 0.
        device.device_descriptor.iSerialNumber = file.size() > 16 ? file[16] : 0;
        device.num_configurations = file.size() > 17 ? file[17] : 0;
        // The text of the strings isn't in the file, which holds only their indices; the parser
        // asks for it through this descriptor.
        device.fd = m_fd;
        SParsed parsed;
        ::testing::internal::CaptureStdout();
        parsed.result = m_parse->GetDeviceInfo(&device, config, parsed.info);
        parsed.printed = ::testing::internal::GetCapturedStdout();
        return parsed;
    }
    SParsed parse(unsigned char config = 0) { return parse(file(), config); }

private:
    CUsbFixture m_fixture;
    CFakeU3vModule m_module{m_fixture};
    std::shared_ptr<CCamera> m_camera;
    CLinuxDevParse* m_parse = CLinuxDevParse::createLinuxDevParse();
    int m_fd = -1;
};

SIdentity withFault(EDescriptorFault fault)
{
    SIdentity identity;
    identity.descriptorFault = fault;
    return identity;
}

TEST(CLinuxDevParseTest, AWellFormedConfigurationGivesEveryFieldOfItsDeviceInformation)
{
    SIdentity identity;
    identity.userName = "left camera";
    CParsedCamera camera(identity);
    ASSERT_TRUE(camera.opened());
    const SParsed parsed = camera.parse();
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.printed, "");
    const _USB_U3VDEVICE_INFO& info = parsed.info;
    EXPECT_EQ(info.VendorName, "Dadad");
    EXPECT_EQ(info.ModelName, "U3VSimulator");
    EXPECT_EQ(info.DeviceVersion, "1.0.0");
    EXPECT_EQ(info.ManufacturerInfo, "emulated camera");
    EXPECT_EQ(info.SerialNumber, "U3VSIM0001");
    EXPECT_EQ(info.OpenSerialNumber, "U3VSIM0001");
    EXPECT_EQ(info.U3VSerialNumber, "U3VSIM0001");
    EXPECT_EQ(info.UserDefinedName, "left camera");
    EXPECT_EQ(info.GenCPVersion, "01.00");
    EXPECT_EQ(info.U3VVersion, "01.00");
    EXPECT_EQ(info.DeviceGUID, "7A1B2C3D00014E5F");
    EXPECT_EQ(info.FamilyName, "U3VSim");
    EXPECT_EQ(info.ConfigurationValid, "");
    // The raw byte of the configuration header, not milliamperes: at SuperSpeed a unit is 8 mA, so
    // 112 stands for 896 mA.
    EXPECT_EQ(info.MaxPower, 112);
    EXPECT_EQ(info.SpeedSupport, 0x0C);
    // the strings asked for: GET_DESCRIPTOR of a string, 255 bytes, a second at most
    const std::vector<CFakeU3vModule::SControl> requests = camera.module().controlRequests();
    ASSERT_FALSE(requests.empty());
    for (const CFakeU3vModule::SControl& request : requests) {
        // 0x80 marks a standard device-to-host request to the device itself. The high byte of
        // value is descriptor type 3, string, and the low byte the string's index, so 0x0302 asks
        // for string 2.
        EXPECT_EQ(request.requestType, 0x80);
        EXPECT_EQ(request.request, 6);
        EXPECT_EQ(request.value >> 8, 3);
        EXPECT_EQ(request.index, 0);
        EXPECT_EQ(request.length, 255);
        EXPECT_EQ(request.timeoutMs, 1000u);
    }
}

TEST(CLinuxDevParseTest, MalformedDescriptorsGiveTheirResultShortenedWalkAndPrintedFault)
{
    // a header (bNumInterfaces 1) and 3-byte vendor descriptors, its wTotalLength one byte into the last
    const auto vendorOnly = [](Bytes file) {
        file.resize(18);
        // The 9-byte header and two 3-byte descriptors make 15 bytes, but wTotalLength says 13.
        // The walk keeps to the smaller figure: 13 - 9 leaves 4 bytes, one whole descriptor and 1
        // byte over, which is the remainder the row expects in the output. The 50 is bMaxPower.
        const Bytes config{9, 2, 13, 0, 1, 1, 0, 0x80, 50, 3, 0xFF, 1, 3, 0xFF, 2};
        file.insert(file.end(), config.begin(), config.end());
        return file;
    };
    const auto zeroIndices = [](Bytes file) {
        const size_t at = deviceInfoAt(file);
        // Bytes 11 to 18 are the eight string indices, the GUID's first; the versions lie before
        // them and the speed support after. That is also why the row with 12 bytes, 0 to 11, still
        // has its GUID but no model or speed support.
        for (size_t i = 11; i <= 18; ++i)
            file[at + i] = 0;
        return file;
    };
    // The bytes after the 18-byte device descriptor, the configuration's real length. The faulty
    // header claims 16 more, and the message has to show both figures.
    const size_t real = Dadad::U3vsim::buildDescriptors(SIdentity()).file.size() - 18;
    const std::string mismatch =
        "config length mismatch wTotalLength " + std::to_string(real + 16) + " real " + std::to_string(real);
    const struct
    {
        const char* name;
        SIdentity identity;
        std::function<Bytes(Bytes)> edit;
        int result;
        std::vector<std::string> printed;  // each must appear
        std::string model;
        // Stands for both versions, GenCP and U3V, which are equal in these rows.
        std::string genCp;
        std::string guid;
        uint8_t speedSupport;
        uint8_t maxPower;
    } rows[] = {
        {"wTotalLength 16 past the configuration: walked with the real length",
         withFault(EDescriptorFault::TotalLengthMismatch),
         nullptr,
         0,
         {mismatch},
         "U3VSimulator",
         "01.00",
         "7A1B2C3D00014E5F",
         0x0C,
         112},
        {"a descriptor of bLength 1: the configuration is not found",
         withFault(EDescriptorFault::ShortDescriptor),
         nullptr,
         -1,
         {},
         "",
         "",
         "",
         0,
         0},
        {"33 interfaces",
         withFault(EDescriptorFault::TooManyInterfaces),
         nullptr,
         -1,
         {"too many interfaces (33)\n", "parse_configuration failed with error -1"},
         "",
         "",
         "",
         0,
         0},
        {"33 endpoints: what came before stays",
         withFault(EDescriptorFault::TooManyEndpoints),
         nullptr,
         -1,
         {"too many endpoints (33)\n", "parse_configuration failed with error -1"},
         "U3VSimulator",
         "01.00",
         "7A1B2C3D00014E5F",
         0x0C,
         112},
        {"a device information of 12 bytes: the fields inside them",
         withFault(EDescriptorFault::ShortDeviceInfo),
         nullptr,
         0,
         {},
         "",
         "01.00",
         "7A1B2C3D00014E5F",
         0,
         112},
        {"string indices 0: versions and speed support still set",
         SIdentity(),
         zeroIndices,
         0,
         {},
         "",
         "01.00",
         "",
         0x0C,
         112},
        {"a header with vendor descriptors only",
         SIdentity(),
         vendorOnly,
         0,
         {"config length mismatch wTotalLength 13 real 15", "still 1 bytes of descriptor data left"},
         "",
         "",
         "",
         0,
         50},
        {"26 bytes: no whole configuration header",
         withFault(EDescriptorFault::TwentySixByteFile),
         nullptr,
         -1,
         {},
         "",
         "",
         "",
         0,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CParsedCamera camera(row.identity);
        ASSERT_TRUE(camera.opened());
        const SParsed parsed = camera.parse(row.edit ? row.edit(camera.file()) : camera.file());
        EXPECT_EQ(parsed.result, row.result);
        for (const std::string& text : row.printed)
            EXPECT_NE(parsed.printed.find(text), std::string::npos) << parsed.printed;
        // An empty list is a claim of its own: nothing at all may be printed.
        if (row.printed.empty()) {
            EXPECT_EQ(parsed.printed, "");
        }
        EXPECT_EQ(parsed.info.ModelName, row.model);
        EXPECT_EQ(parsed.info.GenCPVersion, row.genCp);
        EXPECT_EQ(parsed.info.U3VVersion, row.genCp);
        EXPECT_EQ(parsed.info.DeviceGUID, row.guid);
        EXPECT_EQ(parsed.info.SpeedSupport, row.speedSupport);
        EXPECT_EQ(parsed.info.MaxPower, row.maxPower);
        // the device descriptor's serial number is read once the configuration's header is found,
        // whatever the configuration holds
        const bool headerFound = row.identity.descriptorFault != EDescriptorFault::TwentySixByteFile &&
                                 row.identity.descriptorFault != EDescriptorFault::ShortDescriptor;
        // So the row of 33 interfaces fails with -1 and has no model, yet its serial number is
        // filled in.
        EXPECT_EQ(parsed.info.SerialNumber, headerFound ? "U3VSIM0001" : "");
    }
}

TEST(CLinuxDevParseTest, EachConfigurationIsReadByItsIndexAndAnIndexPastThemIsNotFound)
{
    SIdentity identity;
    identity.configurations = 2;
    // At this speed the first configuration still gives 112, as in the SuperSpeed case: the parser
    // passes on the raw byte without scaling it.
    identity.speed = "480";
    CParsedCamera camera(identity);
    ASSERT_TRUE(camera.opened());
    const SParsed first = camera.parse(0);
    const SParsed second = camera.parse(1);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.info.MaxPower, 112);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.info.MaxPower, 56) << "the second configuration's own";
    EXPECT_EQ(second.info.ModelName, "U3VSimulator");
    // Indices 0 and 1 exist. Index 2 has a result of its own, -5, apart from the -1 of broken
    // descriptors.
    EXPECT_EQ(camera.parse(2).result, -5);
}

TEST(CLinuxDevParseTest, StringAnswersAreUsedOnlyWhenWholeAndOfTheStringType)
{
    const struct
    {
        const char* name;
        EUsbfsFault fault;
        // Picks the one string the fault hits, by its index; nullopt hits model and vendor alike.
        // With 2, the model's index, the vendor name still arrives.
        std::optional<uint8_t> index;
        bool cameraOverclaims;
        std::string printed;
        std::string model;
        std::string vendor;
    } rows[] = {
        {"the device gone", EUsbfsFault::NoDevice, std::nullopt, false, "ioctl error(-4)\n", "", ""},
        {"the model's answer of another type", EUsbfsFault::WrongType, uint8_t(2), false, "", "", "Dadad"},
        {"a bLength past the bytes received", EUsbfsFault::LengthPastAnswer, std::nullopt, false, "", "", ""},
        {"the camera's own strings overclaiming", EUsbfsFault::None, std::nullopt, true, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SIdentity identity;
        if (row.cameraOverclaims)
            identity.descriptorFault = EDescriptorFault::StringPastAnswer;
        CParsedCamera camera(identity);
        ASSERT_TRUE(camera.opened());
        // Set after the constructor has opened the node, so it is the string requests of parse()
        // that meet the fault.
        camera.module().usbfsFault(row.fault, row.index);
        const SParsed parsed = camera.parse();
        // A string that can't be read leaves its field empty and doesn't fail the parse.
        EXPECT_EQ(parsed.result, 0);
        if (!row.printed.empty()) {
            EXPECT_NE(parsed.printed.find(row.printed), std::string::npos) << parsed.printed;
        }
        EXPECT_EQ(parsed.info.ModelName, row.model);
        EXPECT_EQ(parsed.info.VendorName, row.vendor);
        EXPECT_EQ(parsed.info.GenCPVersion, "01.00") << "not a string";
        EXPECT_EQ(parsed.info.SpeedSupport, 0x0C);
    }
}

TEST(CLinuxDevParseTest, NonAsciiCharactersKeepTheirLowBytes)
{
    SIdentity identity;
    identity.model = "Kamera \xC3\xA9\xCE\xA9";  // U+00E9, U+03A9
    CParsedCamera camera(identity);
    ASSERT_TRUE(camera.opened());
    // String descriptors are UTF-16, and each unit is cut to its low byte: 0x00E9 becomes E9, and
    // 0x03A9 becomes A9 with its high byte 03 lost. The result is not UTF-8 and can't be turned
    // back.
    EXPECT_EQ(camera.parse().info.ModelName, "Kamera \xE9\xA9");
}

TEST(CLinuxDevParseTest, CutAndRandomFilesStayInsideTheirBytes)
{
    // Braces, since with parentheses this would declare a function.
    CParsedCamera camera{SIdentity()};
    ASSERT_TRUE(camera.opened());
    const Bytes file = camera.file();
    // Runs from the empty file up to the whole one, so the cut falls at every byte once. No result
    // is asserted: the parse has to return, and the sanitizers judge its reads.
    for (size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        // an exact-size copy, so that a read past it shows under the sanitizers
        camera.parse(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    }
    // A fixed seed, so a failing round comes back the same on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Bytes noise = file;
        // Up to four bytes change, all behind the device descriptor: with its configuration count
        // intact, the parser isn't turned away before it reaches the damaged part.
        for (int flips = 0; flips < 4; ++flips)
            noise[18 + random() % (noise.size() - 18)] = static_cast<uint8_t>(random());
        camera.parse(noise);
        camera.parse(noise, 1);
    }
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
