// The USB3 Vision device over both backends, against an emulated camera that the real scan finds in a
// fixture tree: the kernel module's stand-in or the libusb stand-in. Connect and its bootstrap reads,
// the backend choice and the connect failures, memory in pieces, registers, the GenICam file through
// the manifest, user data, and unplug and replug cycles.
#include "U3VStack/Src/U3VDevice.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/U3VDeviceBed.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "usbsim/UsbSim.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// Drives the USB device class against an emulated camera and checks return values, last error, log
// lines, the camera's own record of transactions, and open handles. The bed supplies the parts in
// a fixed order: plug a camera, scan for its record, make a device from that record, connect, then
// download the XML file. Connect leaves the device open, and it counts as connected after the
// download. The fixture's tests run once per backend, while the connect tests at the end build
// their own beds. This peer reads the device's internal state, which those tests compare with the
// camera's registers.
class CU3VDeviceTestPeer
{
public:
    // Holds copies, so a result stays as it was when the device later connects again or goes away.
    struct SBoot
    {
        uint64_t sbrm;
        uint64_t sbrmCapability;
        uint16_t channels;
        std::vector<uint64_t> sirm;
        uint64_t eirm;
        uint32_t deviceCapability;
    };
    static SBoot boot(const CU3VDevice& device)
    {
        const auto& b = device.m_bootstrap;
        // The values are matched to the fields of SBoot by position. Several neighbours have the
        // same integer type, so a changed order would still compile and put an address in the
        // wrong field.
        return {
            b.sbrmAddress,    b.sbrmCapability,
            b.streamChannels, std::vector<uint64_t>(b.sirmAddresses, b.sirmAddresses + CU3VDevice::kMaxStreamChannels),
            b.eirmAddress,    b.deviceCapability};
    }
    // Needs a device that has its protocol object, so call it after a successful connect.
    static uint64_t protocolTimeout(const CU3VDevice& device) { return device.m_protocol->getTimeout(); }
    // Tells whether the device still holds a file buffer, which a caller's own pointer cannot
    // show.
    static bool hasXml(const CU3VDevice& device) { return device.m_xml != nullptr; }
};

}  // namespace Detail

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CU3VDeviceBed;
using Dadad::Test::EBackend;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::EAckFault;
using Dadad::U3vsim::SAckFault;
using Dadad::U3vsim::SConfig;
using Dadad::U3vsim::STransaction;
using Peer = Detail::CU3VDeviceTestPeer;
namespace Map = Dadad::U3vsim::Map;
namespace Gencp = Dadad::U3vsim::Gencp;
namespace UsbSim = Dadad::UsbSim;
using Bytes = std::vector<uint8_t>;

// Google Test accepts letters, digits and underscores in these names, and they have to differ
// within the suite.
std::string backendName(const ::testing::TestParamInfo<EBackend>& info)
{
    return info.param == EBackend::kModule ? "Module" : "Libusb";
}

// Works on its own copy, so the scanned record stays unchanged and calls can be nested to set
// several values.
CTLInfo with(CTLInfo info, const std::string& name, const std::string& value)
{
    info.updateMetaValue(name, value);
    return info;
}

// A missing text becomes an empty string, since a std::string must not be built from a null
// pointer.
std::string errorText()
{
    const char* text = Infra::getErrMsg(Infra::getLastError());
    return text != nullptr ? text : "";
}

class CU3VDeviceTest : public ::testing::TestWithParam<EBackend>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_bed.m_tree.ok()); }
    // The camera plugged and its device connected (open; the file not downloaded).
    std::unique_ptr<CU3VDevice> connected(const CTLInfo* info = nullptr)
    {
        // Without a record given, the scan runs here, so the camera must be plugged before the
        // call. A failed connect is reported but the device is still returned, and the test goes
        // on.
        auto device = m_bed.device(info != nullptr ? *info : m_bed.scan());
        EXPECT_TRUE(CU3VDeviceBed::connect(*device)) << errorText();
        return device;
    }

    // The libusb presence watch opens and closes a handle of its own now and then: one stays.
    bool oneHandle()
    {
        return eventually([this] { return m_bed.openHandles() == 1; });
    }

    // A device made in a test body is a local variable and is destroyed before the bed, so it can
    // still close its handle on a working backend.
    CU3VDeviceBed m_bed{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, CU3VDeviceTest, ::testing::Values(EBackend::kModule, EBackend::kLibusb),
                         backendName);

