// The event-subscription structure: one C function per camera key and event kind, each behind an
// adapter that the public subscriber calls and that turns the core's records into flat C records.
#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <string>

#include <GenICam/EventArgs.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/ObjectApi.h>
#include <GenICam/System.h>
#include <Infra/Function.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectEventRecords.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The private side of a GENICAM_EventSubscribe, reached through its priv pointer. It holds no
// registrations: those are filed under key, so two structures made for the same camera see and can
// remove each other's.
struct SEventSubscribeBody
{
    IEventSubscribePtr subscriber;
    std::string key;  // of the camera the structure was made for
    // Starts at zero; GENICAM_createEventSubscribe takes the first reference through addRef before
    // it hands the structure out.
    std::atomic<uint32_t> count{0};
};

using MsgChannelCallBack = void (*)(const GENICAM_SMsgChannelArg*);  // no such variant is offered

// One registration: the fields of its kind only, written before it is entered and never after. The public
// subscriber calls it on the hub's threads; the delegate it holds keeps it alive for a call under way, so
// it is freed after its last call, also when that call unsubscribes it.
class CEventSubscribeCallBack
{
public:
    // For each kind a registration sets either the plain field or the Ex field, and the event's
    // record type decides which pair is looked at.
    GENICAM_ConnectArgsCallBack connect = nullptr;
    GENICAM_ConnectArgsCallBackEx connectEx = nullptr;
    GENICAM_ParamUpdateCallBack paramUpdate = nullptr;
    GENICAM_ParamUpdateCallBackEx paramUpdateEx = nullptr;
    GENICAM_StreamArgCallBack stream = nullptr;
    GENICAM_StreamArgCallBackEx streamEx = nullptr;
    MsgChannelCallBack msgChannel = nullptr;
    GENICAM_MsgChannelCallBackEx msgChannelEx = nullptr;
    // Handed back to an Ex callback unchanged, and compared by unsubscribeEx as part of the
    // registration's identity.
    void* user = nullptr;

    void onConnectCallBack(const SConnectArg& arg) const;
    void onStreamCallBack(const SStreamArg& arg) const;
    void onParamUpdateCallBack(const SParamUpdataArg& arg) const;
    void onMsgChannelCallBack(const SMsgChannelArg& arg) const;
};

using CallBackPtr = Memory::TSharedPtr<CEventSubscribeCallBack>;

// Prefers the plain function and calls nothing when both are null. The record lives on the
// deliverer's stack or in its thread's slot, so a callback that needs the data after it returns
// has to copy it.
template <class Plain, class Ex, class Record>
void call(Plain plain, Ex ex, void* user, const Record& record)
{
    if (plain != nullptr)
        plain(&record);
    else if (ex != nullptr)
        ex(&record, user);
}

// The two large records are built in storage of the calling thread, made once per thread and record
// type; a nested delivery of the same type on one thread gets a record of its own.
template <class Record>
class CThreadRecord
{
public:
    // Borrows the thread's slot when it is free and allocates a separate record when it is taken.
    // The slot is taken when a callback, still reading its record, causes another event of the
    // same type to be delivered on the same thread; reusing the slot would overwrite what the
    // outer callback reads.
    CThreadRecord()
    {
        if (s_slot.busy) {
            m_nested.reset(new Record);
            m_record = m_nested.get();
            return;
        }
        // The first use on a thread allocates the record, and later deliveries reuse it.
        if (!s_slot.record)
            s_slot.record.reset(new Record);
        // Set after the allocation: if new throws, the destructor does not run, and a flag set
        // earlier would stay set for the rest of the thread's life.
        s_slot.busy = true;
        m_record = s_slot.record.get();
    }
    ~CThreadRecord()
    {
        // A nested object did not take the slot, so it must not free it either; the outer delivery
        // is still using it.
        if (!m_nested)
            s_slot.busy = false;
    }
    // A copy would clear the busy flag a second time, possibly while a later delivery holds the
    // slot.
    CThreadRecord(const CThreadRecord&) = delete;
    CThreadRecord& operator=(const CThreadRecord&) = delete;

