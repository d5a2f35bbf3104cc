/*
 * Turns JNI calls that report trouble through a pending Java exception into plain results. A
 * failed lookup logs the name and lowers one shared flag, m_ok, which is not raised again, so a
 * caller can make a whole row of lookups and ask ok() once at the end. The free functions do the
 * same for calls into Java objects, but answer with a bool of their own.
 */
#include "GenICam/Src/JNIAPI/JniLookup.h"

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {

bool jniRaised(JNIEnv* env, const char* what)
{
    if (!env->ExceptionCheck())
        return false;
    // Few JNI calls are allowed while an exception is pending, and a return to Java would throw it
    // there.
    env->ExceptionClear();
    KXLOG_ERROR("[JNI] %s raised an exception!", what);
    return true;
}

bool jniEnumValue(JNIEnv* env, jobject constant, jint& value)
{
    if (constant == nullptr)
        return false;
    jclass clazz = env->GetObjectClass(constant);
    const jmethodID getValue = env->GetMethodID(clazz, "getValue", "()I");
    // The method ID does not need this reference, as constant itself keeps its class loaded.
    // DeleteLocalRef is also one of the calls allowed while an exception from GetMethodID is
    // pending.
    env->DeleteLocalRef(clazz);
    if (getValue == nullptr) {
        jniRaised(env, "GetMethodID getValue");
        return false;
    }
    value = env->CallIntMethod(constant, getValue);
    return !jniRaised(env, "getValue");
}

bool jniEnumConstant(JNIEnv* env, jclass type, jmethodID getEnumByValue, jint value, jobject& constant)
{
    constant = env->CallStaticObjectMethod(type, getEnumByValue, value);
    if (!jniRaised(env, "getEnumByValue"))
        return true;
    // The result of a call that raised is not usable, so the caller gets null instead of a stray
    // reference.
    constant = nullptr;
    return false;
}

SJniClass CJniLookup::localClass(const char* name)
{
    SJniClass found{m_env->FindClass(name), name};
    if (m_env->ExceptionCheck())
        m_env->ExceptionClear();
    if (found.clazz == nullptr) {
        KXLOG_ERROR("[JNI] Class [%s] is not found!", name);
        m_ok = false;
    }
    return found;
}

SJniClass CJniLookup::globalClass(const char* name)
{
    SJniClass found = localClass(name);
    if (found.clazz == nullptr)
        return found;
    // A local reference ends when the native returns and belongs to one thread; a global one lasts
    // until DeleteGlobalRef and serves all threads.
    jclass global = static_cast<jclass>(m_env->NewGlobalRef(found.clazz));
    m_env->DeleteLocalRef(found.clazz);
    found.clazz = global;
    if (global == nullptr) {
        // only when the virtual machine is out of memory
        jniRaised(m_env, "NewGlobalRef");
        KXLOG_ERROR("[JNI] Class [%s] is not found!", name);
        m_ok = false;
    }
    return found;
}

jmethodID CJniLookup::method(const SJniClass& owner, const char* name, const char* signature)
{
    if (owner.clazz == nullptr)
        return nullptr;
    const jmethodID found = m_env->GetMethodID(owner.clazz, name, signature);
    if (m_env->ExceptionCheck())
        m_env->ExceptionClear();
    if (found == nullptr) {
        KXLOG_ERROR("[JNI] Method [%s.%s%s] is not found!", owner.name, name, signature);
        m_ok = false;
    }
    return found;
}

jmethodID CJniLookup::staticMethod(const SJniClass& owner, const char* name, const char* signature)
{
    if (owner.clazz == nullptr)
        return nullptr;
    const jmethodID found = m_env->GetStaticMethodID(owner.clazz, name, signature);
    if (m_env->ExceptionCheck())
        m_env->ExceptionClear();
    if (found == nullptr) {
        KXLOG_ERROR("[JNI] Method [%s.%s%s] is not found!", owner.name, name, signature);
        m_ok = false;
    }
    return found;
}

jfieldID CJniLookup::field(const SJniClass& owner, const char* name, const char* signature)
{
    if (owner.clazz == nullptr)
        return nullptr;
    const jfieldID found = m_env->GetFieldID(owner.clazz, name, signature);
    if (m_env->ExceptionCheck())
        m_env->ExceptionClear();
    if (found == nullptr) {
        KXLOG_ERROR("[JNI] Field [%s.%s %s] is not found!", owner.name, name, signature);
        m_ok = false;
    }
    return found;
}

}  // namespace GenICam
}  // namespace Vorna
