/*
 * Keeps two maps in step: camera key to handle value, and handle value to the shared handle
 * object, so Java code holds only a number. Creating fills both maps and destroying empties both,
 * while the two lookups read only the second. Each access takes the one mutex, and a caller that
 * got an object from a lookup keeps it alive through its own reference even after the value is
 * destroyed.
 */
#include "GenICam/Src/JNIAPI/JniCommon.h"

#include "GenICam/Src/JNIAPI/JniCameraTexts.h"

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

}  // namespace

CJniCommon& CJniCommon::getInstance()
{
    // never destroyed, nor the handles it holds: at exit the virtual machine may be gone, and ending a
    // handle calls it
    static CJniCommon* const instance = new CJniCommon;
    return *instance;
}

jlong CJniCommon::createHandle(JNIEnv* env, const ICameraPtr& camera)
{
    if (!camera) {
        KXLOG_ERROR("[JNI] The cameraSptr is null.");
        return 0;
    }
    std::string keyText;
    if (!jniCameraText(camera, EJniCameraText::kKey, keyText, "CJniCommon::createHandle")) {
        KXLOG_ERROR("[JNI] getKey return NULL");
        return 0;
    }
    // Held from the key search to the insertion, so two threads creating for the same key get one
    // handle.
    Guard lock(m_mutex);
    const auto registered = m_keys.find(keyText);
    if (registered != m_keys.end())
        return registered->second;
    const HandlePtr handle = CJniHandle::create(camera);
    if (!handle->initHandle(env))
        return 0;  // the object goes here, unregistered
    // Incremented before use: the first value is 1, which leaves 0 free to mean failure.
    const jlong value = ++m_lastValue;
    m_keys[keyText] = value;
    m_handles[value] = handle;
    return value;
}

void CJniCommon::destroyHandle(JNIEnv* env, jlong handle)
{
    HandlePtr found;
    if (handle != 0) {
        Guard lock(m_mutex);
        const auto entry = m_handles.find(handle);
        if (entry != m_handles.end()) {
            // This copy keeps the object alive past the erase, for uninitHandle below.
            found = entry->second;
            m_handles.erase(entry);
            // The map is ordered by key text, so the value needs a scan; it stops at the erase,
            // which invalidates the iterator.
            for (auto key = m_keys.begin(); key != m_keys.end(); ++key) {
                if (key->second == handle) {
                    m_keys.erase(key);
                    break;
                }
            }
        }
    }
    if (!found) {
        KXLOG_ERROR("[JNI] The handle is invalid!");
        return;
    }
    found->uninitHandle(env);
}

bool CJniCommon::isInvalidHandle(jlong handle) const
{
    if (handle == 0)
        return false;
    Guard lock(m_mutex);
    return m_handles.count(handle) != 0;
}

Memory::TSharedPtr<CJniHandle> CJniCommon::getHandle(jlong handle) const
{
    if (handle == 0)
        return HandlePtr();
    Guard lock(m_mutex);
    const auto entry = m_handles.find(handle);
    return entry == m_handles.end() ? HandlePtr() : entry->second;
}

}  // namespace GenICam
}  // namespace Vorna
