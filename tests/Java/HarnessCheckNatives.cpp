// A test library of the Java harness alone: one native that writes a byte past a heap block, so that the
// sanitizer build shows that AddressSanitizer, preloaded into java, reports such a fault in a native.
#include <jni.h>

namespace {
// read at run time, so that the compiler cannot see the write go past the block
volatile int g_length = 8;
}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_company_dadad_test_OverflowTest_writePastTheEnd(JNIEnv*, jclass)
{
    const int length = g_length;
    char* block = new char[length];
    block[length] = 1;
    const jint written = block[0];
    delete[] block;
    return written;
}
