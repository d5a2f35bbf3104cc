// Fuzz target: a device configuration file loaded into a Camera Link camera of the fake transport that
// serves the test fixture's description, as an application loads one it was given.
#include "fuzz/FuzzTargets.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/InternalCamera.h"
#include "Log/KxLog.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"

namespace Dadad::Fuzz {
namespace {

using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::Memory::TSharedPtr;
namespace Fixture = Dadad::Test::Fixture;

constexpr const char* kKey = "Dadad:FZ0001";

// The camera, opened once per process: opening builds the node map, most of an input's time otherwise.
// The fake device's registers go back to the fixture's before each input, so that one input's writes
// do not decide the next one's path.
class CConfigCamera
{
public:
    static CConfigCamera& instance()
    {
        static CConfigCamera s_camera;
        return s_camera;
    }

    int load(const uint8_t* data, size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->registers = Fixture::registerValues();
            m_state->memory = Fixture::memory();
        }
        {
            std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        Vorna::Infra::TVector<Vorna::Infra::CString> failed;
        return m_camera ? m_camera->loadDeviceCfg(m_file.c_str(), failed) : 0;
    }

private:
    CConfigCamera()
        : m_file("/tmp/dadad-fuzz-config-" + std::to_string(getpid()) + ".xml")
    {
        // the system loaded the library's logging configuration when it started: quiet again, as the
        // fuzz program began (every refused file is logged, which would slow the run many times)
        KXlog4cpp::CKxLog::LoadConfig(DADAD_FUZZ_DIR "/quiet-log.properties");
        m_network.clear();
        m_state = m_network.state(kKey);
        m_state->registers = Fixture::registerValues();
        m_state->memory = Fixture::memory();
        const std::string xml = Fixture::xml();
        m_state->xml.assign(xml.begin(), xml.end());
        m_state->xmlName = "Fixture.xml";
        Vorna::QXGenTL::CTLInfo host;
        host.addMeta("DriverKey", "cl0");
        host.addMeta("board type", "base");
        Vorna::QXGenTL::CTLInfo device;
        device.addMeta("Vendor", "Dadad");
        device.addMeta("Model", "Fixture");
        device.addMeta("Serial Number", "FZ0001");
        m_camera = m_system.fileCamera(CInternalSystem::typeCL, host, device);
        if (m_camera && !m_camera->connect(CInternalCamera::accessPermissionControl))
            m_camera.reset();
    }
    ~CConfigCamera()
    {
        if (m_camera)
            m_camera->disConnect();
        m_system.removeCamera(Vorna::Infra::CString(kKey));
        m_camera.reset();
        m_network.clear();
        std::remove(m_file.c_str());
    }

    // the system before the fake transport, which then stands over the real Camera Link factories
    CInternalSystem& m_system = CInternalSystem::getInstance();
    Test::CFakeTransport m_transport{"CLVision"};
    Test::CFakeNetwork& m_network = Test::CFakeNetwork::instance();
    std::shared_ptr<Test::SFakeDeviceState> m_state;
    TSharedPtr<CInternalCamera> m_camera;
    const std::string m_file;
};

}  // namespace

int deviceConfig(const uint8_t* data, size_t size)
{
    CConfigCamera::instance().load(data, size);
    return 0;
}

}  // namespace Dadad::Fuzz
