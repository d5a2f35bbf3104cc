#include "GenApi/Src/CallbackRegistry.h"

#include <vector>

namespace GenApi_3_0 {

namespace Detail {

namespace {
void destroyCallback(CNodeCallback* callback)
{
    if (callback != nullptr)
        callback->Destroy();
}
}  // namespace

CCallbackRegistry& CCallbackRegistry::instance()
{
    static CCallbackRegistry* const s_registry = new CCallbackRegistry();
    return *s_registry;
}

CallbackHandleType CCallbackRegistry::add(const CNodeMap* map, const CNodeImpl* node, CNodeCallback* callback)
{
    std::unique_ptr<CNodeCallback, void (*)(CNodeCallback*)> owned(callback, &destroyCallback);
    std::lock_guard<std::mutex> lock(m_mutex);
    const CallbackHandleType handle = m_nextHandle++;
    m_entries.emplace(handle, SEntry{map, node, std::move(owned)});
    return handle;
}

bool CCallbackRegistry::remove(CallbackHandleType handle, const CNodeImpl* node)
{
    std::unique_ptr<CNodeCallback, void (*)(CNodeCallback*)> doomed(nullptr, &destroyCallback);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(handle);
        if (it == m_entries.end() || (node != nullptr && it->second.node != node))
            return false;
        doomed = std::move(it->second.callback);
        m_entries.erase(it);
    }
    return true;  // the callback is destroyed here, outside the lock
}

void CCallbackRegistry::removeMap(const CNodeMap* map)
{
    std::vector<std::unique_ptr<CNodeCallback, void (*)(CNodeCallback*)>> doomed;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.map == map) {
            doomed.push_back(std::move(it->second.callback));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Detail

bool Deregister(CallbackHandleType hCallback)
{
    return Detail::CCallbackRegistry::instance().remove(hCallback);
}

}  // namespace GenApi_3_0
