/*
 * Keeps the Java classes, fields and methods that the natives and event deliveries need, together
 * with the callback objects the application has registered. initClassManager fills the records
 * once, and uninitClassManager gives the class references back. Classes are held as global
 * references, because local ones end with the native call and belong to one thread. Registrations
 * go through attach and detach, which hold one callback and an optional camera for each event
 * kind. Nothing here takes a lock; deliveries read the registrations under the mutex of their
 * kind.
 */
#include "GenICam/Src/JNIAPI/JniClassManager.h"

#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Second argument for the String constructor and for getBytes, both looked up below. It selects
// standard UTF-8, whereas JNI's own string functions use a modified form that differs for
// characters beyond U+FFFF.
constexpr const char* kCharsetName = "utf-8";

// Fills the record of one Java enum: its class, and the static method that turns an int into a
// constant. The signature has to return the class named in className. A failure is not reported
// here but remembered by lookup.
void lookUpEnum(CJniLookup& lookup, CJniClassManager::SJniEnum& record, const char* className, const char* signature)
{
    const SJniClass found = lookup.globalClass(className);
    record.clazz = found.clazz;
    record.getEnumByValue = lookup.staticMethod(found, "getEnumByValue", signature);
}

// Serves the PCIE and U3V statistics, whose Java classes have the same six fields. The name and
// the type must both match the Java field: "I" is an int and "D" a double, and a field found under
// another type counts as missing.
void lookUpTransportStatistics(CJniLookup& lookup, CJniClassManager::SJniTransportStatisticsInfo& record,
                               const char* className)
{
    const SJniClass found = lookup.globalClass(className);
    record.clazz = found.clazz;
    record.init = lookup.method(found, "<init>", "()V");
    record.imageError = lookup.field(found, "imageError", "I");
    record.lostPacketBlock = lookup.field(found, "lostPacketBlock", "I");
    record.missingBlockID = lookup.field(found, "missingBlockID", "I");
    record.imageReceived = lookup.field(found, "imageReceived", "I");
    record.fps = lookup.field(found, "fps", "D");
    record.bandwidth = lookup.field(found, "bandwidth", "D");
}

// A template, so that class, string and object references can each be passed by reference and set
// to null. Because of the null, a second call for the same member does nothing.
template <class T>
void deleteGlobal(JNIEnv* env, T& reference)
{
    if (reference != nullptr)
        env->DeleteGlobalRef(reference);
    reference = nullptr;
}

}  // namespace

