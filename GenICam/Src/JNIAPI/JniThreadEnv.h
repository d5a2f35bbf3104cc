// CJniThreadEnv: the Java environment of the calling thread for one pass, the thread attached for it when
// it was not and detached after it.
#pragma once

#include <jni.h>

namespace Vorna {
namespace GenICam {

// A thread that was attached already keeps its attachment; one this object attached is detached by its
// destructor, which releases the local references made meanwhile.
class CJniThreadEnv
{
public:
    // env() is null, logged ("[JNI] Attach current thread failed."), when the thread could not be
    // attached; quietly for another answer of the machine (a version it lacks).
    explicit CJniThreadEnv(JavaVM* vm);
    ~CJniThreadEnv();
    CJniThreadEnv(const CJniThreadEnv&) = delete;
    CJniThreadEnv& operator=(const CJniThreadEnv&) = delete;

    JNIEnv* env() const { return m_env; }
    bool attachedHere() const { return m_attached; }

private:
    JavaVM* const m_vm;
    JNIEnv* m_env = nullptr;
    bool m_attached = false;
};

}  // namespace GenICam
}  // namespace Vorna
