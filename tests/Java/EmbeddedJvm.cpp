/*
 * Creates a Java virtual machine inside the test process and runs a given function on the thread
 * that created it. The settings travel in one SRun record from runInJvm to the thread function,
 * and the exit status comes back in the same record once the thread is joined. The machine pointer
 * is kept for the whole process, and the helpers reach the machine through it.
 */
#include "EmbeddedJvm.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace Dadad::Test {
namespace {

// the launcher's own size for the main thread
constexpr size_t kStackBytes = 16u << 20;

// Set by JNI_CreateJavaVM and not reset afterwards. jniEnv uses it without a check, so the machine
// has to exist before that call.
JavaVM* g_vm = nullptr;

struct SRun
{
    std::string classPath;
    bool checkJni = true;
    int (*body)() = nullptr;
    // Starts as a failure, so the early returns of the thread function need not set it.
    int status = 1;
};

void* runInMachine(void* argument)
{
    SRun& run = *static_cast<SRun*>(argument);
    // The option holds a pointer into this string, which therefore has to live until the machine
    // is made.
    std::string classOption = "-Djava.class.path=" + run.classPath;
    JavaVMOption options[] = {{const_cast<char*>(classOption.c_str()), nullptr},
                              {const_cast<char*>("-Xcheck:jni"), nullptr}};
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_6;
    // A count of 1 cuts off the last option, so -Xcheck:jni has to stay at the end of the array.
    init.nOptions = run.checkJni ? 2 : 1;
    init.options = options;
    // An option the machine does not know makes the creation fail instead of being skipped.
    init.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &init) != JNI_OK) {
        std::fprintf(stderr, "no Java virtual machine\n");
        return nullptr;
    }
    // No System.loadLibrary call takes place here, so the hook that Java would run at loading is
    // called by hand.
    if (JNI_OnLoad(g_vm, nullptr) != JNI_VERSION_1_6 || env->ExceptionCheck()) {
        std::fprintf(stderr, "the load hook failed\n");
        return nullptr;
    }
    run.status = run.body();
    return nullptr;
}

}  // namespace

JavaVM* embeddedVm()
{
    return g_vm;
}

JNIEnv* jniEnv()
{
    JNIEnv* found = nullptr;
    // On a thread that is not attached, found stays null.
    g_vm->GetEnv(reinterpret_cast<void**>(&found), JNI_VERSION_1_6);
    return found;
}

int runInJvm(const std::string& classPath, bool checkJni, int (*body)())
{
    SRun run;
    run.classPath = classPath;
    run.checkJni = checkJni;
    run.body = body;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    const int made = pthread_create(&thread, &attributes, &runInMachine, &run);
    pthread_attr_destroy(&attributes);
    if (made != 0)
        return 1;
    // The thread works on the local run record, so this function must not return before the thread
    // has ended.
    pthread_join(thread, nullptr);
    return run.status;
}

int runTestsInJvm(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* classPath = std::getenv("DADAD_JAVA_CLASSPATH");
    if (classPath == nullptr) {
        std::fprintf(stderr, "DADAD_JAVA_CLASSPATH is not set\n");
        return 1;
    }
    return runInJvm(classPath, true, [] { return RUN_ALL_TESTS(); });
}

std::string javaText(JNIEnv* env, jstring text)
{
    if (text == nullptr)
        return "(null)";
    const char* chars = env->GetStringUTFChars(text, nullptr);
    // Copied before the release, after which the characters may no longer be read.
    const std::string copy(chars != nullptr ? chars : "");
    env->ReleaseStringUTFChars(text, chars);
    return copy;
}

}  // namespace Dadad::Test
