/*
 * Routes a camera's connection, stream, message and parameter-update events from the device
 * wrapper to subscribers. For connection and stream events, handlers called by the device only
 * queue a record, and a thread of the entry emits it; message events are emitted straight from the
 * device's call. The hub files one entry per wrapper in a map, and parameter updates pass through
 * the hub's own queue to "proc", which looks the entry up again before emitting. Entries own
 * threads, so the code moves them out of the map under the lock and lets go of them after it, and
 * hands an entry to "proc" when the caller is one of its own threads.
 */
#include "GenICam/Src/EventFactory.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "GenApi/GCException.h"
#include "GenApi/NodeMapRef.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/LibraryEnd.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Serves both as the wait between two rounds and as the elapsed time told to _Poll, so the two
// must stay the same value: the node map counts its nodes' polling times by it.
constexpr int kPollPeriodMs = 500;
// While parked by a test, "proc" looks at its flags this often.
constexpr int kParkedIdleMs = 10;
constexpr int kExceptionCode = 8;
constexpr int kThreadPriority = 64;

// These values reach the log as plain numbers; callers of the hub just get false for anything but
// attachOk.
enum EAttachCode
{
    attachOk = 0,
    attachFailed = 1,
    deviceGone = 2,
    noSignals = 3,
    notSubscribed = 4,
    notAttached = 5,
};

using DevicePtr = Memory::TSharedPtr<CTLDeviceWrap>;
using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Text beyond 511 characters is cut by snprintf, so a long description loses its closing bracket
// in both the log and the recorded error.
void reportPollException(const char* what)
{
    char text[512];
    std::snprintf(text, sizeof text, "exception:[%s]", what);
    KXLOG_ERROR("%s", text);
    Detail::recordError(kExceptionCode, text);
}

}  // namespace

// Runs on the device's calling thread, so it sends with a zero wait: a full queue costs the record
// instead of holding up the stream. The event type is not carried on.
void SStreamInbox::notifyStreamEvt(unsigned int status, unsigned int channel, EStackEventType /*type*/,
                                   EStackStreamEventStatus eventStatus, unsigned long blockId, unsigned long timestamp)
{
    SStreamArg arg{};
    arg.channel = channel;
    arg.blockID = blockId;
    arg.timestamp = timestamp;
    arg.streamEventStatus = eventStatus;
    arg.status = status;
    queue.sendMessage(arg, 0);
}

