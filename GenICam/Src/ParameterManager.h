// CParameterManager: the process-wide cache of feature implementations, by camera key and feature name,
// so that a feature is looked up once per connection and its nodes share one change callback.
#pragma once

#include <map>
#include <string>

#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalParameterNode.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Owns:      one record per camera that has a valid implementation cached (and, while its first lookup
//            runs, the record that lookup made); records live until their camera's next connect or
//            disconnect (remove) or the library's unload.
// Calls in:  any thread. Two threads asking for one feature get one implementation.
// Calls out: the lookup (GenApi, CInternalCamera::Impl::s_XmlLoadGuard, the node map's lock that
//            registering the change callback takes) with no mutex of the cache held, so that one camera
//            whose node map is busy holds up no other camera's features.
// Locks:     manager mutex, then a record's mutex; both only around the maps. Implementations and
//            records are released after the mutexes, since their destructors deregister GenApi
//            callbacks.
class CParameterManager
{
public:
    // One camera's cached implementations.
    class CCameraParameter
    {
    public:
        explicit CCameraParameter(const Memory::TWeakPtr<CInternalCamera>& camera);
        CCameraParameter(const CCameraParameter&) = delete;
        CCameraParameter& operator=(const CCameraParameter&) = delete;

        // The cached implementation, else a new one by lookup, cached when valid; empty when the camera
        // is gone ("device is invalid").
        Memory::TSharedPtr<CInternalParameterNode::Impl> getNode(const char* name);
        // Its camera object no longer exists.
        bool isGone() const;
        // Made for that camera object (or one that is gone).
        bool belongsTo(const Memory::TWeakPtr<CInternalCamera>& camera) const;
        bool isEmpty() const;

    private:
        Memory::TWeakPtr<CInternalCamera> m_camera;
        std::map<std::string, Memory::TSharedPtr<CInternalParameterNode::Impl>> m_nodes;  // guarded by m_mutex
        mutable Infra::CMutex m_mutex;
    };

    static CParameterManager* getInstance();

    CParameterManager(const CParameterManager&) = delete;
    CParameterManager& operator=(const CParameterManager&) = delete;

    // Empty for an empty camera or a null name ("device is invalid or paramName(%p) is null"); else an
    // implementation, valid or not. A camera's record is kept only once a lookup gave a valid one; a
    // record whose camera object is gone is replaced, so that a camera filed anew under the key is
    // not handed nodes of the old one's node map.
    Memory::TSharedPtr<CInternalParameterNode::Impl> getNode(const Memory::TSharedPtr<CInternalCamera>& camera,
                                                             const char* name);
    // Forgets the camera's record; a null key or one without record changes nothing.
    void remove(const char* key);
    // The same, but only when the key's record is this camera object's or a gone one's: a camera whose
    // device is gone leaves the record of a camera filed anew under its key alone.
    void remove(const char* key, const Memory::TWeakPtr<CInternalCamera>& camera);

private:
    using RecordPtr = Memory::TSharedPtr<CCameraParameter>;

    CParameterManager();
    ~CParameterManager();

    // The key's record, else a new one filed under the key (made is then true).
    RecordPtr findOrMakeRecord(const Memory::TSharedPtr<CInternalCamera>& camera, const std::string& key, bool& made);
    // Takes out a record that the lookup which made it left empty, unless another lookup filled it.
    void dropIfEmpty(const std::string& key, const RecordPtr& record);

    static CParameterManager m_mgr;

    std::map<std::string, RecordPtr> m_cameras;  // guarded by m_mutex
    Infra::CMutex m_mutex;
};

}  // namespace GenICam
}  // namespace Vorna
