// A registered C-interface handle over a connected fake camera, as the image and recording functions
// need one; the handle is destroyed with the object.
#pragma once

#include <memory>
#include <string>

#include <GenICam/PYXApi.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/StreamCamera.h"

namespace Dadad::Test {

class CConnectedHandle
{
public:
    explicit CConnectedHandle(const std::string& serial)
    {
        m_camera = std::make_unique<CStreamCamera>(Vorna::GenICam::CInternalSystem::typeUsb3, serial, Fixture::xml());
        if (!m_camera->camera())
            return;
        const Vorna::GenICam::ICameraPtr camera(new Vorna::GenICam::CCamera(m_camera->camera()));
        if (Vorna::GenICam::CPYXCCommon::getInstance().createHandle(&m_value, camera) != PYX_STATUS_OK)
            m_value = nullptr;
    }
    CConnectedHandle(const CConnectedHandle&) = delete;
    CConnectedHandle& operator=(const CConnectedHandle&) = delete;
    ~CConnectedHandle()
    {
        if (m_value != nullptr)
            Vorna::GenICam::CPYXCCommon::getInstance().destroyHandle(m_value);
    }

    // Null when the camera or the handle could not be made.
    void* value() const { return m_value; }
    Vorna::Memory::TSharedPtr<Vorna::GenICam::CPYXHandle> handle() const
    {
        return Vorna::GenICam::CPYXCCommon::getInstance().getDeviceHandlePtr(m_value);
    }
    // The camera closes; the handle stays registered.
    void closeCamera() { m_camera->camera()->disConnect(); }

private:
    // first: the system registers its own transports when it starts, over a fake one made before
    Vorna::GenICam::CInternalSystem& m_system = Vorna::GenICam::CInternalSystem::getInstance();
    CFakeTransport m_usb{"USB3Vision"};
    std::unique_ptr<CStreamCamera> m_camera;
    void* m_value = nullptr;
};

}  // namespace Dadad::Test
