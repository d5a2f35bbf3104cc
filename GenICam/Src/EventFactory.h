// CEventFactory: the process-wide event hub. It keeps one EventSignals per device wrapper (connection,
// stream, message-channel and parameter-update subscribers), moves transport events onto its own threads
// and polls the node maps of cameras that asked for it.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include <Infra/Function.h>
#include <Infra/MsgQue.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/SharedPtr.h>
#include <Infra/Signal.h>
#include <Infra/String.h>
#include <Infra/Thread.h>
#include <Infra/Vector.h>

#include "GenICam/EventArgs.h"
#include "GenICam/Src/WeakPtrCmp.h"
#include "GenTL/EventParam.h"
#include "GenTL/StreamRecords.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;

namespace Detail {

// Subscribers of one kind of event of one device.
constexpr int kEventSlots = 10;
// Entries a delivery queue holds; one that finds it full is dropped.
constexpr int kEventQueueCapacity = 1024;
// How long a hub thread waits for its queue before it looks at its stop flag again: stopping never
// depends on a wake-up fitting into a full queue.
constexpr unsigned int kWakeMs = 100;

}  // namespace Detail

// One signal of one record type with ten slots; emission calls outside every hub lock.
template <class Arg>
class CEventBase
{
public:
    using Function = Infra::TFunction1<void, const Arg&>;
    using Signal = Infra::TSignal1<const Arg&>;

    CEventBase() = default;
    CEventBase(const CEventBase&) = delete;
    CEventBase& operator=(const CEventBase&) = delete;

    // An equal function already attached counts as attached and takes no second slot.
    bool attach(const Function& f)
    {
        const int result = m_signal.attach(f);
        return result > 0 || result == Signal::alreadyAttached;
    }
    // Waits for a call of f running on another thread, never for one on the calling thread.
    bool detach(const Function& f) { return m_signal.detach(f, true) >= 0; }
    void emit(const Arg& arg) { m_signal(arg); }
    int attachedCount() const { return m_signal.attachedCount(); }

private:
    Signal m_signal{Detail::kEventSlots};
};

class CParamUpdateEvt : public CEventBase<SParamUpdataArg>
{};

// What the transport's state thread hands in, queued for "cameraState". Shared with the device's delegate,
// so a device that still calls after the entry is gone only queues into a queue nobody reads.
struct SLinkInbox
{
    void notifyLinkEvt(const std::string& state) { queue.sendMessage(state, 0); }

    Utils::TMsgQue<std::string> queue{Detail::kEventQueueCapacity, 1};
};

// What the transport's stream-event thread hands in, queued for "streamEvtTranspond".
struct SStreamInbox
{
    void notifyStreamEvt(unsigned int status, unsigned int channel, EStackEventType type,
                         EStackStreamEventStatus eventStatus, unsigned long blockId, unsigned long timestamp);

    Utils::TMsgQue<SStreamArg> queue{Detail::kEventQueueCapacity, 1};
};

// Connection events of one device on its thread "cameraState".
// Owns:      the thread; the inbox jointly with the device's state delegate.
// Calls out: subscribers on "cameraState", no hub lock held.
class CLinkEvt : public CEventBase<SConnectArg>
{
public:
    explicit CLinkEvt(const Memory::TWeakPtr<CTLDeviceWrap>& device);
    // Stops the thread (unless called on it), then takes the delegate back from the device.
    ~CLinkEvt();
    // Asks the thread to stop without waiting: it delivers nothing more.
    void cancel() { m_thread.cancelThread(); }
    int threadId() { return m_thread.getThreadID(); }

private:
    friend class CEventFactoryTestPeer;

    void cameraStateThread(Infra::CThreadLite& self);

    const Memory::TWeakPtr<CTLDeviceWrap> m_device;
    const Memory::TSharedPtr<SLinkInbox> m_inbox{new SLinkInbox};
    bool m_attached = false;
    Infra::CThreadLite m_thread;
};

