// The boxed numbers a native writes its out value into: the caller's own Long, Integer, Double or Boolean,
// whose field "value" is set in place.
#pragma once

#include <jni.h>

#include "GenICam/Src/JNIAPI/JniLookup.h"

namespace Vorna {
namespace GenICam {

// The boxes a native writes: the class, the signature of its field "value" and the accessors.
template <class T>
struct TBox;
template <>
struct TBox<jlong>
{
    static constexpr const char* kClass = "java/lang/Long";
    static constexpr const char* kField = "J";
    static constexpr const char* kValueOf = "(J)Ljava/lang/Long;";
    static jlong get(JNIEnv* env, jobject box, jfieldID field) { return env->GetLongField(box, field); }
    static void set(JNIEnv* env, jobject box, jfieldID field, jlong value) { env->SetLongField(box, field, value); }
};
template <>
struct TBox<jint>
{
    static constexpr const char* kClass = "java/lang/Integer";
    static constexpr const char* kField = "I";
    static constexpr const char* kValueOf = "(I)Ljava/lang/Integer;";
    static jint get(JNIEnv* env, jobject box, jfieldID field) { return env->GetIntField(box, field); }
    static void set(JNIEnv* env, jobject box, jfieldID field, jint value) { env->SetIntField(box, field, value); }
};
template <>
struct TBox<jdouble>
{
    static constexpr const char* kClass = "java/lang/Double";
    static constexpr const char* kField = "D";
    static constexpr const char* kValueOf = "(D)Ljava/lang/Double;";
    static jdouble get(JNIEnv* env, jobject box, jfieldID field) { return env->GetDoubleField(box, field); }
    static void set(JNIEnv* env, jobject box, jfieldID field, jdouble value) { env->SetDoubleField(box, field, value); }
};
template <>
struct TBox<jboolean>
{
    static constexpr const char* kClass = "java/lang/Boolean";
    static constexpr const char* kField = "Z";
    static constexpr const char* kValueOf = "(Z)Ljava/lang/Boolean;";
    static jboolean get(JNIEnv* env, jobject box, jfieldID field) { return env->GetBooleanField(box, field); }
    static void set(JNIEnv* env, jobject box, jfieldID field, jboolean value)
    {
        env->SetBooleanField(box, field, value);
    }
};

// The field "value" of a box the caller made. Empty, logged, for a null box, one of another class, and a
// shared instance: the cached box valueOf gives for its current value (what autoboxing hands out, as
// Boolean.FALSE or the Long of 0 are), whose change every other holder in the virtual machine would see.
template <class T>
jfieldID boxField(JNIEnv* env, jobject box, const char* native)
{
    if (box == nullptr) {
        JNILOG_ERROR(native, "[JNI] The value object is null.");
        return nullptr;
    }
    CJniLookup lookup(env);
    const SJniClass boxes = lookup.localClass(TBox<T>::kClass);
    const jfieldID field = lookup.field(boxes, "value", TBox<T>::kField);
    const jmethodID valueOf = lookup.staticMethod(boxes, "valueOf", TBox<T>::kValueOf);
    jfieldID usable = nullptr;
    if (!lookup.ok()) {
        // logged by the lookup
    } else if (!env->IsInstanceOf(box, boxes.clazz)) {
        JNILOG_ERROR(native, "[JNI] The value object is not a %s.", TBox<T>::kClass);
    } else {
        jobject cached = env->CallStaticObjectMethod(boxes.clazz, valueOf, TBox<T>::get(env, box, field));
        if (jniRaised(env, "valueOf")) {
            // logged
        } else if (env->IsSameObject(cached, box)) {
            JNILOG_ERROR(native, "[JNI] The value object is a shared instance, refused.");
        } else {
            usable = field;
        }
        if (cached != nullptr)
            env->DeleteLocalRef(cached);
    }
    if (boxes.clazz != nullptr)
        env->DeleteLocalRef(boxes.clazz);
    return usable;
}

}  // namespace GenICam
}  // namespace Vorna
