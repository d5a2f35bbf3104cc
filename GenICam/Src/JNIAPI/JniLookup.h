// Looking Java classes and members up by name, and telling a raised Java exception, for the natives and the
// class cache; each failure is logged with the name it concerns and its exception cleared.
#pragma once

#include <exception>

#include <jni.h>

#include "Log/KxLog.h"

// An error line under the name of the native a helper works for.
#define JNILOG_ERROR(function, format, ...)                                                                            \
    do {                                                                                                               \
        ::KXlog4cpp::CKxLog& jniLogger_ = ::KXlog4cpp::CKxLog::Logger_dadad();                                         \
        if (jniLogger_.isLevelEnabled(::KXlog4cpp::PRIORITY_ERROR))                                                    \
            jniLogger_.Log(::KXlog4cpp::PRIORITY_ERROR, "[%s(%d) %s] " format,                                         \
                           ::KXlog4cpp::Detail::baseName(__FILE__), __LINE__, (function), ##__VA_ARGS__);              \
    } while (0)

namespace Vorna {
namespace GenICam {

// True when an exception is pending after a JNI call: it is cleared and "[JNI] <what> raised an exception!"
// logged, so that the native can answer its failure result.
bool jniRaised(JNIEnv* env, const char* what);

// The local references made in a scope, released with it. A failed push (the virtual machine is out of
// memory) is logged and cleared; the scope then must make none.
class CJniLocalFrame
{
public:
    CJniLocalFrame(JNIEnv* env, jint capacity)
        : m_env(env)
        , m_pushed(env->PushLocalFrame(capacity) == 0)
    {
        if (!m_pushed)
            jniRaised(env, "PushLocalFrame");
    }
    ~CJniLocalFrame()
    {
        if (m_pushed)
            m_env->PopLocalFrame(nullptr);
    }
    CJniLocalFrame(const CJniLocalFrame&) = delete;
    CJniLocalFrame& operator=(const CJniLocalFrame&) = delete;

    bool pushed() const { return m_pushed; }

private:
    JNIEnv* const m_env;
    const bool m_pushed;
};

// The integer of a Java enumeration object, through its "getValue" "()I"; false for a null object or a
// failed call (logged, exception cleared).
bool jniEnumValue(JNIEnv* env, jobject constant, jint& value);

// The constant that a Java enumeration's static "getEnumByValue" gives for value (null for a value it
// does not know); false when the call raised (logged, exception cleared).
bool jniEnumConstant(JNIEnv* env, jclass type, jmethodID getEnumByValue, jint value, jobject& constant);

// One class as a lookup made it, with its name for the messages of its members.
struct SJniClass
{
    jclass clazz = nullptr;
    const char* name = "";
};

// The lookups of one pass, on the calling thread's environment. A missing class or member logs its name
// ("[JNI] Class [%s] is not found!", "[JNI] Method [%s.%s%s] is not found!", "[JNI] Field [%s.%s %s] is not
// found!"), clears its exception and marks the pass failed; the members of a class that is missing are not
// looked up (they stay null, quietly).
class CJniLookup
{
public:
    explicit CJniLookup(JNIEnv* env)
        : m_env(env)
    {}

    // A local reference, which the caller deletes.
    SJniClass localClass(const char* name);
    // A global reference, which the caller deletes; the local one is deleted here.
    SJniClass globalClass(const char* name);
    jmethodID method(const SJniClass& owner, const char* name, const char* signature);
    jmethodID staticMethod(const SJniClass& owner, const char* name, const char* signature);
    jfieldID field(const SJniClass& owner, const char* name, const char* signature);

    bool ok() const { return m_ok; }

private:
    JNIEnv* m_env;
    bool m_ok = true;
};

// body's result; failure when it throws, which no native lets reach the virtual machine.
template <class R, class Body>
R jniGuarded(R failure, const char* function, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        JNILOG_ERROR(function, "exception:[%s]", error.what());
    } catch (...) {
        JNILOG_ERROR(function, "exception:[%s]", "unknown");
    }
    return failure;
}

}  // namespace GenICam
}  // namespace Vorna