// Follows one device through its states: open after connect, connected after the download, closed
// after disConnect. In the open state isConnected is false for both arguments, and disConnect
// returns false and leaves the handle as it is.
TEST_P(CU3VDeviceTest, ConnectStoresTheBootstrapRegistersAndStaysShortOfConnectedUntilTheDownload)
{
    SConfig config;
    config.streamChannels = 20;
    config.maxResponseTimeMs = 700;
    const auto camera = m_bed.plug(config);
    auto device = connected();
    EXPECT_EQ(device->isDriverInstalled(), GetParam() == EBackend::kModule);
    EXPECT_TRUE(oneHandle());

    const Peer::SBoot boot = Peer::boot(*device);
    EXPECT_EQ(boot.sbrm, Map::Sbrm);
    EXPECT_EQ(boot.sbrmCapability, camera->peek64(Map::Sbrm + Dadad::U3vsim::Sbrm::U3vcpCapability));
    // The camera announces 20 channels but the device has room for 16 addresses, so the count is
    // cut to 16. The addresses lie one block apart: index 15 is the start plus 15 blocks.
    EXPECT_EQ(boot.channels, 16u) << "20 announced, 16 kept";
    EXPECT_EQ(boot.sirm[0], Map::Sirm);
    EXPECT_EQ(boot.sirm[2], Map::Sirm + 2 * Dadad::U3vsim::Sirm::kBytes);
    EXPECT_EQ(boot.sirm[15], Map::Sirm + 15 * Dadad::U3vsim::Sirm::kBytes);
    EXPECT_EQ(boot.eirm, Map::Eirm);
    EXPECT_EQ(boot.deviceCapability, static_cast<uint32_t>(camera->peek64(Dadad::U3vsim::Abrm::DeviceCapability)));
    unsigned short timeout = 0;
    EXPECT_TRUE(device->getAnswerTimeout(timeout));
    EXPECT_EQ(timeout, 700u);
    // The larger of the two times is used: the camera states 700 ms, which is below the floor of
    // 5000 ms. The answer timeout above still reports the camera's own 700.
    EXPECT_EQ(Peer::protocolTimeout(*device), 5000u) << "the protocol waits at least 5 s";

    EXPECT_FALSE(device->isConnected(false));
    EXPECT_FALSE(device->isConnected(true));
    EXPECT_FALSE(CU3VDeviceBed::disConnect(*device)) << "open, not connected";
    EXPECT_TRUE(oneHandle()) << "a disconnect before the download leaves it open";

    uint8_t* xml = nullptr;
    unsigned length = 0;
    ASSERT_TRUE(CU3VDeviceBed::download(*device, xml, length)) << errorText();
    EXPECT_TRUE(device->isConnected(false));
    EXPECT_TRUE(device->isConnected(true));
    // The number of transactions is the proof that a second connect on a connected device returns
    // true without talking to the camera.
    const size_t before = camera->transactions().size();
    EXPECT_TRUE(CU3VDeviceBed::connect(*device));
    EXPECT_EQ(camera->transactions().size(), before) << "connected and open: nothing touched";

    EXPECT_TRUE(CU3VDeviceBed::disConnect(*device));
    const std::vector<uint32_t> logControl = camera->logControlWrites();
    ASSERT_FALSE(logControl.empty());
    // The last write to the log control register before the close is 0. The list is checked for
    // being empty first, because back() needs an element.
    EXPECT_EQ(logControl.back(), 0u);
    EXPECT_FALSE(device->isConnected(false));
    // Checked at once and without polling, so disConnect must leave neither its own handle nor one
    // of the presence watch behind when it returns.
    EXPECT_EQ(m_bed.openHandles(), 0);
}

