// CJniCommon: the registry of the Java bindings' camera handles, one per camera key.
#pragma once

#include <map>
#include <string>

#include <jni.h>

#include <GenICam/Camera.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/JNIAPI/JniHandle.h"

namespace Vorna {
namespace GenICam {

// Handle values are counted, never addresses: a value is given out once, so a stale copy never names an
// object made later (another camera's, or the same camera's after a destroy).
// Owns:      one shared reference per registered handle object. Made once and never destroyed, nor the handles
//            it holds then: at exit the virtual machine may be gone, and ending a handle calls it.
// Calls in:  any Java thread. Calls out: the handle's initHandle (JNI lookups) under the registry mutex, and
//            its uninitHandle after leaving it.
// Locks:     the registry mutex guards both maps; the system natives' mutex, where held, comes before it.
class CJniCommon
{
public:
    static CJniCommon& getInstance();

    CJniCommon(const CJniCommon&) = delete;
    CJniCommon& operator=(const CJniCommon&) = delete;

    // The handle registered for camera's key, made and initialised when there is none; 0 for an empty
    // camera ("[JNI] The cameraSptr is null."), a camera without key ("[JNI] getKey return NULL") or a failed
    // initialisation.
    jlong createHandle(JNIEnv* env, const ICameraPtr& camera);
    // Unregisters the handle and ends it (CJniHandle::uninitHandle) outside the registry mutex; the object
    // goes with its last reference. "[JNI] The handle is invalid!" for 0 or a value not registered.
    void destroyHandle(JNIEnv* env, jlong handle);
    // True when handle is registered (the name says the opposite); false for 0.
    bool isInvalidHandle(jlong handle) const;
    // The handle check of every native: the registered object, held by the caller while it runs; empty
    // when handle is not registered.
    Memory::TSharedPtr<CJniHandle> getHandle(jlong handle) const;

private:
    CJniCommon() = default;
    ~CJniCommon() = delete;

    using HandlePtr = Memory::TSharedPtr<CJniHandle>;
    mutable Infra::CMutex m_mutex;
    std::map<std::string, jlong> m_keys;   // camera key to handle; by m_mutex
    std::map<jlong, HandlePtr> m_handles;  // by m_mutex
    jlong m_lastValue = 0;                 // by m_mutex
};

}  // namespace GenICam
}  // namespace Vorna