    Record& record() { return *m_record; }

private:
    struct SSlot
    {
        std::unique_ptr<Record> record;
        bool busy = false;
    };
    // One slot per thread and record type, so no lock is needed; the unique_ptr frees the record
    // when the thread ends.
    static thread_local SSlot s_slot;

    // Null when this object holds the thread's slot, which is what the destructor tests.
    std::unique_ptr<Record> m_nested;
    Record* m_record = nullptr;
};

template <class Record>
thread_local typename CThreadRecord<Record>::SSlot CThreadRecord<Record>::s_slot;

// The connect and stream records have no name table, so they are built on the stack at each call.
void CEventSubscribeCallBack::onConnectCallBack(const SConnectArg& arg) const
{
    GENICAM_SConnectArg record;
    buildConnectArg(arg, record);
    call(connect, connectEx, user, record);
}

void CEventSubscribeCallBack::onStreamCallBack(const SStreamArg& arg) const
{
    GENICAM_SStreamArg record;
    buildStreamArg(arg, record);
    call(stream, streamEx, user, record);
}

void CEventSubscribeCallBack::onParamUpdateCallBack(const SParamUpdataArg& arg) const
{
    // Leaves before the costly part: building this record clears and fills a table of 1000 rows of
    // 256 bytes, 256000 bytes in all.
    if (paramUpdate == nullptr && paramUpdateEx == nullptr)
        return;
    CThreadRecord<GENICAM_SParamUpdataArg> storage;
    buildParamUpdateArg(arg, storage.record());
    call(paramUpdate, paramUpdateEx, user, storage.record());
}

void CEventSubscribeCallBack::onMsgChannelCallBack(const SMsgChannelArg& arg) const
{
    // The Ex function is the only one looked at here, so the callback is invoked directly and not
    // through call.
    if (msgChannelEx == nullptr)
        return;
    CThreadRecord<GENICAM_SMsgChannelArg> storage;
    buildMsgChannelArg(arg, storage.record());
    msgChannelEx(&storage.record(), user);
}

// The registrations of one kind by camera key. Lives for the process, never destroyed: the hub may call
// adapters while the process ends. Locks: mutex only around looking up and changing entries, a leaf; the
// public subscriber is called, and adapters let go, after it is left.
struct SRegistry
{
    Infra::CMutex mutex;
    std::map<std::string, CallBackPtr> entries;  // guarded by mutex
};

// Maps a core record type to the adapter's two callback fields, the adapter method that receives
// the event, and the subscriber's attach and detach methods. The functions below are written once
// against these five names; a type without a specialization fails to compile.
template <class Arg>
struct SKind;

template <>
struct SKind<SConnectArg>
{
    static constexpr auto plain = &CEventSubscribeCallBack::connect;
    static constexpr auto ex = &CEventSubscribeCallBack::connectEx;
    static constexpr auto method = &CEventSubscribeCallBack::onConnectCallBack;
    static constexpr auto subscribe = &IEventSubscribe::subscribeConnectArgs;
    static constexpr auto unsubscribe = &IEventSubscribe::unsubscribeConnectArgs;
};

template <>
struct SKind<SParamUpdataArg>
{
    static constexpr auto plain = &CEventSubscribeCallBack::paramUpdate;
    static constexpr auto ex = &CEventSubscribeCallBack::paramUpdateEx;
    static constexpr auto method = &CEventSubscribeCallBack::onParamUpdateCallBack;
    static constexpr auto subscribe = &IEventSubscribe::subscribeParamUpdate;
    static constexpr auto unsubscribe = &IEventSubscribe::unsubscribeParamUpdate;
};

template <>
struct SKind<SStreamArg>
{
    static constexpr auto plain = &CEventSubscribeCallBack::stream;
    static constexpr auto ex = &CEventSubscribeCallBack::streamEx;
    static constexpr auto method = &CEventSubscribeCallBack::onStreamCallBack;
    static constexpr auto subscribe = &IEventSubscribe::subscribeStreamArg;
    static constexpr auto unsubscribe = &IEventSubscribe::unsubscribeStreamArg;
};