// An address is kept when its capability bit is set and is 0 otherwise. The two bits are tested
// one at a time, so a mix-up of SIRM and EIRM would show.
TEST_P(CU3VDeviceTest, WithoutSirmOrEirmCapabilityNoSuchAddressesAreKept)
{
    namespace Sbrm = Dadad::U3vsim::Sbrm;
    struct SCase
    {
        uint64_t capability;
        bool sirm;
        bool eirm;
    };
    const SCase cases[] = {{0, false, false}, {Sbrm::CapSirm, true, false}, {Sbrm::CapEirm, false, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.capability);
        SConfig config;
        config.sbrmCapability = c.capability;
        const auto camera = m_bed.plug(config);
        auto device = connected();
        const Peer::SBoot boot = Peer::boot(*device);
        EXPECT_EQ(boot.sirm[0], c.sirm ? Map::Sirm : 0u);
        EXPECT_EQ(boot.eirm, c.eirm ? Map::Eirm : 0u);
        // The device closes while its camera is still plugged, and the camera then leaves so that
        // the scan of the next row finds just its own.
        device.reset();
        camera->unplug();
    }
}

// The camera is the same in both rows and just the "Speed" text of the record changes, so the
// piece size comes from the record. 1200 bytes go as 500 + 500 + 200 with "Super", and as four
// times 256 plus 176 with "High".
TEST_P(CU3VDeviceTest, MemoryGoesInPiecesOfTheLinkSpeed)
{
    const auto camera = m_bed.plug();
    const CTLInfo scanned = m_bed.scan();
    struct SCase
    {
        const char* speed;
        std::vector<uint32_t> pieces;
    };
    const SCase cases[] = {{"Super", {500, 500, 200}}, {"High", {256, 256, 256, 256, 176}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.speed);
        const CTLInfo info = with(scanned, "Speed", c.speed);
        auto device = connected(&info);
        // Drops the bootstrap reads of the connect, so that the list holds the pieces of the read
        // alone.
        camera->clearTransactions();
        Bytes read(1200);
        unsigned length = 1200;
        ASSERT_TRUE(device->readMemory(read.data(), Map::UserData, length));
        std::vector<uint32_t> pieces;
        for (const STransaction& t : camera->transactions())
            pieces.push_back(t.length);
        EXPECT_EQ(pieces, c.pieces);
        Bytes expected(1200);
        camera->peek(Map::UserData, expected.data(), expected.size());
        EXPECT_EQ(read, expected);
    }
}

// The error names the address of the piece that failed and not the start of the request:
// 0xefff4000 plus 500, which is 0x1f4, gives 0xefff41f4. The buffer is filled piece by piece, so
// after a false return its front part may already be overwritten.
TEST_P(CU3VDeviceTest, AFailingPieceNamesItsAddressAndKeepsThePiecesBeforeIt)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    Bytes seed(1200);
    for (size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<uint8_t>(i * 7 + 1);
    unsigned length = 1200;
    ASSERT_TRUE(device->writeMemory(seed.data(), Map::UserData, length));

    SAckFault fault(EAckFault::Status, Gencp::InvalidAddress);
    fault.address = Map::UserData + 500;
    camera->addAckFault(fault);
    // The fill value must differ from what the camera holds at the first byte that may not arrive.
    // There seed[500] is 500 * 7 + 1 = 3501, whose low byte is 0xAD, so 0xAA shows that nothing
    // was copied.
    Bytes read(1200, 0xAA);
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    EXPECT_FALSE(device->readMemory(read.data(), Map::UserData, length));
    EXPECT_EQ(Infra::getLastError(), 0x20000002);
    EXPECT_EQ(errorText(), "readMemory(0xefff41f4) fail, [Invalid Address]");
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "readMemory(0xefff41f4) fail, [Invalid Address]"), 1u);
    EXPECT_TRUE(std::equal(seed.begin(), seed.begin() + 500, read.begin())) << "the first piece is in the buffer";
    EXPECT_EQ(read[500], 0xAA) << "nothing past the failing piece";
}

