// The deliveries of CJniHandle into Java on the library's threads, and the event records they pass.
#include <exception>

#include "GenICam/Src/JNIAPI/JniHandle.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniRecords.h"
#include "GenICam/Src/JNIAPI/JniThreadEnv.h"
#include "GenICam/Src/JNIAPI/JniVmGate.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using KindGuard = Infra::Detail::TScopedLock<CJniKindMutex>;
using EKind = CJniClassManager::EKind;
using SCalls = CJniClassManager::SJniEventCallBack;

// A delivery's record, its lists and the strings in them; a list's entries are released one by one.
constexpr jint kDeliveryFrameCapacity = 32;

// Picks one kind's pair out of a copy of the registrations. Both outputs are the manager's global
// references, not new ones, so the caller must not delete them. Either may be null: deliver drops
// the event for a null callback, and callJava takes a null camera as a registration made without
// one.
void registered(const SCalls& calls, EKind kind, jobject& callback, jobject& camera)
{
    switch (kind) {
    case EKind::kFrame:
        callback = calls.frameCallback;
        camera = calls.frameCamera;
        return;
    case EKind::kConnect:
        callback = calls.connectCallback;
        camera = calls.connectCamera;
        return;
    case EKind::kStream:
        callback = calls.streamCallback;
        camera = calls.streamCamera;
        return;
    case EKind::kParamUpdate:
        callback = calls.paramUpdateCallback;
        camera = calls.paramUpdateCamera;
        return;
    // Shares its branch with default, so both outputs are assigned whatever value kind has.
    case EKind::kMsgChannel:
    default:
        callback = calls.msgChannelCallback;
        camera = calls.msgChannelCamera;
        return;
    }
}

// The kind's plain or Ex method, as the registration had a camera object or not.
void callJava(JNIEnv* env, jobject callback, jobject camera, jmethodID plain, jmethodID ex, jobject arg)
{
    // The application gets back the camera object it registered, as an extra last argument. An
    // exception thrown by the Java method stays pending here; deliver looks for it once the call
    // is over.
    if (camera != nullptr)
        env->CallVoidMethod(callback, ex, arg, camera);
    else
        env->CallVoidMethod(callback, plain, arg);
}

// A new ArrayList of one String per name, in order; null when a JNI call failed.
jobject nameList(JNIEnv* env, const CJniClassManager& classes, const Infra::TVector<Infra::CString>& names)
{
    // Class and method ids come from the manager's records, so a delivery makes no lookup of its
    // own.
    const CJniClassManager::SJniArrayList lists = classes.getJniArrayList();
    jobject list = env->NewObject(lists.clazz, lists.init);
    if (jniRaised(env, "ArrayList()") || list == nullptr)
        return nullptr;
    // An event without names gives an empty list, not null, which lets the callers take null as
    // failure.
    for (const Infra::CString& name : names) {
        // A list that could not be filled to the end is dropped whole, so the application does not
        // get a shortened one.
        if (!jniAddString(env, classes, list, name.c_str())) {
            env->DeleteLocalRef(list);
            return nullptr;
        }
    }
    return list;
}

}  // namespace

