// The Java virtual machine of an embedded-JVM test program: made by the program itself (the class path of
// DADAD_JAVA_CLASSPATH, -Xcheck:jni, one machine per process), with the natives of the program's own copy of the
// library bound by calling the load hook, and the helpers its tests share.
#pragma once

#include <string>

#include <jni.h>

namespace Dadad::Test {

// The program's machine; null before runTestsInJvm made it.
JavaVM* embeddedVm();

// The environment of the calling thread, which must be attached.
JNIEnv* jniEnv();

// A thread of the test's own, attached for its lifetime.
class CAttached
{
public:
    CAttached() { embeddedVm()->AttachCurrentThread(reinterpret_cast<void**>(&m_env), nullptr); }
    ~CAttached() { embeddedVm()->DetachCurrentThread(); }
    CAttached(const CAttached&) = delete;
    CAttached& operator=(const CAttached&) = delete;
    JNIEnv* env() const { return m_env; }

private:
    JNIEnv* m_env = nullptr;
};

// Local references made in a scope go with it.
class CLocalFrame
{
public:
    explicit CLocalFrame(JNIEnv* env, jint capacity = 64)
        : m_env(env)
    {
        m_env->PushLocalFrame(capacity);
    }
    ~CLocalFrame() { m_env->PopLocalFrame(nullptr); }
    CLocalFrame(const CLocalFrame&) = delete;
    CLocalFrame& operator=(const CLocalFrame&) = delete;

private:
    JNIEnv* m_env;
};

// Makes the machine with classPath (and the JNI checks when checkJni) on a thread of its own with a large stack, as
// the java launcher does, calls the load hook and runs body on that thread, which making the machine attached. The
// machine stays: the library's handles and threads may still reach it until the process ends. body's result, or 1
// when the machine could not be had.
int runInJvm(const std::string& classPath, bool checkJni, int (*body)());

// runInJvm with the class path of DADAD_JAVA_CLASSPATH and the JNI checks, running the program's GoogleTest cases:
// the program's exit status.
int runTestsInJvm(int argc, char** argv);

// The text of a Java string; "(null)" for null.
std::string javaText(JNIEnv* env, jstring text);

}  // namespace Dadad::Test
