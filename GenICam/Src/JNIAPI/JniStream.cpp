// The stream natives: grabbing, frames by fetch and by Java callback, stream tuning, statistics and the
// layout of the images that reach Java.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <GenICam/StreamSource.h>
#include <GenTL/StreamRecords.h>

#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "GenICam/Src/JNIAPI/JniRecords.h"

namespace Vorna {
namespace GenICam {
namespace {

using HandlePtr = Memory::TSharedPtr<CJniHandle>;
using KindGuard = Infra::Detail::TScopedLock<CJniKindMutex>;
using EKind = CJniClassManager::EKind;
using Statistics = QXGenTL::StreamStatisticsInfo;

// A fetched frame's record and its lists, the strings in them.
constexpr jint kFrameFieldsCapacity = 32;

// These numbers are compared with the record's type in statisticsInfo. A type outside the three,
// such as 2, still yields a statistics object, but one without a transport part.
constexpr uint32_t kTypeGige = 0;
constexpr uint32_t kTypeUsb3 = 1;
constexpr uint32_t kTypePcie = 3;

// The USB3 Vision and PCIe part of the record, which shares its bytes with the GigE Vision part: offsets
// of the object C interface's view (image errors, images with lost packets, missing block ids, received
// images, frame rate, bandwidth).
constexpr size_t kUsbImageError = 8;
// This offset and the ones after it are counted in bytes from the start of the record and are
// valid only for its present layout; a changed record needs them checked again.
constexpr size_t kUsbLostPacketBlock = 12;
constexpr size_t kUsbMissingBlockId = 20;
constexpr size_t kUsbImageReceived = 56;
constexpr size_t kUsbFps = 64;
constexpr size_t kUsbBandwidth = 72;
// The bandwidth is the last value read, a double at bytes 72 to 79, so the record must have at
// least 80 bytes for the reads by offset to stay inside it.
static_assert(kUsbBandwidth + sizeof(double) <= sizeof(Statistics), "the USB3 Vision part lies in the record");

// Copies the bytes instead of casting the address to T, which avoids the language's aliasing and
// alignment rules. T must be trivially copyable, and offset plus its size must lie within the
// record.
template <class T>
T readAt(const Statistics& record, size_t offset)
{
    T value{};
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof(value));
    return value;
}

// The opening of every stream native: the handle object and its stream source, held for the call.
struct SStreamCall
{
    HandlePtr handle;
    IStreamSourcePtr stream;
};

// Fills call for the natives below; after false it must not be used. After true both pointers are
// set, so callers dereference them without a test.
bool openStream(jlong handle, const char* native, SStreamCall& call)
{
    call.handle = CJniCommon::getInstance().getHandle(handle);
    if (call.handle)
        call.stream = call.handle->getHandleStreamSptr();
    // Also catches a handle number without an object, since the stream then was never set.
    if (!call.stream) {
        JNILOG_ERROR(native, "[JNI] The stream point check is null.");
        return false;
    }
    return true;
}

// A native that would wait for the frame kind's mutex, held by this very thread in a delivery of the
// handle's own frame callback, refuses instead.
bool inOwnFrameCallback(const CJniHandle& handle, const char* native)
{
    // Callers ask this before they lock the frame kind's mutex; asked afterwards it would come too
    // late to prevent the wait.
    if (!handle.inOwnDelivery(EKind::kFrame))
        return false;
    JNILOG_ERROR(native, "[JNI] Not allowed in a frame callback of the same camera.");
    return true;
}

// what is the argument's name for the log line only; nothing about the object's class is checked
// here.
bool requireObject(jobject object, const char* native, const char* what)
{
    if (object != nullptr)
        return true;
    JNILOG_ERROR(native, "[JNI] The %s is null.", what);
    return false;
}

// For natives that need nothing but the stream. The operation runs only when the stream was
// opened, and both a missing stream and a false operation give JNI_FALSE; only the missing stream
// is logged here.
template <class Operation>
jboolean streamCall(jlong handle, const char* native, Operation operation)
{
    SStreamCall call;
    return openStream(handle, native, call) && operation(*call.stream) ? JNI_TRUE : JNI_FALSE;
}

jboolean startGrabbing(JNIEnv* env, jlong handle, jobject strategy)
{
    SStreamCall call;
    jint value = 0;
    // The order matters: the strategy is tested for null before jniEnumValue reads it, and the ||
    // chain stops at the first failure.
    if (!openStream(handle, "JNI_startGrabbing", call) || !requireObject(strategy, "JNI_startGrabbing", "strategy") ||
        !jniEnumValue(env, strategy, value))
        return JNI_FALSE;
    // The Java constant's number is cast as it stands, so the Java enumeration and EGrabStrategy
    // have to use the same numbers.
    return call.stream->startGrabbing(0, static_cast<IStreamSource::EGrabStrategy>(value)) ? JNI_TRUE : JNI_FALSE;
}

// Stores the Java objects first and only then connects the handle to the stream source, so that
// the first delivered frame finds its callback in place.
jboolean attach(JNIEnv* env, jlong handle, jobject callback, jobject camera, const char* native)
{
    SStreamCall call;
    if (!openStream(handle, native, call) || inOwnFrameCallback(*call.handle, native) ||
        !requireObject(callback, native, "callback"))
        return JNI_FALSE;
    {
        // Held only while the stored objects are exchanged and released at the end of the block,
        // so attachFrameProc is called without the mutex.
        KindGuard lock(call.handle->kindMutex(EKind::kFrame));
        call.handle->classManager().jniAttachFrameArgProc(env, callback, camera);
    }
    // the stored objects stay replaced when the stream source refuses the delegate it holds already
    return call.handle->attachFrameProc() ? JNI_TRUE : JNI_FALSE;
}

// Undoes attach in the opposite order: the stream source lets go first, then the stored Java
// objects are dropped.
jboolean detach(JNIEnv* env, jlong handle, jobject callback, jobject camera, const char* native)
{
    SStreamCall call;
    if (!openStream(handle, native, call) || inOwnFrameCallback(*call.handle, native) ||
        !requireObject(callback, native, "callback"))
        return JNI_FALSE;
    // When the stream source does not let go, the stored objects are kept, so frames that still
    // arrive find their callback.
    if (!call.handle->detachFrameProc())
        return JNI_FALSE;
    // Taken only now, so detachFrameProc runs without the mutex, just as attachFrameProc does in
    // attach.
    KindGuard lock(call.handle->kindMutex(EKind::kFrame));
    return call.handle->classManager().jniDetchFrameArgProc(env, callback, camera) ? JNI_TRUE : JNI_FALSE;
}

// The Java object of one transport part; the GigE Vision part has the counters of its own record, the
// others the six of theirs.
jobject gigeStatistics(JNIEnv* env, const CJniClassManager& classes, const Statistics& record)
{
    const CJniClassManager::SJniGigEStatisticsInfo type = classes.getJniGigEStatisticsInfo();
    jobject part = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "GigEStreamStatisticsInfo()") || part == nullptr)
        return nullptr;
    // Pairs each Java field with its counter, so one loop writes them all; a new counter needs
    // only one more line here.
    const std::pair<jfieldID, uint32_t> counters[] = {
        {type.lostPacket, record.lostPacket},
        {type.resendPacket, record.resendPacket},
        {type.resendRequest, record.resendRequest},
        {type.redundantPacket, record.redundantPacket},
        {type.recoveredPacket, record.recoveredPacket},
        {type.invalidFormatPacket, record.invalidFormatPacket},
        {type.imageError, record.resultImageError},
        {type.lostPacketBlock, record.resultLostPacket},
        {type.tooManyConsecutiveResendsBlock, record.resultTooManyConsecutiveResends},
        {type.tooManyLostPacketBlock, record.resultTooManyLostPacket},
        {type.missingBlockID, record.resultMissingBlockID},
        {type.imageReceived, record.resultReceived},
    };
    // The cast keeps the 32 bits: a counter above 2147483647 appears negative in Java, 4294967295
    // as -1.
    for (const auto& [field, value] : counters)
        env->SetIntField(part, field, static_cast<jint>(value));
    // The two rates are doubles and need their own setter, so they stay out of the table.
    env->SetDoubleField(part, type.fps, record.fps);
    env->SetDoubleField(part, type.bandwidth, record.bandwidth);
    return part;
}