// The last error and its text come from the status in the camera's answer, or from the missing
// answer. A status without an entry in the table and a good status without data both end as the
// generic error 0x20000009, so a caller cannot tell these two apart.
TEST_P(CU3VDeviceTest, DeviceStatusesBecomeTheirErrorCodesAndTexts)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    struct SCase
    {
        const char* what;
        SAckFault fault;
        bool write;
        int code;
        std::string text;
        bool libusbOnly;  // waits out the protocol's retries; the libusb stand-in compresses time
    };
    const SCase cases[] = {
        {"access denied on a write", SAckFault(EAckFault::Status, Gencp::AccessDenied), true, 0x20000006,
         "writeMemory(0xefff4000) fail, [Access Denied]", false},
        {"silence on a write", SAckFault(EAckFault::Silence), true, 0x20000011,
         "writeMemory(0xefff4000) fail, [Command Timeout]", true},
        {"a status the table lacks", SAckFault(EAckFault::Status, 0x8123), false, 0x20000009,
         "readMemory(0xefff4000) fail, [Generic Error]", false},
        {"a read acknowledged without its bytes", SAckFault(EAckFault::Status, 0), false, 0x20000009,
         "readMemory(0xefff4000) fail, [Generic Error]", false},
    };
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.libusbOnly && GetParam() != EBackend::kLibusb)
            continue;
        // A fault left from the row before could answer in place of the one this row is about.
        camera->clearAckFaults();
        SAckFault fault = c.fault;
        fault.count = 0;
        camera->addAckFault(fault);
        uint8_t bytes[4] = {1, 2, 3, 4};
        unsigned length = 4;
        const bool done = c.write ? device->writeMemory(bytes, Map::UserData, length)
                                  : device->readMemory(bytes, Map::UserData, length);
        EXPECT_FALSE(done);
        EXPECT_EQ(Infra::getLastError(), c.code);
        EXPECT_EQ(errorText(), c.text);
    }
    // The device is destroyed after this line, and its closing traffic should not run into the
    // last fault.
    camera->clearAckFaults();
}

// A read of fewer than eight bytes changes just the low bytes of the caller's variable: with
// 0xFFFFFFFFFFFFFFFF before and four bytes read, the result is 0xFFFFFFFF12345678. A caller that
// wants the plain number has to set the variable to 0 first. Lengths 0 and 9, just outside the
// range, are refused with error 1.
TEST_P(CU3VDeviceTest, RegistersMoveOneToEightBytesAndAReadKeepsTheBytesAbove)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    unsigned length = 4;
    ASSERT_TRUE(device->setRegister(Map::UserData, 0x12345678, length, true));
    unsigned long value = 0xFFFFFFFFFFFFFFFFul;
    ASSERT_TRUE(device->getRegister(Map::UserData, &value, length, true));
    EXPECT_EQ(value, 0xFFFFFFFF12345678ul);
    length = 8;
    ASSERT_TRUE(device->setRegister(Map::UserData + 8, 0x0102030405060708ul, length, true));
    EXPECT_EQ(camera->peek64(Map::UserData + 8), 0x0102030405060708ul);

    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
    for (unsigned bad : {0u, 9u}) {
        SCOPED_TRACE(bad);
        // Error 1 is expected from both calls below, so the value is reset before each one;
        // otherwise the second check could pass on what the first call left.
        Infra::setLastError(0);
        length = bad;
        EXPECT_FALSE(device->getRegister(Map::UserData, &value, length, true));
        EXPECT_EQ(Infra::getLastError(), 1);
        Infra::setLastError(0);
        EXPECT_FALSE(device->setRegister(Map::UserData, 0, length, true));
        EXPECT_EQ(Infra::getLastError(), 1);
    }
    Infra::setLastError(0);
    length = 4;
    EXPECT_FALSE(device->getRegisterMulti(1, nullptr, &value, length, nullptr, true));
    EXPECT_EQ(Infra::getLastError(), 1);
    // "(nil)" is how the GNU C library prints a null pointer with %p, so this text depends on the
    // platform.
    EXPECT_EQ(quiet.count("!regAddress((nil))"), 1u);
}

