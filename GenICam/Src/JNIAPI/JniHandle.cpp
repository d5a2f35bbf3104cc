/*
 * Ties a camera to its Java handle: library deliveries arrive at a binder, which refers to the
 * handle weakly and passes them to the CB_ methods. Attaching and subscribing fail until the two
 * createCamera methods have made their library objects, whose replacement m_objectsMutex guards.
 * m_atLibrary records by kind what the library still holds. uninitHandle() takes that back and
 * then releases the Java objects, while the class cache itself goes in the destructor.
 */
#include "GenICam/Src/JNIAPI/JniHandle.h"

#include <GenICam/System.h>

#include "GenICam/Src/JNIAPI/JniThreadEnv.h"
#include "GenICam/Src/JNIAPI/JniVmGate.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using KindGuard = Infra::Detail::TScopedLock<CJniKindMutex>;
using EKind = CJniClassManager::EKind;

constexpr uint16_t kStreamChannel = 0;
constexpr EKind kEventKinds[] = {EKind::kConnect, EKind::kStream, EKind::kParamUpdate, EKind::kMsgChannel};

// The value is used as an array index, and uninitHandle() counts from 0 to kKinds - 1 to reach the
// kinds, so the enumerators must run from 0 without gaps.
int index(EKind kind)
{
    return static_cast<int>(kind);
}

}  // namespace

bool CJniKindMutex::enter()
{
    const bool entered = m_mutex.enter();
    if (entered)
        m_owner.store(std::this_thread::get_id());
    return entered;
}

bool CJniKindMutex::leave()
{
    // Cleared while the mutex is still held. After the unlock, another thread could already have
    // entered, and this store would wipe its id.
    m_owner.store(std::thread::id());
    return m_mutex.leave();
}

void CJniHandleBinder::frame(const CFrame& frame)
{
    // A delivery that comes after the handle is gone is dropped. Otherwise this pointer keeps the
    // handle alive during the callback and may be the last one, so the destructor can run in the
    // delivering thread.
    if (const Memory::TSharedPtr<CJniHandle> handle = m_handle.lock())
        handle->CB_frameArgProc(frame);
}

void CJniHandleBinder::connect(const SConnectArg& arg)
{
    if (const Memory::TSharedPtr<CJniHandle> handle = m_handle.lock())
        handle->CB_connectArgProc(arg);
}

void CJniHandleBinder::stream(const SStreamArg& arg)
{
    if (const Memory::TSharedPtr<CJniHandle> handle = m_handle.lock())
        handle->CB_streamArgProc(arg);
}

void CJniHandleBinder::paramUpdate(const SParamUpdataArg& arg)
{
    if (const Memory::TSharedPtr<CJniHandle> handle = m_handle.lock())
        handle->CB_paramUpdateProc(arg);
}

void CJniHandleBinder::msgChannel(const SMsgChannelArg& arg)
{
    if (const Memory::TSharedPtr<CJniHandle> handle = m_handle.lock())
        handle->CB_msgChannelProc(arg);
}

Memory::TSharedPtr<CJniHandle> CJniHandle::create(const ICameraPtr& camera)
{
    const Memory::TSharedPtr<CJniHandleBinder> binder(new CJniHandleBinder);
    Memory::TSharedPtr<CJniHandle> handle(new CJniHandle(camera, binder));
    // Needs a shared pointer to the finished handle, so it cannot be done in the constructor.
    binder->bind(handle);
    return handle;
}

CJniHandle::CJniHandle(const ICameraPtr& camera, const Memory::TSharedPtr<CJniHandleBinder>& binder)
    : m_camera(camera)
    , m_binder(binder)
    , m_classManager(new CJniClassManager)
{}

CJniHandle::~CJniHandle()
{
    if (m_vm == nullptr)
        return;
    // a virtual machine that is ending takes its references with it
    const CJniVmPass pass;
    if (!pass.entered())
        return;
    // The last owner may let go in any thread, so the environment is obtained for the current one
    // instead of being kept from initHandle().
    const CJniThreadEnv thread(m_vm);
    JNIEnv* const env = thread.env();
    if (env == nullptr)
        return;
    // nothing is left to register meanwhile: no one else holds the object
    for (int kind = 0; kind < CJniClassManager::kKinds; ++kind)
        m_classManager->releaseKind(env, static_cast<EKind>(kind));
    m_classManager->uninitClassManager(env);
}

bool CJniHandle::initHandle(JNIEnv* env)
{
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) {
        KXLOG_ERROR("[JNI] Get JavaVM failed.");
        return false;
    }
    // Set before the class cache is filled, so the destructor also cleans up after an
    // initialisation that failed halfway.
    m_vm = vm;
    return m_classManager->initClassManager(env);
}

void CJniHandle::uninitHandle(JNIEnv* env)
{
    // Must precede the take-backs. attachFrameProc() and subscribe() set their flag and then read
    // m_ended, so either they see the end or takeBack() sees their flag.
    m_ended.store(true);
    takeBack(EKind::kFrame);
    for (EKind kind : kEventKinds)
        takeBack(kind);
    for (int kind = 0; kind < CJniClassManager::kKinds; ++kind) {
        CJniKindMutex& mutex = m_kindMutexes[kind];
        // a callback of this kind ending its own handle holds the mutex already
        if (mutex.heldByThisThread()) {
            m_classManager->releaseKind(env, static_cast<EKind>(kind));
        } else {
            // Waits for a callback of this kind that is running in another thread before its
            // objects are released.
            KindGuard lock(mutex);
            m_classManager->releaseKind(env, static_cast<EKind>(kind));
        }
    }
}