// Runs through all lookups and judges them together at the end, instead of stopping at the first
// failure. After a false result the members may hold some of the references; uninitClassManager
// can release these, as it skips the null ones.
bool CJniClassManager::initClassManager(JNIEnv* env)
{
    // One object for the whole run: its ok() at the end speaks for each lookup made through it.
    CJniLookup lookup(env);

    SJniClass found = lookup.globalClass("java/lang/String");
    m_string.clazz = found.clazz;
    // A local string would end with this native call, so a global reference to it is kept and the
    // local one deleted.
    jstring charset = env->NewStringUTF(kCharsetName);
    if (charset == nullptr) {
        jniRaised(env, "NewStringUTF");
    } else {
        m_string.charsetName = static_cast<jstring>(env->NewGlobalRef(charset));
        env->DeleteLocalRef(charset);
    }
    // Reads as: takes a byte array and a String, returns nothing. Constructors are looked up under
    // the name "<init>" with the return type V.
    m_string.init = lookup.method(found, "<init>", "([BLjava/lang/String;)V");
    m_string.getBytes = lookup.method(found, "getBytes", "(Ljava/lang/String;)[B");

    found = lookup.globalClass("java/util/ArrayList");
    m_arrayList.clazz = found.clazz;
    m_arrayList.init = lookup.method(found, "<init>", "()V");
    // Generic types are erased at run time, so the parameter is Object whatever the list is meant
    // to hold. Z is the boolean that add returns.
    m_arrayList.add = lookup.method(found, "add", "(Ljava/lang/Object;)Z");

    // From here on found is reused for one class after another. The field lookups that follow
    // belong to the class assigned last, so a line moved across such an assignment would search
    // the wrong class.
    found = lookup.globalClass("com/company/dadad/api/FrameData");
    m_frameData.clazz = found.clazz;
    m_frameData.init = lookup.method(found, "<init>", "()V");
    m_frameData.valid = lookup.field(found, "valid", "Z");
    // "[B" is a Java byte array, while an object field is written as L, the class path and a
    // semicolon.
    m_frameData.image = lookup.field(found, "image", "[B");
    m_frameData.imageSize = lookup.field(found, "imageSize", "I");
    m_frameData.frameStatus = lookup.field(found, "frameStatus", "I");
    m_frameData.imageWidth = lookup.field(found, "imageWidth", "I");
    m_frameData.imageHeight = lookup.field(found, "imageHeight", "I");
    m_frameData.imagePixelFormat =
        lookup.field(found, "imagePixelFormat", "Lcom/company/dadad/enumeration/EPixelType;");
    m_frameData.blockID = lookup.field(found, "blockID", "Ljava/lang/String;");
    m_frameData.imageTimeStamp = lookup.field(found, "imageTimeStamp", "Ljava/lang/String;");
    m_frameData.imagePaddingX = lookup.field(found, "imagePaddingX", "I");
    m_frameData.imagePaddingY = lookup.field(found, "imagePaddingY", "I");
    // Only the ArrayList type is checked by this lookup; what the elements are is up to the code
    // that fills the list.
    m_frameData.payLoadTypesList = lookup.field(found, "payLoadTypesList", "Ljava/util/ArrayList;");
    m_frameData.chunkCount = lookup.field(found, "chunkCount", "I");
    m_frameData.chunkDataList = lookup.field(found, "chunkDataList", "Ljava/util/ArrayList;");

    found = lookup.globalClass("com/company/dadad/api/FrameChunkData");
    m_frameChunkData.clazz = found.clazz;
    m_frameChunkData.init = lookup.method(found, "<init>", "()V");
    m_frameChunkData.chunkID = lookup.field(found, "chunkID", "I");
    m_frameChunkData.chunkNameList = lookup.field(found, "chunkNameList", "Ljava/util/ArrayList;");

    // Has one object field for each transport's statistics; the classes of these objects are
    // looked up next.
    found = lookup.globalClass("com/company/dadad/api/StreamStatisticsInfo");
    m_streamStatisticsInfo.clazz = found.clazz;
    m_streamStatisticsInfo.init = lookup.method(found, "<init>", "()V");
    m_streamStatisticsInfo.cameraType =
        lookup.field(found, "cameraType", "Lcom/company/dadad/enumeration/ECameraType;");
    m_streamStatisticsInfo.pcieStatisticsInfo =
        lookup.field(found, "pcieStatisticsInfo", "Lcom/company/dadad/api/PCIEStreamStatisticsInfo;");
    m_streamStatisticsInfo.u3vStatisticsInfo =
        lookup.field(found, "u3vStatisticsInfo", "Lcom/company/dadad/api/U3VStreamStatisticsInfo;");
    m_streamStatisticsInfo.gigeStatisticsInfo =
        lookup.field(found, "gigeStatisticsInfo", "Lcom/company/dadad/api/GigEStreamStatisticsInfo;");

    lookUpTransportStatistics(lookup, m_pcieStatisticsInfo, "com/company/dadad/api/PCIEStreamStatisticsInfo");
    lookUpTransportStatistics(lookup, m_u3vStatisticsInfo, "com/company/dadad/api/U3VStreamStatisticsInfo");

    // Written out instead of using lookUpTransportStatistics: besides the six fields shared with
    // the other transports, this class has its own packet and resend counters.
    found = lookup.globalClass("com/company/dadad/api/GigEStreamStatisticsInfo");
    m_gigeStatisticsInfo.clazz = found.clazz;
    m_gigeStatisticsInfo.init = lookup.method(found, "<init>", "()V");
    m_gigeStatisticsInfo.lostPacket = lookup.field(found, "lostPacket", "I");
    m_gigeStatisticsInfo.resendPacket = lookup.field(found, "resendPacket", "I");
    m_gigeStatisticsInfo.resendRequest = lookup.field(found, "resendRequest", "I");
    m_gigeStatisticsInfo.redundantPacket = lookup.field(found, "redundantPacket", "I");
    m_gigeStatisticsInfo.recoveredPacket = lookup.field(found, "recoveredPacket", "I");
    m_gigeStatisticsInfo.invalidFormatPacket = lookup.field(found, "invalidFormatPacket", "I");
    m_gigeStatisticsInfo.imageError = lookup.field(found, "imageError", "I");
    m_gigeStatisticsInfo.lostPacketBlock = lookup.field(found, "lostPacketBlock", "I");
    m_gigeStatisticsInfo.tooManyConsecutiveResendsBlock = lookup.field(found, "tooManyConsecutiveResendsBlock", "I");
    m_gigeStatisticsInfo.tooManyLostPacketBlock = lookup.field(found, "tooManyLostPacketBlock", "I");
    m_gigeStatisticsInfo.missingBlockID = lookup.field(found, "missingBlockID", "I");
    m_gigeStatisticsInfo.imageReceived = lookup.field(found, "imageReceived", "I");
    m_gigeStatisticsInfo.fps = lookup.field(found, "fps", "D");
    m_gigeStatisticsInfo.bandwidth = lookup.field(found, "bandwidth", "D");

    found = lookup.globalClass("com/company/dadad/api/SStreamArg");
    m_streamArg.clazz = found.clazz;
    m_streamArg.init = lookup.method(found, "<init>", "()V");
    m_streamArg.channel = lookup.field(found, "channel", "I");
    m_streamArg.blockID = lookup.field(found, "blockID", "Ljava/lang/String;");
    m_streamArg.timestamp = lookup.field(found, "timestamp", "Ljava/lang/String;");
    // The event itself is an enum constant, whereas status below is a plain int;
    // createStreamEventObject fills them in different ways.
    m_streamArg.streamEventStatus =
        lookup.field(found, "streamEventStatus", "Lcom/company/dadad/enumeration/EStreamEvent;");
    m_streamArg.status = lookup.field(found, "status", "I");

    // "Updata" is part of the Java names, here and in the callback methods. The lookup compares
    // them letter by letter, so the spelling can change only together with the Java side.
    found = lookup.globalClass("com/company/dadad/api/SParamUpdataArg");
    m_paramUpdataArg.clazz = found.clazz;
    m_paramUpdataArg.init = lookup.method(found, "<init>", "()V");
    m_paramUpdataArg.isPoll = lookup.field(found, "isPoll", "Z");
    m_paramUpdataArg.paramNamesList = lookup.field(found, "paramNamesList", "Ljava/util/ArrayList;");

    found = lookup.globalClass("com/company/dadad/api/SMsgChannelArg");
    m_msgChannelArg.clazz = found.clazz;
    m_msgChannelArg.init = lookup.method(found, "<init>", "()V");
    // Holds a constant of EMsgEventID, whose own class is cached further down for
    // createMsgChannelEventObject.
    m_msgChannelArg.eventID = lookup.field(found, "eventID", "Lcom/company/dadad/enumeration/EMsgEventID;");
    m_msgChannelArg.channelID = lookup.field(found, "channelID", "I");
    m_msgChannelArg.blockID = lookup.field(found, "blockID", "Ljava/lang/String;");
    m_msgChannelArg.timestamp = lookup.field(found, "timestamp", "Ljava/lang/String;");
    m_msgChannelArg.paramNamesList = lookup.field(found, "paramNamesList", "Ljava/util/ArrayList;");

    // the methods only: no reference to the interface itself is kept
    found = lookup.localClass("com/company/dadad/api/EventCallBack");
    // Only the method ids are filled in here. The callback and camera references in the same
    // record belong to attach and releaseKind.
    SJniEventCallBack& calls = m_eventCallBack;
    // An id taken from the interface works for any object that implements it, so the class of a
    // registered callback need not be looked up.
    calls.frameArgProc = lookup.method(found, "frameArgProc", "(Lcom/company/dadad/api/FrameData;)V");
    // The Ex form has the camera object as a second parameter; callJava uses it when the
    // registration came with one.
    calls.frameArgProcEx =
        lookup.method(found, "frameArgProcEx", "(Lcom/company/dadad/api/FrameData;Lcom/company/dadad/api/ICamera;)V");
    calls.connectArgProc = lookup.method(found, "connectArgProc", "(Lcom/company/dadad/enumeration/EConnectStatus;)V");
    calls.connectArgProcEx = lookup.method(
        found, "connectArgProcEx", "(Lcom/company/dadad/enumeration/EConnectStatus;Lcom/company/dadad/api/ICamera;)V");
    calls.streamArgProc = lookup.method(found, "streamArgProc", "(Lcom/company/dadad/api/SStreamArg;)V");
    calls.streamArgProcEx =
        lookup.method(found, "streamArgProcEx", "(Lcom/company/dadad/api/SStreamArg;Lcom/company/dadad/api/ICamera;)V");
    calls.paramUpdataProc = lookup.method(found, "paramUpdataProc", "(Lcom/company/dadad/api/SParamUpdataArg;)V");
    calls.paramUpdataProcEx = lookup.method(
        found, "paramUpdataProcEx", "(Lcom/company/dadad/api/SParamUpdataArg;Lcom/company/dadad/api/ICamera;)V");
    calls.msgChannelProc = lookup.method(found, "msgChannelProc", "(Lcom/company/dadad/api/SMsgChannelArg;)V");
    calls.msgChannelProcEx = lookup.method(found, "msgChannelProcEx",
                                           "(Lcom/company/dadad/api/SMsgChannelArg;Lcom/company/dadad/api/ICamera;)V");
    // The ids remain valid without this reference as long as the interface stays loaded, and a
    // registered callback object keeps it loaded.
    if (found.clazz != nullptr)
        env->DeleteLocalRef(found.clazz);

    // Each enum's signature repeats its class name as the return type, so both strings have to be
    // changed together.
    lookUpEnum(lookup, m_pixelType, "com/company/dadad/enumeration/EPixelType",
               "(I)Lcom/company/dadad/enumeration/EPixelType;");
    lookUpEnum(lookup, m_payloadType, "com/company/dadad/enumeration/EPayloadType",
               "(I)Lcom/company/dadad/enumeration/EPayloadType;");
    lookUpEnum(lookup, m_connectStatus, "com/company/dadad/enumeration/EConnectStatus",
               "(I)Lcom/company/dadad/enumeration/EConnectStatus;");
    lookUpEnum(lookup, m_streamEvent, "com/company/dadad/enumeration/EStreamEvent",
               "(I)Lcom/company/dadad/enumeration/EStreamEvent;");
    lookUpEnum(lookup, m_msgEventID, "com/company/dadad/enumeration/EMsgEventID",
               "(I)Lcom/company/dadad/enumeration/EMsgEventID;");
    lookUpEnum(lookup, m_cameraType, "com/company/dadad/enumeration/ECameraType",
               "(I)Lcom/company/dadad/enumeration/ECameraType;");

    // The charset string is created without the lookup object, so ok() knows nothing of it and it
    // is tested separately.
    return lookup.ok() && m_string.charsetName != nullptr;
}

