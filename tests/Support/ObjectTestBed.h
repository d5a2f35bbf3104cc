// The object C interface over fake USB3 Vision cameras: a fixture USB tree with one host controller,
// the fake "USB3Vision" transport, and the system structure. Header-only.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GenICam/ObjectApi.h>
#include <GenICam/System.h>
#include <HostFs/HostRoot.h>

#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {

// The public system exists before the fake transport, which then stands over the real USB3 Vision
// factories while this lives. Cameras are "Maker:<serial>" below the controller "[1d6b:0003]-[1:1]";
// scans of type 1 reach nothing but the fixture tree, so they may run where the test runs.
class CObjectUsbBed
{
public:
    static constexpr const char* kController = "[1d6b:0003]-[1:1]";
    static constexpr const char* kVendor = "Maker";

    CObjectUsbBed()
    {
        CFakeNetwork::instance().clear();
        char pattern[] = "/tmp/objectusb.XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        m_root = pattern;
        const std::filesystem::path base = std::filesystem::path(m_root) / "sys/bus/usb/devices/usb1";
        std::filesystem::create_directories(base);
        const std::pair<const char*, const char*> attributes[] = {
            {"bDeviceClass", "09"}, {"speed", "5000"}, {"idVendor", "1d6b"}, {"idProduct", "0003"},
            {"product", "xHCI"},    {"busnum", "1"},   {"devnum", "1"}};
        for (const auto& [attribute, value] : attributes)
            std::ofstream(base / attribute) << value << "\n";
        m_internal.setHostRoot(Vorna::HostFs::CHostRoot(m_root));
    }
    CObjectUsbBed(const CObjectUsbBed&) = delete;
    CObjectUsbBed& operator=(const CObjectUsbBed&) = delete;
    ~CObjectUsbBed()
    {
        // the registries let go of the fake devices while their factories still stand
        CFakeNetwork::instance().clear();
        if (m_root.empty())
            return;
        Vorna::Infra::TVector<Vorna::GenICam::ICameraPtr> ignored;
        Vorna::GenICam::CSystem::getInstance().discovery(ignored, Vorna::GenICam::CSystem::typeUsb3);
        m_internal.setHostRoot(Vorna::HostFs::CHostRoot());
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    bool ok() const { return !m_root.empty() && m_system != nullptr; }
    GENICAM_System* system() const { return m_system; }

    static std::string key(const std::string& serial) { return std::string(kVendor) + ":" + serial; }

    // A camera on the controller (port id: its serial) that serves the fixture description once
    // connected; its state.
    std::shared_ptr<SFakeDeviceState> add(const std::string& serial,
                                          std::vector<std::pair<std::string, std::string>> metas = {})
    {
        metas.emplace_back("Port ID", serial);
        const std::shared_ptr<SFakeDeviceState> state =
            CFakeNetwork::instance().addDevice(kController, deviceRecord(kVendor, serial, metas));
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::string xml = Fixture::xml();
        state->xml.assign(xml.begin(), xml.end());
        state->xmlName = "Fixture.xml";
        state->registers = Fixture::registerValues();
        state->memory = Fixture::memory();
        return state;
    }
    void remove(const std::string& serial) { CFakeNetwork::instance().removeDevice(kController, key(serial)); }
    // The fake stream that channel of a connected camera opened; valid while the camera stays connected.
    static CFakeStream* stream(const std::string& serial, uint16_t channel = 0)
    {
        const auto internal = Vorna::GenICam::CInternalSystem::getInstance().getCameraPtr(key(serial).c_str());
        Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> wrap;
        if (!internal || !Vorna::GenICam::CStreamSourceManager::getInstance().getTLStream(internal, wrap, channel))
            return nullptr;
        const auto locked = wrap.lock();
        return locked ? dynamic_cast<CFakeStream*>(locked->getTLStream().get()) : nullptr;
    }

    // discovery of type 1: the table and the number entered; null on failure.
    GENICAM_Camera* discover(uint32_t& count) const
    {
        GENICAM_Camera* table = nullptr;
        count = 0;
        return m_system->discovery(m_system, &table, &count, GENICAM_PROTOCOL_TYPE_USB3) == 0 ? table : nullptr;
    }

private:
    // in this order: the system first, the fake transport over the real one after it
    Vorna::GenICam::CSystem& m_public = Vorna::GenICam::CSystem::getInstance();
    Vorna::GenICam::CInternalSystem& m_internal = Vorna::GenICam::CInternalSystem::getInstance();
    GENICAM_System* m_system = systemStructure();
    CFakeTransport m_usb{"USB3Vision"};
    std::string m_root;

    static GENICAM_System* systemStructure()
    {
        GENICAM_System* system = nullptr;
        return GENICAM_getSystemInstance(&system) == 0 ? system : nullptr;
    }
};

}  // namespace Dadad::Test
