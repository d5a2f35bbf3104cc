#include "GenICam/Src/ParameterManager.h"

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using ImplPtr = Memory::TSharedPtr<CInternalParameterNode::Impl>;

}  // namespace

CParameterManager CParameterManager::m_mgr;

CParameterManager::CParameterManager() = default;

CParameterManager::~CParameterManager() = default;

CParameterManager* CParameterManager::getInstance()
{
    return &m_mgr;
}

CParameterManager::CCameraParameter::CCameraParameter(const Memory::TWeakPtr<CInternalCamera>& camera)
    : m_camera(camera)
{}

bool CParameterManager::CCameraParameter::isGone() const
{
    return m_camera.expired();
}

ImplPtr CParameterManager::CCameraParameter::getNode(const char* name)
{
    Guard lock(m_mutex);
    const auto cached = m_nodes.find(name);
    if (cached != m_nodes.end())
        return cached->second;
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera) {
        KXLOG_ERROR("device is invalid");
        return ImplPtr();
    }
    ImplPtr impl(new CInternalParameterNode::Impl(camera, Infra::CString(name)));
    if (impl->isValid())
        m_nodes[name] = impl;
    return impl;
}

ImplPtr CParameterManager::getNode(const Memory::TSharedPtr<CInternalCamera>& camera, const char* name)
{
    if (!camera || name == nullptr) {
        KXLOG_ERROR("device is invalid or paramName(%p) is null", static_cast<const void*>(name));
        return ImplPtr();
    }
    const Infra::CString keyText = camera->getKey();
    const std::string key(keyText.data(), keyText.length());
    Memory::TSharedPtr<CCameraParameter> stale;  // released after the mutex
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    if (found != m_cameras.end()) {
        if (!found->second->isGone())
            return found->second->getNode(name);
        // left by a camera object that is gone without removing it (its device wrapper went
        // first): its implementations belong to a node map no camera has
        stale = found->second;
        m_cameras.erase(found);
    }
    Memory::TSharedPtr<CCameraParameter> record(new CCameraParameter(Memory::TWeakPtr<CInternalCamera>(camera)));
    ImplPtr impl = record->getNode(name);
    if (impl && impl->isValid())
        m_cameras[key] = record;
    else
        KXLOG_ERROR("get node[%s] fail!", name);
    return impl;
}

void CParameterManager::remove(const char* key)
{
    if (key == nullptr)
        return;
    Memory::TSharedPtr<CCameraParameter> removed;
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    if (found == m_cameras.end())
        return;
    removed = found->second;
    m_cameras.erase(found);
}

}  // namespace GenICam
}  // namespace Vorna
