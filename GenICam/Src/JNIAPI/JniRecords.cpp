/*
 * Turns native values into Java Strings, enumeration constants and list entries. JNI calls made
 * here are followed by jniRaised, so a failure comes back as null or false; jniAddString makes the
 * String and leaves the append to jniAdd.
 */
#include "GenICam/Src/JNIAPI/JniRecords.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>

#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniText.h"

namespace Vorna {
namespace GenICam {
namespace {

// zero-filled; 20 digits and the terminator fit with room
constexpr size_t kDecimalBufferSize = 25;

}  // namespace

jstring jniDecimal(JNIEnv* env, uint64_t value)
{
    char text[kDecimalBufferSize] = {};
    // The largest value, 18446744073709551615, has 20 digits, so nothing is cut.
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    jstring made = env->NewStringUTF(text);
    return jniRaised(env, "NewStringUTF") ? nullptr : made;
}

bool jniEnumConstant(JNIEnv* env, const CJniClassManager::SJniEnum& type, jint value, jobject& constant)
{
    return jniEnumConstant(env, type.clazz, type.getEnumByValue, value, constant);
}

bool jniAddString(JNIEnv* env, const CJniClassManager& classes, jobject list, const char* text)
{
    jstring value = jniNewString(env, classes.getJniString(), text);
    if (value == nullptr)
        return false;
    const bool added = jniAdd(env, classes, list, value);
    // The list keeps its own reference. Without this release, filling a long list would pile up
    // one local reference per entry.
    env->DeleteLocalRef(value);
    return added;
}

bool jniAdd(JNIEnv* env, const CJniClassManager& classes, jobject list, jobject element)
{
    env->CallBooleanMethod(list, classes.getJniArrayList().add, element);
    return !jniRaised(env, "ArrayList.add");
}

}  // namespace GenICam
}  // namespace Vorna
