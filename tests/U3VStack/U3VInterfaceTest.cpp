// The USB3 Vision interface of one host controller over a fixture sysfs tree with emulated cameras: the
// 21 device metas, the records left out, the controller record's metas, one object per controller
// record, and device details copied while another thread lists devices.
#include "U3VStack/Src/U3VInterface.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>

#include "Support/Eventually.h"
#include "Support/FakeU3vModule.h"
#include "Support/UsbFixture.h"
#include "U3VStack/Src/U3VComponent.h"
#include "u3vsim/Camera.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Component::Detail::CComponentHelper;
using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using Dadad::U3vsim::SIdentity;

// Drops the lookup's result, so a missing meta and an empty one are not told apart; the test of
// the full list therefore goes through getMeta by index.
std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

// A controller record as host enumeration makes it.
CTLInfo controller(unsigned bus, bool withDescription = true)
{
    CTLInfo info;
    // Left out to see the name an interface takes when its controller has no description.
    if (withDescription)
        info.addMeta("Description", "xHCI Host Controller [1d6b:0003]");
    info.addMeta("Vendor ID", "0x1d6b");
    info.addMeta("Device ID", "0x0003");
    info.addMeta("Subsystem ID", "0x00000000");
    info.addMeta("Revision", "0");
    info.addMeta("Speed", "Super");
    // The bus number appears only here, so records of two buses differ in this meta alone. A
    // camera's Port ID is built on it: bus 2 gives "[1d6b:0003]-[2:1]", then "-[2:5]" for the
    // camera.
    info.addMeta("DriverKey", "[1d6b:0003]-[" + std::to_string(bus) + ":1]");
    return info;
}

// Goes through the component registry as a client would. Equal records give the same object, so
// state set on it is shared between callers; an empty pointer means that no factory was found.
TComPtr<ITLInterface> interfaceFor(const CTLInfo& info)
{
    // Has to come before the lookup below, and runs on each call, so registration must bear being
    // repeated.
    initUSB3VisionComponentLibrary();
    Component::IClient* client = nullptr;
    auto* factory = dynamic_cast<ITLInterface::IFactory*>(
        CComponentHelper::getComponentFactory(ITLInterface::interfaceName(), "USB3Vision", Infra::CString(), client));
    if (factory == nullptr)
        return TComPtr<ITLInterface>();
    return TComPtr<ITLInterface>(
        dynamic_cast<ITLInterface*>(CComponentHelper::makeComponentInstance(factory->instance(info))), nullptr);
}

class CU3VInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        // The cameras sit on bus 2; bus 3 has a root hub but no camera.
        for (unsigned bus : {2u, 3u}) {
            CUsbFixture::SRootHub hub;
            hub.bus = bus;
            m_tree.rootHub(hub);
        }
        m_tree.modules(false);
    }

    // The module keeps the camera attached even if the caller drops the result; a test holds on to
    // it only to unplug the camera later.
    std::shared_ptr<CCamera> camera(const SIdentity& identity)
    {
        SConfig config;
        config.identity = identity;
        auto made = std::make_shared<CCamera>(config);
        m_module.attachUsb(made);
        return made;
    }
    // The descriptions after a scan of bus 2.
    std::vector<CTLInfo> devices(ITLInterface& host)
    {
        bool found = false;
        ::testing::internal::CaptureStdout();
        // The scan refreshes the records that getDeviceList then describes, so it has to run
        // first. What it prints is captured and thrown away.
        found = host.discoveryDeviceList();
        ::testing::internal::GetCapturedStdout();
        // Checked after the capture has ended, as a failure message printed during it would be
        // swallowed.
        EXPECT_TRUE(found);
        std::vector<CTLInfo> list;
        EXPECT_TRUE(host.getDeviceList(list));
        return list;
    }

    CUsbFixture m_tree;
    // Built on m_tree, so it must stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    CFakeU3vModule m_module{m_tree};
};

