// Fake GigE Vision cameras filed in the process-wide camera system over the fake transport, each
// serving a GenICam description (Fixture.xml unless given) over the fixture's registers and memory.
// Header-only, so that the benchmarks share it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Infra/String.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {

// Registers the fake "GigeVision" factories while it lives: make the camera system (the first
// CInternalSystem::getInstance) before one of these, and run no GigE Vision scan meanwhile. Cameras are
// filed on one host card of the fake network, never reached by a scan; the destructor takes them out.
class CFixtureCameras
{
public:
    static constexpr const char* kVendor = "Dadad";

    CFixtureCameras()
        : m_system(Vorna::GenICam::CInternalSystem::getInstance())
    {
        CFakeNetwork::instance().clear();
    }
    CFixtureCameras(const CFixtureCameras&) = delete;
    CFixtureCameras& operator=(const CFixtureCameras&) = delete;
    ~CFixtureCameras()
    {
        for (const std::string& key : m_keys)
            m_system.removeCamera(Vorna::Infra::CString(key.c_str()));
        CFakeNetwork::instance().clear();
    }

    // A camera "Dadad:<serial>" serving xml as "Fixture.xml", not connected; empty when filing failed.
    Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> add(const std::string& serial,
                                                                   const std::string& xml = Fixture::xml())
    {
        const std::string key = std::string(kVendor) + ":" + serial;
        const std::shared_ptr<SFakeDeviceState> device = CFakeNetwork::instance().state(key);
        device->xml.assign(xml.begin(), xml.end());
        device->xmlName = "Fixture.xml";
        device->registers = Fixture::registerValues();
        device->memory = Fixture::memory();
        // answered, so that building the camera key records no error of its own
        device->answersType = true;
        device->type = Vorna::QXGenTL::ITLDevice::eCameraTypeGigE;
        const Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> camera =
            m_system.fileCamera(Vorna::GenICam::CInternalSystem::typeGige, hostRecord(), deviceRecord(serial));
        if (camera)
            m_keys.push_back(key);
        return camera;
    }

    // Takes the camera out of the system; the caller's references decide when it is destroyed.
    bool remove(const std::string& serial)
    {
        const std::string key = std::string(kVendor) + ":" + serial;
        m_keys.erase(std::remove(m_keys.begin(), m_keys.end(), key), m_keys.end());
        return m_system.removeCamera(Vorna::Infra::CString(key.c_str()));
    }

    static std::shared_ptr<SFakeDeviceState> state(const std::string& serial)
    {
        return CFakeNetwork::instance().state(std::string(kVendor) + ":" + serial);
    }

private:
    static Vorna::QXGenTL::CTLInfo hostRecord()
    {
        Vorna::QXGenTL::CTLInfo host;
        host.addMeta("MAC", "02:00:00:00:0f:01");
        host.addMeta("IP Address", "10.77.0.254");
        host.addMeta("Default Gateway", "0.0.0.0");
        host.addMeta("Subnet Mask", "255.255.255.0");
        return host;
    }
    static Vorna::QXGenTL::CTLInfo deviceRecord(const std::string& serial)
    {
        return Dadad::Test::deviceRecord(kVendor, serial, {{"IP Address", "10.77.0.1"}, {"IP Configuration", "Valid"}});
    }

    Vorna::GenICam::CInternalSystem& m_system;
    CFakeTransport m_gige{"GigeVision"};
    std::vector<std::string> m_keys;
};

}  // namespace Dadad::Test