// Takes one event into Java on the calling thread: pass the gate, get an environment, lock the
// kind, read its registration, open a local frame, then let call build the argument and invoke the
// method. If a step before call fails, the event is dropped. The kind's mutex stays held while the
// Java method runs, so a delivery of the same kind on another thread waits for it.
template <class Call>
void CJniHandle::deliver(EKind kind, const char* missingMessage, Call call)
{
    // Declared first and therefore released last: the pass outlives the local frame, the lock and
    // the thread's environment.
    const CJniVmPass pass;
    if (!pass.entered())
        return;
    if (m_vm == nullptr) {
        KXLOG_ERROR("[JNI] The vm is null.");
        return;
    }
    const CJniThreadEnv thread(m_vm);
    JNIEnv* const env = thread.env();
    if (env == nullptr)
        return;
    // declared after the environment: left before the thread is detached
    KindGuard lock(kindMutex(kind));
    // Read under the lock. The copy repeats the reference values without owning them: once
    // releaseKind has run they refer to nothing, so they must not be kept beyond this delivery.
    const SCalls calls = m_classManager->getJniEventCallBack();
    jobject callback = nullptr;
    jobject camera = nullptr;
    registered(calls, kind, callback, camera);
    if (callback == nullptr) {
        KXLOG_ERROR("%s", missingMessage);
        return;
    }
    // A library thread may not return to Java for a long time, and until then local references
    // would pile up. Popping the frame frees what call created, also when it gave up halfway.
    const CJniLocalFrame frame(env, kDeliveryFrameCapacity);
    if (!frame.pushed())
        return;
    // No C++ exception may travel into the library's thread. After one is logged the check below
    // still runs, since a Java exception can be pending as well.
    try {
        call(env, calls, callback, camera);
    } catch (const std::exception& error) {
        KXLOG_ERROR("exception:[%s]", error.what());
    } catch (...) {
        KXLOG_ERROR("exception:[%s]", "unknown");
    }
    // the application's exception ends here: the library's thread carries on with the next delivery
    if (env->ExceptionCheck()) {
        // Prints the Java stack trace. The exception has to be cleared before the thread is used
        // again, as only a few JNI calls are allowed while one is pending.
        env->ExceptionDescribe();
        env->ExceptionClear();
        KXLOG_ERROR("[JNI] The Java callback raised an exception!");
    }
}

// The lambda may capture frame by reference because deliver runs it before returning; the same
// holds for arg in the other callbacks.
void CJniHandle::CB_frameArgProc(const CFrame& frame)
{
    deliver(EKind::kFrame, "[JNI] JobjectFrameCallbackKey jobject not found!",
            [this, &frame](JNIEnv* env, const SCalls& calls, jobject callback, jobject camera) {
                // a copy sharing the frame's data, as a fetch would hold it
                const CFrame copy(frame);
                // Without a data object the application is not called at all, so its method need
                // not expect null.
                jobject data = createFrameDataObject(env, copy);
                if (data == nullptr) {
                    KXLOG_ERROR("[JNI] The frameDataObject is null.");
                    return;
                }
                callJava(env, callback, camera, calls.frameArgProc, calls.frameArgProcEx, data);
            });
}

void CJniHandle::CB_connectArgProc(const SConnectArg& arg)
{
    deliver(
        EKind::kConnect, "[JNI] g_connectCallbackJobject jobject not found!",
        [this, &arg](JNIEnv* env, const SCalls& calls, jobject callback, jobject camera) {
            // This kind has no record: the argument is the enum constant that stands for
            // arg.event. If none can be had, the event ends here.
            jobject constant = nullptr;
            if (!jniEnumConstant(env, m_classManager->getJniEConnectStatus(), static_cast<jint>(arg.event), constant))
                return;
            callJava(env, callback, camera, calls.connectArgProc, calls.connectArgProcEx, constant);
        });
}

void CJniHandle::CB_streamArgProc(const SStreamArg& arg)
{
    deliver(EKind::kStream, "[JNI] g_streamCallbackJobject jobject not found!",
            [this, &arg](JNIEnv* env, const SCalls& calls, jobject callback, jobject camera) {
                // A null record means that a JNI call failed while it was being built; the Java
                // method is then skipped.
                if (jobject record = createStreamEventObject(env, arg))
                    callJava(env, callback, camera, calls.streamArgProc, calls.streamArgProcEx, record);
            });
}

void CJniHandle::CB_paramUpdateProc(const SParamUpdataArg& arg)
{
    deliver(EKind::kParamUpdate, "[JNI] g_paramUpdataCallbackJobject jobject not found!",
            [this, &arg](JNIEnv* env, const SCalls& calls, jobject callback, jobject camera) {
                if (jobject record = createParamUpdateEventObject(env, arg))
                    callJava(env, callback, camera, calls.paramUpdataProc, calls.paramUpdataProcEx, record);
            });
}