// A write to the trigger address is sent without asking for an acknowledge, so true means that the
// command was sent and not that the camera acted on it.
TEST_P(CU3VDeviceTest, ASoftwareTriggerIsOneWriteWithoutAcknowledge)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    camera->clearTransactions();
    // bulk calls only: the presence watch's probes are control transfers
    const size_t callsBefore = UsbSim::timeouts().size();
    uint8_t one[4] = {1, 0, 0, 0};
    unsigned length = 4;
    EXPECT_TRUE(device->writeMemory(one, Map::SoftwareTrigger, length));
    // The call does not wait for the camera, so the trigger may be counted a little later and has
    // to be polled for.
    ASSERT_TRUE(eventually([&camera] { return camera->softwareTriggers() == 1; }));
    const std::vector<STransaction> seen = camera->transactions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].command, Gencp::WriteMem);
    EXPECT_EQ(seen[0].flags, 0u);
    EXPECT_EQ(seen[0].address, Map::SoftwareTrigger);
    EXPECT_FALSE(seen[0].answered);
    if (GetParam() == EBackend::kLibusb) {
        const std::vector<UsbSim::STimeout> calls = UsbSim::timeouts();
        // Calls are counted from callsBefore on, since the list also holds those of the connect. A
        // second bulk call would mean that the device tried to receive an answer.
        size_t bulk = 0;
        for (size_t i = callsBefore; i < calls.size(); ++i)
            bulk += calls[i].call == UsbSim::ECall::kBulk ? 1 : 0;
        EXPECT_EQ(bulk, 1u) << "a send, no receive";
    }
}

// The return value is the number of bytes written, which may be less than asked: 40000 are cut to
// the area of 32768. The commit follows after the last piece, once for the whole write.
TEST_P(CU3VDeviceTest, UserDataWritesAtMostItsAreaThenCommitsAndReadsBack)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    Bytes data(40000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 251);
    EXPECT_EQ(device->writeUserPrivateData(data.data(), data.size()), 32768u);
    EXPECT_EQ(camera->userDataCommits(), 1u);
    const Bytes committed = camera->committedUserData();
    // Guards the comparison below, which reads 32768 bytes from the committed data.
    ASSERT_GE(committed.size(), 32768u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, committed.begin()));
    Bytes back(1000);
    EXPECT_EQ(device->readUserPrivateData(back.data(), back.size()), 1000u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));

    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    // A null buffer gives 0 bytes and one log line per call, hence the two lines counted after the
    // write and the read.
    EXPECT_EQ(device->writeUserPrivateData(nullptr, 10), 0u);
    EXPECT_EQ(device->readUserPrivateData(nullptr, 10), 0u);
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "pBuffer is NULL."), 2u);
    unsigned xmlLength = 0;
    Infra::CString name;
    EXPECT_FALSE(device->downLoadXML(nullptr, xmlLength, name));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "ppBuffer is NULL."), 1u);

    // a failing piece: the bytes before it are the result, and nothing is committed
    SAckFault fault(EAckFault::Status, Gencp::WriteProtect);
    fault.address = Map::UserData + 1000;
    camera->addAckFault(fault);
    // Two pieces of 500 arrive and the third, at offset 1000, is refused, so the result is 1000.
    // The commit count stays at 1 from the first write. Unlike readMemory's error text, the log
    // line names the start of the area and not the failing piece.
    EXPECT_EQ(device->writeUserPrivateData(data.data(), 2000), 1000u);
    EXPECT_EQ(camera->userDataCommits(), 1u);
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "write memory(0xEFFF4000) failed."), 1u);
}

