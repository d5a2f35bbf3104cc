// CCallbackRegistry: every node callback registration of the process, by handle.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "GenApi/NodeCallback.h"

namespace GenApi_3_0::Detail {

class CNodeImpl;
class CNodeMap;

// Owns:     the registered callbacks, until they are deregistered or their node map is destroyed.
// Calls in: thread-safe; one mutex guards the table. Callbacks are never called under it.
// Lifetime: made at first use and never destroyed, so node maps destroyed during static
//           destruction can still remove their entries.
class CCallbackRegistry
{
public:
    static CCallbackRegistry& instance();

    // Takes ownership of callback; returns its handle (never 0).
    CallbackHandleType add(const CNodeMap* map, const CNodeImpl* node, CNodeCallback* callback);
    // Removes the handle's callback; with a node, only when it is registered on that node.
    bool remove(CallbackHandleType handle, const CNodeImpl* node = nullptr);
    void removeMap(const CNodeMap* map);

private:
    CCallbackRegistry() = default;

    struct SEntry
    {
        const CNodeMap* map;
        const CNodeImpl* node;
        std::unique_ptr<CNodeCallback, void (*)(CNodeCallback*)> callback;
    };

    std::mutex m_mutex;
    std::map<CallbackHandleType, SEntry> m_entries;  // guarded by m_mutex
    CallbackHandleType m_nextHandle = 1;             // guarded by m_mutex
};

}  // namespace GenApi_3_0::Detail