// Serves both USB3 Vision and PCIe: the caller's type supplies the Java class and field IDs, while
// the offsets read from the record are the same for both.
jobject usbStatistics(JNIEnv* env, const CJniClassManager::SJniTransportStatisticsInfo& type, const Statistics& record)
{
    jobject part = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "StreamStatisticsInfo part()") || part == nullptr)
        return nullptr;
    // Reads four bytes straight into a jint, so large counters turn negative here as they do in
    // the GigE Vision part.
    env->SetIntField(part, type.imageError, readAt<jint>(record, kUsbImageError));
    env->SetIntField(part, type.lostPacketBlock, readAt<jint>(record, kUsbLostPacketBlock));
    env->SetIntField(part, type.missingBlockID, readAt<jint>(record, kUsbMissingBlockId));
    env->SetIntField(part, type.imageReceived, readAt<jint>(record, kUsbImageReceived));
    env->SetDoubleField(part, type.fps, readAt<double>(record, kUsbFps));
    env->SetDoubleField(part, type.bandwidth, readAt<double>(record, kUsbBandwidth));
    return part;
}

jobject statisticsInfo(JNIEnv* env, jlong handle)
{
    SStreamCall call;
    if (!openStream(handle, "JNI_getStatisticsInfo", call))
        return nullptr;
    // Zeroed first, so a field that the stream source does not fill reads as 0 and not as leftover
    // memory.
    Statistics record = {};
    if (!call.stream->getStatisticsInfo(record)) {
        JNILOG_ERROR("JNI_getStatisticsInfo", "[JNI] Get StatisticsInfo failed!");
        return nullptr;
    }
    const CJniClassManager& classes = call.handle->classManager();
    const CJniClassManager::SJniStreamStatisticsInfo type = classes.getJniStreamStatisticsInfo();
    jobject info = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "StreamStatisticsInfo()") || info == nullptr)
        return nullptr;
    jobject cameraType = nullptr;
    // The constant is looked up for whatever type the record has, before it is known whether a
    // transport part exists for it.
    bool filled = jniEnumConstant(env, classes.getJniECameraType(), static_cast<jint>(record.type), cameraType);
    if (filled) {
        env->SetObjectField(info, type.cameraType, cameraType);
        jobject part = nullptr;
        // Doubles as the mark for a known transport: it stays null when none of the three types
        // matches, and the test below relies on that.
        jfieldID field = nullptr;
        if (record.type == kTypeGige) {
            part = gigeStatistics(env, classes, record);
            field = type.gigeStatisticsInfo;
        } else if (record.type == kTypeUsb3) {
            part = usbStatistics(env, classes.getJniU3VStatisticsInfo(), record);
            field = type.u3vStatisticsInfo;
        } else if (record.type == kTypePcie) {
            part = usbStatistics(env, classes.getJniPCIEStatisticsInfo(), record);
            field = type.pcieStatisticsInfo;
        }
        // A null part is a failure only if a transport was chosen. For type 2 both branches are
        // skipped and the object goes out with its camera type alone; for type 0 with a part that
        // could not be made, the whole result is given up.
        if (field != nullptr && part == nullptr)
            filled = false;
        else if (field != nullptr)
            env->SetObjectField(info, field, part);
    }
    if (!filled) {
        // A half filled object is released rather than returned, so Java sees a finished record or
        // null.
        env->DeleteLocalRef(info);
        return nullptr;
    }
    return info;
}