// The file name is put together from the record's vendor and model, with an ending for the packed
// form. The device owns the buffer, so the pointer from the first download has the content of the
// second one behind it afterwards.
TEST_P(CU3VDeviceTest, TheFileComesThroughTheManifestInPiecesAndItsBufferIsReused)
{
    SConfig config;
    config.zipXml = true;
    const auto camera = m_bed.plug(config);
    CTLInfo info = with(with(m_bed.scan(), "Vendor", "Acme"), "Model", "Cam1");
    auto device = connected(&info);
    camera->clearTransactions();
    uint8_t* first = nullptr;
    unsigned length = 0;
    std::string name;
    ASSERT_TRUE(CU3VDeviceBed::download(*device, first, length, &name)) << errorText();
    EXPECT_EQ(name, "AcmeCam1.zip");
    const Bytes served = camera->servedXml();
    ASSERT_EQ(length, served.size());
    EXPECT_TRUE(std::equal(served.begin(), served.end(), first));
    // Five reads go to the manifest and the rest to the file, with the last piece rounded up: a
    // file of 1200 bytes would take (1200 + 499) / 500 = 3 pieces, so 8 transactions.
    EXPECT_EQ(camera->transactions().size(), (served.size() + 499) / 500 + 5);

    uint8_t* second = nullptr;
    ASSERT_TRUE(CU3VDeviceBed::download(*device, second, length));
    EXPECT_EQ(second, first) << "the same size reuses the buffer";
}

// The five manifest reads are made to fail one after the other, then the file read. A failed
// manifest read leaves the buffer of the earlier download in place, while a failed file read frees
// it, so a pointer from before must not be used after error 7.
TEST_P(CU3VDeviceTest, EachFailingManifestReadNamesItsFieldAndAFailingFileReadFreesTheBuffer)
{
    const auto camera = m_bed.plug();
    auto device = connected();
    const uint64_t manifest = camera->peek64(Dadad::U3vsim::Abrm::ManifestTableAddress);
    struct SCase
    {
        uint64_t address;
        int code;
        const char* text;
    };
    // The fault for the file is placed 500 bytes in, so it meets the second piece, when part of
    // the file is already in the buffer.
    const uint64_t fileAddress = camera->peek64(manifest + 16);
    const SCase cases[] = {
        {Dadad::U3vsim::Abrm::ManifestTableAddress, 0x10000001, "readMemory ManifestAddr failed."},
        {manifest, 0x10000001, "readMemory ManifestNum failed."},
        {manifest + 12, 0x10000001, "readMemory SchemaFileType failed."},
        {manifest + 16, 0x10000001, "readMemory XmlFileAddr failed."},
        {manifest + 24, 0x10000001, "readMemory XmlFileSize failed."},
        {fileAddress + 500, 7, "read XML content Falied."},
    };
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t* xml = nullptr;
        unsigned length = 0;
        // This good download gives the device a buffer, without which the check for a freed one
        // would prove nothing. It runs before the faults are cleared, so it relies on the fault of
        // the row before having been used up by its one failing read.
        ASSERT_TRUE(CU3VDeviceBed::download(*device, xml, length));
        camera->clearAckFaults();
        SAckFault fault(EAckFault::Status, Gencp::InvalidAddress);
        fault.address = c.address;
        camera->addAckFault(fault);
        log.clear();
        EXPECT_FALSE(CU3VDeviceBed::download(*device, xml, length));
        EXPECT_EQ(Infra::getLastError(), c.code);
        EXPECT_EQ(errorText(), c.text);
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, c.text), 1u) << log.dump();
        EXPECT_EQ(Peer::hasXml(*device), c.code != 7) << "a failed file read frees the buffer";
    }
    camera->clearAckFaults();
}

// The file is 67108865 bytes long, one byte over the limit, so the test also fixes where the limit
// lies. The size is known from the manifest, and the download ends there with the allocation error
// 7.
TEST_P(CU3VDeviceTest, AFileLargerThan64MiBIsRefusedBeforeAnythingIsAllocated)
{
    SConfig config;
    config.xmlFile.assign((size_t(64) << 20) + 1, uint8_t('x'));
    const auto camera = m_bed.plug(config);
    auto device = connected();
    camera->clearTransactions();
    uint8_t* xml = nullptr;
    unsigned length = 0;
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
    EXPECT_FALSE(CU3VDeviceBed::download(*device, xml, length));
    EXPECT_EQ(Infra::getLastError(), 7);
    EXPECT_EQ(errorText(), "Error allocating memory.");
    EXPECT_EQ(camera->transactions().size(), 5u) << "the manifest only";
    EXPECT_FALSE(device->isConnected(false));
}