// The thread is started only once the device has taken the delegate. With a gone device or a
// refused delegate the object still exists and accepts subscribers, but nothing is delivered.
CLinkEvt::CLinkEvt(const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_device(device)
    , m_thread(Infra::TFunction1<void, Infra::CThreadLite&>(&CLinkEvt::cameraStateThread, this), "cameraState",
               kThreadPriority)
{
    const DevicePtr live = m_device.lock();
    if (!live) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    // The delegate is bound to the shared inbox and not to this object, so a call that arrives
    // during or after destruction touches nothing but the queue.
    m_attached = live->attachState(QXGenTL::ITLDevice::StateProc(&SLinkInbox::notifyLinkEvt, m_inbox));
    if (m_attached)
        m_thread.createThread();
    else
        KXLOG_ERROR("attach state failed.");
}

CLinkEvt::~CLinkEvt()
{
    // The stop flag has to be set before the wake-up: a thread woken first could find the flag
    // clear and go back to waiting. The text sent is neither of the two states the loop knows.
    m_thread.cancelThread();
    m_inbox->queue.sendMessage("destroy", 0);  // a quick wake-up when it fits; the timed wait covers the rest
    m_thread.destroyThread();
    if (!m_attached)
        return;
    const DevicePtr live = m_device.lock();
    if (!live) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    // A delegate built from the same method and inbox stands for the one attached in the
    // constructor; there is no stored handle.
    live->detachState(QXGenTL::ITLDevice::StateProc(&SLinkInbox::notifyLinkEvt, m_inbox), false);
}

void CLinkEvt::cameraStateThread(Infra::CThreadLite& self)
{
    KXLOG_DETAIL("CLinkEvt::cameraStateThread begin.");
    while (self.looping()) {
        std::string state;
        // The flag is looked at again after the wait, so a state that was still queued when the
        // stop came is discarded and not delivered.
        if (!m_inbox->queue.receiveMessage(state, Detail::kWakeMs) || !self.looping())
            continue;
        if (m_device.expired()) {
            KXLOG_ERROR("device invalid.");
            break;
        }
        // "disconnected" becomes event 0 and "connected" event 1. Other texts are dropped without
        // a call to the subscribers.
        SConnectArg arg{};
        if (state == "disconnected")
            arg.event = 0;
        else if (state == "connected")
            arg.event = 1;
        else
            continue;
        emit(arg);
    }
    KXLOG_DETAIL("CLinkEvt::cameraStateThread end.");
}

CStreamEvt::CStreamEvt(const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_device(device)
    , m_thread(Infra::TFunction1<void, Infra::CThreadLite&>(&CStreamEvt::streamEvtTranspondThread, this),
               "streamEvtTranspond", kThreadPriority)
{
    if (m_device.expired()) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    // The thread runs from the start, while the delegate goes into the device with the first
    // subscriber, in hookAsSubscribed. Until then the loop just times out.
    m_thread.createThread();
}

CStreamEvt::~CStreamEvt()
{
    m_thread.cancelThread();
    m_inbox->queue.sendMessage(SStreamArg{}, 0);
    // The thread is joined before m_hookMutex is taken. A subscriber still running on it may call
    // attach or detach, which need that mutex, and joining under it would deadlock.
    m_thread.destroyThread();
    Guard lock(m_hookMutex);
    if (!m_attached)
        return;
    m_attached = false;
    const DevicePtr live = m_device.lock();
    if (!live) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    live->detachStreamEvent(QXGenTL::ITLDevice::StreamEventProc(&SStreamInbox::notifyStreamEvt, m_inbox), false);
}

bool CStreamEvt::attach(const Function& f)
{
    // The result tells whether the signal took the function. The hook is then brought in line with
    // the count, whatever the result was.
    const bool attached = CEventBase::attach(f);
    hookAsSubscribed();
    return attached;
}

bool CStreamEvt::detach(const Function& f)
{
    // The base call may wait for a running subscriber, so it has to finish before hookAsSubscribed
    // takes m_hookMutex. It also has to come first so that the last subscriber's removal is seen
    // as a count of 0.
    const bool detached = CEventBase::detach(f);
    hookAsSubscribed();
    return detached;
}

// Acts on a change between no subscriber and some: going from 0 to 1 attaches the delegate, 1 to 2
// and 2 to 1 return early, and 1 to 0 detaches it. After a refused attach m_attached stays false,
// so the next call with a subscriber present tries again.
void CStreamEvt::hookAsSubscribed()
{
    Guard lock(m_hookMutex);
    // Counted under the lock: when two threads subscribe and unsubscribe at once, whichever gets
    // here last sees the final count and settles the hook by it.
    const bool wanted = attachedCount() > 0;
    if (wanted == m_attached)
        return;
    const DevicePtr live = m_device.lock();
    if (!live) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    const QXGenTL::ITLDevice::StreamEventProc proc(&SStreamInbox::notifyStreamEvt, m_inbox);
    if (!wanted) {
        live->detachStreamEvent(proc, false);
        m_attached = false;
        return;
    }
    m_attached = live->attachStreamEvent(proc);
    if (!m_attached)
        KXLOG_ERROR("attach state failed.");
}

void CStreamEvt::streamEvtTranspondThread(Infra::CThreadLite& self)
{
    KXLOG_DETAIL("StreamEvt::streamEvtTranspondThread begin.");
    while (self.looping()) {
        SStreamArg arg{};
        if (!m_inbox->queue.receiveMessage(arg, Detail::kWakeMs) || !self.looping())
            continue;
        if (m_device.expired()) {
            KXLOG_ERROR("device invalid.");
            break;
        }
        emit(arg);
    }
    KXLOG_DETAIL("StreamEvt::streamEvtTranspondThread end.");
}

CMessageEvt::CMessageEvt(const Memory::TSharedPtr<CParamUpdateEvt>& paramUpdate,
                         const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_paramUpdate(paramUpdate)
    , m_device(device)
{}

void CMessageEvt::msgEventNotify(QXGenTL::SEventParam& param)
{
    // The key is copied out so that the strong reference ends with this block and the wrapper is
    // not kept alive through the subscribers' calls.
    Infra::CString key;
    {
        const DevicePtr live = m_device.lock();
        if (!live) {
            KXLOG_ERROR("device invalid.");
            return;
        }
        key = live->getKey();
    }
    // the key names the camera of the last scan
    const Memory::TSharedPtr<CInternalCamera> camera = CInternalSystem::getInstance().getCameraPtr(key);
    if (!camera || camera->getImpl() == nullptr) {
        KXLOG_ERROR("getCameraPtr return NULL.");
        return;
    }
    // The event's data goes to the camera before the emission, so subscribers run after the camera
    // has been given it. An event without data skips this step.
    if (param.entryLength != 0)
        camera->getImpl()->attachExtendBuffer(CInternalCamera::Impl::eventData, param.eventData, param.entryLength);

    SMsgChannelArg arg{};
    arg.eventID = param.eventId;
    arg.channelID = param.channel;
    arg.blockID = param.blockId;
    arg.timestamp = param.timestamp;
    emit(arg);
    SParamUpdataArg update{};
    update.isPoll = false;
    m_paramUpdate->emit(update);
}

// The parameter-update event is declared before the message event and so exists when the latter
// takes its share of it; keep that member order. A refused event delegate is only logged, and the
// other kinds of event still work.
EventSignals::EventSignals(const Memory::TWeakPtr<CTLDeviceWrap>& wrapper)
    : device(wrapper)
    , link(wrapper)
    , stream(wrapper)
    , message(new CMessageEvt(paramUpdate, wrapper))
{
    const DevicePtr live = device.lock();
    if (!live) {
        KXLOG_ERROR("device invalid.");
        return;
    }
    if (!live->attachEvent(QXGenTL::ITLDevice::EventProc(&CMessageEvt::msgEventNotify, message)))
        KXLOG_ERROR("attach state failed.");
    // Kept because the wrapper can no longer be asked once it is gone; takeSameCamera then
    // compares this copy.
    key = live->getKey();
}

EventSignals::~EventSignals()
{
    // both stop delivering before either waits for its thread
    link.cancel();
    stream.cancel();
    const DevicePtr live = device.lock();
    if (live)
        live->detachEvent(QXGenTL::ITLDevice::EventProc(&CMessageEvt::msgEventNotify, message), false);
    else
        KXLOG_ERROR("device invalid.");
}

// Needed by release: an entry destroyed on its own thread would have to join the thread it is
// running on.
bool EventSignals::runsOnCallingThread()
{
    const int self = Infra::CThread::getCurrentThreadID();
    return link.threadId() == self || stream.threadId() == self;
}

CEventFactory::CEventFactory()
    : m_paramQueue(Detail::kEventQueueCapacity, 1)
    , m_procThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CEventFactory::proc, this), "proc", kThreadPriority)
    , m_pollThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CEventFactory::paramUpdater, this), "paramUpdater",
                   kThreadPriority)
{
    // Whatever the hub's threads and entries use at exit is made before the hub is complete, so that it
    // is destroyed after the hub: the logger, the camera system and the pools of the entries' queues.
    KXlog4cpp::CKxLog::Logger_dadad();
    CInternalSystem::getInstance();
    {
        const SLinkInbox link;
        const SStreamInbox stream;
    }
    // Both threads start last because they use this object's queue, map and locks at once, and the
    // poller asks the camera system made above.
    m_procThread.createThread();
    m_pollThread.createThread();
}

