// A test library of the Java harness alone, whose natives commit the faults the harness must report: a JNI call
// made while an exception is pending unchecked (the JNI checks' warning), more local references than a native's
// frame holds (the JNI checks' other warning), and a write one byte past a heap block (AddressSanitizer's report, in
// the sanitizer build).
#include <jni.h>

namespace {
// read at run time, so that the compiler cannot see the write go past the block
volatile int g_length = 8;
}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_company_dadad_test_HarnessCheck_writePastTheEnd(JNIEnv*, jclass)
{
    const int length = g_length;
    char* block = new char[length];
    block[length] = 1;
    const jint written = block[0];
    delete[] block;
    return written;
}

extern "C" JNIEXPORT void JNICALL Java_com_company_dadad_test_HarnessCheck_callWithoutChecking(JNIEnv* env, jclass)
{
    jclass strings = env->FindClass("java/lang/String");
    const jmethodID valueOf = env->GetStaticMethodID(strings, "valueOf", "(I)Ljava/lang/String;");
    // a call into Java, which may raise, and the next call without a look at the exception
    jobject text = env->CallStaticObjectMethod(strings, valueOf, jint(1));
    jclass objects = env->FindClass("java/lang/Object");
    env->DeleteLocalRef(objects);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(strings);
}

extern "C" JNIEXPORT void JNICALL Java_com_company_dadad_test_HarnessCheck_makeManyLocals(JNIEnv* env, jclass clazz)
{
    // a native's frame holds 16 local references unless it asks for more
    constexpr int kLocals = 40;
    jobject made[kLocals] = {};
    for (jobject& each : made)
        each = env->NewLocalRef(clazz);
    for (jobject each : made)
        env->DeleteLocalRef(each);
}