// One device object lives through all rounds and keeps its first scan record. Connecting again
// after a replug has to drop the handle and the claim of the lost camera before it takes new ones,
// or the counts would grow by one per round.
TEST_P(CU3VDeviceTest, UnplugReplugAndConnectAgainKeepsOneHandleOpen)
{
    const auto camera = m_bed.plug();
    auto device = m_bed.device(m_bed.scan());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(CU3VDeviceBed::connect(*device)) << errorText();
        uint8_t* xml = nullptr;
        unsigned length = 0;
        ASSERT_TRUE(CU3VDeviceBed::download(*device, xml, length));
        EXPECT_TRUE(oneHandle());
        EXPECT_EQ(m_bed.claims(), 1);
        CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
        camera->unplug();
        ASSERT_TRUE(eventually([&device] { return !device->isConnected(true); })) << "the offline report";
        // The two forms differ after an unplug: with true the device reports the loss, with false
        // it still gives the state it had before. Code that must know whether the camera is there
        // has to ask with true.
        EXPECT_TRUE(device->isConnected(false));
        camera->replug();
    }
    ASSERT_TRUE(CU3VDeviceBed::connect(*device));
    EXPECT_TRUE(oneHandle());
    EXPECT_EQ(m_bed.claims(), 1);

    // a failed download, a disconnect that leaves the device open, and a connect again
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SAckFault fault(EAckFault::Status, Gencp::InvalidAddress);
        fault.address = Dadad::U3vsim::Abrm::ManifestTableAddress;
        camera->addAckFault(fault);
        uint8_t* xml = nullptr;
        unsigned length = 0;
        CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
        EXPECT_FALSE(CU3VDeviceBed::download(*device, xml, length));
        // A failed download leaves the device open but not connected, so disConnect returns false
        // and closes nothing. The connect after it still has to succeed and end with one handle
        // and one claim.
        EXPECT_FALSE(CU3VDeviceBed::disConnect(*device));
        ASSERT_TRUE(CU3VDeviceBed::connect(*device)) << errorText();
        EXPECT_TRUE(oneHandle());
        EXPECT_EQ(m_bed.claims(), 1);
    }
    device.reset();
    EXPECT_EQ(m_bed.openHandles(), 0);
}