void CJniHandle::CB_msgChannelProc(const SMsgChannelArg& arg)
{
    deliver(EKind::kMsgChannel, "[JNI] g_msgChannelCallbackJobject jobject not found!",
            [this, &arg](JNIEnv* env, const SCalls& calls, jobject callback, jobject camera) {
                if (jobject record = createMsgChannelEventObject(env, arg))
                    callJava(env, callback, camera, calls.msgChannelProc, calls.msgChannelProcEx, record);
            });
}

// Builds the Java record of a stream event and gives a local reference, or null on failure. The
// numbers of the block and the timestamp become decimal strings, as their Java fields are of type
// String.
jobject CJniHandle::createStreamEventObject(JNIEnv* env, const SStreamArg& arg)
{
    const CJniClassManager::SJniSStreamArg type = m_classManager->getJniSStreamArg();
    jobject record = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "SStreamArg()") || record == nullptr)
        return nullptr;
    env->SetIntField(record, type.channel, static_cast<jint>(arg.channel));
    jstring blockId = jniDecimal(env, arg.blockID);
    // Tried only if the first string was made, so a null timestamp stands for either failure and
    // one test below covers both.
    jstring timestamp = blockId != nullptr ? jniDecimal(env, arg.timestamp) : nullptr;
    jobject status = nullptr;
    if (timestamp == nullptr ||
        !jniEnumConstant(env, m_classManager->getJniEStreamEvent(), static_cast<jint>(arg.streamEventStatus), status)) {
        env->DeleteLocalRef(record);
        return nullptr;
    }
    // The object fields are set only after each of them exists, so a record that is returned is
    // complete.
    env->SetObjectField(record, type.blockID, blockId);
    env->SetObjectField(record, type.timestamp, timestamp);
    env->SetObjectField(record, type.streamEventStatus, status);
    env->SetIntField(record, type.status, static_cast<jint>(arg.status));
    return record;
}

// The record of a parameter update: the poll flag and the names. It is released again if the name
// list cannot be built.
jobject CJniHandle::createParamUpdateEventObject(JNIEnv* env, const SParamUpdataArg& arg)
{
    const CJniClassManager::SJniSParamUpdataArg type = m_classManager->getJniSParamUpdataArg();
    jobject record = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "SParamUpdataArg()") || record == nullptr)
        return nullptr;
    env->SetBooleanField(record, type.isPoll, arg.isPoll ? JNI_TRUE : JNI_FALSE);
    jobject names = nameList(env, *m_classManager, arg.names);
    if (names == nullptr) {
        env->DeleteLocalRef(record);
        return nullptr;
    }
    env->SetObjectField(record, type.paramNamesList, names);
    return record;
}

jobject CJniHandle::createMsgChannelEventObject(JNIEnv* env, const SMsgChannelArg& arg)
{
    const CJniClassManager::SJniSMsgChannelArg type = m_classManager->getJniSMsgChannelArg();
    jobject record = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "SMsgChannelArg()") || record == nullptr)
        return nullptr;
    jobject eventId = nullptr;
    const bool identified =
        jniEnumConstant(env, m_classManager->getJniEMsgEventID(), static_cast<jint>(arg.eventID), eventId);
    // From here each step runs only if the one before it succeeded, and the last result tells for
    // all. If jniDecimal fails for blockID, blockId is null, hence timestamp is null, hence names
    // is null, and the record is released.
    jstring blockId = identified ? jniDecimal(env, arg.blockID) : nullptr;
    jstring timestamp = blockId != nullptr ? jniDecimal(env, arg.timestamp) : nullptr;
    jobject names = timestamp != nullptr ? nameList(env, *m_classManager, arg.names) : nullptr;
    if (names == nullptr) {
        env->DeleteLocalRef(record);
        return nullptr;
    }
    env->SetObjectField(record, type.eventID, eventId);
    env->SetIntField(record, type.channelID, static_cast<jint>(arg.channelID));
    env->SetObjectField(record, type.blockID, blockId);
    env->SetObjectField(record, type.timestamp, timestamp);
    env->SetObjectField(record, type.paramNamesList, names);
    return record;
}

}  // namespace GenICam
}  // namespace Vorna
