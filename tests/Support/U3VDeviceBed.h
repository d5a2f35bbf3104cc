// CU3VDeviceBed: one emulated USB3 Vision camera for the device's tests, listed in a fixture tree (with
// its video node, for the kernel module's stand-in) and on the libusb stand-in's bus, the interface of
// its controller, and devices made from that interface's scan. Header only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>

#include "Support/FakeU3vModule.h"
#include "Support/UsbFixture.h"
#include "U3VStack/Src/U3VComponent.h"
#include "U3VStack/Src/U3VDevice.h"
#include "U3VStack/Src/U3VInterface.h"
#include "u3vsim/Camera.h"
#include "usbsim/UsbSim.h"

namespace Dadad::Test {

enum class EBackend
{
    kModule,
    kLibusb,
};

// One emulated camera on bus 2, listed in the fixture tree (with its video node for the module), on the
// libusb stand-in's bus as well; the scan of its controller gives the device record.
class CU3VDeviceBed
{
public:
    // A controller record as host enumeration makes it.
    static Vorna::QXGenTL::CTLInfo controller(unsigned bus)
    {
        Vorna::QXGenTL::CTLInfo info;
        info.addMeta("Description", "xHCI Host Controller [1d6b:0003]");
        info.addMeta("Vendor ID", "0x1d6b");
        info.addMeta("Device ID", "0x0003");
        info.addMeta("Subsystem ID", "0x00000000");
        info.addMeta("Revision", "0");
        info.addMeta("Speed", "Super");
        info.addMeta("DriverKey", "[1d6b:0003]-[" + std::to_string(bus) + ":1]");
        return info;
    }

    static Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface> interfaceFor(const Vorna::QXGenTL::CTLInfo& info)
    {
        ::initUSB3VisionComponentLibrary();
        Vorna::Component::IClient* client = nullptr;
        auto* factory = dynamic_cast<Vorna::QXGenTL::ITLInterface::IFactory*>(
            Vorna::Component::Detail::CComponentHelper::getComponentFactory(
                Vorna::QXGenTL::ITLInterface::interfaceName(), "USB3Vision", Vorna::Infra::CString(), client));
        if (factory == nullptr)
            return Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface>();
        return Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface>(
            dynamic_cast<Vorna::QXGenTL::ITLInterface*>(
                Vorna::Component::Detail::CComponentHelper::makeComponentInstance(factory->instance(info))),
            nullptr);
    }

    explicit CU3VDeviceBed(EBackend backend)
        : m_backend(backend)
    {
        UsbSim::detachAll();
        UsbSim::reset();
        // the stand-in's timeouts expire at once: silence costs no time
        UsbSim::setTimeCompression(true);
        CUsbFixture::SRootHub hub;
        hub.bus = 2;
        m_tree.rootHub(hub);
        m_tree.modules(backend == EBackend::kModule);
        m_interface = interfaceFor(controller(2));
    }
    ~CU3VDeviceBed()
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }

    std::shared_ptr<U3vsim::CCamera> plug(U3vsim::SConfig config = U3vsim::SConfig())
    {
        config.identity.serial = config.identity.serial.empty() ? "SN1" : config.identity.serial;
        config.identity.bus = 2;
        config.identity.address = 5;
        auto camera = std::make_shared<U3vsim::CCamera>(config);
        CUsbFixture::SAttach how;
        how.video = 0;
        m_module.attachUsb(camera, how);
        UsbSim::attach(camera);
        return camera;
    }
    // The scanned record of the one camera.
    Vorna::QXGenTL::CTLInfo scan()
    {
        std::vector<Vorna::QXGenTL::CTLInfo> list;
        ::testing::internal::CaptureStdout();
        const bool scanned = m_interface && m_interface->discoveryDeviceList() && m_interface->getDeviceList(list);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(scanned);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? Vorna::QXGenTL::CTLInfo() : list[0];
    }
    std::unique_ptr<Vorna::QXGenTL::CU3VDevice> device(const Vorna::QXGenTL::CTLInfo& info)
    {
        return std::make_unique<Vorna::QXGenTL::CU3VDevice>(info, m_interface);
    }
    // The kernel module's node is quiet about what it does only when asked.
    static bool connect(Vorna::QXGenTL::CU3VDevice& device)
    {
        ::testing::internal::CaptureStdout();
        const bool connected = device.connect();
        ::testing::internal::GetCapturedStdout();
        return connected;
    }
    static bool disConnect(Vorna::QXGenTL::CU3VDevice& device)
    {
        ::testing::internal::CaptureStdout();
        const bool done = device.disConnect();
        ::testing::internal::GetCapturedStdout();
        return done;
    }
    static bool download(Vorna::QXGenTL::CU3VDevice& device, uint8_t*& bytes, unsigned& length,
                         std::string* name = nullptr)
    {
        Vorna::Infra::CString fileName;
        const bool done = device.downLoadXML(&bytes, length, fileName);
        if (name != nullptr)
            *name = fileName.c_str();
        return done;
    }
    // Handles the backend holds on the camera now.
    int openHandles() const
    {
        return m_backend == EBackend::kModule ? m_module.openDescriptors()
                                              : static_cast<int>(UsbSim::counters().openHandles);
    }
    int claims() const
    {
        return m_backend == EBackend::kModule ? m_module.openDescriptors()
                                              : static_cast<int>(UsbSim::counters().claimedInterfaces);
    }

    const EBackend m_backend;
    CUsbFixture m_tree;
    CFakeU3vModule m_module{m_tree};
    Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface> m_interface;
};

}  // namespace Dadad::Test
