// The event-subscription natives: a Java EventCallBack (and, for the Ex pair, a camera object passed back to
// it) registered for one event kind of a handle, and the library subscription that delivers into it.
#include <GenICam/EventSubscribe.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"

namespace Vorna {
namespace GenICam {
namespace {

using HandlePtr = Memory::TSharedPtr<CJniHandle>;
using KindGuard = Infra::Detail::TScopedLock<CJniKindMutex>;
using EKind = CJniClassManager::EKind;
using Register = bool (CJniClassManager::*)(JNIEnv*, jobject, jobject);

// One event kind: its class-cache registration and removal.
struct SEventKind
{
    // Picks the mutex in CJniHandle and the library call in CJniHandle::callSubscriber. The two
    // member pointers must belong to the same kind, or the library would deliver one event while
    // the Java objects wait under another.
    EKind kind;
    // Called through the handle's class manager with the callback first and the camera second.
    // Both are plain jobject, so the compiler does not notice if they are swapped.
    Register add;
    // Its answer becomes the result of unsubscribe() once the library has let go.
    Register remove;
};

// The kinds differ only in these three values, which lets subscribe() and unsubscribe() serve all
// of them without a switch.
constexpr SEventKind kConnect{EKind::kConnect, &CJniClassManager::jniSubscribeConnectArgProc,
                              &CJniClassManager::jniUnsubscribeConnectArgProc};
constexpr SEventKind kStream{EKind::kStream, &CJniClassManager::jniSubscribeStreamArgProc,
                             &CJniClassManager::jniUnsubscribeStreamArgProc};
constexpr SEventKind kParamUpdate{EKind::kParamUpdate, &CJniClassManager::jniSubscribeParamUpdataArgProc,
                                  &CJniClassManager::jniUnsubscribeParamUpdataArgProc};
// Another kind needs more than a row here: without a case in CJniHandle::callSubscriber it is
// refused, and without an entry in kEventKinds uninitHandle() would not take it back from the
// library.
constexpr SEventKind kMsgChannel{EKind::kMsgChannel, &CJniClassManager::jniSubscribeMsgChannelArgProc,
                                 &CJniClassManager::jniUnsubscribeMsgChannelArgProc};

// The opening of every native: the handle, which must have an event subscriber (made by an open), and a
// callback; a native called from a delivery of the same kind on this handle refuses, since it would wait for
// the kind's mutex that very delivery holds.
HandlePtr eventHandle(jlong handle, const SEventKind& kind, jobject callback, const char* native)
{
    // The shared pointer is held until the native returns, so the handle object outlives its
    // removal by another thread meanwhile.
    HandlePtr found = CJniCommon::getInstance().getHandle(handle);
    // The subscriber is null until createCameraEventSubscribe() succeeds and again while that
    // method replaces it, so a call during a reopen is refused just like one with an unknown
    // handle.
    if (!found || !found->getHandleEventSubscribeSptr()) {
        JNILOG_ERROR(native, "[JNI] The event point check is null.");
        return HandlePtr();
    }
    // Has to come before any lock is taken, because both callers go on to lock this kind's mutex.
    // Only the requested kind is tested, so a stream callback may still change the connect
    // subscription.
    if (found->inOwnDelivery(kind.kind)) {
        JNILOG_ERROR(native, "[JNI] Not allowed in an event callback of the same kind and camera.");
        return HandlePtr();
    }
    // A null camera is no error and is not tested: the natives without Ex pass nullptr for it.
    if (callback == nullptr) {
        JNILOG_ERROR(native, "[JNI] The callback is null.");
        return HandlePtr();
    }
    return found;
}

// Registers the Java objects first and subscribes at the library second, so an event delivered as
// soon as the library accepts already finds its callback. The result is that of the library
// subscription.
jboolean subscribe(JNIEnv* env, jlong handle, const SEventKind& kind, jobject callback, jobject camera,
                   const char* native)
{
    const HandlePtr found = eventHandle(handle, kind, callback, native);
    if (!found)
        return JNI_FALSE;
    {
        // The lock ends with this block, before found->subscribe() runs. Holding it across the
        // library call would make a delivery of this kind wait for that call, and the two could
        // block each other.
        KindGuard lock(found->kindMutex(kind.kind));
        (found->classManager().*kind.add)(env, callback, camera);
    }
    // the objects stay registered when the library refuses the delegate
    return found->subscribe(kind.kind) ? JNI_TRUE : JNI_FALSE;
}

// Goes the opposite way to subscribe(): the library first, the Java objects second. JNI_FALSE
// therefore has two meanings: the library refused and the objects stay registered, or the library
// let go but the given pair was not found.
jboolean unsubscribe(JNIEnv* env, jlong handle, const SEventKind& kind, jobject callback, jobject camera,
                     const char* native)
{
    const HandlePtr found = eventHandle(handle, kind, callback, native);
    // Takes only the kind, not the callback, so the delivery of this kind stops whichever pair the
    // caller names.
    if (!found || !found->unsubscribe(kind.kind))
        return JNI_FALSE;
    // the library subscription is gone even when the objects do not match those registered
    KindGuard lock(found->kindMutex(kind.kind));
    // A delivery that began before the library let go may still be running in another thread. The
    // lock makes the removal wait for it, so its objects are not released under it.
    return (found->classManager().*kind.remove)(env, callback, camera) ? JNI_TRUE : JNI_FALSE;
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::jniGuarded;

// Registers the callback with a null camera. JNI_unsubscribeConnectArg passes the same null, so
// the two name the same pair.
jboolean JNI_subscribeConnectArg(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The name is written out because __func__ inside the lambda would give the name of its
        // call operator, not of the native.
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kConnect, callback, nullptr,
                                         "JNI_subscribeConnectArg");
    });
}

// With a null camera this makes the same registration as JNI_subscribeConnectArg; only the name in
// the log differs.
jboolean JNI_subscribeConnectArgEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kConnect, callback, camera,
                                         "JNI_subscribeConnectArgEx");
    });
}