template <>
struct SKind<SMsgChannelArg>
{
    static constexpr auto plain = &CEventSubscribeCallBack::msgChannel;
    static constexpr auto ex = &CEventSubscribeCallBack::msgChannelEx;
    static constexpr auto method = &CEventSubscribeCallBack::onMsgChannelCallBack;
    static constexpr auto subscribe = &IEventSubscribe::subscribeMsgChannel;
    static constexpr auto unsubscribe = &IEventSubscribe::unsubscribeMsgChannel;
};

// Each record type gets a registry of its own, so one camera key can hold a connect and a stream
// registration side by side. The static's initialization is thread-safe, so two first callers get
// the same object.
template <class Arg>
SRegistry& registry()
{
    static SRegistry* const entries = new SRegistry;
    return *entries;
}

// Subscribing and unsubscribing both build their delegate here, from the same method and adapter,
// so both hand the subscriber an equivalent one. The delegate takes the shared pointer, not a raw
// one.
template <class Arg>
Infra::TFunction1<void, const Arg&> delegateOf(const CallBackPtr& adapter)
{
    return Infra::TFunction1<void, const Arg&>(SKind<Arg>::method, adapter);
}

// Resolves the structure for the subscribe and unsubscribe calls. It is stricter than
// checkCounted, as it also demands a subscriber: a structure that has none is refused here but can
// still be counted and released.
SEventSubscribeBody* bodyFor(GENICAM_EventSubscribe* thiz, const char* function)
{
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz is null.");
        return nullptr;
    }
    auto* const body = static_cast<SEventSubscribeBody*>(thiz->priv);
    if (body == nullptr || !body->subscriber) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "input param is invalid.");
        return nullptr;
    }
    return body;
}

// Takes the kind's entry of key out into dropped when it still is adapter.
template <class Arg>
void takeOwnEntry(const std::string& key, const CallBackPtr& adapter, CallBackPtr& dropped)
{
    SRegistry& kind = registry<Arg>();
    Guard lock(kind.mutex);
    const auto found = kind.entries.find(key);
    // Compares the adapter and not just the key. Between the caller's steps another thread may
    // have unsubscribed and subscribed again under the same key, and that newer entry has to stay.
    if (found == kind.entries.end() || found->second != adapter)
        return;
    // Kept in the caller's variable, so erasing the entry cannot destroy the adapter while the
    // mutex is held.
    dropped = found->second;
    kind.entries.erase(found);
}

// Enters an adapter with the fields set, then attaches it to the public subscriber. A refusal there (all
// slots taken) takes the entry back, so that it blocks no retry. An unsubscribe that took the entry
// before the attach could detach nothing; the attach is then undone here.
template <class Arg, class Set>
int32_t subscribe(GENICAM_EventSubscribe* thiz, const char* function, Set set) noexcept
try {
    OBJLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "begin, thiz:%p!", static_cast<void*>(thiz));
    SEventSubscribeBody* const body = bodyFor(thiz, function);
    if (body == nullptr)
        return kObjectFailure;
    // The adapter is filled before it becomes visible in the map, because from then on other
    // threads may read its fields without a lock.
    const CallBackPtr adapter(new CEventSubscribeCallBack);
    set(*adapter);
    {
        SRegistry& kind = registry<Arg>();
        Guard lock(kind.mutex);
        // One registration per camera key and kind, whichever variant it is: after
        // subscribeConnectArgs, subscribeConnectArgsEx for the same camera fails, also through
        // another structure, until the first one is unsubscribed.
        if (kind.entries.count(body->key) != 0) {
            // Unlocking before the log call keeps foreign code from running under the mutex.
            lock.unlock();
            OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "proc can't attached again before proc unsubscribed.");
            return kObjectFailure;
        }
        // Entering before attaching reserves the key: a second thread subscribing meanwhile is
        // refused by the check above and never reaches the subscriber.
        kind.entries[body->key] = adapter;
    }
    const IEventSubscribePtr subscriber = body->subscriber;
    const Infra::TFunction1<void, const Arg&> delegate = delegateOf<Arg>(adapter);
    CallBackPtr dropped;
    // Called without the mutex, so the subscriber may block or deliver events while other threads
    // use the registry.
    if (!((*subscriber).*SKind<Arg>::subscribe)(delegate)) {
        takeOwnEntry<Arg>(body->key, adapter, dropped);
        return kObjectFailure;
    }
    {
        SRegistry& kind = registry<Arg>();
        Guard lock(kind.mutex);
        const auto found = kind.entries.find(body->key);
        // Example: this thread enters its adapter, another one unsubscribes it before the attach
        // and finds nothing to detach, then the attach succeeds. The entry is gone by now, or
        // belongs to a newer adapter, so this one has to be detached again.
        const bool unsubscribed = found == kind.entries.end() || found->second != adapter;
        lock.unlock();
        if (unsubscribed)
            ((*subscriber).*SKind<Arg>::unsubscribe)(delegate);
    }
    OBJLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "end, thiz:%p!", static_cast<void*>(thiz));
    // Also returned when the attach was just undone: the outcome is that of a subscribe followed
    // by an unsubscribe.
    return kObjectSuccess;
} catch (...) {
    // The function is noexcept and is called through a C function pointer, so an exception has to
    // end here as a failure code; escaping would terminate the process.
    return failAfterException(function, kObjectFailure);
}

