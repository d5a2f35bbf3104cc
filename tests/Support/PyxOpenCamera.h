// A fake camera opened through the C interface: filed in the camera system, disconnected, then handed
// to a handle of its own and opened with PYX_Open; closed and destroyed at the end.
#pragma once

#include <memory>
#include <string>

#include <GenICam/PYXApi.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/FixtureXml.h"
#include "Support/StreamCamera.h"

namespace Dadad::Test {

class CPyxOpenCamera
{
public:
    // opened() tells whether PYX_Open gave 0; open false leaves the handle created only.
    CPyxOpenCamera(Vorna::GenICam::CInternalSystem::EInterfaceType type, const std::string& serial, bool open = true)
        : m_fake(std::make_unique<CStreamCamera>(type, serial, Fixture::xml()))
    {
        if (!m_fake->camera())
            return;
        m_fake->camera()->disConnect();
        const Vorna::GenICam::ICameraPtr camera(new Vorna::GenICam::CCamera(m_fake->camera()));
        if (Vorna::GenICam::CPYXCCommon::getInstance().createHandle(&m_handle, camera) != PYX_STATUS_OK)
            return;
        m_status = open ? PYX_Open(m_handle) : PYX_STATUS_OK;
    }
    ~CPyxOpenCamera()
    {
        if (m_handle != nullptr) {
            PYX_Close(m_handle);
            PYX_DestroyHandle(m_handle);
        }
    }
    CPyxOpenCamera(const CPyxOpenCamera&) = delete;
    CPyxOpenCamera& operator=(const CPyxOpenCamera&) = delete;

    bool opened() const { return m_handle != nullptr && m_status == PYX_STATUS_OK; }
    void* handle() const { return m_handle; }
    CStreamCamera& fake() { return *m_fake; }
    Vorna::Memory::TSharedPtr<Vorna::GenICam::CPYXHandle> object() const
    {
        return Vorna::GenICam::CPYXCCommon::getInstance().getDeviceHandlePtr(m_handle);
    }

private:
    std::unique_ptr<CStreamCamera> m_fake;
    void* m_handle = nullptr;
    int m_status = PYX_STATUS_FAILED;
};

}  // namespace Dadad::Test
