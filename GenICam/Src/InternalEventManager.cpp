/*
 * Connects callers' functions to the event hub for one camera's device. A plain function goes to
 * the hub as given. A function with a user pointer is first wrapped in a record on a list shared
 * by all managers, and the hub gets a delegate to that record, which adds the pointer to each
 * call. Unsubscribing finds the record by function and pointer, takes it off the list and detaches
 * the same delegate. Message channel subscriptions also open the device's channel once the hub has
 * accepted them.
 */
#include "GenICam/Src/InternalEventManager.h"

#include <list>

#include <Infra/Mutex.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using DeviceWeak = Memory::TWeakPtr<CTLDeviceWrap>;
using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

constexpr uint16_t kMessageChannel = 0;

// One subscription with a user pointer: exactly one of the four functions is set. The hub's slot holds
// the record through its delegate, so a call under way keeps it alive after the unsubscribe.
struct CEventCallBack
{
    CInternalEventManager::ConnectProcEx connect;
    CInternalEventManager::ParamUpdateProcEx paramUpdate;
    CInternalEventManager::StreamProcEx stream;
    CInternalEventManager::MsgChannelProcEx msgChannel;
    // Only compared and passed back, never dereferenced or freed here, so the caller keeps
    // whatever it points to alive while calls can still arrive.
    void* user = nullptr;
    // the device it was attached to, so that an unsubscribe through another camera's object detaches it
    DeviceWeak device;

    void onConnectArgsCallBack(const SConnectArg& arg) { call(connect, arg); }
    void onParamUpdateCallBack(const SParamUpdataArg& arg) { call(paramUpdate, arg); }
    void onStreamArgCallBack(const SStreamArg& arg) { call(stream, arg); }
    void onMsgChannelCallBack(const SMsgChannelArg& arg) { call(msgChannel, arg); }

    // An invalid function is stored like a valid one; its events then end here without a call.
    template <class F, class Arg>
    void call(const F& f, const Arg& arg)
    {
        if (f.valid())
            f(arg, user);
    }
};

using RecordPtr = Memory::TSharedPtr<CEventCallBack>;

// Per kind: the record's function and its adapter.
template <class Arg>
struct SKind;

// The primary template has no definition, so using an argument type without a specialization fails
// to compile.
template <>
struct SKind<SConnectArg>
{
    static constexpr auto function = &CEventCallBack::connect;
    static constexpr auto adapter = &CEventCallBack::onConnectArgsCallBack;
};

template <>
struct SKind<SParamUpdataArg>
{
    static constexpr auto function = &CEventCallBack::paramUpdate;
    static constexpr auto adapter = &CEventCallBack::onParamUpdateCallBack;
};

// Example: for SStreamArg, (*record).*function = f writes record->stream, and the delegate runs
// onStreamArgCallBack, which reads that same field. The two members of a specialization must
// therefore always name the same kind.
template <>
struct SKind<SStreamArg>
{
    static constexpr auto function = &CEventCallBack::stream;
    static constexpr auto adapter = &CEventCallBack::onStreamArgCallBack;
};

template <>
struct SKind<SMsgChannelArg>
{
    static constexpr auto function = &CEventCallBack::msgChannel;
    static constexpr auto adapter = &CEventCallBack::onMsgChannelCallBack;
};

Infra::CMutex gs_mutexCEventCallBackList;
std::list<RecordPtr> g_CEventCallBackList;  // guarded by gs_mutexCEventCallBackList

// Attach and detach each build their own delegate here; both name the same adapter and the same
// record, so they denote the same target.
template <class Arg>
Infra::TFunction1<void, const Arg&> adapterOf(const RecordPtr& record)
{
    return Infra::TFunction1<void, const Arg&>(SKind<Arg>::adapter, record);
}

// The listed record of this kind with an equal function and the same user; the list's end when none.
template <class Arg, class F>
std::list<RecordPtr>::iterator findRecordLocked(const F& f, void* user)
{
    // The caller must hold the list's lock, and keep it for as long as it uses the returned
    // iterator, since an erase on another thread would invalidate it.
    for (auto it = g_CEventCallBackList.begin(); it != g_CEventCallBackList.end(); ++it) {
        if ((*it)->user == user && ((**it).*SKind<Arg>::function) == f)
            return it;
    }
    return g_CEventCallBackList.end();
}

// Returns a bool so that the forwarding methods can use it as the other branch of their
// conditional.
bool logNoImpl()
{
    KXLOG_ERROR("param invalid.");
    return false;
}

}  // namespace

// Holds the device weakly, so a manager does not keep its device alive.
class CInternalEventManager::Impl
{
public:
    explicit Impl(const DeviceWeak& device)
        : m_device(device)
    {}

    // No record is made and the list is not searched, so the duplicate check of subscribeEx does
    // not apply to plain functions.
    template <class Arg>
    bool subscribe(const Infra::TFunction1<void, const Arg&>& f)
    {
        return CEventFactory::instance()->attach(m_device, f);
    }

    template <class Arg>
    bool unsubscribe(const Infra::TFunction1<void, const Arg&>& f)
    {
        return CEventFactory::instance()->detach(m_device, f);
    }

    // Lists the record first, then attaches it. Search and insertion share one hold of the lock,
    // so two threads bringing the same pair cannot both pass the check. The device takes no part
    // in the comparison: a pair listed for one camera is refused for a second, yet the same user
    // pointer may be listed with another function.
    template <class Arg, class F>
    bool subscribeEx(const F& f, void* user)
    {
        RecordPtr record(new CEventCallBack);
        {
            Guard lock(gs_mutexCEventCallBackList);
            if (findRecordLocked<Arg>(f, user) != g_CEventCallBackList.end()) {
                // Released early so that logging does not run under the lock.
                lock.unlock();
                KXLOG_ERROR("the proc has already been attached.");
                return false;
            }
            (*record).*SKind<Arg>::function = f;
            record->user = user;
            record->device = m_device;
            // Listed only after function, user and device are set, so a search never meets a
            // half-filled record.
            g_CEventCallBackList.push_back(record);
        }
        // a failed attach leaves the record listed: the pair stays refused until it is unsubscribed
        return CEventFactory::instance()->attach(m_device, adapterOf<Arg>(record));
    }