// Takes out the kind's entry of the camera key when it matches, then detaches its adapter from the public
// subscriber: from another thread that waits for a call under way, from inside the adapter's own call it
// returns at once, the adapter going when that call returns.
template <class Arg, class Matches>
int32_t unsubscribe(GENICAM_EventSubscribe* thiz, const char* function, const char* beginLine, Matches matches) noexcept
try {
    OBJLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "%s, thiz:%p!", beginLine, static_cast<void*>(thiz));
    SEventSubscribeBody* const body = bodyFor(thiz, function);
    if (body == nullptr)
        return kObjectFailure;
    CallBackPtr adapter;
    {
        SRegistry& kind = registry<Arg>();
        Guard lock(kind.mutex);
        const auto found = kind.entries.find(body->key);
        // The caller has to name the registration exactly. Subscribed with (f, &a), an unsubscribe
        // with (f, &b) fails and leaves the registration in place, and so does a plain unsubscribe
        // of a function registered as Ex.
        if (found == kind.entries.end() || !matches(*found->second)) {
            lock.unlock();
            OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "proc is not attached.");
            return kObjectFailure;
        }
        // Copied before the erase, so the adapter outlives its entry and can still be named in the
        // detach below.
        adapter = found->second;
        // Removing the entry under the lock decides a race: of two threads unsubscribing the same
        // registration, one finds it and the other gets the failure above.
        kind.entries.erase(found);
    }
    // Holds the subscriber for the length of the detach even if the structure is released
    // meanwhile; the body is not read after this line.
    const IEventSubscribePtr subscriber = body->subscriber;
    ((*subscriber).*SKind<Arg>::unsubscribe)(delegateOf<Arg>(adapter));
    OBJLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "end, thiz:%p!", static_cast<void*>(thiz));
    return kObjectSuccess;
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

// A plain registration, or one with a user pointer: the kind's other field stays clear.
template <class Arg, class Plain>
int32_t subscribePlain(GENICAM_EventSubscribe* thiz, Plain proc, const char* function)
{
    // The lambda stores the function in the kind's plain field; subscribe runs it on the new
    // adapter before the adapter is entered.
    return subscribe<Arg>(thiz, function,
                          [proc](CEventSubscribeCallBack& adapter) { adapter.*SKind<Arg>::plain = proc; });
}

template <class Arg, class Ex>
int32_t subscribeEx(GENICAM_EventSubscribe* thiz, Ex proc, void* user, const char* function)
{
    return subscribe<Arg>(thiz, function, [proc, user](CEventSubscribeCallBack& adapter) {
        adapter.*SKind<Arg>::ex = proc;
        adapter.user = user;
    });
}

template <class Arg, class Plain>
int32_t unsubscribePlain(GENICAM_EventSubscribe* thiz, Plain proc, const char* function)
{
    return unsubscribe<Arg>(thiz, function, "begin", [proc](const CEventSubscribeCallBack& adapter) {
        // For an Ex registration this field is null, so a non-null proc does not match it.
        return adapter.*SKind<Arg>::plain == proc;
    });
}