CEventFactory::~CEventFactory()
{
    // the interfaces' threads above (a C handle's reconnection runs on a thread of this hub) stop first
    LibraryEnd::run();
    m_procThread.cancelThread();
    // An empty pointer wakes "proc" early, and the loop skips it. If the queue is full, the timed
    // wait ends the thread instead.
    m_paramQueue.sendMessage(Memory::TSharedPtr<ThreadQueArg>(), 0);
    m_procThread.destroyThread();
    m_pollThread.cancelThread();
    m_pollWake.post();
    m_pollThread.destroyThread();

    // The entries are swapped out and destroyed without the lock, since that joins their threads,
    // and a subscriber running there may be calling the hub and waiting for m_mapMutex.
    DeviceMap devices;
    {
        Guard lock(m_mapMutex);
        devices.swap(m_devices);
    }
    devices.clear();
    // "proc" has ended by now, so entries handed to it are let go of here.
    releaseRetired();
}

CEventFactory* CEventFactory::instance()
{
    static CEventFactory factory;
    return &factory;
}

bool CEventFactory::attachTo(EventSignals& signals, const Infra::TFunction1<void, const SConnectArg&>& f)
{
    return signals.link.attach(f);
}

// Goes through CStreamEvt::attach and not the base class, so the first subscriber also hooks the
// delegate into the device. From attachKind this happens under m_mapMutex.
bool CEventFactory::attachTo(EventSignals& signals, const Infra::TFunction1<void, const SStreamArg&>& f)
{
    return signals.stream.attach(f);
}

