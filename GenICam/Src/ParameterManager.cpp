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
    {
        Guard lock(m_mutex);
        const auto cached = m_nodes.find(name);
        if (cached != m_nodes.end())
            return cached->second;
    }
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera) {
        KXLOG_ERROR("device is invalid");
        return ImplPtr();
    }
    // made with no lock of the cache held: registering its change callback waits for the camera's
    // node-map lock, which a callback of that camera may hold for as long as it runs
    ImplPtr made(new CInternalParameterNode::Impl(camera, Infra::CString(name)));
    if (!made->isValid())
        return made;
    Guard lock(m_mutex);
    // a thread that made the same feature meanwhile came first; the one made here goes after the lock
    return m_nodes.emplace(name, made).first->second;
}

bool CParameterManager::CCameraParameter::belongsTo(const Memory::TWeakPtr<CInternalCamera>& camera) const
{
    return m_camera.expired() || m_camera.ownerId() == camera.ownerId();
}

bool CParameterManager::CCameraParameter::isEmpty() const
{
    Guard lock(m_mutex);
    return m_nodes.empty();
}

ImplPtr CParameterManager::getNode(const Memory::TSharedPtr<CInternalCamera>& camera, const char* name)
{
    if (!camera || name == nullptr) {
        KXLOG_ERROR("device is invalid or paramName(%p) is null", static_cast<const void*>(name));
        return ImplPtr();
    }
    const Infra::CString keyText = camera->getKey();
    const std::string key(keyText.data(), keyText.length());
    bool made = false;
    const RecordPtr record = findOrMakeRecord(camera, key, made);
    // the lookup runs with the manager mutex released, so that a camera whose node map is busy holds
    // up only its own lookups
    ImplPtr impl = record->getNode(name);
    if (made && !(impl && impl->isValid())) {
        KXLOG_ERROR("get node[%s] fail!", name);
        dropIfEmpty(key, record);
    }
    return impl;
}

CParameterManager::RecordPtr CParameterManager::findOrMakeRecord(const Memory::TSharedPtr<CInternalCamera>& camera,
                                                                 const std::string& key, bool& made)
{
    RecordPtr stale;  // released after the mutex
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    if (found != m_cameras.end()) {
        if (!found->second->isGone())
            return found->second;
        // left by a camera object that is gone without removing it (its device wrapper went
        // first): its implementations belong to a node map no camera has
        stale = found->second;
        m_cameras.erase(found);
    }
    // filed before its first lookup, so that a remove meanwhile (the camera reconnecting) takes it
    // out, and with it what that lookup finds in the old node map
    RecordPtr record(new CCameraParameter(Memory::TWeakPtr<CInternalCamera>(camera)));
    m_cameras.emplace(key, record);
    made = true;
    return record;
}

void CParameterManager::dropIfEmpty(const std::string& key, const RecordPtr& record)
{
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    // a record's mutex is only ever held briefly, never across a lookup
    if (found != m_cameras.end() && found->second == record && record->isEmpty())
        m_cameras.erase(found);
}

void CParameterManager::remove(const char* key)
{
    if (key == nullptr)
        return;
    RecordPtr removed;  // released after the mutex
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    if (found == m_cameras.end())
        return;
    removed = found->second;
    m_cameras.erase(found);
}

void CParameterManager::remove(const char* key, const Memory::TWeakPtr<CInternalCamera>& camera)
{
    if (key == nullptr)
        return;
    RecordPtr removed;  // released after the mutex
    Guard lock(m_mutex);
    const auto found = m_cameras.find(key);
    if (found == m_cameras.end() || !found->second->belongsTo(camera))
        return;
    removed = found->second;
    m_cameras.erase(found);
}

}  // namespace GenICam
}  // namespace Vorna