// The backend choice and the connect failures; each case its own camera and scan.
TEST(CU3VDeviceConnectTest, ConnectOutcomes)
{
    // The metas replace entries of the scanned record before the device is made. moduleListed sets
    // up the bed, while backend is the one the device is expected to take. code and text are
    // compared just for the rows that fail to connect.
    struct SCase
    {
        const char* what;
        bool moduleListed;
        std::vector<std::pair<std::string, std::string>> metas;
        bool sbrmFails;
        bool connects;
        EBackend backend;
        int code;
        std::string text;
    };
    const std::string speedText = "connect fail, Device is not support connect with the [%s] Speed!  you must plug in "
                                  "the device into suitable PC usb Port!";
    auto speedError = [&speedText](const std::string& speed) {
        std::string text = speedText;
        // The two characters "%s" are replaced by the speed, which gives the text as the device
        // should report it.
        text.replace(text.find("%s"), 2, speed);
        return text;
    };
    // The module is left aside just for the exact text "False"; an empty text and "false" in small
    // letters both take it.
    const SCase cases[] = {
        {"\"False\" takes libusb with the module listed",
         true,
         {{"Driver Installed", "False"}},
         false,
         true,
         EBackend::kLibusb,
         0,
         ""},
        {"\"True\" takes the module", true, {{"Driver Installed", "True"}}, false, true, EBackend::kModule, 0, ""},
        {"an empty text takes the module", true, {{"Driver Installed", ""}}, false, true, EBackend::kModule, 0, ""},
        {"\"false\" is not \"False\"", true, {{"Driver Installed", "false"}}, false, true, EBackend::kModule, 0, ""},
        {"High without High support",
         false,
         {{"Speed", "High"}, {"High Speed Support", "False"}},
         false,
         false,
         EBackend::kLibusb,
         0x10000005,
         speedError("High")},
        {"an unknown speed",
         false,
         {{"Speed", "Unknown"}},
         false,
         false,
         EBackend::kLibusb,
         0x10000005,
         speedError("Unknown")},
        {"no record for the serial number",
         false,
         {{"Serial Number", "OTHER"}},
         false,
         false,
         EBackend::kLibusb,
         0x20000014,
         "connect fail, Get devNum and busNum failed"},
        {"the SBRM address unreadable, module",
         true,
         {},
         true,
         false,
         EBackend::kModule,
         0x20000006,
         "connect fail, fail to read ABRM_ADDR_SBRM[0x001D8]."},
        {"the SBRM address unreadable, libusb",
         false,
         {},
         true,
         false,
         EBackend::kLibusb,
         0x20000006,
         "connect fail, fail to read ABRM_ADDR_SBRM[0x001D8]."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CU3VDeviceBed bed(c.moduleListed ? EBackend::kModule : EBackend::kLibusb);
        const auto camera = bed.plug();
        CTLInfo info = bed.scan();
        for (const auto& [name, value] : c.metas)
            info = with(info, name, value);
        // Here the channel opens and the first register read after it fails. Connect then has to
        // close what it opened, which the handle counts below check.
        if (c.sbrmFails) {
            SAckFault fault(EAckFault::Status, Gencp::InvalidAddress);
            fault.address = Dadad::U3vsim::Abrm::SbrmAddress;
            camera->addAckFault(fault);
        }
        auto device = bed.device(info);
        Infra::setLastError(0);
        CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
        EXPECT_EQ(CU3VDeviceBed::connect(*device), c.connects);
        // Holds for the failing rows too, so the backend is already chosen when a connect fails.
        EXPECT_EQ(device->isDriverInstalled(), c.backend == EBackend::kModule);
        const int moduleHandles = c.connects && c.backend == EBackend::kModule ? 1 : 0;
        const int libusbHandles = c.connects && c.backend == EBackend::kLibusb ? 1 : 0;
        // the libusb presence watch holds a handle of its own for a moment now and then
        EXPECT_TRUE(eventually([&bed, moduleHandles, libusbHandles] {
            return bed.m_module.openDescriptors() == moduleHandles &&
                   static_cast<int>(UsbSim::counters().openHandles) == libusbHandles;
        }));
        if (!c.connects) {
            EXPECT_EQ(Infra::getLastError(), c.code);
            EXPECT_EQ(errorText(), c.text);
            EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, c.text), 1u) << log.dump();
            EXPECT_FALSE(device->isConnected(false));
        }
    }
}

// A caller that keeps trying to connect must not fill the log. The first three failures are
// written as errors and the fourth goes to a level that is not written, while the last error and
// its text stay the same for all four attempts.
TEST(CU3VDeviceConnectTest, ModuleOpenFailuresLogAtFullPriorityThreeTimesUntilADisconnect)
{
    CU3VDeviceBed bed(EBackend::kModule);
    ASSERT_TRUE(bed.m_tree.ok());
    const auto camera = bed.plug();
    auto device = bed.device(bed.scan());
    // the scan's record still names the camera; its node is gone
    camera->unplug();
    const std::string text = "connect fail, fail to open control channel. the device may be already in lost";
    // log4cpp writes nothing at 800 (its NOTSET): a line logged there is one not written at 700
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        // Makes the counts below those of one attempt and not a running total.
        log.clear();
        EXPECT_FALSE(CU3VDeviceBed::connect(*device));
        EXPECT_EQ(Infra::getLastError(), 0x20000012);
        EXPECT_EQ(errorText(), text);
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, text), attempt <= 3 ? 1u : 0u) << log.dump();
        EXPECT_EQ(log.count(text), attempt <= 3 ? 1u : 0u) << "the fourth at 800";
    }
    // Returns false because nothing is open, but it still resets the count of logged failures, so
    // the next failed connect is written as an error again.
    EXPECT_FALSE(CU3VDeviceBed::disConnect(*device));
    log.clear();
    EXPECT_FALSE(CU3VDeviceBed::connect(*device));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, text), 1u) << "the budget is back";
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