bool CEventFactory::attachTo(EventSignals& signals, const Infra::TFunction1<void, const SMsgChannelArg&>& f)
{
    return signals.message->attach(f);
}

bool CEventFactory::attachTo(EventSignals& signals, const Infra::TFunction1<void, const SParamUpdataArg&>& f)
{
    return signals.paramUpdate->attach(f);
}

namespace {

// The counterparts of attachTo, but called without m_mapMutex, because a detach can wait for a
// running subscriber.
bool detachFrom(EventSignals& signals, const Infra::TFunction1<void, const SConnectArg&>& f)
{
    return signals.link.detach(f);
}

bool detachFrom(EventSignals& signals, const Infra::TFunction1<void, const SStreamArg&>& f)
{
    return signals.stream.detach(f);
}

bool detachFrom(EventSignals& signals, const Infra::TFunction1<void, const SMsgChannelArg&>& f)
{
    return signals.message->detach(f);
}

bool detachFrom(EventSignals& signals, const Infra::TFunction1<void, const SParamUpdataArg&>& f)
{
    return signals.paramUpdate->detach(f);
}

}  // namespace

// Subscribers of another wrapper's entry for the same camera are not carried over; they have to
// subscribe again. A gone device gives code 2 if it still has an entry, which is then removed, but
// code 1 if it has none, because createSignalsLocked refuses it.
template <class F>
bool CEventFactory::attachKind(const DeviceWeak& device, const F& f)
{
    // An entry of the same camera goes first, and is let go of outside the lock (its threads are joined):
    // it takes its handlers back from the device before the new entry hooks in.
    SignalsPtr dropped = takeSameCamera(device);
    release(dropped);
    int code = attachOk;
    {
        Guard lock(m_mapMutex);
        const DeviceMap::iterator found = m_devices.find(device);
        if (found == m_devices.end()) {
            const SignalsPtr created = createSignalsLocked(device);
            code = created && attachTo(*created, f) ? attachOk : attachFailed;
        } else if (found->first.expired()) {
            // Moved to a local so that erasing does not destroy the entry under the lock; the
            // release below does it.
            dropped = found->second;
            m_devices.erase(found);
            code = deviceGone;
        } else if (!found->second) {
            code = noSignals;
        } else {
            code = attachTo(*found->second, f) ? attachOk : attachFailed;
        }
    }
    release(dropped);
    if (code == attachOk)
        return true;
    KXLOG_ERROR("attach proc failed. [%d]", code);
    return false;
}

template <class F>
bool CEventFactory::detachKind(const DeviceWeak& device, const F& f)
{
    // This reference keeps the entry alive through the detach below, even if another thread takes
    // it out of the map meanwhile. An entry that loses its last subscriber stays filed.
    SignalsPtr signals;
    int code = attachOk;
    {
        Guard lock(m_mapMutex);
        const DeviceMap::iterator found = m_devices.find(device);
        if (found == m_devices.end() || !found->second) {
            code = notSubscribed;
        } else if (found->first.expired()) {
            signals = found->second;
            m_devices.erase(found);
            code = deviceGone;
        } else if (!f.valid()) {
            code = notAttached;
        } else {
            signals = found->second;
        }
    }
    // outside the map lock: the call it may wait for can subscribe, which takes that lock
    if (code == attachOk && !detachFrom(*signals, f))
        code = notAttached;
    release(signals);
    if (code == attachOk)
        return true;
    KXLOG_ERROR("detach proc failed. [%d]", code);
    return false;
}