TEST_F(CU3VInterfaceTest, ACameraIsDescribedByTheTwentyOneMetasInOrder)
{
    camera(SIdentity());
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    const std::vector<CTLInfo> list = devices(*host);
    ASSERT_EQ(list.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Vendor", "Dadad"},
        {"Model", "U3VSimulator"},
        {"Version", "1.0.0"},
        {"Manufacture Info", "emulated camera"},
        {"Serial Number", "U3VSIM0001"},
        {"User Defined Name", ""},
        {"Configuration Valid", ""},
        {"GenCP Version", "01.00"},
        {"U3V Version", "01.00"},
        {"Device GUID", "7A1B2C3D00014E5F"},
        {"Family Name", "U3VSim"},
        {"U3V Serial Number", "U3VSIM0001"},
        {"Port ID", "[1d6b:0003]-[2:1]-[2:5]"},
        {"Low Speed Support", "False"},
        {"Full Speed Support", "False"},
        {"High Speed Support", "True"},
        {"Super Speed Support", "True"},
        {"Speed", "Super"},
        {"Max Power", "896 mA"},
        {"Driver Installed", "False"},
        {"Interface Name", "xHCI Host Controller [1d6b:0003]"},
    };
    // Asserted before the loop because the metas are compared by index.
    ASSERT_EQ(list[0].getMetaCount(), expected.size());
    for (uint16_t i = 0; i < expected.size(); ++i) {
        std::string name;
        std::string value;
        ASSERT_TRUE(list[0].getMeta(i, name, value));
        EXPECT_EQ(name, expected[i].first);
        EXPECT_EQ(value, expected[i].second) << name;
    }
    // The raw records behind the descriptions are reached through the concrete class, hence the
    // cast.
    std::vector<_USB_U3VDEVICE_INFO> details;
    EXPECT_TRUE(dynamic_cast<CU3VInterface&>(*host).getDeviceDetail(details));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].OpenSerialNumber, "U3VSIM0001");
    EXPECT_EQ(host->getName(), "xHCI Host Controller [1d6b:0003]");
}

TEST_F(CU3VInterfaceTest, LinkSpeedPowerAndModuleGiveTheirMetas)
{
    const struct
    {
        const char* speed;
        // Counted in units of 8 mA at "5000" and of 2 mA at the other speeds: 112 gives 896 mA or
        // 224 mA, and 50 gives 100 mA.
        uint8_t maxPower;
        // One bit per speed from bit 0, Low, to bit 3, Super: 0x0C sets bits 2 and 3, which reads
        // "FFTT".
        uint8_t speedSupport;
        bool module;
        const char* speedMeta;
        const char* powerMeta;
        const char* support;  // Low, Full, High, Super as T/F
        const char* installed;
    } rows[] = {
        {"5000", 112, 0x0C, false, "Super", "896 mA", "FFTT", "False"},
        {"480", 112, 0x0C, false, "High", "224 mA", "FFTT", "False"},
        {"10000", 112, 0x0F, true, "Unknown", "224 mA", "TTTT", "True"},
        {"12", 50, 0x01, false, "Unknown", "100 mA", "TFFF", "False"},
    };
    const char* const supports[] = {"Low Speed Support", "Full Speed Support", "High Speed Support",
                                    "Super Speed Support"};
    // One interface serves all rows, so each scan must replace what the previous one found.
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        // Set before the scan, so that the row's description is made with the module in the state
        // it names.
        m_tree.modules(row.module);
        SIdentity identity;
        identity.speed = row.speed;
        identity.maxPower = row.maxPower;
        identity.speedSupport = row.speedSupport;
        const auto made = camera(identity);
        const std::vector<CTLInfo> list = devices(*host);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(meta(list[0], "Speed"), row.speedMeta);
        EXPECT_EQ(meta(list[0], "Max Power"), row.powerMeta);
        EXPECT_EQ(meta(list[0], "Driver Installed"), row.installed);
        for (int bit = 0; bit < 4; ++bit)
            EXPECT_EQ(meta(list[0], supports[bit]), row.support[bit] == 'T' ? "True" : "False") << supports[bit];
        // Each row expects exactly one device, so this camera has to leave before the next is
        // attached.
        made->unplug();
    }
}

TEST_F(CU3VInterfaceTest, RecordsWithoutAModelNameAreLeftOutAndTheOthersKeepTheScansOrder)
{
    for (uint8_t i = 0; i < 4; ++i) {
        SIdentity identity;
        // Addresses 5 to 8 and ports 1 to 4 keep the four cameras distinct on one bus.
        identity.address = static_cast<uint8_t>(5 + i);
        identity.port = std::to_string(i + 1);
        identity.serial = "CAM" + std::to_string(i);
        // Two neighbours in the middle lose their names, so the gap is two records wide and a
        // named camera follows it.
        if (i == 1 || i == 2)
            identity.model = "";
        camera(identity);
    }
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    const std::vector<CTLInfo> list = devices(*host);
    std::vector<_USB_U3VDEVICE_INFO> details;
    dynamic_cast<CU3VInterface&>(*host).getDeviceDetail(details);
    ASSERT_EQ(details.size(), 4u) << "the details keep every record";
    // The expected order is taken from the details, not from the order of plugging, so the test
    // assumes nothing about how the scan orders devices.
    std::vector<std::string> kept;
    for (const _USB_U3VDEVICE_INFO& record : details) {
        if (!record.ModelName.empty())
            kept.push_back(record.SerialNumber);
    }
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(meta(list[0], "Serial Number"), kept[0]);
    EXPECT_EQ(meta(list[1], "Serial Number"), kept[1]);
}

