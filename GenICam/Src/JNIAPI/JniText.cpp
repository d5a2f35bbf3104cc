/*
 * Turns C texts into Java strings and back by way of a byte array and a named charset, since JNI's
 * own UTF functions use a modified encoding. CJniLocalStrings looks up what both conversions need
 * and must be ok() before its strings() are passed to them. Neither conversion keeps state, and
 * each deletes the byte array it worked with.
 */
#include "GenICam/Src/JNIAPI/JniText.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "GenICam/Src/JNIAPI/JniLookup.h"

namespace Vorna {
namespace GenICam {

CJniLocalStrings::CJniLocalStrings(JNIEnv* env)
    : m_env(env)
{
    CJniLookup lookup(env);
    const SJniClass found = lookup.localClass("java/lang/String");
    m_strings.clazz = found.clazz;
    m_strings.init = lookup.method(found, "<init>", "([BLjava/lang/String;)V");
    m_strings.getBytes = lookup.method(found, "getBytes", "(Ljava/lang/String;)[B");
    m_strings.charsetName = env->NewStringUTF("utf-8");
    const bool raised = jniRaised(env, "NewStringUTF");
    m_ok = lookup.ok() && !raised && m_strings.charsetName != nullptr;
}

CJniLocalStrings::~CJniLocalStrings()
{
    if (m_strings.charsetName != nullptr)
        m_env->DeleteLocalRef(m_strings.charsetName);
    if (m_strings.clazz != nullptr)
        m_env->DeleteLocalRef(m_strings.clazz);
}

jstring jniNewString(JNIEnv* env, const CJniClassManager::SJniString& strings, const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    // Java array lengths are signed 32-bit numbers, so a longer text would turn negative in the
    // cast below.
    if (length > static_cast<size_t>(INT32_MAX))
        return nullptr;
    const jsize size = static_cast<jsize>(length);
    jbyteArray bytes = env->NewByteArray(size);
    if (bytes == nullptr) {
        jniRaised(env, "NewByteArray");
        return nullptr;
    }
    env->SetByteArrayRegion(bytes, 0, size, reinterpret_cast<const jbyte*>(text));
    jstring made = nullptr;
    if (!jniRaised(env, "SetByteArrayRegion")) {
        made = static_cast<jstring>(env->NewObject(strings.clazz, strings.init, bytes, strings.charsetName));
        if (jniRaised(env, "String(byte[], String)"))
            made = nullptr;
    }
    // Deleted at once, so that a caller making many strings does not pile up byte arrays in its
    // local frame.
    env->DeleteLocalRef(bytes);
    return made;
}

EJniText jniCText(JNIEnv* env, const CJniClassManager::SJniString& strings, jstring text, std::unique_ptr<char[]>& out)
{
    out.reset();
    if (text == nullptr)
        return EJniText::kEmpty;
    jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(text, strings.getBytes, strings.charsetName));
    if (jniRaised(env, "String.getBytes") || bytes == nullptr)
        return EJniText::kFailed;
    const jsize length = env->GetArrayLength(bytes);
    EJniText result = EJniText::kEmpty;
    if (length > 0) {
        // One char more than the bytes, for the terminator: "é" is two bytes in this charset and
        // takes three chars.
        out.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (!out) {
            result = EJniText::kNoMemory;
        } else {
            env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(out.get()));
            out[static_cast<size_t>(length)] = '\0';
            result = EJniText::kText;
            if (jniRaised(env, "GetByteArrayRegion")) {
                // The buffer's content is unknown after a failed copy, and out has to be empty for
                // a result other than kText.
                out.reset();
                result = EJniText::kFailed;
            }
        }
    }
    env->DeleteLocalRef(bytes);
    return result;
}

}  // namespace GenICam
}  // namespace Vorna