// A device that is gone has no key to compare, and one that already has an entry keeps it, so both
// return empty. The key is fetched before m_mapMutex is taken.
CEventFactory::SignalsPtr CEventFactory::takeSameCamera(const DeviceWeak& device)
{
    Infra::CString key;
    {
        const DevicePtr live = device.lock();
        if (!live)
            return SignalsPtr();
        key = live->getKey();
    }
    Guard lock(m_mapMutex);
    if (m_devices.find(device) != m_devices.end())
        return SignalsPtr();
    for (DeviceMap::iterator it = m_devices.begin(); it != m_devices.end(); ++it) {
        const DevicePtr other = it->first.lock();
        const bool sameCamera = other ? other->getKey() == key : (it->second && it->second->key == key);
        if (sameCamera) {
            SignalsPtr taken = it->second;
            m_devices.erase(it);
            return taken;
        }
    }
    return SignalsPtr();
}

// The caller holds m_mapMutex from its lookup to the insertion here, so no second entry for the
// device can be filed in between. Running out of memory becomes an empty result, which attachKind
// reports as a failed attach.
CEventFactory::SignalsPtr CEventFactory::createSignalsLocked(const DeviceWeak& device)
{
    if (device.expired()) {
        KXLOG_ERROR("device invalid.");
        return SignalsPtr();
    }
    SignalsPtr created;
    try {
        created = SignalsPtr(new EventSignals(device));
    } catch (const std::bad_alloc&) {
        KXLOG_ERROR("new signals failed.");
        return SignalsPtr();
    }
    if (!m_devices.emplace(device, created).second) {
        // ends here, under the lock: nobody is subscribed to it yet, so its threads stop at once
        KXLOG_ERROR("add to factory failed.");
        return SignalsPtr();
    }
    return created;
}

// Example: a subscriber on "cameraState" attaches to a new wrapper of the same camera, and the old
// entry being dropped is the one it runs on. That entry is parked in m_retired and "proc" ends it.
// The caller's pointer is empty afterwards in either case.
void CEventFactory::release(SignalsPtr& signals)
{
    if (signals && signals->runsOnCallingThread()) {
        Guard lock(m_retiredMutex);
        m_retired.push_back(signals);
    }
    signals.reset();
}

void CEventFactory::releaseRetired()
{
    // Declared outside the locked block so that the entries end after m_retiredMutex is free.
    // Their destructors wait for threads that may be in release, which takes that mutex.
    Infra::TVector<SignalsPtr> retired;
    {
        Guard lock(m_retiredMutex);
        if (m_retired.size() == 0)
            return;
        retired = m_retired;
        m_retired = Infra::TVector<SignalsPtr>();
    }
}

bool CEventFactory::attach(const DeviceWeak& device, const Infra::TFunction1<void, const SConnectArg&>& f)
{
    return attachKind(device, f);
}

bool CEventFactory::attach(const DeviceWeak& device, const Infra::TFunction1<void, const SStreamArg&>& f)
{
    return attachKind(device, f);
}

bool CEventFactory::attach(const DeviceWeak& device, const Infra::TFunction1<void, const SMsgChannelArg&>& f)
{
    return attachKind(device, f);
}

bool CEventFactory::attach(const DeviceWeak& device, const Infra::TFunction1<void, const SParamUpdataArg&>& f)
{
    return attachKind(device, f);
}

bool CEventFactory::detach(const DeviceWeak& device, const Infra::TFunction1<void, const SConnectArg&>& f)
{
    return detachKind(device, f);
}

bool CEventFactory::detach(const DeviceWeak& device, const Infra::TFunction1<void, const SStreamArg&>& f)
{
    return detachKind(device, f);
}

bool CEventFactory::detach(const DeviceWeak& device, const Infra::TFunction1<void, const SMsgChannelArg&>& f)
{
    return detachKind(device, f);
}