template <class Arg, class Ex>
int32_t unsubscribeEx(GENICAM_EventSubscribe* thiz, Ex proc, void* user, const char* function,
                      const char* beginLine = "begin")
{
    // Function and user pointer both have to match. The beginLine text goes to the log and has no
    // influence on the matching.
    return unsubscribe<Arg>(thiz, function, beginLine, [proc, user](const CEventSubscribeCallBack& adapter) {
        return adapter.*SKind<Arg>::ex == proc && adapter.user == user;
    });
}

// This and the following entry points fix the event kind and the variant, and pass their own name
// on for the log. Their signatures are those of the structure's function pointers that fill
// assigns.
int32_t subscribeConnectArgs(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBack proc) noexcept
{
    return subscribePlain<SConnectArg>(thiz, proc, __func__);
}

int32_t unsubscribeConnectArgs(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBack proc) noexcept
{
    return unsubscribePlain<SConnectArg>(thiz, proc, __func__);
}

int32_t subscribeParamUpdate(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBack proc) noexcept
{
    return subscribePlain<SParamUpdataArg>(thiz, proc, __func__);
}

int32_t unsubscribeParamUpdate(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBack proc) noexcept
{
    return unsubscribePlain<SParamUpdataArg>(thiz, proc, __func__);
}

int32_t subscribeStreamArg(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBack proc) noexcept
{
    return subscribePlain<SStreamArg>(thiz, proc, __func__);
}

int32_t unsubscribeStreamArg(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBack proc) noexcept
{
    return unsubscribePlain<SStreamArg>(thiz, proc, __func__);
}

// The Ex entry points differ from the plain ones in the user pointer, which must be given again,
// unchanged, to unsubscribe.
int32_t subscribeConnectArgsEx(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBackEx proc, void* pUser) noexcept
{
    return subscribeEx<SConnectArg>(thiz, proc, pUser, __func__);
}

int32_t unsubscribeConnectArgsEx(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBackEx proc, void* pUser) noexcept
{
    return unsubscribeEx<SConnectArg>(thiz, proc, pUser, __func__);
}

int32_t subscribeParamUpdateEx(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBackEx proc, void* pUser) noexcept
{
    return subscribeEx<SParamUpdataArg>(thiz, proc, pUser, __func__);
}

int32_t unsubscribeParamUpdateEx(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBackEx proc, void* pUser) noexcept
{
    // The text with the trailing space changes this call's log line and nothing else.
    return unsubscribeEx<SParamUpdataArg>(thiz, proc, pUser, __func__, "begin ");
}

int32_t subscribeStreamArgEx(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBackEx proc, void* pUser) noexcept
{
    return subscribeEx<SStreamArg>(thiz, proc, pUser, __func__);
}

int32_t unsubscribeStreamArgEx(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBackEx proc, void* pUser) noexcept
{
    return unsubscribeEx<SStreamArg>(thiz, proc, pUser, __func__);
}

// Message channel events are offered with a user pointer only, so there is no plain pair for them.
int32_t subscribeMsgChannelEx(GENICAM_EventSubscribe* thiz, GENICAM_MsgChannelCallBackEx proc, void* pUser) noexcept
{
    return subscribeEx<SMsgChannelArg>(thiz, proc, pUser, __func__);
}

int32_t unsubscribeMsgChannelEx(GENICAM_EventSubscribe* thiz, GENICAM_MsgChannelCallBackEx proc, void* pUser) noexcept
{
    return unsubscribeEx<SMsgChannelArg>(thiz, proc, pUser, __func__);
}

// The check for addRef and release. It does not look at the subscriber, so a structure that cannot
// subscribe can still be freed.
int32_t checkCounted(GENICAM_EventSubscribe* thiz, const char* function)
{
    if (thiz != nullptr && thiz->priv != nullptr)
        return kObjectSuccess;
    OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? "thiz  is null." : "input param is invalid.");
    return kObjectFailure;
}

