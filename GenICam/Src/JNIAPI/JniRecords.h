// The pieces the Java records of frames, events and statistics are built from: decimal texts of 64-bit
// values, enumeration constants and lists of strings, through a handle's class cache.
#pragma once

#include <cstdint>

#include <jni.h>

#include "GenICam/Src/JNIAPI/JniClassManager.h"

namespace Vorna {
namespace GenICam {

// value as an unsigned decimal String ("%lu", at most 20 digits); null when the call raised (logged,
// exception cleared).
jstring jniDecimal(JNIEnv* env, uint64_t value);
// The constant of type for value (null for a value the enumeration does not know); false when the call
// raised (logged, exception cleared).
bool jniEnumConstant(JNIEnv* env, const CJniClassManager::SJniEnum& type, jint value, jobject& constant);
// Appends text to list as a String of its "utf-8" bytes, releasing the String's local reference; false
// when a call raised (logged, exception cleared).
bool jniAddString(JNIEnv* env, const CJniClassManager& classes, jobject list, const char* text);
// Appends an object to list; false when the call raised (logged, exception cleared).
bool jniAdd(JNIEnv* env, const CJniClassManager& classes, jobject list, jobject element);

}  // namespace GenICam
}  // namespace Vorna