// The two image settings: refused while grabbing, stored unchecked otherwise.
template <class Store>
jboolean imageSetting(JNIEnv* env, jlong handle, jobject setting, const char* native, const char* grabbingMessage,
                      Store store)
{
    SStreamCall call;
    if (!openStream(handle, native, call))
        return JNI_FALSE;
    // Tested before the setting argument is looked at, so during grabbing even a null setting is
    // answered with the grabbing message.
    if (call.stream->isGrabbing()) {
        // The message goes through "%s" so that its text is not itself read as a format.
        JNILOG_ERROR(native, "%s", grabbingMessage);
        return JNI_FALSE;
    }
    jint value = 0;
    if (!requireObject(setting, native, "setting") || !jniEnumValue(env, setting, value))
        return JNI_FALSE;
    // The value is stored in the handle object, not sent to the stream source.
    store(*call.handle, static_cast<uint32_t>(value));
    return JNI_TRUE;
}

jboolean getFrame(JNIEnv* env, jlong handle, jobject frameData, jint timeoutMs)
{
    // Declared before the frame, and so destroyed after it: the stream source is still held when
    // the frame gives its buffer back.
    SStreamCall call;
    if (!openStream(handle, "JNI_getFrame", call) || inOwnFrameCallback(*call.handle, "JNI_getFrame") ||
        !requireObject(frameData, "JNI_getFrame", "frameData"))
        return JNI_FALSE;
    // released when the native returns, after the mutex: its buffer goes back to the stream
    CFrame frame;
    // The fetch, which may wait for the timeout, comes before the mutex is taken; waiting with it
    // held would keep the frame callback from delivering. A timeout of -1 is passed on as
    // 4294967295.
    if (!call.stream->getFrame(frame, static_cast<uint32_t>(timeoutMs)))
        return JNI_FALSE;
    CJniHandle& owner = *call.handle;
    // the converter is shared with the frame callback
    KindGuard lock(owner.kindMutex(EKind::kFrame));
    const CJniLocalFrame local(env, kFrameFieldsCapacity);
    // Without the local frame no field is written, and frameData stays as the caller gave it.
    if (!local.pushed())
        return JNI_FALSE;
    // valid is written before the image data, so Java can rely on it even when the frame turns out
    // to be unusable.
    env->SetBooleanField(frameData, owner.classManager().getJniFrameData().valid, frame.valid() ? JNI_TRUE : JNI_FALSE);
    // An invalid frame still counts as a successful fetch: the native returns true with valid
    // false and leaves the other fields alone, so Java has to look at both.
    if (!frame.valid())
        return JNI_TRUE;
    // a failure past this leaves valid true: the whole record is unusable then
    return owner.setFrameDataBuffer(env, frameData, frame) && owner.setFrameDataFields(env, frameData, frame)
               ? JNI_TRUE
               : JNI_FALSE;
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CJniHandle;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::jniGuarded;

jboolean JNI_startGrabbing(JNIEnv* env, jclass, jlong handle, jobject strategy)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__,
                                [&] { return Vorna::GenICam::startGrabbing(env, handle, strategy); });
}

