// CJniHandle: the object behind one camera handle of the Java bindings: the camera, its stream source and
// event subscriber, the image output settings, the class cache, the locks of the callback kinds, and the
// library subscriptions that deliver into Java.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <jni.h>

#include <GenICam/Camera.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/Frame.h>
#include <GenICam/StreamSource.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/JNIAPI/JniClassManager.h"
#include "GenICam/Src/JNIAPI/JniImageConvert.h"

namespace Vorna {
namespace GenICam {

class CJniHandle;

// The lock of one callback kind. It knows the thread holding it, so that code on that thread (a Java
// callback calling back into the library) can tell, instead of waiting for itself.
class CJniKindMutex
{
public:
    bool enter();
    bool leave();
    bool heldByThisThread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    Infra::CMutex m_mutex;
    std::atomic<std::thread::id> m_owner{};  // set by the holder after entering, cleared before leaving
};

// What the frame and event delegates are bound to: it holds the handle weakly and takes it for each
// delivery, so that a delivery under way keeps the handle alive and one after its end finds nothing. The
// delegates hold this object strongly; the library may keep them after the handle is gone.
class CJniHandleBinder
{
public:
    void bind(const Memory::TSharedPtr<CJniHandle>& handle) { m_handle = handle; }

    void frame(const CFrame& frame);
    void connect(const SConnectArg& arg);
    void stream(const SStreamArg& arg);
    void paramUpdate(const SParamUpdataArg& arg);
    void msgChannel(const SMsgChannelArg& arg);

private:
    Memory::TWeakPtr<CJniHandle> m_handle;  // set once, before any delegate is handed out
};

// Owns:      the camera; the stream source and event subscriber made by an open; the class cache (its class
//            references until the object ends, its registered Java objects until uninitHandle).
// Calls in:  the natives, each holding the object (a shared reference from the registry) while it runs, on
//            any Java thread; the binder on the library's delivery threads.
// Calls out: IStreamSource, IEventSubscribe, ICamera; Java, through the environment of the calling thread.
// Locks:     the objects mutex guards the stream source and event subscriber pointers, never held across a
//            call out. Each kind's mutex serialises the changes of that kind's registered Java objects with
//            its deliveries; no kind mutex is held while (un)subscribing at the library, whose detach waits for
//            a running delivery. The frame kind's mutex also guards the converter: a delivery and a fetch's
//            filling of a FrameData hold it.
class CJniHandle
{
public:
    using EKind = CJniClassManager::EKind;

    // A handle over camera (not empty), bound to its own binder; not initialised.
    static Memory::TSharedPtr<CJniHandle> create(const ICameraPtr& camera);
    CJniHandle(const CJniHandle&) = delete;
    CJniHandle& operator=(const CJniHandle&) = delete;
    // Deletes the class cache's class references through the virtual machine, attaching the thread for it
    // when it is not attached: the last reference may go on a library thread.
    ~CJniHandle();

    // Stores the virtual machine and fills the class cache. False ("[JNI] Get JavaVM failed.", a lookup's
    // message) leaves nothing pending; the object is then dropped unregistered.
    bool initHandle(JNIEnv* env);
    // Ends the handle: no subscription is taken after it; the frame delegate is detached, the four event
    // kinds unsubscribed and the registered Java objects deleted, each kind under its mutex (unless this
    // thread holds it, in a delivery of that kind). Running natives keep the object and its class references.
    void uninitHandle(JNIEnv* env);

    // Replace what the handle holds (stream channel 0); false ("[JNI] Create stream object fail.", "[JNI]
    // Create eventSubscribe object fail.") when the system gives none. A frame delegate attached to the
    // stream source replaced is detached from it first.
    bool createCameraStreamSource();
    bool createCameraEventSubscribe();

    JavaVM* getHandleJavaVM() const { return m_vm; }
    ICameraPtr getHandleCameraSptr() const { return m_camera; }
    IStreamSourcePtr getHandleStreamSptr() const;
    IEventSubscribePtr getHandleEventSubscribeSptr() const;

    // The output layout and demosaic method of frames reaching Java, stored unchecked.
    void setImageOutFormat(uint32_t format) { m_imageOutFormat.store(format); }
    void setImageBayerDemosaic(uint32_t method) { m_bayerDemosaic.store(method); }
    uint32_t getImageOutFormat() const { return m_imageOutFormat.load(); }
    uint32_t getImageBayerDemosaic() const { return m_bayerDemosaic.load(); }

    // The class cache; its registered objects change only under their kind's mutex.
    CJniClassManager& classManager() { return *m_classManager; }
    CJniKindMutex& kindMutex(EKind kind) { return m_kindMutexes[static_cast<int>(kind)]; }
    // The calling thread is in a delivery of kind on this handle: a Java callback calling a native that
    // would wait for that kind's mutex, which would wait for itself.
    bool inOwnDelivery(EKind kind) const { return m_kindMutexes[static_cast<int>(kind)].heldByThisThread(); }