int32_t addRef(GENICAM_EventSubscribe* thiz) noexcept
try {
    if (checkCounted(thiz, __func__) != kObjectSuccess)
        return kObjectFailure;
    // The caller must already hold a reference; once the last one is gone, thiz and its body are
    // freed memory.
    static_cast<SEventSubscribeBody*>(thiz->priv)->count.fetch_add(1);
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The last release frees body and structure; the registrations stay with the camera key.
int32_t release(GENICAM_EventSubscribe* thiz) noexcept
try {
    if (checkCounted(thiz, __func__) != kObjectSuccess)
        return kObjectFailure;
    auto* const body = static_cast<SEventSubscribeBody*>(thiz->priv);
    // fetch_sub returns the value before the decrement: with two references the first release sees
    // 2 and returns, the second sees 1 and goes on to free.
    if (body->count.fetch_sub(1) != 1)
        return kObjectSuccess;
    // Afterwards thiz is invalid for the caller. Registry entries made through it remain, so a new
    // structure for the same camera is refused a subscribe of that kind until a matching
    // unsubscribe.
    delete body;
    delete thiz;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Connects the C structure to the functions above. A function pointer added to the structure has
// to be set here too, or it stays null from the value initialization.
void fill(GENICAM_EventSubscribe& s)
{
    s.addRef = addRef;
    s.release = release;
    s.subscribeConnectArgs = subscribeConnectArgs;
    s.unsubscribeConnectArgs = unsubscribeConnectArgs;
    s.subscribeParamUpdate = subscribeParamUpdate;
    s.unsubscribeParamUpdate = unsubscribeParamUpdate;
    s.subscribeStreamArg = subscribeStreamArg;
    s.unsubscribeStreamArg = unsubscribeStreamArg;
    s.subscribeConnectArgsEx = subscribeConnectArgsEx;
    s.unsubscribeConnectArgsEx = unsubscribeConnectArgsEx;
    s.subscribeParamUpdateEx = subscribeParamUpdateEx;
    s.unsubscribeParamUpdateEx = unsubscribeParamUpdateEx;
    s.subscribeStreamArgEx = subscribeStreamArgEx;
    s.unsubscribeStreamArgEx = unsubscribeStreamArgEx;
    s.subscribeMsgChannelEx = subscribeMsgChannelEx;
    s.unsubscribeMsgChannelEx = unsubscribeMsgChannelEx;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

int32_t GENICAM_createEventSubscribe(const GENICAM_EventSubscribeInfo* pEventSubscribeInfo,
                                     GENICAM_EventSubscribe** ppEventSubscribe)
try {
    namespace Event = Vorna::GenICam::Detail;
    // On each failure path the caller's output pointer is left as it was; it is written once
    // everything has succeeded.
    if (ppEventSubscribe == nullptr || pEventSubscribeInfo == nullptr || pEventSubscribeInfo->pCamera == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, __func__, "input param is invalid.");
        return Event::kObjectFailure;
    }
    // Both allocations report failure as null instead of throwing. The body is allocated only if
    // the structure was, so the single test of body below covers both, and the unique_ptrs free
    // whatever exists on an early return.
    std::unique_ptr<GENICAM_EventSubscribe> structure(new (std::nothrow) GENICAM_EventSubscribe());
    std::unique_ptr<Event::SEventSubscribeBody> body(structure ? new (std::nothrow) Event::SEventSubscribeBody()
                                                               : nullptr);
    if (!body) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, __func__, "alloc memory fail.");
        return Event::kObjectFailure;
    }
    Event::fill(*structure);
    const Vorna::GenICam::ICameraPtr camera = Event::knownCamera(*pEventSubscribeInfo->pCamera);
    if (!camera) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, __func__, "getCameraPtr fail.");
        return Event::kObjectFailure;
    }
    body->subscriber = Vorna::GenICam::CSystem::getInstance().createEventSubscribe(camera);
    const char* const key = camera->getKey();
    // A std::string must not be built from a null pointer, so a missing key becomes an empty one.
    body->key = key == nullptr ? "" : key;
    // Ownership passes to priv only after the steps that may throw; until here the unique_ptr
    // would free the body.
    structure->priv = body.release();
    // Brings the count from 0 to 1. This reference is the caller's and is given back with release.
    structure->addRef(structure.get());
    *ppEventSubscribe = structure.release();
    return Event::kObjectSuccess;
} catch (...) {
    return Vorna::GenICam::Detail::failAfterException(__func__, Vorna::GenICam::Detail::kObjectFailure);
}