// Drops the class references and the charset string. Field and method ids remain in the records as
// plain values and must not be used until initClassManager has run again. Registered callbacks and
// cameras are not touched here.
void CJniClassManager::uninitClassManager(JNIEnv* env)
{
    deleteGlobal(env, m_string.clazz);
    deleteGlobal(env, m_string.charsetName);
    deleteGlobal(env, m_arrayList.clazz);
    deleteGlobal(env, m_frameData.clazz);
    deleteGlobal(env, m_frameChunkData.clazz);
    deleteGlobal(env, m_streamStatisticsInfo.clazz);
    deleteGlobal(env, m_pcieStatisticsInfo.clazz);
    deleteGlobal(env, m_u3vStatisticsInfo.clazz);
    deleteGlobal(env, m_gigeStatisticsInfo.clazz);
    deleteGlobal(env, m_streamArg.clazz);
    deleteGlobal(env, m_paramUpdataArg.clazz);
    deleteGlobal(env, m_msgChannelArg.clazz);
    deleteGlobal(env, m_pixelType.clazz);
    deleteGlobal(env, m_payloadType.clazz);
    deleteGlobal(env, m_connectStatus.clazz);
    deleteGlobal(env, m_streamEvent.clazz);
    deleteGlobal(env, m_msgEventID.clazz);
    deleteGlobal(env, m_cameraType.clazz);
}

