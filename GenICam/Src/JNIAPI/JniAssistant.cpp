// The register and memory natives: raw access to a camera's registers and memory through the register
// assistant, past the feature node map; each answers the bytes moved, 0 on failure.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <GenICam/Assistant.h>
#include <GenICam/Camera.h>

#include "GenICam/Src/InternalAssistantEx.h"
#include "GenICam/Src/JNIAPI/JniBox.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"

namespace Vorna {
namespace GenICam {
namespace {

using AssistantPtr = Memory::TSharedPtr<IAssistant>;

constexpr jint kMaxRegisterLength = 8;  // one 64-bit register word

// A length the caller's object cannot take is refused before the camera or the Java heap is touched: a
// register moves 1 to 8 bytes, a memory access at most what the array holds.
bool lengthFits(jint length, jint limit, const char* native, const char* operation)
{
    // Zero is tested apart from the range only to get a message of its own; both cases are
    // refused.
    if (length == 0) {
        JNILOG_ERROR(native, "[JNI] The %s length is 0", operation);
        return false;
    }
    // The sign test matters because callers later cast the length to an unsigned type, where -1
    // would turn into 4294967295.
    if (length < 0 || length > limit) {
        JNILOG_ERROR(native, "[JNI] The %s length [%d] is not expected, at most [%d].", operation, length, limit);
        return false;
    }
    return true;
}

// The null test must come first, since GetArrayLength may not be called on a null array. The
// array's length then becomes the limit: for an array of 16, a length of 16 passes and 17 is
// refused.
bool memoryLengthFits(JNIEnv* env, jbyteArray bytes, jint length, const char* native, const char* operation)
{
    if (bytes == nullptr) {
        JNILOG_ERROR(native, "[JNI] The byte array is null.");
        return false;
    }
    return lengthFits(length, env->GetArrayLength(bytes), native, operation);
}

// The handle check and a new assistant for its camera; empty, logged, when either fails.
AssistantPtr assistantOf(jlong handle, const char* native)
{
    // An unknown handle and a handle without a camera both end in an empty camera pointer, so they
    // share one log message.
    const Memory::TSharedPtr<CJniHandle> found = CJniCommon::getInstance().getHandle(handle);
    const ICameraPtr camera = found ? found->getHandleCameraSptr() : ICameraPtr();
    if (!camera) {
        JNILOG_ERROR(native, "[JNI] The camera point check is null.");
        return AssistantPtr();
    }
    AssistantPtr assistant = CInternalAssistantEx::getInstance(camera);
    if (!assistant)
        JNILOG_ERROR(native, "[JNI] The assistantPtr check is null.");
    return assistant;
}

// Everything that can be refused is settled before the device is read: the length, the camera,
// then the field of the Java object that takes the result. A wrong value object therefore costs no
// register access.
jint readReg(JNIEnv* env, jlong handle, jlong address, jobject value, jint length)
{
    const char* const native = "JNI_readReg";
    if (!lengthFits(length, kMaxRegisterLength, native, "readReg"))
        return 0;
    const AssistantPtr assistant = assistantOf(handle, native);
    if (!assistant)
        return 0;
    const jfieldID field = boxField<jlong>(env, value, native);
    if (field == nullptr)
        return 0;
    unsigned long read = 0;
    // Carries the requested length into the call and the length the assistant reports out of it,
    // so the result can differ from what was asked for.
    uint32_t moved = static_cast<uint32_t>(length);
    if (!assistant->readReg(static_cast<uint64_t>(address), &read, moved)) {
        JNILOG_ERROR(native, "[JNI] read register address  0x%" PRIX64 " size %d failed",
                     static_cast<uint64_t>(address), length);
        return 0;
    }
    // The Java object is written only after a successful read; on the earlier failures it keeps
    // its old value.
    env->SetLongField(value, field, static_cast<jlong>(read));
    if (jniRaised(env, "SetLongField"))
        return 0;
    return static_cast<jint>(moved);
}

// Needs no JNIEnv, as the value arrives as a plain jlong and nothing goes back into a Java object.
// The cast to unsigned keeps the bits, so a Java value of -1 is sent as 0xFFFFFFFFFFFFFFFF.
jint writeReg(jlong handle, jlong address, jlong value, jint length)
{
    const char* const native = "JNI_writeReg";
    if (!lengthFits(length, kMaxRegisterLength, native, "writeReg"))
        return 0;
    const AssistantPtr assistant = assistantOf(handle, native);
    if (!assistant)
        return 0;
    uint32_t moved = static_cast<uint32_t>(length);
    if (!assistant->writeReg(static_cast<uint64_t>(address), static_cast<uint64_t>(value), moved)) {
        JNILOG_ERROR(native, "[JNI] write register address  0x%" PRIX64 " size %d failed",
                     static_cast<uint64_t>(address), length);
        return 0;
    }
    return static_cast<jint>(moved);
}

// Expects a positive length, which memoryLengthFits has ensured for both callers. The nothrow form
// turns a failed allocation into an empty pointer, so the callers can answer 0 without an
// exception.
std::unique_ptr<uint8_t[]> zeroedBuffer(jint length, const char* native)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!buffer) {
        JNILOG_ERROR(native, "[JNI] Alloc pBuffer memory fail.");
        return buffer;
    }
    // new leaves the bytes indeterminate. Zeroing them means that bytes the assistant counts as
    // moved but did not fill reach Java as 0 and not as old heap content.
    std::memset(buffer.get(), 0, static_cast<size_t>(length));
    return buffer;
}

// Reads into a native buffer and copies to the Java array only on success, so a failed device read
// leaves the array as it was.
jint readMemory(JNIEnv* env, jlong handle, jlong address, jbyteArray bytes, jint length)
{
    const char* const native = "JNI_readMemory";
    if (!memoryLengthFits(env, bytes, length, native, "readMemory"))
        return 0;
    const AssistantPtr assistant = assistantOf(handle, native);
    if (!assistant)
        return 0;
    const std::unique_ptr<uint8_t[]> buffer = zeroedBuffer(length, native);
    if (!buffer)
        return 0;
    uint32_t moved = static_cast<uint32_t>(length);
    if (!assistant->readMemory(static_cast<uint64_t>(address), buffer.get(), moved)) {
        JNILOG_ERROR(native, "[JNI] read memory address  0x%" PRIX64 " size %d failed", static_cast<uint64_t>(address),
                     length);
        return 0;
    }
    // never more than the buffer holds, whatever length the assistant reports
    if (moved > static_cast<uint32_t>(length))
        moved = static_cast<uint32_t>(length);
    // Copies just the bytes moved. With a length of 16 and 12 reported, elements 0 to 11 are
    // replaced, the rest keep their content and the result is 12; a report of 20 has been cut to
    // 16 by now.
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(moved), reinterpret_cast<const jbyte*>(buffer.get()));
    if (jniRaised(env, "SetByteArrayRegion"))
        return 0;
    return static_cast<jint>(moved);
}

