// CIntegratedCamera: one camera driven as a single object, one per camera key in a process-wide registry.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// Made only through getInstance; the shared pointers it hands out delete through destroyObject.
class DADAD_API CIntegratedCamera
{
public:
    class Impl;

    // The registered object of the camera's key, made and registered on first request; empty for an
    // empty camera or one without key. The registry keeps it until the system's integrated-camera
    // discovery empties the registry.
    static Memory::TSharedPtr<CIntegratedCamera> getInstance(const ICameraPtr& camera);
    // Null does nothing.
    static void destroyObject(CIntegratedCamera* camera);

    explicit CIntegratedCamera(const ICameraPtr& camera);
    CIntegratedCamera(const CIntegratedCamera&) = delete;
    CIntegratedCamera& operator=(const CIntegratedCamera&) = delete;
    ~CIntegratedCamera();

    ICameraPtr getCamera() const;

private:
    Impl* m_pImpl;
};

}  // namespace GenICam
}  // namespace Vorna