jboolean JNI_unsubscribeConnectArg(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kConnect, callback, nullptr,
                                           "JNI_unsubscribeConnectArg");
    });
}

// Give the camera that was used to subscribe. With another one the library subscription still
// ends, but the result is JNI_FALSE.
jboolean JNI_unsubscribeConnectArgEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kConnect, callback, camera,
                                           "JNI_unsubscribeConnectArgEx");
    });
}

// Concerns the stream events of the subscriber, not the images: those are attached through
// CJniHandle::attachFrameProc() on the stream source.
jboolean JNI_subscribeStreamArg(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kStream, callback, nullptr,
                                         "JNI_subscribeStreamArg");
    });
}

jboolean JNI_subscribeStreamArgEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kStream, callback, camera,
                                         "JNI_subscribeStreamArgEx");
    });
}

jboolean JNI_unsubscribeStreamArg(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kStream, callback, nullptr,
                                           "JNI_unsubscribeStreamArg");
    });
}

jboolean JNI_unsubscribeStreamArgEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kStream, callback, camera,
                                           "JNI_unsubscribeStreamArgEx");
    });
}

// Like its siblings it works only after the event subscriber has been created; the subscription is
// not kept for later when there is none.
jboolean JNI_subscribeParamUpdate(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kParamUpdate, callback, nullptr,
                                         "JNI_subscribeParamUpdate");
    });
}

jboolean JNI_subscribeParamUpdateEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kParamUpdate, callback, camera,
                                         "JNI_subscribeParamUpdateEx");
    });
}

jboolean JNI_unsubscribeParamUpdate(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kParamUpdate, callback, nullptr,
                                           "JNI_unsubscribeParamUpdate");
    });
}

jboolean JNI_unsubscribeParamUpdateEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kParamUpdate, callback, camera,
                                           "JNI_unsubscribeParamUpdateEx");
    });
}

jboolean JNI_subscribeMsgChannel(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kMsgChannel, callback, nullptr,
                                         "JNI_subscribeMsgChannel");
    });
}

jboolean JNI_subscribeMsgChannelEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::subscribe(env, handle, Vorna::GenICam::kMsgChannel, callback, camera,
                                         "JNI_subscribeMsgChannelEx");
    });
}

// Each kind has its own library flag and mutex in CJniHandle, so ending this one leaves the other
// subscriptions as they are.
jboolean JNI_unsubscribeMsgChannel(JNIEnv* env, jclass, jlong handle, jobject callback)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kMsgChannel, callback, nullptr,
                                           "JNI_unsubscribeMsgChannel");
    });
}

jboolean JNI_unsubscribeMsgChannelEx(JNIEnv* env, jclass, jlong handle, jobject callback, jobject camera)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::unsubscribe(env, handle, Vorna::GenICam::kMsgChannel, callback, camera,
                                           "JNI_unsubscribeMsgChannelEx");
    });
}
