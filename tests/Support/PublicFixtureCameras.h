// Public cameras over connected fixture cameras of the fake transport, and the register writes their
// devices saw. Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "Support/FakeDevice.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {

// Replaces the first `from` after `marker` in text.
inline std::string replacedAfter(std::string text, const std::string& marker, const std::string& from,
                                 const std::string& to)
{
    const size_t at = text.find(from, text.find(marker));
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Disconnects its cameras at the end; the same rules as CFixtureCameras.
class CPublicFixtureCameras
{
public:
    CPublicFixtureCameras() = default;
    CPublicFixtureCameras(const CPublicFixtureCameras&) = delete;
    CPublicFixtureCameras& operator=(const CPublicFixtureCameras&) = delete;
    ~CPublicFixtureCameras()
    {
        for (const Vorna::GenICam::ICameraPtr& camera : m_cameras)
            camera->disConnect();
    }

    // A connected camera "Dadad:<serial>" serving xml behind a public camera; empty when it failed.
    Vorna::GenICam::ICameraPtr connected(const std::string& serial, const std::string& xml = Fixture::xml())
    {
        const Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> internal = m_fixture.add(serial, xml);
        if (!internal || !internal->connect(Vorna::GenICam::CInternalCamera::accessPermissionControl))
            return Vorna::GenICam::ICameraPtr();
        m_state = CFixtureCameras::state(serial);
        m_cameras.push_back(Vorna::GenICam::ICameraPtr(new Vorna::GenICam::CCamera(internal)));
        return m_cameras.back();
    }
    // Drops the public cameras it holds, so that the callers' references decide their end.
    void forget() { m_cameras.clear(); }

    // The register and memory writes at address of the last camera connected.
    std::vector<SFakeAccess> writesAt(uint64_t address)
    {
        std::vector<SFakeAccess> writes = m_state->accessesAt(EFakeAccess::kWriteRegister, address);
        for (const SFakeAccess& access : m_state->accessesAt(EFakeAccess::kWriteMemory, address))
            writes.push_back(access);
        return writes;
    }
    void clearAccesses()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accesses.clear();
    }

    CFixtureCameras& fixture() { return m_fixture; }

private:
    CFixtureCameras m_fixture;
    std::shared_ptr<SFakeDeviceState> m_state;
    std::vector<Vorna::GenICam::ICameraPtr> m_cameras;
};

}  // namespace Dadad::Test