bool CEventFactory::detach(const DeviceWeak& device, const Infra::TFunction1<void, const SParamUpdataArg&>& f)
{
    return detachKind(device, f);
}

// Does no lookup and calls no subscriber, because it may run inside GenApi's lock; the device is
// matched to its entry later, on "proc".
void CEventFactory::paramUpdateNotify(const DeviceWeak& device, Infra::TVector<Infra::CString>& names)
{
    Memory::TSharedPtr<ThreadQueArg> arg(new ThreadQueArg);
    arg->device = device;
    arg->names = names;
    m_paramQueue.sendMessage(arg, 0);
}

bool CEventFactory::setMaxEventMsgQSize(int size)
{
    KXLOG_DETAIL("MaxEventMsgQSize=[%d]", size);
    m_paramQueue.setMaxMessages(size);
    return true;
}

void CEventFactory::proc(Infra::CThreadLite& self)
{
    while (self.looping()) {
        // Done at the top of each round, before the parking check, so retired entries end even
        // while the queue is parked.
        releaseRetired();
        Memory::TSharedPtr<ThreadQueArg> message;
        {
            Guard gate(m_procGate);
            if (m_procParked) {
                // Unlocked before the sleep, or the gate would stay held for nearly all of the
                // parked time.
                gate.unlock();
                Infra::CThread::sleep(kParkedIdleMs);
                continue;
            }
            if (!m_paramQueue.receiveMessage(message, Detail::kWakeMs))
                continue;
        }
        if (!message || !self.looping())
            continue;
        // The entry is referenced under the lock and emitted to without it, so subscribers may
        // attach and detach freely. An update for a device without an entry is dropped.
        SignalsPtr signals;
        {
            Guard lock(m_mapMutex);
            const DeviceMap::const_iterator found = m_devices.find(message->device);
            if (found != m_devices.end())
                signals = found->second;
        }
        if (signals) {
            SParamUpdataArg update{};
            update.isPoll = message->isPoll;
            update.names = message->names;
            signals->paramUpdate->emit(update);
        }
        // If the entry was erased meanwhile, this may be the last reference. It can end here,
        // since "proc" is not a thread of any entry.
        release(signals);
    }
}

void CEventFactory::paramUpdater(Infra::CThreadLite& self)
{
    while (self.looping()) {
        pollOnce();
        // The wait comes on top of the round itself: with 200 ms of polling, rounds start about
        // 700 ms apart. The destructor's post ends the wait at once.
        m_pollWake.pend(kPollPeriodMs);
    }
}

void CEventFactory::pollOnce()
{
    // Works on a copy of the map, because polling talks to devices and can set off callbacks;
    // holding m_mapMutex for that would block every attach and detach.
    DeviceMap devices;
    {
        Guard lock(m_mapMutex);
        devices = m_devices;
    }
    for (const auto& entry : devices) {
        Infra::CString key;
        {
            const DevicePtr live = entry.first.lock();
            if (!live)
                continue;
            key = live->getKey();
        }
        const Memory::TSharedPtr<CInternalCamera> camera = CInternalSystem::getInstance().getCameraPtr(key);
        CInternalCamera::Impl* const impl = camera ? camera->getImpl() : nullptr;
        // the switch first: the link check asks the device, which only polled cameras need
        if (impl == nullptr || !impl->getPollingTimeUpdateParamSwitch())
            continue;
        // Locked anew, since the wrapper may have gone after its key was read.
        const DevicePtr live = entry.first.lock();
        if (!live || !live->isConnected(true))
            continue;
        const Memory::TSharedPtr<GenApi::CNodeMapRef> nodeMap = impl->getNodeMap();
        if (!nodeMap)
            continue;
        // Caught per camera, so one that fails neither ends the thread nor keeps the rest from
        // being polled. GenericException derives from std::exception, so its handler has to come
        // first.
        try {
            nodeMap->_Poll(kPollPeriodMs);
        } catch (const GenICam_3_0::GenericException& e) {
            reportPollException(e.GetDescription());
        } catch (const std::exception& e) {
            reportPollException(e.what());
        }
    }
    // the copies may hold the last references of entries erased meanwhile; this thread is none of theirs
}

}  // namespace GenICam
}  // namespace Vorna
