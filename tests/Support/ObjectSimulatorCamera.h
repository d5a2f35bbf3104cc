// The simulator (tools/gvsim) in a network namespace of the test's own as a camera structure of the
// object C interface: found by broadcast, made by createDevice, released at the end. Header-only.
#pragma once

#include <memory>
#include <string>

#include <GenICam/ObjectApi.h>

#include "Support/NamespaceSimulator.h"
#include "Support/TestNamespace.h"

namespace Dadad::Test {

// Calls in: from the test's thread, which stays inside the namespace while this lives.
class CObjectSimulatorCamera
{
public:
    static constexpr const char* kAddress = "10.77.0.1";

    static Gvsim::SConfig defaultConfig()
    {
        Gvsim::SConfig config;
        config.listenBroadcast = true;
        config.width = 64;
        config.height = 32;
        config.frameRate = 50;
        return config;
    }

    explicit CObjectSimulatorCamera(Gvsim::SConfig config = defaultConfig())
    {
        config.listenBroadcast = true;
        m_sim = std::make_unique<CNamespaceSimulator>(kAddress, config);
        if (!m_sim->ok()) {
            m_error = "no simulator in a namespace of our own: " + m_sim->error();
            return;
        }
        m_inside = std::make_unique<CNamespaceScope>(m_sim->namespaceName());
        if (!m_inside->entered() || GENICAM_getSystemInstance(&m_system) != 0) {
            m_error = "cannot enter " + m_sim->namespaceName();
            return;
        }
        DeviceInfo* records = nullptr;
        uint32_t count = 0;
        if (m_system->enumDevicesInfo(m_system, &records, &count, GENICAM_PROTOCOL_TYPE_GIGE) != 0 || count != 1) {
            m_error = "the simulator was not found";
            return;
        }
        m_record = records[0];
        if (m_system->createDevice(m_system, &m_record, &m_camera) != 0)
            m_error = "createDevice failed";
    }
    ~CObjectSimulatorCamera()
    {
        if (m_camera == nullptr)
            return;
        m_camera->disConnect(m_camera);
        m_camera->release(m_camera);
    }
    CObjectSimulatorCamera(const CObjectSimulatorCamera&) = delete;
    CObjectSimulatorCamera& operator=(const CObjectSimulatorCamera&) = delete;

    // False when the simulator could not start here (no namespaces): tests skip then.
    bool started() const { return m_sim->ok(); }
    // Empty when the camera is there, else why it is not.
    const std::string& error() const { return m_error; }
    GENICAM_Camera* camera() const { return m_camera; }
    GENICAM_System* system() const { return m_system; }
    // The simulator's record of the enumeration that found it.
    const DeviceInfo& record() const { return m_record; }
    CNamespaceSimulator& namespaceSimulator() { return *m_sim; }
    Gvsim::CSimulator& simulator() { return m_sim->simulator(); }
    bool connect() { return m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL) == 0; }

private:
    std::unique_ptr<CNamespaceSimulator> m_sim;
    std::unique_ptr<CNamespaceScope> m_inside;
    GENICAM_System* m_system = nullptr;
    GENICAM_Camera* m_camera = nullptr;
    DeviceInfo m_record = {};
    std::string m_error;
};

}  // namespace Dadad::Test
