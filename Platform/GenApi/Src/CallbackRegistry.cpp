/*
 * Maps each callback handle to the node map and node it was registered on. One instance serves the
 * process: add issues a handle, find looks it up, and remove and removeMap drop entries.
 * Deregister borrows the node pointer from the table and leaves the removal itself to that node.
 */
#include "GenApi/Src/CallbackRegistry.h"

#include "GenApi/NodeCallback.h"
#include "GenApi/Src/Node.h"

namespace GenApi_3_0 {

namespace Detail {

CCallbackRegistry& CCallbackRegistry::instance()
{
    static CCallbackRegistry* const s_registry = new CCallbackRegistry();
    return *s_registry;
}

CallbackHandleType CCallbackRegistry::add(const CNodeMap* map, CNodeImpl* node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Handles count upwards and are not handed out again, so a stale handle finds no entry instead
    // of another callback.
    const CallbackHandleType handle = m_nextHandle++;
    m_entries.emplace(handle, SEntry{map, node});
    return handle;
}

CNodeImpl* CCallbackRegistry::find(CallbackHandleType handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(handle);
    return it != m_entries.end() ? it->second.node : nullptr;
}

void CCallbackRegistry::remove(CallbackHandleType handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(handle);
}

void CCallbackRegistry::removeMap(const CNodeMap* map)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.map == map)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

}  // namespace Detail

bool Deregister(CallbackHandleType hCallback)
{
    // the node map's lock is taken outside the registry's: the node removes its entry itself
    Detail::CNodeImpl* node = Detail::CCallbackRegistry::instance().find(hCallback);
    return node != nullptr && node->DeregisterCallback(hCallback);
}

}  // namespace GenApi_3_0