    // The library's frame delegate and event subscriptions, bound to this handle: the result of the stream
    // source or event subscriber (false without one, and after uninitHandle). What is attached is what
    // uninitHandle takes back. subscribe and unsubscribe take the four event kinds, not kFrame.
    bool attachFrameProc();
    bool detachFrameProc();
    bool subscribe(EKind kind);
    bool unsubscribe(EKind kind);
    // The delegates these hand the library: equal for every call, bound to the binder.
    IStreamSource::FrameProc frameProc() const;
    IEventSubscribe::ConnectProc connectProc() const;
    IEventSubscribe::StreamProc streamProc() const;
    IEventSubscribe::ParamUpdateProc paramUpdateProc() const;
    IEventSubscribe::MsgChannelProc msgChannelProc() const;

    // Deliveries, entered through the binder on the library's threads: each turns its record into a Java
    // object and calls the kind's registered object (the Ex method with the camera object registered with
    // it), under the kind's mutex, inside a local frame of its own, on a thread attached for that delivery
    // when it was not attached (detached after it). An exception the Java method throws is described and
    // cleared. Nothing when the virtual machine is ending (CJniVmGate); otherwise logged failures: no
    // machine ("[JNI] The vm is null."), no attachment, no object of the kind registered (the kind's "...
    // jobject not found!"), no Java record ("[JNI] The frameDataObject is null.").
    void CB_frameArgProc(const CFrame& frame);
    void CB_connectArgProc(const SConnectArg& arg);
    void CB_streamArgProc(const SStreamArg& arg);
    void CB_paramUpdateProc(const SParamUpdataArg& arg);
    void CB_msgChannelProc(const SMsgChannelArg& arg);

    // ---- Java records made from the library's (JniFrame.cpp, JniCallbacks.cpp). New local references; null
    // when a JNI call failed (logged, its exception cleared) unless said otherwise. Callers of the frame
    // ones hold the frame kind's mutex: the converter serves one conversion at a time.

    // A FrameData of frame: valid only for a frame that is not valid, otherwise with every field; null also
    // when the image cannot be stored.
    jobject createFrameDataObject(JNIEnv* env, const CFrame& frame);
    // Stores frame's image in the handle's output layout into frameData's image and imageSize: the camera's
    // bytes for output 0 or 255, otherwise converted through the handle's converter, re-made when the
    // frame needs another size. False, storing nothing, when the conversion cannot be made ("[JNI]
    // imageConvertBuffer is null!" for a size of 0 or past the cap, "[JNI] Image convert is failed!" for a
    // source the layer refuses, "[JNI] imageOutFormat [%d] is unknown!").
    bool setFrameDataBuffer(JNIEnv* env, jobject frameData, const CFrame& frame);
    // Sets the fields after the image, from frameStatus to chunkDataList, in that order.
    bool setFrameDataFields(JNIEnv* env, jobject frameData, const CFrame& frame);
    jobject createPayLoadTypesListObject(JNIEnv* env, const CFrame& frame);
    jobject createChunkDataListObject(JNIEnv* env, const CFrame& frame);
    jobject createStreamEventObject(JNIEnv* env, const SStreamArg& arg);
    jobject createParamUpdateEventObject(JNIEnv* env, const SParamUpdataArg& arg);
    jobject createMsgChannelEventObject(JNIEnv* env, const SMsgChannelArg& arg);
    // The converter as the last conversion left it; empty before the first.
    Memory::TSharedPtr<CImageConvert> getImageConvertSptr() const { return m_imageConvert; }

    // A String of text's bytes decoded as "utf-8"; null for a null text.
    jstring cstringTojstring(JNIEnv* env, const char* text);
    // A new zero-terminated C text of text's "utf-8" bytes, which the caller frees with delete[]; null for
    // a null or empty string, and when it cannot be allocated ("[JNI] Alloc cstr memory fail.").
    char* jstringTocstring(JNIEnv* env, jstring text);

private:
    CJniHandle(const ICameraPtr& camera, const Memory::TSharedPtr<CJniHandleBinder>& binder);

    // The library's subscribe or unsubscribe of kind with this handle's delegate.
    bool callSubscriber(const IEventSubscribePtr& events, EKind kind, bool on) const;
    // Takes back what kind has at the library, if anything.
    void takeBack(EKind kind);
    // The steps every delivery shares; call makes the Java call with the kind's registered callback and
    // camera objects (the camera null for a plain registration).
    template <class Call>
    void deliver(EKind kind, const char* missingMessage, Call call);
    // Appends the index-th chunk of frame to list, in a local frame of its own.
    bool addChunk(JNIEnv* env, const CFrame& frame, uint32_t index, jobject list);

    JavaVM* m_vm = nullptr;  // set by initHandle, before the object is registered
    const ICameraPtr m_camera;
    const Memory::TSharedPtr<CJniHandleBinder> m_binder;
    mutable Infra::CMutex m_objectsMutex;
    IStreamSourcePtr m_stream;    // by m_objectsMutex
    IEventSubscribePtr m_events;  // by m_objectsMutex
    std::atomic<uint32_t> m_imageOutFormat{0};
    std::atomic<uint32_t> m_bayerDemosaic{0};
    Memory::TSharedPtr<CImageConvert> m_imageConvert;  // by the frame kind's mutex
    const Memory::TSharedPtr<CJniClassManager> m_classManager;
    CJniKindMutex m_kindMutexes[CJniClassManager::kKinds];
    // What each kind has at the library; set after a successful (un)subscribe, taken with exchange.
    std::atomic<bool> m_atLibrary[CJniClassManager::kKinds] = {};
    std::atomic<bool> m_ended{false};
};

}  // namespace GenICam
}  // namespace Vorna
