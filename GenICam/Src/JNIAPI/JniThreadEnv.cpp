/*
 * Asks the machine for the thread's environment first and attaches just a thread reported as
 * detached. m_attached is set after a successful attach alone, so the destructor leaves an
 * attachment made elsewhere in place.
 */
#include "GenICam/Src/JNIAPI/JniThreadEnv.h"

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {

CJniThreadEnv::CJniThreadEnv(JavaVM* vm)
    : m_vm(vm)
{
    JNIEnv* env = nullptr;
    const jint got = m_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (got == JNI_OK) {
        m_env = env;
        return;
    }
    if (got != JNI_EDETACHED)
        return;
    if (m_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK || env == nullptr) {
        KXLOG_ERROR("[JNI] Attach current thread failed.");
        return;
    }
    m_env = env;
    m_attached = true;
}

CJniThreadEnv::~CJniThreadEnv()
{
    if (m_attached)
        m_vm->DetachCurrentThread();
}

}  // namespace GenICam
}  // namespace Vorna