// Stream events of one device on its thread "streamEvtTranspond". Its delegate is in the device only
// while it has a subscriber: a stream queues no event per frame that nobody takes.
// Locks:     m_hookMutex guards m_attached; under it the device's stream-event delegates are changed.
class CStreamEvt : public CEventBase<SStreamArg>
{
public:
    explicit CStreamEvt(const Memory::TWeakPtr<CTLDeviceWrap>& device);
    ~CStreamEvt();
    // The first subscriber hooks the delegate into the device, the last one's detach takes it back.
    bool attach(const Function& f);
    bool detach(const Function& f);
    void cancel() { m_thread.cancelThread(); }
    int threadId() { return m_thread.getThreadID(); }

private:
    friend class CEventFactoryTestPeer;

    void streamEvtTranspondThread(Infra::CThreadLite& self);
    // The delegate into the device when there is a subscriber, out of it when there is none.
    void hookAsSubscribed();

    const Memory::TWeakPtr<CTLDeviceWrap> m_device;
    const Memory::TSharedPtr<SStreamInbox> m_inbox{new SStreamInbox};
    Infra::CMutex m_hookMutex;
    bool m_attached = false;  // by m_hookMutex
    Infra::CThreadLite m_thread;
};

// Message-channel events, emitted on the transport's message thread. Shared with the device's event
// delegate; it shares the parameter-update event too, which the empty update after each event goes to.
class CMessageEvt : public CEventBase<SMsgChannelArg>
{
public:
    CMessageEvt(const Memory::TSharedPtr<CParamUpdateEvt>& paramUpdate, const Memory::TWeakPtr<CTLDeviceWrap>& device);

    void msgEventNotify(QXGenTL::SEventParam& param);

private:
    const Memory::TSharedPtr<CParamUpdateEvt> m_paramUpdate;
    const Memory::TWeakPtr<CTLDeviceWrap> m_device;
};

// The four events of one device wrapper. Built under the hub's device-map lock; hooks its handlers into
// the device on construction and takes them back on destruction (in reverse member order).
struct EventSignals
{
    explicit EventSignals(const Memory::TWeakPtr<CTLDeviceWrap>& device);
    ~EventSignals();
    EventSignals(const EventSignals&) = delete;
    EventSignals& operator=(const EventSignals&) = delete;

    // Whether the calling thread is one of this entry's own threads, which cannot wait for themselves.
    bool runsOnCallingThread();

    Infra::CString key;  // the wrapper's camera key; empty when it was gone already
    const Memory::TWeakPtr<CTLDeviceWrap> device;
    const Memory::TSharedPtr<CParamUpdateEvt> paramUpdate{new CParamUpdateEvt};
    CLinkEvt link;
    CStreamEvt stream;
    Memory::TSharedPtr<CMessageEvt> message;
};

// Owns:      the parameter-update queue, the device map with its EventSignals, the threads "proc"
//            (parameter updates) and "paramUpdater" (polling).
// Calls in:  any thread; paramUpdateNotify only queues (GenApi callbacks inside GenApi's lock call it).
// Calls out: subscribers on the hub's and the entries' threads and on the transport's message thread,
//            never under m_mapMutex; the device wrappers (attach of the handlers) under m_mapMutex; the
//            camera system and node maps (polling) with no hub lock held.
// Locks:     m_mapMutex, then a signal's lock (attach); nobody takes m_mapMutex under a signal's lock.
//            m_retiredMutex and m_procGate are leaves.
// Lifetime:  built on the first instance() call, destroyed at exit.
class CEventFactory
{
public:
    // One queued parameter-update notification.
    struct ThreadQueArg
    {
        bool isPoll = false;
        Memory::TWeakPtr<CTLDeviceWrap> device;
        Infra::TVector<Infra::CString> names;
    };

    using DeviceWeak = Memory::TWeakPtr<CTLDeviceWrap>;

    static CEventFactory* instance();

    CEventFactory(const CEventFactory&) = delete;
    CEventFactory& operator=(const CEventFactory&) = delete;

