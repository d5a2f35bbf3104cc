// Java strings from C texts and back, through their "utf-8" bytes, with the String class, constructor,
// method and charset name of a handle's class cache or of a lookup made for one call.
#pragma once

#include <memory>

#include <jni.h>

#include "GenICam/Src/JNIAPI/JniClassManager.h"

namespace Vorna {
namespace GenICam {

// The String lookups of one call, for natives that have no handle: local references, deleted at the end.
class CJniLocalStrings
{
public:
    explicit CJniLocalStrings(JNIEnv* env);
    ~CJniLocalStrings();
    CJniLocalStrings(const CJniLocalStrings&) = delete;
    CJniLocalStrings& operator=(const CJniLocalStrings&) = delete;

    // False when a lookup failed (logged, exception cleared).
    bool ok() const { return m_ok; }
    const CJniClassManager::SJniString& strings() const { return m_strings; }

private:
    JNIEnv* m_env;
    CJniClassManager::SJniString m_strings;
    bool m_ok = false;
};

// A new local String of text's bytes decoded as "utf-8", so that bytes a camera sent which are not valid
// text become replacement characters instead of reaching the virtual machine as malformed text. Null for a
// null text, or when a JNI call failed (logged, exception cleared).
jstring jniNewString(JNIEnv* env, const CJniClassManager::SJniString& strings, const char* text);

enum class EJniText
{
    kText,      // out holds the text
    kEmpty,     // a null string, or one without bytes
    kNoMemory,  // the C text could not be allocated
    kFailed,    // a JNI call failed (logged, exception cleared)
};

// The "utf-8" bytes of text as a new zero-terminated C text in out; out is empty unless kText.
EJniText jniCText(JNIEnv* env, const CJniClassManager::SJniString& strings, jstring text, std::unique_ptr<char[]>& out);

}  // namespace GenICam
}  // namespace Vorna