// Needs no JNI call of its own, so the environment parameter stays unnamed, as in the other
// natives that go through streamCall.
jboolean JNI_stopGrabbing(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_stopGrabbing",
                                          [](IStreamSource& stream) { return stream.stopGrabbing(); });
    });
}

// False also stands for a handle without a stream source, which leaves only the log to tell the
// two apart.
jboolean JNI_isGrabbing(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_isGrabbing",
                                          [](IStreamSource& stream) { return stream.isGrabbing(); });
    });
}

// Registers the callback without a camera object; the Ex form differs only in passing one along.
jboolean JNI_attachGrabbing(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attach(env, handle, callback, nullptr, "JNI_attachGrabbing");
    });
}

// Passes a null camera like the matching attach, so both hand the same kind of arguments to the
// class cache.
jboolean JNI_detachGrabbing(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::detach(env, handle, callback, nullptr, "JNI_detachGrabbing");
    });
}

jboolean JNI_attachGrabbingEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attach(env, handle, callback, camera, "JNI_attachGrabbingEx");
    });
}

// Takes the camera as well as the callback; both go to the class cache once the stream source has
// let go.
jboolean JNI_detachGrabbingEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::detach(env, handle, callback, camera, "JNI_detachGrabbingEx");
    });
}

// The Java int arguments travel with their 32 bits unchanged: -1 is 4294967295.
jboolean JNI_setBufferCount(JNIEnv*, jclass, jlong handle, jint value)
{
    // No range is checked in the four tuning natives; the number goes to the stream source, whose
    // answer is returned.
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_setBufferCount", [value](IStreamSource& stream) {
            return stream.setBufferCount(static_cast<uint32_t>(value));
        });
    });
}

jboolean JNI_setInterPacketTimeout(JNIEnv*, jclass, jlong handle, jint value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_setInterPacketTimeout", [value](IStreamSource& stream) {
            return stream.setInterPacketTimeout(static_cast<uint32_t>(value));
        });
    });
}

jboolean JNI_setSingleResendMaxPacketNum(JNIEnv*, jclass, jlong handle, jint value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_setSingleResendMaxPacketNum", [value](IStreamSource& stream) {
            return stream.setSingleResendMaxPacketNum(static_cast<uint32_t>(value));
        });
    });
}

jboolean JNI_setMaxLostPacketNum(JNIEnv*, jclass, jlong handle, jint value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_setMaxLostPacketNum", [value](IStreamSource& stream) {
            return stream.setMaxLostPacketNum(static_cast<uint32_t>(value));
        });
    });
}

// Returns a fresh object on each call, or null on failure; the values are a copy and do not follow
// later counting.
jobject JNI_getStatisticsInfo(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::statisticsInfo(env, handle); });
}

jboolean JNI_resetStatisticsInfo(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_resetStatisticsInfo",
                                          [](IStreamSource& stream) { return stream.resetStatisticsInfo(); });
    });
}

jboolean JNI_clearFrameBuffer(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::streamCall(handle, "JNI_clearFrameBuffer",
                                          [](IStreamSource& stream) { return stream.clearFrameBuffer(); });
    });
}

// Both image settings run through imageSetting and differ in the setter called and in the message
// logged while grabbing, so they have to be chosen before the grabbing starts or after it stops.
jboolean JNI_setImageOutFormat(JNIEnv* env, jclass, jlong handle, jobject format)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::imageSetting(env, handle, format, "JNI_setImageOutFormat",
                                            "[JNI] Can not set imageOutFormat in grabbing!",
                                            [](CJniHandle& owner, uint32_t value) { owner.setImageOutFormat(value); });
    });
}

jboolean JNI_setImageBayerDemosaic(JNIEnv* env, jclass, jlong handle, jobject method)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::imageSetting(
            env, handle, method, "JNI_setImageBayerDemosaic", "[JNI] Can not set bayerDemosaic in grabbing!",
            [](CJniHandle& owner, uint32_t value) { owner.setImageBayerDemosaic(value); });
    });
}

// Fills the caller's frame object in place. False can mean a failed fetch or a conversion that
// broke off, so the object's content counts only after true.
jboolean JNI_getFrame(JNIEnv* env, jclass, jlong handle, jobject frame, jint timeoutMs)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__,
                                [&] { return Vorna::GenICam::getFrame(env, handle, frame, timeoutMs); });
}