bool CJniHandle::createCameraStreamSource()
{
    IStreamSourcePtr old;
    {
        Guard lock(m_objectsMutex);
        old = m_stream;
        m_stream.reset();
    }
    // Done outside m_objectsMutex, so a delivery that asks for the stream meanwhile is not
    // blocked. The callback is not carried over: attachFrameProc() has to be called again for the
    // new source.
    if (old && m_atLibrary[index(EKind::kFrame)].exchange(false))
        old->detachGrabbing(frameProc());
    old.reset();
    const IStreamSourcePtr made = CSystem::getInstance().createStreamSource(m_camera, kStreamChannel);
    if (!made) {
        KXLOG_ERROR("[JNI] Create stream object fail.");
        return false;
    }
    Guard lock(m_objectsMutex);
    m_stream = made;
    return true;
}

bool CJniHandle::createCameraEventSubscribe()
{
    {
        // what the library holds for the old subscriber is the camera's: the new one reaches it as well
        Guard lock(m_objectsMutex);
        m_events.reset();
    }
    const IEventSubscribePtr made = CSystem::getInstance().createEventSubscribe(m_camera);
    if (!made) {
        KXLOG_ERROR("[JNI] Create eventSubscribe object fail.");
        return false;
    }
    Guard lock(m_objectsMutex);
    m_events = made;
    return true;
}

IStreamSourcePtr CJniHandle::getHandleStreamSptr() const
{
    Guard lock(m_objectsMutex);
    return m_stream;
}

IEventSubscribePtr CJniHandle::getHandleEventSubscribeSptr() const
{
    Guard lock(m_objectsMutex);
    return m_events;
}

IStreamSource::FrameProc CJniHandle::frameProc() const
{
    // Attaching and detaching both build the delegate here, from the same function and binder, so
    // they name the same target.
    return IStreamSource::FrameProc(&CJniHandleBinder::frame, m_binder);
}

IEventSubscribe::ConnectProc CJniHandle::connectProc() const
{
    return IEventSubscribe::ConnectProc(&CJniHandleBinder::connect, m_binder);
}

IEventSubscribe::StreamProc CJniHandle::streamProc() const
{
    return IEventSubscribe::StreamProc(&CJniHandleBinder::stream, m_binder);
}

IEventSubscribe::ParamUpdateProc CJniHandle::paramUpdateProc() const
{
    return IEventSubscribe::ParamUpdateProc(&CJniHandleBinder::paramUpdate, m_binder);
}

IEventSubscribe::MsgChannelProc CJniHandle::msgChannelProc() const
{
    return IEventSubscribe::MsgChannelProc(&CJniHandleBinder::msgChannel, m_binder);
}

// Passes on the library's answer. Frames have no call here and give false, as they belong to the
// stream source.
bool CJniHandle::callSubscriber(const IEventSubscribePtr& events, EKind kind, bool on) const
{
    switch (kind) {
    case EKind::kConnect:
        return on ? events->subscribeConnectArgs(connectProc()) : events->unsubscribeConnectArgs(connectProc());
    case EKind::kStream:
        return on ? events->subscribeStreamArg(streamProc()) : events->unsubscribeStreamArg(streamProc());
    case EKind::kParamUpdate:
        return on ? events->subscribeParamUpdate(paramUpdateProc()) : events->unsubscribeParamUpdate(paramUpdateProc());
    case EKind::kMsgChannel:
        return on ? events->subscribeMsgChannel(msgChannelProc()) : events->unsubscribeMsgChannel(msgChannelProc());
    case EKind::kFrame:
    default:
        return false;
    }
}

bool CJniHandle::attachFrameProc()
{
    const IStreamSourcePtr stream = getHandleStreamSptr();
    if (!stream || m_ended.load() || !stream->attachGrabbing(frameProc()))
        return false;
    m_atLibrary[index(EKind::kFrame)].store(true);
    // an end that began meanwhile may have missed it
    if (m_ended.load()) {
        takeBack(EKind::kFrame);
        return false;
    }
    return true;
}

bool CJniHandle::detachFrameProc()
{
    const IStreamSourcePtr stream = getHandleStreamSptr();
    if (!stream || !stream->detachGrabbing(frameProc()))
        return false;
    // Cleared only after the library agreed. After a refusal the flag stays set, and
    // uninitHandle() tries once more.
    m_atLibrary[index(EKind::kFrame)].store(false);
    return true;
}

bool CJniHandle::subscribe(EKind kind)
{
    const IEventSubscribePtr events = getHandleEventSubscribeSptr();
    if (kind == EKind::kFrame || !events || m_ended.load() || !callSubscriber(events, kind, true))
        return false;
    m_atLibrary[index(kind)].store(true);
    if (m_ended.load()) {
        takeBack(kind);
        return false;
    }
    return true;
}

bool CJniHandle::unsubscribe(EKind kind)
{
    const IEventSubscribePtr events = getHandleEventSubscribeSptr();
    if (kind == EKind::kFrame || !events || !callSubscriber(events, kind, false))
        return false;
    m_atLibrary[index(kind)].store(false);
    return true;
}

void CJniHandle::takeBack(EKind kind)
{
    // The exchange lets a single caller through when uninitHandle() and a late subscribe() both
    // get here, so the library is asked once.
    if (!m_atLibrary[index(kind)].exchange(false))
        return;
    if (kind == EKind::kFrame) {
        if (const IStreamSourcePtr stream = getHandleStreamSptr())
            stream->detachGrabbing(frameProc());
    } else if (const IEventSubscribePtr events = getHandleEventSubscribeSptr()) {
        callSubscriber(events, kind, false);
    }
}

}  // namespace GenICam
}  // namespace Vorna
