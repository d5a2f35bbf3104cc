#include <GenICam/IntegratedCamera.h>

#include <map>
#include <string>

#include <Infra/Function.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/Interface/IntegratedCamera.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

Infra::CMutex g_mutexIntegratedCamera;
// guarded by g_mutexIntegratedCamera
std::map<std::string, Memory::TSharedPtr<CIntegratedCamera>> g_integratedCameraMap;

}  // namespace

class CIntegratedCamera::Impl
{
public:
    explicit Impl(const ICameraPtr& camera)
        : m_camera(camera)
    {}

    const ICameraPtr m_camera;
};

namespace Detail {

void forgetIntegratedCameras()
{
    // declared before the guard: the objects go after the mutex is released
    std::map<std::string, Memory::TSharedPtr<CIntegratedCamera>> dropped;
    Guard lock(g_mutexIntegratedCamera);
    dropped.swap(g_integratedCameraMap);
}

}  // namespace Detail

Memory::TSharedPtr<CIntegratedCamera> CIntegratedCamera::getInstance(const ICameraPtr& camera)
{
    if (!camera)
        return Memory::TSharedPtr<CIntegratedCamera>();
    Guard lock(g_mutexIntegratedCamera);
    const char* key = camera->getKey();
    if (key == nullptr)
        return Memory::TSharedPtr<CIntegratedCamera>();
    Memory::TSharedPtr<CIntegratedCamera>& entry = g_integratedCameraMap[key];
    if (!entry)
        entry = Memory::TSharedPtr<CIntegratedCamera>(new CIntegratedCamera(camera),
                                                      Infra::TFunction1<void, CIntegratedCamera*>(&destroyObject));
    return entry;
}

void CIntegratedCamera::destroyObject(CIntegratedCamera* camera)
{
    delete camera;
}

CIntegratedCamera::CIntegratedCamera(const ICameraPtr& camera)
    : m_pImpl(new Impl(camera))
{}

CIntegratedCamera::~CIntegratedCamera()
{
    delete m_pImpl;
}

ICameraPtr CIntegratedCamera::getCamera() const
{
    return m_pImpl->m_camera;
}

}  // namespace GenICam
}  // namespace Vorna