// The reverse order of readMemory: the Java bytes are copied first, and the device is written only
// once that copy has gone through.
jint writeMemory(JNIEnv* env, jlong handle, jlong address, jbyteArray bytes, jint length)
{
    const char* const native = "JNI_writeMemory";
    if (!memoryLengthFits(env, bytes, length, native, "writeMemory"))
        return 0;
    const AssistantPtr assistant = assistantOf(handle, native);
    if (!assistant)
        return 0;
    const std::unique_ptr<uint8_t[]> buffer = zeroedBuffer(length, native);
    if (!buffer)
        return 0;
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(buffer.get()));
    // Leaving here keeps a buffer that was not properly filled, and may still be zeros, from being
    // written to the camera.
    if (jniRaised(env, "GetByteArrayRegion"))
        return 0;
    uint32_t moved = static_cast<uint32_t>(length);
    if (!assistant->writeMemory(static_cast<uint64_t>(address), buffer.get(), moved)) {
        JNILOG_ERROR(native, "[JNI] write memory address  0x%" PRIX64 " size %d failed", static_cast<uint64_t>(address),
                     length);
        return 0;
    }
    // The result is held to the requested length, so Java is never told of more bytes than it
    // passed: a report of 20 for a length of 16 gives 16.
    return static_cast<jint>(moved > static_cast<uint32_t>(length) ? static_cast<uint32_t>(length) : moved);
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::jniGuarded;

// The natives run their bodies inside jniGuarded and give it 0, the same value the bodies use for
// failure. The lambda captures by reference, so it must not outlive this call.
jint JNI_readReg(JNIEnv* env, jclass, jlong handle, jlong address, jobject value, jint length)
{
    return jniGuarded<jint>(0, __func__, [&] { return Vorna::GenICam::readReg(env, handle, address, value, length); });
}

// The environment parameter is unnamed because writeReg makes no JNI call with it; it stays in the
// signature because JNI passes it to every native.
jint JNI_writeReg(JNIEnv*, jclass, jlong handle, jlong address, jlong value, jint length)
{
    return jniGuarded<jint>(0, __func__, [&] { return Vorna::GenICam::writeReg(handle, address, value, length); });
}

jint JNI_readMemory(JNIEnv* env, jclass, jlong handle, jlong address, jbyteArray bytes, jint length)
{
    return jniGuarded<jint>(0, __func__,
                            [&] { return Vorna::GenICam::readMemory(env, handle, address, bytes, length); });
}

jint JNI_writeMemory(JNIEnv* env, jclass, jlong handle, jlong address, jbyteArray bytes, jint length)
{
    return jniGuarded<jint>(0, __func__,
                            [&] { return Vorna::GenICam::writeMemory(env, handle, address, bytes, length); });
}