    // Adds a subscriber of that kind for the device, creating the device's entry on first use. False
    // (logged "attach proc failed. [%d]") for an empty function, full slots, a gone device.
    bool attach(const DeviceWeak& device, const Infra::TFunction1<void, const SConnectArg&>& f);
    bool attach(const DeviceWeak& device, const Infra::TFunction1<void, const SStreamArg&>& f);
    bool attach(const DeviceWeak& device, const Infra::TFunction1<void, const SMsgChannelArg&>& f);
    bool attach(const DeviceWeak& device, const Infra::TFunction1<void, const SParamUpdataArg&>& f);
    // Removes it; returns only after a call of f running on another thread has ended. False (logged
    // "detach proc failed. [%d]"): 4 device never subscribed, 2 device gone, 5 f not attached.
    bool detach(const DeviceWeak& device, const Infra::TFunction1<void, const SConnectArg&>& f);
    bool detach(const DeviceWeak& device, const Infra::TFunction1<void, const SStreamArg&>& f);
    bool detach(const DeviceWeak& device, const Infra::TFunction1<void, const SMsgChannelArg&>& f);
    bool detach(const DeviceWeak& device, const Infra::TFunction1<void, const SParamUpdataArg&>& f);

    // Queues a copy of the names for the device's subscribers; never waits; dropped when the queue is full.
    void paramUpdateNotify(const DeviceWeak& device, Infra::TVector<Infra::CString>& names);
    // The capacity of the parameter-update queue; what is queued stays.
    bool setMaxEventMsgQSize(int size);

    // Attaher: f into the signal of its kind of the entry.
    static bool attachTo(EventSignals& signals, const Infra::TFunction1<void, const SConnectArg&>& f);
    static bool attachTo(EventSignals& signals, const Infra::TFunction1<void, const SStreamArg&>& f);
    static bool attachTo(EventSignals& signals, const Infra::TFunction1<void, const SMsgChannelArg&>& f);
    static bool attachTo(EventSignals& signals, const Infra::TFunction1<void, const SParamUpdataArg&>& f);

private:
    friend class CEventFactoryTestPeer;

    using SignalsPtr = Memory::TSharedPtr<EventSignals>;
    using DeviceMap = std::map<DeviceWeak, SignalsPtr, WeakPtrCmp<CTLDeviceWrap>>;
    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

    CEventFactory();
    ~CEventFactory();

    template <class F>
    bool attachKind(const DeviceWeak& device, const F& f);
    template <class F>
    bool detachKind(const DeviceWeak& device, const F& f);
    // Takes out the entry of another wrapper of the device's camera (same key, or the key stored when
    // that wrapper is gone) when the device has no entry yet; at most one.
    SignalsPtr takeSameCamera(const DeviceWeak& device);
    // The entry for the device, made and filed.
    SignalsPtr createSignalsLocked(const DeviceWeak& device);
    // Lets go of an entry; one that would end on one of its own threads is handed to "proc" instead.
    void release(SignalsPtr& signals);
    void releaseRetired();
    void proc(Infra::CThreadLite& self);
    void paramUpdater(Infra::CThreadLite& self);
    void pollOnce();

    Utils::TMsgQue<Memory::TSharedPtr<ThreadQueArg>> m_paramQueue;
    Infra::CMutex m_mapMutex;
    DeviceMap m_devices;  // guarded by m_mapMutex
    Infra::CMutex m_retiredMutex;
    Infra::TVector<SignalsPtr> m_retired;  // guarded by m_retiredMutex
    Infra::CSemaphore m_pollWake;
    // Tests read the queue themselves: "proc" takes nothing while parked. Held by "proc" while it waits
    // for the queue, so that parking waits for a receive under way.
    Infra::CMutex m_procGate;
    std::atomic<bool> m_procParked{false};
    Infra::CThreadLite m_procThread;
    Infra::CThreadLite m_pollThread;
};

}  // namespace GenICam
}  // namespace Vorna