TEST_F(CU3VInterfaceTest, ThePortIdTakesTheDriverKeyAfterItsFirstBackslash)
{
    camera(SIdentity());
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    ASSERT_EQ(devices(*host).size(), 1u);
    CTLInfo renamed = controller(2);
    // Only the part up to the first backslash, "USB\", is dropped; the second backslash stays in
    // the Port ID.
    renamed.updateMetaValue("DriverKey", "USB\\ROOT\\[1d6b:0003]-[2:1]");
    EXPECT_TRUE(host->setInformation(renamed));
    std::vector<CTLInfo> list;
    // No new scan runs here: the Port ID is put together from the current controller record when
    // the list is made.
    host->getDeviceList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(meta(list[0], "Port ID"), "ROOT\\[1d6b:0003]-[2:1]-[2:5]");
    // Puts the original record back, because the factory hands out one object per record and other
    // tests ask for controller(2) too.
    EXPECT_TRUE(host->setInformation(controller(2)));
}

TEST_F(CU3VInterfaceTest, AControllerRecordWithoutItsIdsOrKeyScansNothingAndKeepsTheDetails)
{
    camera(SIdentity());
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    ASSERT_EQ(devices(*host).size(), 1u);
    // Each pass leaves out just one of the three, so each is shown to be required by itself.
    for (const char* missing : {"Vendor ID", "Device ID", "DriverKey"}) {
        SCOPED_TRACE(missing);
        CTLInfo partial;
        const CTLInfo full = controller(2);
        for (const std::string& name : full.getMetaNames()) {
            if (name != missing)
                partial.addMeta(name, meta(full, name.c_str()));
        }
        // The incomplete record is accepted; it is the scan after it that refuses.
        EXPECT_TRUE(host->setInformation(partial));
        EXPECT_FALSE(host->discoveryDeviceList());
        std::vector<_USB_U3VDEVICE_INFO> details;
        dynamic_cast<CU3VInterface&>(*host).getDeviceDetail(details);
        // The camera found by the scan before the loop is still there, so a refused scan does not
        // clear the records.
        EXPECT_EQ(details.size(), 1u);
    }
    EXPECT_TRUE(host->setInformation(controller(2)));
}

// Needs no sysfs tree, since nothing is scanned; buses 7 and 8 keep its records apart from those
// of the other tests.
TEST(CU3VInterfaceFactoryTest, OneObjectPerControllerRecordWhateverTheOrderOfItsMetas)
{
    const CTLInfo record = controller(7);
    CTLInfo reordered;
    const std::vector<std::string> names = record.getMetaNames();
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        reordered.addMeta(*it, meta(record, it->c_str()));
    CTLInfo longer = record;
    longer.addMeta("Extra", "1");
    // All three are held at once, so the pointers compared below belong to living objects and a
    // reused address cannot pass for the same one.
    const TComPtr<ITLInterface> first = interfaceFor(record);
    const TComPtr<ITLInterface> same = interfaceFor(reordered);
    const TComPtr<ITLInterface> other = interfaceFor(longer);
    ASSERT_TRUE(first && same && other);
    EXPECT_EQ(first.get(), same.get());
    EXPECT_NE(first.get(), other.get());
    EXPECT_STREQ(first->getVersion().getName(), "USB3VisionInterface");

    const TComPtr<ITLInterface> unnamed = interfaceFor(controller(8, false));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->getName(), "USB HCI Interface");
    CTLInfo information;
    EXPECT_TRUE(unnamed->getInformation(information));
    // The fallback name is not written into the record, which comes back as it was given.
    EXPECT_TRUE(information == controller(8, false));
}

TEST_F(CU3VInterfaceTest, DeviceDetailsAreCopiedWhileAnotherThreadListsDevices)
{
    camera(SIdentity());
    const TComPtr<ITLInterface> host = interfaceFor(controller(2));
    ASSERT_TRUE(host);
    ASSERT_EQ(devices(*host).size(), 1u);
    auto& u3v = dynamic_cast<CU3VInterface&>(*host);
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::thread reader([&u3v, &done, &copies] {
        // The body runs before the flag is looked at, so at least one copy is made however soon
        // the flag is set.
        do {
            std::vector<_USB_U3VDEVICE_INFO> details;
            u3v.getDeviceDetail(details);
            // Counts only complete copies; a torn or empty one would not match.
            if (details.size() == 1u && details[0].SerialNumber == "U3VSIM0001")
                copies.fetch_add(1);
        } while (!done.load());
    });
    // Waits until the reader has copied once, so that the listing below does not finish before the
    // thread has begun.
    ASSERT_TRUE(Dadad::Test::eventually([&copies] { return copies.load() > 0; }));
    // Lists without scanning again, so the one record found earlier is expected on each pass.
    for (int i = 0; i < 1000; ++i) {
        std::vector<CTLInfo> list;
        host->getDeviceList(list);
        ASSERT_EQ(list.size(), 1u);
    }
    done.store(true);
    reader.join();
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