// Returns the member itself rather than its value, so attach can assign through it and releaseKind
// can set it to null.
jobject& CJniClassManager::callbackOf(EKind kind)
{
    switch (kind) {
    case EKind::kFrame:
        return m_eventCallBack.frameCallback;
    case EKind::kConnect:
        return m_eventCallBack.connectCallback;
    case EKind::kStream:
        return m_eventCallBack.streamCallback;
    case EKind::kParamUpdate:
        return m_eventCallBack.paramUpdateCallback;
    case EKind::kMsgChannel:
    // A value outside the enumeration ends up at the message channel, as it does in cameraOf.
    default:
        return m_eventCallBack.msgChannelCallback;
    }
}

// Must choose the same kind for a value as callbackOf does, or a callback would be paired with the
// camera of another registration.
jobject& CJniClassManager::cameraOf(EKind kind)
{
    switch (kind) {
    case EKind::kFrame:
        return m_eventCallBack.frameCamera;
    case EKind::kConnect:
        return m_eventCallBack.connectCamera;
    case EKind::kStream:
        return m_eventCallBack.streamCamera;
    case EKind::kParamUpdate:
        return m_eventCallBack.paramUpdateCamera;
    case EKind::kMsgChannel:
    default:
        return m_eventCallBack.msgChannelCamera;
    }
}