    // Delists the record before detaching it, so the pair is off the list whatever the hub
    // answers, and repeating the call finds nothing.
    template <class Arg, class F>
    bool unsubscribeEx(const F& f, void* user)
    {
        RecordPtr record;
        {
            Guard lock(gs_mutexCEventCallBackList);
            const auto found = findRecordLocked<Arg>(f, user);
            if (found == g_CEventCallBackList.end()) {
                lock.unlock();
                KXLOG_ERROR("proc is not attached Or pUser is different.");
                return false;
            }
            // This copy keeps the record alive once the list's own reference is erased; the detach
            // below still needs its device and its address.
            record = *found;
            g_CEventCallBackList.erase(found);
        }
        // Runs after the lock is released: detach waits for a call running on another thread, and
        // if that callback were itself subscribing a pair, it would be waiting for this lock.
        if (!CEventFactory::instance()->detach(record->device, adapterOf<Arg>(record))) {
            KXLOG_ERROR("detach fail.");
            return false;
        }
        return true;
    }

    void openMessageChannel()
    {
        // The locked pointer keeps the device alive during the call; if the device is already
        // gone, nothing is opened and the subscription still reports success.
        const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
        if (device)
            device->openMessageChannel(kMessageChannel);  // the result is not consulted
    }

private:
    const DeviceWeak m_device;
};

// Both branches create an Impl. An invalid camera gives it an empty device pointer, so later
// subscriptions still reach the hub, which refuses them.
CInternalEventManager::CInternalEventManager(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    if (!camera || camera->getImpl() == nullptr) {
        KXLOG_ERROR("camera is invalid.");
        m_impl = std::make_unique<Impl>(DeviceWeak());
        return;
    }
    m_impl = std::make_unique<Impl>(camera->getImpl()->getTLDeviceWrapWptr());
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that class.
CInternalEventManager::~CInternalEventManager() = default;

bool CInternalEventManager::subscribeConnectArgs(const ConnectProc& proc)
{
    return m_impl ? m_impl->subscribe(proc) : logNoImpl();
}

bool CInternalEventManager::unsubscribeConnectArgs(const ConnectProc& proc)
{
    return m_impl ? m_impl->unsubscribe(proc) : logNoImpl();
}

bool CInternalEventManager::subscribeParamUpdate(const ParamUpdateProc& proc)
{
    return m_impl ? m_impl->subscribe(proc) : logNoImpl();
}

bool CInternalEventManager::unsubscribeParamUpdate(const ParamUpdateProc& proc)
{
    return m_impl ? m_impl->unsubscribe(proc) : logNoImpl();
}

bool CInternalEventManager::subscribeStreamArg(const StreamProc& proc)
{
    return m_impl ? m_impl->subscribe(proc) : logNoImpl();
}

bool CInternalEventManager::unsubscribeStreamArg(const StreamProc& proc)
{
    return m_impl ? m_impl->unsubscribe(proc) : logNoImpl();
}

bool CInternalEventManager::subscribeMsgChannel(const MsgChannelProc& proc)
{
    if (!m_impl)
        return logNoImpl();
    if (!m_impl->subscribe(proc))
        return false;
    // Opened after the attach, so the callback is in place before the channel can deliver through
    // it; a refused subscription leaves the channel alone.
    m_impl->openMessageChannel();
    return true;
}

bool CInternalEventManager::unsubscribeMsgChannel(const MsgChannelProc& proc)
{
    return m_impl ? m_impl->unsubscribe(proc) : logNoImpl();
}

// The event type is named explicitly because subscribeEx takes the function as a free type F, from
// which Arg cannot be deduced; the plain variants deduce it.
bool CInternalEventManager::subscribeConnectArgsEx(const ConnectProcEx& proc, void* user)
{
    return m_impl ? m_impl->subscribeEx<SConnectArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::unsubscribeConnectArgsEx(const ConnectProcEx& proc, void* user)
{
    return m_impl ? m_impl->unsubscribeEx<SConnectArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::subscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user)
{
    return m_impl ? m_impl->subscribeEx<SParamUpdataArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::unsubscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user)
{
    return m_impl ? m_impl->unsubscribeEx<SParamUpdataArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::subscribeStreamArgEx(const StreamProcEx& proc, void* user)
{
    return m_impl ? m_impl->subscribeEx<SStreamArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::unsubscribeStreamArgEx(const StreamProcEx& proc, void* user)
{
    return m_impl ? m_impl->unsubscribeEx<SStreamArg>(proc, user) : logNoImpl();
}

bool CInternalEventManager::subscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user)
{
    if (!m_impl)
        return logNoImpl();
    if (!m_impl->subscribeEx<SMsgChannelArg>(proc, user))
        return false;
    // Each accepted pair requests the channel again; no state here remembers an earlier opening.
    m_impl->openMessageChannel();
    return true;
}

bool CInternalEventManager::unsubscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user)
{
    return m_impl ? m_impl->unsubscribeEx<SMsgChannelArg>(proc, user) : logNoImpl();
}

// Bypasses m_impl, so it also works on a manager made from an invalid camera.
bool CInternalEventManager::setMaxEventMsgQSize(int size)
{
    return CEventFactory::instance()->setMaxEventMsgQSize(size);
}

}  // namespace GenICam
}  // namespace Vorna
