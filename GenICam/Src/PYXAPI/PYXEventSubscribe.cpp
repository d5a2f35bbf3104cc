// The C interface's event subscription: the four exported functions and the handle members that store
// the caller's function and make the handle's own procedure follow it at the event subscriber.
#include <atomic>

#include <GenICam/EventSubscribe.h>
#include <GenICam/PYXApi.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The failure lines of one kind's (un)subscription.
struct SSubscribeTexts
{
    const char* subscribeFailed;
    const char* unsubscribeFailed;
};

// A closing handle gives the same line and status as one without an event subscriber, so callers
// need to handle one case for both.
int refuseClosed()
{
    KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
    return PYX_STATUS_NO_RESOURCE;
}

// Stores proc and user under the record's lock (then runs stored, still under it), and subscribes or
// unsubscribes with no lock held: the event subscriber's detach waits for a running delivery, which
// takes the record's lock. requested, when given, follows the subscribed mark. A subscription is marked
// under the lock only while the handle takes subscriptions; one that a close or destroy overtook is
// taken back, since the teardown reads the mark under that lock and cannot have seen it.
template <class Record, class Proc, class Stored, class Subscribe, class Unsubscribe>
int follow(const CPYXHandle& handle, Record& record, Proc proc, void* user, Stored stored, Subscribe subscribe,
           Unsubscribe unsubscribe, const SSubscribeTexts& texts, std::atomic<uint8_t>* requested)
{
    Guard lock(record.mutex);
    // Function and user pointer change together under the lock, because a delivery copies both
    // under it and must not pair a new function with an old pointer.
    record.proc = proc;
    record.user = user;
    stored();
    const bool subscribed = record.subscribed.load() == 1;
    // A null proc is the request to unsubscribe; another value subscribes or just replaces the
    // function.
    if (proc != nullptr) {
        // an existing subscription serves the new function
        if (subscribed)
            return PYX_STATUS_OK;
        if (!handle.subscriptionsOpen())
            return refuseClosed();
        lock.unlock();
        if (!subscribe()) {
            KXLOG_ERROR("%s SerialNumber=[%s]", texts.subscribeFailed, handle.getSerialNumber());
            return PYX_STATUS_FAILED;
        }
        // The lock was free during subscribe(), so the state is asked for again before the mark is
        // set. A close that began in between has already read the mark as 0 and would leave this
        // subscription behind.
        lock.relock();
        if (!handle.subscriptionsOpen()) {
            lock.unlock();
            unsubscribe();
            return refuseClosed();
        }
        record.subscribed.store(1);
        if (requested != nullptr)
            requested->store(1);
        return PYX_STATUS_OK;
    }
    lock.unlock();
    // Unsubscribing what was not subscribed counts as success, so a second call with null gives 0
    // as well.
    if (!subscribed)
        return PYX_STATUS_OK;
    // The stored function is already null here, so nothing more reaches the caller even when the
    // detach fails. The mark then stays 1, and another call with null tries the detach again.
    if (!unsubscribe()) {
        KXLOG_ERROR("%s SerialNumber=[%s]", texts.unsubscribeFailed, handle.getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    record.subscribed.store(0);
    if (requested != nullptr)
        requested->store(0);
    return PYX_STATUS_OK;
}

}  // namespace

// Taking the connection events over switches both automatic mechanisms off, also when proc is
// null. If automatic reconnection had already subscribed, follow finds the mark at 1 and returns
// after storing proc: the same subscription now serves the caller's function.
int CPYXHandle::subscribeConnect(PYX_ConnectCallBack proc, void* user)
{
    if (!m_connectCallBackSptr) {
        KXLOG_ERROR("The m_connectCallBackSptr is NULL!");
        return PYX_STATUS_FAILED;
    }
    // Empty until createEventSubscribe has run and again after disConnect. The local reference
    // keeps the subscriber usable in the lambdas below even if the handle replaces its own
    // meanwhile.
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (!subscriber) {
        KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    {
        SStreamCallBack& stream = *m_streamCallBackSptr;
        Guard lock(stream.mutex);
        // Just the switch changes. The stream subscription stays, and a stream function stored
        // there now gets the error event that would have started a re-grab.
        stream.autoReGrab.store(0);
    }
    KXLOG_DETAIL("The auto grabing enable is off.");
    SConnectCallBack& record = *m_connectCallBackSptr;
    static const SSubscribeTexts texts = {"subscribeConnectArgs failed!", "unsubscribeConnectArgs failed!"};
    return follow(
        *this, record, proc, user,
        [&record] {
            // Done in the same locked step that stores proc: the next event sees either the old
            // switch or the new function with the switch off, and connectCallBackProc then
            // delivers instead of reconnecting.
            record.autoReConnect.store(0);
            KXLOG_DETAIL("The auto reconnect enable is off.");
        },
        [&] { return subscriber->subscribeConnectArgs(connectProc()); },
        [&] { return subscriber->unsubscribeConnectArgs(connectProc()); }, texts, nullptr);
}

// The automatic re-grab keeps its switch here. With it on, the stream-event code 5 still goes to
// reGrab, while other codes reach the caller's function through the shared subscription.
int CPYXHandle::subscribeStreamArgs(PYX_StreamCallBack proc, void* user)
{
    if (!m_streamCallBackSptr) {
        KXLOG_ERROR("The m_streamCallBackSptr is NULL!");
        return PYX_STATUS_FAILED;
    }
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (!subscriber) {
        KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    static const SSubscribeTexts texts = {"SubscribeStreamArg failed!", "unsubscribeStreamArg failed!"};
    return follow(
        *this, *m_streamCallBackSptr, proc, user, [] {}, [&] { return subscriber->subscribeStreamArg(streamProc()); },
        [&] { return subscriber->unsubscribeStreamArg(streamProc()); }, texts, nullptr);
}

// The stored function gets the changed names as a list in rows owned by the record, and the next
// event of this kind overwrites them.
int CPYXHandle::subscribeParamUpdate(PYX_ParamUpdateCallBack proc, void* user)
{
    if (!m_paramUpdateCallBackSptr) {
        KXLOG_ERROR("The m_paramUpdateCallBackSptr is NULL!");
        return PYX_STATUS_FAILED;
    }
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (!subscriber) {
        KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    static const SSubscribeTexts texts = {"SubscribeParamUpdate failed!", "unsubscribeParamUpdate failed!"};
    return follow(
        *this, *m_paramUpdateCallBackSptr, proc, user, [] {},
        [&] { return subscriber->subscribeParamUpdate(paramUpdateProc()); },
        [&] { return subscriber->unsubscribeParamUpdate(paramUpdateProc()); }, texts, nullptr);
}

// This kind passes its requested mark on, since offLine drops the subscription and a reconnection
// has to know whether the caller still wants it. The subscribed mark alone would have lost that.
int CPYXHandle::subscribeMsgChannelArg(PYX_MsgChannelCallBack proc, void* user)
{
    if (!m_msgChannelCallBackSptr) {
        KXLOG_ERROR("The m_msgChannelCallBackSptr is NULL!");
        return PYX_STATUS_FAILED;
    }
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (!subscriber) {
        KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    SMsgChannelCallBack& record = *m_msgChannelCallBackSptr;
    static const SSubscribeTexts texts = {"SubscribeMsgChannel failed!", "unsubscribeMsgChannel failed!"};
    return follow(
        *this, record, proc, user, [] {}, [&] { return subscriber->subscribeMsgChannel(msgChannelProc()); },
        [&] { return subscriber->unsubscribeMsgChannel(msgChannelProc()); }, texts, &record.requested);
}

namespace Detail {
namespace {

// The common steps of the four exported functions around the handle member subscribe.
template <class Proc, class Member>
int32_t subscribe(void* handle, Proc proc, void* user, const char* function, Member member)
{
    // The reference is held to the end of the call, so a destroy on another thread cannot free the
    // handle object while member runs.
    const Memory::TSharedPtr<CPYXHandle> found = CPYXCCommon::getInstance().lookup(handle, function);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    PYXLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "begin, SerialNumber=[%s], proc=[%p]", found->getSerialNumber(),
           reinterpret_cast<void*>(proc));
    // The strict gate keeps subscriptions from changing while a reconnection or re-grab is
    // replacing the event subscriber.
    if (found->passGates(true) != PYX_STATUS_OK)
        return PYX_STATUS_FAILED;
    const int status = ((*found).*member)(proc, user);
    PYXLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return status;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::pyxGuarded;
namespace Detail = Vorna::GenICam::Detail;

int32_t PYX_SubscribeConnectArg(void* handle, PYX_ConnectCallBack proc, void* pUser)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // The name is spelled out because __func__ inside the lambda would name its call operator;
        // the one passed to pyxGuarded stands outside and is right.
        return Detail::subscribe(handle, proc, pUser, "PYX_SubscribeConnectArg", &CPYXHandle::subscribeConnect);
    });
}

int32_t PYX_SubscribeStreamArg(void* handle, PYX_StreamCallBack proc, void* pUser)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::subscribe(handle, proc, pUser, "PYX_SubscribeStreamArg", &CPYXHandle::subscribeStreamArgs);
    });
}

int32_t PYX_SubscribeParamUpdateArg(void* handle, PYX_ParamUpdateCallBack proc, void* pUser)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::subscribe(handle, proc, pUser, "PYX_SubscribeParamUpdateArg", &CPYXHandle::subscribeParamUpdate);
    });
}

int32_t PYX_SubscribeMsgChannelArg(void* handle, PYX_MsgChannelCallBack proc, void* pUser)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::subscribe(handle, proc, pUser, "PYX_SubscribeMsgChannelArg",
                                 &CPYXHandle::subscribeMsgChannelArg);
    });
}