// Leaves both members null, so the next delivery of this kind finds no callback and is dropped
// with a log entry.
void CJniClassManager::releaseKind(JNIEnv* env, EKind kind)
{
    deleteGlobal(env, callbackOf(kind));
    deleteGlobal(env, cameraOf(kind));
}

// Registers a callback for one kind and replaces the one held before; registrations do not add up.
// The global references keep both objects from being collected while registered. A null callback
// leaves the kind without one. As deliver reads these members under the kind's mutex, the caller
// has to keep a change from overlapping with a delivery.
bool CJniClassManager::attach(JNIEnv* env, EKind kind, jobject callback, jobject camera)
{
    // the new references first: the caller may pass the very objects held
    jobject heldCallback = callback != nullptr ? env->NewGlobalRef(callback) : nullptr;
    jobject heldCamera = camera != nullptr ? env->NewGlobalRef(camera) : nullptr;
    // Comes after the new references are made. If the caller passed the held global reference
    // itself, releasing it first would leave nothing valid to make the new one from.
    releaseKind(env, kind);
    callbackOf(kind) = heldCallback;
    cameraOf(kind) = heldCamera;
    return true;
}

// Ends a registration only if both objects are the registered ones; otherwise it stays as it was.
// For example, a callback attached with a camera cannot be detached with a null camera: the first
// test passes, the second fails and nothing is released.
bool CJniClassManager::detach(JNIEnv* env, EKind kind, jobject callback, jobject camera)
{
    // References to one object can have different values, such as the caller's local and the held
    // global one, so they are compared by IsSameObject and not with ==.
    if (!env->IsSameObject(callback, callbackOf(kind))) {
        KXLOG_ERROR("[JNI] Proc is not attached!");
        return false;
    }
    // Two null references count as the same object, so a registration made without a camera is
    // ended by passing null.
    if (!env->IsSameObject(camera, cameraOf(kind))) {
        KXLOG_ERROR("[JNI] extraData is different!");
        return false;
    }
    releaseKind(env, kind);
    return true;
}

// This and the nine methods after it only fix the event kind for attach or detach. The callbacks
// set here are called from CB_frameArgProc.
bool CJniClassManager::jniAttachFrameArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return attach(env, EKind::kFrame, callback, camera);
}

bool CJniClassManager::jniDetchFrameArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return detach(env, EKind::kFrame, callback, camera);
}

// The callback receives an enum constant, not a record, through connectArgProc or its Ex form.
bool CJniClassManager::jniSubscribeConnectArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return attach(env, EKind::kConnect, callback, camera);
}

bool CJniClassManager::jniUnsubscribeConnectArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return detach(env, EKind::kConnect, callback, camera);
}

bool CJniClassManager::jniSubscribeStreamArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return attach(env, EKind::kStream, callback, camera);
}

// The camera must be the one given on subscribing, or null if none was given.
bool CJniClassManager::jniUnsubscribeStreamArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return detach(env, EKind::kStream, callback, camera);
}

bool CJniClassManager::jniSubscribeParamUpdataArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return attach(env, EKind::kParamUpdate, callback, camera);
}

bool CJniClassManager::jniUnsubscribeParamUpdataArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return detach(env, EKind::kParamUpdate, callback, camera);
}

// Independent of the other kinds: one callback object may be registered for several, each holding
// a global reference of its own.
bool CJniClassManager::jniSubscribeMsgChannelArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return attach(env, EKind::kMsgChannel, callback, camera);
}

// After success, message channel events are logged as having no callback and are dropped until the
// next subscription.
bool CJniClassManager::jniUnsubscribeMsgChannelArgProc(JNIEnv* env, jobject callback, jobject camera)
{
    return detach(env, EKind::kMsgChannel, callback, camera);
}

}  // namespace GenICam
}  // namespace Vorna
