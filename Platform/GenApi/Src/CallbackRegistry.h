// CCallbackRegistry: which node map and node each callback handle of the process belongs to, so that
// Deregister finds a registration by its handle alone.
#pragma once

#include <map>
#include <mutex>

#include "GenApi/Types.h"

namespace GenApi_3_0::Detail {

class CNodeImpl;
class CNodeMap;

// Owns:     nothing but the table; the callbacks themselves are held by their nodes.
// Calls in: thread-safe; one mutex guards the table, taken after a node map's lock, never before.
// Lifetime: made at first use and never destroyed, so node maps destroyed during static
//           destruction can still remove their entries.
class CCallbackRegistry
{
public:
    static CCallbackRegistry& instance();

    // A new handle (never 0) for a callback registered on node.
    CallbackHandleType add(const CNodeMap* map, CNodeImpl* node);
    // The node the handle is registered on; null when unknown.
    CNodeImpl* find(CallbackHandleType handle) const;
    void remove(CallbackHandleType handle);
    void removeMap(const CNodeMap* map);

private:
    CCallbackRegistry() = default;

    struct SEntry
    {
        const CNodeMap* map;
        CNodeImpl* node;
    };

    mutable std::mutex m_mutex;
    std::map<CallbackHandleType, SEntry> m_entries;  // guarded by m_mutex
    CallbackHandleType m_nextHandle = 1;             // guarded by m_mutex
};

}  // namespace GenApi_3_0::Detail
