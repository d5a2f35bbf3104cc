/*
 * Runs one camera for the C interface: its event deliveries, its frame callback thread, and its
 * recovery from a lost connection or a stream error. Events and the frame thread come in through a
 * binder that refers weakly to the handle, so a late one finds nothing and ends. The callback
 * records pair a mutex with atomic marks, and the caller's functions are copied under the mutex
 * and called after its release. Reconnection and re-grab run on the event's thread under a state
 * mark; closing first requests their exit, then waits for that mark.
 */
#include "GenICam/Src/PYXAPI/PYXHandle.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include <GenICam/System.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXRecordVideo.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;

constexpr uint32_t kStreamChannelError = 5;  // the stream-event code that re-grabs
// Pause between two connection attempts. It is not cut short, so an exit request made during it is
// seen when it ends.
constexpr int kReconnectPauseMs = 500;
// The waits for a running procedure are timed, so that its state is read again even when no post
// arrives.
constexpr unsigned int kEndWaitMs = 500;
constexpr int kQuietWaitPasses = 5;  // waits after which every pass logs
// Bounds the time the frame thread spends waiting for one frame, and with it the delay before it
// notices a stop.
constexpr uint32_t kFrameWaitMs = 500;
constexpr int kIdleSleepMs = 1;
// Room for 16 names of 256 bytes, 4096 bytes for a record; fillRows makes more when an event
// brings more names.
constexpr uint32_t kInitialRows = 16;
constexpr uint16_t kStreamChannel = 0;

IStreamSourcePtr newStreamSource(const ICameraPtr& camera)
{
    return CSystem::getInstance().createStreamSource(camera, kStreamChannel);
}

IEventSubscribePtr newEventSubscribe(const ICameraPtr& camera)
{
    return CSystem::getInstance().createEventSubscribe(camera);
}

// Gives null instead of throwing when memory is short, so an event with too many names ends in an
// error line and not in an exception on the event's thread.
std::unique_ptr<char[][PYX_TEXT_SIZE]> newRows(uint32_t count)
{
    return std::unique_ptr<char[][PYX_TEXT_SIZE]>(new (std::nothrow) char[count][PYX_TEXT_SIZE]);
}

// Lowers a budget by one while it is above 0; true when it was.
bool takeBudget(std::atomic<uint16_t>& budget)
{
    uint16_t left = budget.load();
    while (left > 0) {
        // A failed exchange reloads left, so the loop goes on with the current value. With a
        // budget of 1 and two threads, one gets true and the other reads 0 and gets false; the
        // count cannot wrap below 0.
        if (budget.compare_exchange_weak(left, static_cast<uint16_t>(left - 1)))
            return true;
    }
    return false;
}

std::string serialOf(const ICameraPtr& camera)
{
    const char* serial = camera->getSerialNumber();
    // A std::string must not be built from a null pointer, so a camera without a serial number
    // gives an empty text.
    return serial == nullptr ? std::string() : std::string(serial);
}

}  // namespace

// ---- binder ----

void CPYXHandleBinder::connect(const SConnectArg& arg)
{
    // The reference taken here lasts for the whole delivery, so the handle cannot end while its
    // procedure runs.
    if (const HandlePtr handle = m_handle.lock())
        handle->connectCallBackProc(arg);
}

void CPYXHandleBinder::stream(const SStreamArg& arg)
{
    if (const HandlePtr handle = m_handle.lock())
        handle->streamCallBackProc(arg);
}

void CPYXHandleBinder::paramUpdate(const SParamUpdataArg& arg)
{
    if (const HandlePtr handle = m_handle.lock())
        handle->paramUpdateCallBackProc(arg);
}

void CPYXHandleBinder::msgChannel(const SMsgChannelArg& arg)
{
    if (const HandlePtr handle = m_handle.lock())
        handle->msgChannelCallBackProc(arg);
}

// Body of the frame thread. It runs on the binder, which the thread's function holds, so the loop
// can still finish after the handle has gone.
void CPYXHandleBinder::frameThread(Infra::CThreadLite& thread)
{
    std::string serial;
    if (const HandlePtr handle = m_handle.lock()) {
        // Copied, because the handle may no longer exist when the last line is logged.
        serial = handle->getSerialNumber();
        KXLOG_DETAIL("FrameCallBackProc thread start! SerialNumber=[%s]", serial.c_str());
    }
    for (;;) {
        HandlePtr handle = m_handle.lock();
        // thread belongs to the handle: it is looked at only while the handle is held
        if (!handle || !handle->keepFrameThread(thread))
            break;
        // True means that there is nothing to fetch and the thread may sleep; false sends it
        // straight into the next pass.
        const bool idle = handle->frameCallBackPass();
        // may be the last reference: the handle, and thread with it, can end here
        handle.reset();
        // a handle still there wakes this wait whenever it has work for it or stops the thread
        if (idle && !m_handle.expired())
            m_frameWake.pend();
    }
    KXLOG_DETAIL("FrameCallBackProc thread is been destroy! SerialNumber=[%s]", serial.c_str());
}

// ---- construction ----

HandlePtr CPYXHandle::create(const ICameraPtr& camera)
{
    const Memory::TSharedPtr<CPYXHandleBinder> binder(new CPYXHandleBinder());
    const HandlePtr handle(new CPYXHandle(camera, binder));
    // Binding comes after construction, since a weak reference can be taken only from an object
    // that already has an owner.
    binder->bind(handle);
    return handle;
}

// The camera must not be empty: its serial number is read at once and kept for the log lines. The
// frame thread object gets its body here, but startFrameThread is what creates the thread.
CPYXHandle::CPYXHandle(const ICameraPtr& camera, const Memory::TSharedPtr<CPYXHandleBinder>& binder)
    : m_binder(binder)
    , m_connectCallBackSptr(std::make_unique<SConnectCallBack>())
    , m_frameCallBackSptr(std::make_unique<SFrameCallBack>())
    , m_paramUpdateCallBackSptr(std::make_unique<SParamUpdateCallBack>())
    , m_streamCallBackSptr(std::make_unique<SStreamCallBack>())
    , m_msgChannelCallBackSptr(std::make_unique<SMsgChannelCallBack>())
    , m_serialNumber(serialOf(camera))
    , m_cameraSptr(camera)
    , m_frameThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CPYXHandleBinder::frameThread, binder),
                    "frameCallBackProc")
{
    // A failure here is not final: capacity stays 0, and fillRows allocates again at the first
    // event that brings names.
    m_paramUpdateCallBackSptr->rows = newRows(kInitialRows);
    if (m_paramUpdateCallBackSptr->rows)
        m_paramUpdateCallBackSptr->capacity = kInitialRows;
    else
        KXLOG_ERROR("Malloc param update failed!");
    m_msgChannelCallBackSptr->rows = newRows(kInitialRows);
    if (m_msgChannelCallBackSptr->rows)
        m_msgChannelCallBackSptr->capacity = kInitialRows;
    else
        KXLOG_ERROR("Malloc message channel param failed!");
}

// May run on the frame thread itself when that held the last reference; stopFrameThread then
// returns without waiting. The two waits keep the records alive until a running reconnection or
// re-grab has left them.
CPYXHandle::~CPYXHandle()
{
    stopFrameThread();
    dropRecorder();
    waitWhile(m_connectCallBackSptr->state, kStateReconnecting, m_connectCallBackSptr->exitRequest, m_reconnectEnded,
              "Exit failed!");
    waitWhile(m_streamCallBackSptr->state, 1, m_streamCallBackSptr->exitRequest, m_reGrabEnded, "Exit failed!");
}

// ---- objects and budgets ----

IStreamSourcePtr CPYXHandle::getStreamSptr() const
{
    // The copy is made under the lock and keeps the source alive for its user, even if a
    // reconnection puts a new one in place right after.
    Guard lock(m_objectsMutex);
    return m_streamSptr;
}

IEventSubscribePtr CPYXHandle::getEventSubscribeSptr() const
{
    Guard lock(m_objectsMutex);
    return m_eventSubscribeSptr;
}

void CPYXHandle::setStreamSptr(const IStreamSourcePtr& stream)
{
    IStreamSourcePtr old;
    {
        Guard lock(m_objectsMutex);
        old = m_streamSptr;
        m_streamSptr = stream;
    }
    // the old source goes here, outside the lock
}

void CPYXHandle::setEventSubscribeSptr(const IEventSubscribePtr& subscriber)
{
    // Declared outside the locked block, as in setStreamSptr, so that the replaced subscriber is
    // let go without the lock.
    IEventSubscribePtr old;
    {
        Guard lock(m_objectsMutex);
        old = m_eventSubscribeSptr;
        m_eventSubscribeSptr = subscriber;
    }
}

bool CPYXHandle::isPrintOpenDevErrLog(bool lower)
{
    // With lower false the budget is merely looked at; with true one unit is used up, and the
    // answer is false once none is left.
    return lower ? takeBudget(m_openErrLogCnt) : m_openErrLogCnt.load() > 0;
}

bool CPYXHandle::isPrintImageProcessErrLog()
{
    return takeBudget(m_imageErrLogCnt);
}

// ---- gates and switches ----

bool CPYXHandle::checkAutoReConnect(bool strict) const
{
    // With the switch off the gate is open whatever the state. With it on, strict passes only the
    // online state, while loose also passes the settled off-line state, so a lost camera can still
    // be closed. Neither passes during the two transitions, going off line and reconnecting.
    const SConnectCallBack& record = *m_connectCallBackSptr;
    if (record.autoReConnect.load() == 0)
        return true;
    const uint8_t state = record.state.load();
    if (strict)
        return state == kStateOnline;
    return state != kStateGoingOffline && state != kStateReconnecting;
}

bool CPYXHandle::checkAutoReStream() const
{
    const SStreamCallBack& record = *m_streamCallBackSptr;
    return record.autoReGrab.load() == 0 || record.state.load() == 0;
}

void CPYXHandle::setExitTryOpenDevice()
{
    // Merely leaves the requests; connectUntilExit reads them around its attempts. The connect
    // request stays until the next open resets it, while the stream request is cleared at the end
    // of a re-grab or of unsubscribeArgsAll.
    m_connectCallBackSptr->exitRequest.store(1);
    m_streamCallBackSptr->exitRequest.store(1);
}

void CPYXHandle::setReGrabbing(bool on)
{
    SConnectCallBack& record = *m_connectCallBackSptr;
    Guard lock(record.mutex);
    // A reconnection reads this mark to decide whether it starts grabbing again, so it has to say
    // what the caller last wanted, not whether frames are arriving now.
    record.isResumeGrabbing.store(on ? 1 : 0);
    // set when grabbing has started: the frame thread has frames to fetch
    if (on)
        m_binder->wakeFrameThread();
}

// Builds an equal procedure at each call, from the same method and the same binder, so subscribing
// and unsubscribing name the same target without the handle storing it.
IEventSubscribe::ConnectProc CPYXHandle::connectProc() const
{
    return IEventSubscribe::ConnectProc(&CPYXHandleBinder::connect, m_binder);
}

IEventSubscribe::StreamProc CPYXHandle::streamProc() const
{
    return IEventSubscribe::StreamProc(&CPYXHandleBinder::stream, m_binder);
}

IEventSubscribe::ParamUpdateProc CPYXHandle::paramUpdateProc() const
{
    return IEventSubscribe::ParamUpdateProc(&CPYXHandleBinder::paramUpdate, m_binder);
}

IEventSubscribe::MsgChannelProc CPYXHandle::msgChannelProc() const
{
    return IEventSubscribe::MsgChannelProc(&CPYXHandleBinder::msgChannel, m_binder);
}

// Sets an automatic mechanism's switch under the record's lock, then makes the subscription of the
// handle's procedure follow it with no lock held. refused is asked under the lock.
template <class Record, class Refused, class Subscribe, class Unsubscribe>
int CPYXHandle::setSwitch(Record& record, std::atomic<uint8_t>& flag, bool on, Refused refused, Subscribe subscribe,
                          Unsubscribe unsubscribe, const SSwitchTexts& texts)
{
    Guard lock(record.mutex);
    if (refused())
        return PYX_STATUS_FAILED;
    // Set before subscribing, so that the first event of a new subscription already takes the
    // automatic path.
    flag.store(on ? 1 : 0);
    // A mark already at 1 means that a subscription exists and can serve the switch too;
    // subscribing then has nothing to do and the call succeeds.
    const bool toSubscribe = on && record.subscribed.load() == 0;
    const bool toUnsubscribe = !on && record.subscribed.load() == 1;
    const bool open = subscriptionsOpen();
    lock.unlock();
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (toSubscribe) {
        // The tests come in this order so that subscribe is not tried on a closed handle or
        // without a subscriber; both cases end in the failure below.
        bool done = open && subscriber && subscribe(*subscriber);
        lock.relock();
        if (done && !subscriptionsOpen()) {
            // a close or destroy began meanwhile and cannot have seen this subscription
            lock.unlock();
            unsubscribe(*subscriber);
            lock.relock();
            done = false;
        }
        record.subscribed.store(done ? 1 : 0);
        lock.unlock();
        if (!done) {
            KXLOG_ERROR("%s SerialNumber=[%s]", texts.subscribeFailed, getSerialNumber());
            return PYX_STATUS_FAILED;
        }
        KXLOG_DETAIL("%s", texts.on);
    } else if (toUnsubscribe) {
        // The lock is released by now, because the detach waits for a delivery under way and that
        // delivery needs the same lock. After a failure the mark stays 1, so another call with the
        // switch off tries again.
        if (!subscriber || !unsubscribe(*subscriber)) {
            KXLOG_ERROR("%s SerialNumber=[%s]", texts.unsubscribeFailed, getSerialNumber());
            return PYX_STATUS_FAILED;
        }
        record.subscribed.store(0);
        KXLOG_DETAIL("%s", texts.off);
    }
    return PYX_STATUS_OK;
}

// Automatic reconnection and the caller's own connection function exclude each other: while the
// latter is subscribed, the switch is left as it is and the call gives -101.
int CPYXHandle::setAutoReConnect(bool on)
{
    SConnectCallBack& record = *m_connectCallBackSptr;
    static const SSwitchTexts texts = {"SubscribeConnectArgs failed!", "The auto reconnect enable is on.",
                                       "unsubscribeConnectArgs failed!", "The auto reconnect enable is off."};
    return setSwitch(
        record, record.autoReConnect, on,
        [&] {
            const bool byUser = record.proc != nullptr && record.subscribed.load() == 1;
            if (byUser)
                KXLOG_ERROR("SubscribeConnectArgs has been registered by user! SerialNumber=[%s]", getSerialNumber());
            return byUser;
        },
        [this](IEventSubscribe& subscriber) { return subscriber.subscribeConnectArgs(connectProc()); },
        [this](IEventSubscribe& subscriber) { return subscriber.unsubscribeConnectArgs(connectProc()); }, texts);
}

// Has no such refusal, because a re-grab and the caller's stream function share one subscription:
// streamCallBackProc takes the stream error for the re-grab and delivers the rest.
int CPYXHandle::setAutoGrabing(bool on)
{
    SStreamCallBack& record = *m_streamCallBackSptr;
    static const SSwitchTexts texts = {"subscribeStreamArg failed!", "The auto restream enable is on.",
                                       "unsubscribeStreamArg failed!", "The auto grabing enable is off."};
    return setSwitch(
        record, record.autoReGrab, on, [] { return false; },
        [this](IEventSubscribe& subscriber) { return subscriber.subscribeStreamArg(streamProc()); },
        [this](IEventSubscribe& subscriber) { return subscriber.unsubscribeStreamArg(streamProc()); }, texts);
}

// ---- open, close ----

int CPYXHandle::createEventSubscribe()
{
    KXLOG_DETAIL("begin, SerialNumber=[%s]", getSerialNumber());
    // The old subscriber goes first, so a failed creation leaves none behind and later calls see
    // the handle as not open.
    setEventSubscribeSptr(IEventSubscribePtr());
    const IEventSubscribePtr subscriber = newEventSubscribe(m_cameraSptr);
    if (!subscriber) {
        KXLOG_ERROR("The m_eventSubscribeSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    setEventSubscribeSptr(subscriber);
    {
        // A new open starts without functions, switches or marks from the last one. The exit
        // request matters most: left at 1 it would end the first reconnection even after a
        // successful attempt.
        SConnectCallBack& record = *m_connectCallBackSptr;
        Guard lock(record.mutex);
        record.proc = nullptr;
        record.user = nullptr;
        record.exitRequest.store(0);
        record.autoReConnect.store(0);
        record.state.store(0);
        record.isResumeGrabbing.store(0);
        record.subscribed.store(0);
    }
    {
        SStreamCallBack& record = *m_streamCallBackSptr;
        Guard lock(record.mutex);
        record.proc = nullptr;
        record.user = nullptr;
        record.exitRequest.store(0);
        record.autoReGrab.store(0);
        record.state.store(0);
        record.subscribed.store(0);
    }
    // a handle torn down meanwhile stays closed
    ESubscriptions closed = ESubscriptions::kClosed;
    // Opened after the records are reset, since a subscription accepted earlier would have its
    // mark wiped. The exchange works from kClosed only, so kDestroyed stays as it is.
    m_subscriptions.compare_exchange_strong(closed, ESubscriptions::kOpen);
    KXLOG_DETAIL("end, SerialNumber=[%s]", getSerialNumber());
    return PYX_STATUS_OK;
}

int CPYXHandle::createStreamSource()
{
    KXLOG_DETAIL("begin, SerialNumber=[%s]", getSerialNumber());
    // While the new source is being made the handle has none, and the frame thread idles instead
    // of reading from the old one.
    setStreamSptr(IStreamSourcePtr());
    const IStreamSourcePtr stream = newStreamSource(m_cameraSptr);
    if (!stream) {
        KXLOG_ERROR("The m_streamSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    setStreamSptr(stream);
    KXLOG_DETAIL("end, SerialNumber=[%s]", getSerialNumber());
    return PYX_STATUS_OK;
}

void CPYXHandle::stopFrameThread()
{
    SFrameCallBack& record = *m_frameCallBackSptr;
    {
        Guard lock(record.mutex);
        // The wish is withdrawn even when the caller is the frame thread itself; keepFrameThread
        // then ends the loop after the callback returns.
        record.threadWanted = false;
        // a callback closing its handle: the thread must not wait for itself, and a start later in the
        // same callback (a restart) keeps it going
        if (onFrameThread())
            return;
        // under the lock, so that a start from now on sees it ending and starts a new one
        if (m_frameThread.looping())
            m_frameThread.cancelThread();
    }
    // The thread may be asleep in a wait without a time limit, so it needs this wake to notice the
    // stop. The wait for its end happens without the lock, which keepFrameThread needs for its
    // last look.
    m_binder->wakeFrameThread();
    if (!m_frameThread.isThreadOver())
        m_frameThread.destroyThread();
}

// Expects record.mutex held through lock. It may release the lock and take it again while an old
// body ends, so values read from the record before the call can be out of date after it.
void CPYXHandle::startFrameThread(Guard& lock)
{
    SFrameCallBack& record = *m_frameCallBackSptr;
    if (m_ended.load())
        return;
    record.threadWanted = true;
    // running, or asked to end from its own callback: it sees the wish before its next pass
    if (m_frameThread.looping())
        return;
    // stopped from another thread while in its callback, which starts it again: it cannot wait for
    // itself, so it ends
    if (onFrameThread())
        return;
    // a body stopped meanwhile ends first; its last look at the record takes this lock
    while (!m_frameThread.isThreadOver()) {
        // Released for the sleep, or the ending body could not get through keepFrameThread and
        // this loop would not end.
        lock.unlock();
        Infra::CThread::sleep(kIdleSleepMs);
        lock.relock();
        // another start made a new one, or a stop came
        if (m_frameThread.looping() || !record.threadWanted)
            return;
    }
    m_frameThread.createThread();
}

void CPYXHandle::startFrameThreadIfAttached()
{
    SFrameCallBack& record = *m_frameCallBackSptr;
    Guard lock(record.mutex);
    // Without an attached function there is nothing to deliver, and the thread is left to the next
    // attachGrabbing.
    if (record.proc != nullptr)
        startFrameThread(lock);
}

bool CPYXHandle::keepFrameThread(Infra::CThreadLite& thread)
{
    SFrameCallBack& record = *m_frameCallBackSptr;
    Guard lock(record.mutex);
    // Goes on only while the thread is not cancelled, someone still wants it and the library is
    // not ending. The answer and the cancelling share one lock with startFrameThread, so a start
    // cannot slip in between and rely on a thread about to leave.
    if (thread.looping() && record.threadWanted && !m_ended.load())
        return true;
    // a start from now on finds the thread ending and starts a new one
    if (thread.looping())
        thread.cancelThread();
    return false;
}

// The frame thread and the recorder stop before the camera goes. If the camera refuses to
// disconnect, the subscriber and the stream stay in place, so the call can be repeated.
bool CPYXHandle::disConnect()
{
    stopFrameThread();
    dropRecorder();
    if (!m_cameraSptr->disConnect()) {
        KXLOG_ERROR("disConnect failed! SerialNumber=[%s]", getSerialNumber());
        return false;
    }
    setEventSubscribeSptr(IEventSubscribePtr());
    setStreamSptr(IStreamSourcePtr());
    return true;
}

// Waits until flag leaves busy, asking the procedure to exit on the way. With 500 ms a pass and no
// earlier post, the error line first appears after the sixth pass, about 3 seconds in, and then at
// each further pass. The caller must not hold the record's lock, which the procedure needs to
// finish.
void CPYXHandle::waitWhile(const std::atomic<uint8_t>& flag, uint8_t busy, std::atomic<uint8_t>& exitRequest,
                           Infra::CSemaphore& ended, const char* text)
{
    int passes = 0;
    while (flag.load() == busy) {
        if (exitRequest.load() == 0)
            exitRequest.store(1);
        // A post left over from an earlier procedure just makes one pass shorter; flag decides
        // when the wait is over.
        ended.pend(kEndWaitMs);
        if (++passes > kQuietWaitPasses)
            KXLOG_ERROR("%s, SerialNumber=[%s]", text, getSerialNumber());
    }
}

void CPYXHandle::unsubscribeArgsAll()
{
    KXLOG_TRACE("begin, SerialNumber=[%s]", getSerialNumber());
    // first, so that a running reconnection or re-grab ends at its next attempt: the detaches below
    // wait for it
    setExitTryOpenDevice();
    // before any mark is read: a subscription under way then either is marked before its record is
    // read below or is taken back by its subscriber
    ESubscriptions open = ESubscriptions::kOpen;
    m_subscriptions.compare_exchange_strong(open, ESubscriptions::kClosed);
    {
        SFrameCallBack& record = *m_frameCallBackSptr;
        Guard lock(record.mutex);
        // From the next pass on the frame thread idles, though the function itself stays stored.
        record.isRegister = false;
    }
    // Empty for a handle that was not opened or is already disconnected; the detaches are then
    // skipped and the waits still done.
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();

    SConnectCallBack& connect = *m_connectCallBackSptr;
    Guard connectLock(connect.mutex);
    const bool connectSubscribed = connect.subscribed.load() == 1;
    connect.autoReConnect.store(0);
    connectLock.unlock();
    if (connectSubscribed && subscriber) {
        if (!subscriber->unsubscribeConnectArgs(connectProc()))
            KXLOG_ERROR("unsubscribeConnectArgs failed! SerialNumber=[%s]", getSerialNumber());
        connectLock.relock();
        // Cleared after the detach, so that a later connection does not inherit the wish to grab.
        connect.isResumeGrabbing.store(0);
        connect.subscribed.store(0);
        connectLock.unlock();
    }
    waitWhile(connect.state, kStateReconnecting, connect.exitRequest, m_reconnectEnded, "Exit reconnect failed!");

    SParamUpdateCallBack& param = *m_paramUpdateCallBackSptr;
    Guard paramLock(param.mutex);
    const bool paramSubscribed = param.subscribed.load() == 1;
    paramLock.unlock();
    if (paramSubscribed && subscriber && !subscriber->unsubscribeParamUpdate(paramUpdateProc()))
        KXLOG_ERROR("unsubscribeParamUpdate failed! SerialNumber=[%s]", getSerialNumber());
    // createEventSubscribe does not reset this record, so the mark is cleared here even when the
    // detach failed; otherwise follow would take the next open for already subscribed.
    param.subscribed.store(0);

    SStreamCallBack& stream = *m_streamCallBackSptr;
    Guard streamLock(stream.mutex);
    const bool streamSubscribed = stream.subscribed.load() == 1;
    stream.autoReGrab.store(0);
    streamLock.unlock();
    if (streamSubscribed && subscriber && !subscriber->unsubscribeStreamArg(streamProc()))
        KXLOG_ERROR("unsubscribeStreamArg failed! SerialNumber=[%s]", getSerialNumber());
    stream.subscribed.store(0);
    waitWhile(stream.state, 1, stream.exitRequest, m_reGrabEnded, "Exit restream failed!");
    // The wait above may have set the request after the re-grab cleared it. The connect request,
    // in contrast, stays set until the next open.
    stream.exitRequest.store(0);

    SMsgChannelCallBack& message = *m_msgChannelCallBackSptr;
    Guard messageLock(message.mutex);
    const bool messageSubscribed = message.subscribed.load() == 1;
    messageLock.unlock();
    if (messageSubscribed && subscriber && !subscriber->unsubscribeMsgChannel(msgChannelProc()))
        KXLOG_ERROR("unsubscribeMsgChannel failed! SerialNumber=[%s]", getSerialNumber());
    message.subscribed.store(0);
    // With the wish gone too, subscribeMsgChannelAgain will not bring the subscription back.
    message.requested.store(0);
    KXLOG_TRACE("end, SerialNumber=[%s]", getSerialNumber());
}

// Registers an open that teardown has to wait for. After false the open must not go on and endOpen
// must not be called, as nothing was counted.
bool CPYXHandle::beginOpen()
{
    Guard lock(m_openMutex);
    if (m_tornDown)
        return false;
    ++m_opensUnderWay;
    return true;
}

void CPYXHandle::endOpen()
{
    Guard lock(m_openMutex);
    // Posts only for the last open and only when a teardown has begun, since nobody waits
    // otherwise.
    if (--m_opensUnderWay == 0 && m_tornDown)
        m_opensEnded.post();
}

void CPYXHandle::teardown()
{
    {
        Guard lock(m_openMutex);
        m_tornDown = true;
        // m_tornDown is already set, so beginOpen admits no further open and the count can only
        // fall. The lock is given up for the wait because endOpen needs it.
        while (m_opensUnderWay > 0) {
            lock.unlock();
            m_opensEnded.pend(kEndWaitMs);
            lock.relock();
        }
    }
    // after the opens under way: they finish whole (their subscriptions too), and what they made goes below
    m_subscriptions.store(ESubscriptions::kDestroyed);
    const IStreamSourcePtr stream = getStreamSptr();
    if (stream && stream->isGrabbing())
        stream->stopGrabbing();
    // Comes before the subscriptions are dropped: a reconnection still under way would otherwise
    // read the mark as 1 and start the stream that was just stopped.
    setReGrabbing(false);
    setExitTryOpenDevice();
    unsubscribeArgsAll();
    // the handle's own internal camera: a later scan may point its key at an unconnected twin
    const Memory::TSharedPtr<CInternalCamera> internal = Detail::internalCameraOf(m_cameraSptr, __func__);
    // For a camera that is not connected there is nothing to disconnect, and the frame thread is
    // left to the destructor.
    if (internal && internal->isConnected(false))
        disConnect();
}

void CPYXHandle::stopThreads()
{
    // Set before the states are read below. reConnect and reGrab set their state first and read
    // this flag second, so a procedure starting now is either waited for here or sees the flag and
    // does no work.
    m_ended.store(true);
    setExitTryOpenDevice();
    stopFrameThread();
    waitWhile(m_connectCallBackSptr->state, kStateReconnecting, m_connectCallBackSptr->exitRequest, m_reconnectEnded,
              "Exit failed!");
    waitWhile(m_streamCallBackSptr->state, 1, m_streamCallBackSptr->exitRequest, m_reGrabEnded, "Exit failed!");
}

// A null proc detaches: the thread is not stopped but finds isRegister false and goes to sleep.
// Replacing one function by another keeps the same thread.
int CPYXHandle::attachGrabbing(PYX_FrameCallBack proc, void* user)
{
    SFrameCallBack& record = *m_frameCallBackSptr;
    Guard lock(record.mutex);
    record.proc = proc;
    record.user = user;
    record.isRegister = proc != nullptr;
    if (proc != nullptr)
        startFrameThread(lock);
    // A thread already asleep has to look at the record again, or it would not notice the new
    // function.
    m_binder->wakeFrameThread();
    return PYX_STATUS_OK;
}

// ---- connection events: off line, reconnection ----

void CPYXHandle::connectCallBackProc(const SConnectArg& arg)
{
    // at the library's end the objects a reconnection and the caller's callback use are going
    if (m_ended.load())
        return;
    // With automatic reconnection on, event 0 leads to offLine and event 1 to reConnect, and the
    // caller's function is not involved. With it off, the event goes to that function while it is
    // subscribed.
    SConnectCallBack& record = *m_connectCallBackSptr;
    Guard lock(record.mutex);
    if (record.autoReConnect.load() == 1) {
        // Released first, since offLine and reConnect take this lock themselves.
        lock.unlock();
        if (arg.event == 0)
            offLine();
        else if (arg.event == 1)
            reConnect();
        return;
    }
    const PYX_ConnectCallBack proc = record.proc;
    void* const user = record.user;
    const bool deliver = proc != nullptr && record.subscribed.load() == 1;
    // The function is called without the lock, so it may itself change the subscription, which
    // needs the lock.
    lock.unlock();
    if (!deliver)
        return;
    _PYX_SConnectArg event = {};
    event.event = arg.event;
    proc(&event, user);
}

// Whether a re-grab runs; if so the connect state goes back to 0, the re-grab owning the camera.
static bool yieldToReGrab(CPYXHandle::SStreamCallBack& stream, CPYXHandle::SConnectCallBack& connect)
{
    {
        // The stream lock ends with this block before the connect lock is taken, so this function
        // does not hold both and sets no order between them.
        Guard lock(stream.mutex);
        if (stream.state.load() != 1)
            return false;
    }
    Guard lock(connect.mutex);
    connect.state.store(CPYXHandle::kStateOnline);
    return true;
}

void CPYXHandle::offLine()
{
    SConnectCallBack& record = *m_connectCallBackSptr;
    // A re-grab disconnects and connects the camera on its own, so an off-line event that comes
    // during it must not start a second recovery.
    if (yieldToReGrab(*m_streamCallBackSptr, record)) {
        KXLOG_TRACE("During restream status, SerialNumber=[%s]", getSerialNumber());
        return;
    }
    Guard lock(record.mutex);
    // Anything but the online state means that the loss is already being handled, so a repeated
    // off-line event changes nothing.
    if (record.subscribed.load() != 1 || record.state.load() != kStateOnline)
        return;
    KXLOG_DETAIL("OffLine, SerialNumber=[%s]", getSerialNumber());
    const IStreamSourcePtr stream = getStreamSptr();
    if (!stream) {
        KXLOG_ERROR("m_streamSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return;
    }
    // This state closes both gates while the stream is being stopped without the lock. Once
    // kStateOffline is set below, the loose gate opens again.
    record.state.store(kStateGoingOffline);
    lock.unlock();
    unsubscribeMsgChannelForOffline();
    if (stream->isGrabbing() && !stream->stopGrabbing())
        KXLOG_ERROR("stopGrabbing failed! SerialNumber=[%s]", getSerialNumber());
    lock.relock();
    // isResumeGrabbing stays, and the frame thread idles while nothing is grabbed
    record.state.store(kStateOffline);
}

void CPYXHandle::unsubscribeMsgChannelForOffline()
{
    SMsgChannelCallBack& record = *m_msgChannelCallBackSptr;
    // Both marks have to be 1: the caller wants the messages and a subscription is in place. If
    // either is 0 there is nothing to take back.
    if (record.requested.load() != 1 || record.subscribed.load() != 1)
        return;
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (!subscriber || !subscriber->unsubscribeMsgChannel(msgChannelProc())) {
        KXLOG_ERROR("unsubscribeMsgChannel failed! SerialNumber=[%s]", getSerialNumber());
        return;
    }
    // the request stays, so that the reconnection subscribes again
    record.subscribed.store(0);
}

void CPYXHandle::subscribeMsgChannelAgain()
{
    SMsgChannelCallBack& record = *m_msgChannelCallBackSptr;
    // The counterpart of unsubscribeMsgChannelForOffline: wanted, but not in place. A subscription
    // that survived is left alone, so it is not made twice.
    if (record.requested.load() != 1 || record.subscribed.load() != 0)
        return;
    const IEventSubscribePtr subscriber = getEventSubscribeSptr();
    if (subscriber && subscriber->subscribeMsgChannel(msgChannelProc()))
        record.subscribed.store(1);
    else
        KXLOG_ERROR("SubscribeMsgChannel failed! SerialNumber=[%s]", getSerialNumber());
}

// Tries without a limit until a connection or an exit request. The lock comes in held, is held
// during each attempt and is free during the pause, which is when other threads can reach the
// record; it is held again on return.
bool CPYXHandle::connectUntilExit(Infra::Detail::TScopedLock<Infra::CMutex>& lock,
                                  const std::atomic<uint8_t>& exitRequest)
{
    while (!m_cameraSptr->connect(ICamera::accessPermissionControl)) {
        if (exitRequest.load() != 0)
            return false;
        lock.unlock();
        Infra::CThread::sleep(kReconnectPauseMs);
        lock.relock();
        // Asked again right after the pause, so that a request made during it does not have to
        // wait for one more attempt.
        if (exitRequest.load() != 0)
            return false;
    }
    // a request that came during the successful attempt ends the procedure all the same
    return exitRequest.load() == 0;
}

// Gives the reconnected camera a new subscriber and stream source. alwaysGoOn changes the result
// for a failed start of grabbing only; without a subscriber or stream it is false either way. The
// caller's record lock stays held throughout.
bool CPYXHandle::rebuild(bool startGrabbing, bool alwaysGoOn)
{
    const IEventSubscribePtr subscriber = newEventSubscribe(m_cameraSptr);
    if (!subscriber) {
        KXLOG_ERROR("m_eventSubscribeSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return false;
    }
    // the connection, stream and parameter-update subscriptions stay: the hub keeps them per camera
    setEventSubscribeSptr(subscriber);
    subscribeMsgChannelAgain();
    const IStreamSourcePtr stream = newStreamSource(m_cameraSptr);
    if (!stream) {
        KXLOG_ERROR("m_streamSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return false;
    }
    // The frame thread fetches the stream anew at each pass, so it moves to this one without a
    // restart.
    setStreamSptr(stream);
    initImageProcessErrLogCnt();
    startFrameThreadIfAttached();
    // Only needed when grabbing is to start again; otherwise the camera's acquisition is left as
    // it is.
    if (startGrabbing)
        stopStaleAcquisition();
    if (startGrabbing && !stream->startGrabbing(0, IStreamSource::grabStrategySequential)) {
        KXLOG_ERROR("StartGrabbing failed! SerialNumber=[%s]", getSerialNumber());
        return alwaysGoOn;
    }
    // The frame thread sleeps without a time limit while nothing is grabbed, so it has to be told
    // that frames may come again.
    m_binder->wakeFrameThread();
    return true;
}

void CPYXHandle::stopStaleAcquisition()
{
    // The camera may still be acquiring from before the loss, since a stop sent to an unreachable
    // camera does not arrive. A camera on which the command is not available is left alone.
    CInternalParameterNode stop(m_cameraSptr, Infra::CString("AcquisitionStop"));
    if (stop.isAvailable())
        stop.execute();
}

void CPYXHandle::reConnect()
{
    SConnectCallBack& record = *m_connectCallBackSptr;
    if (yieldToReGrab(*m_streamCallBackSptr, record))
        return;
    Guard lock(record.mutex);
    // The lock is free during the pauses between attempts, so a second connect event can get here
    // while the first is still at work; it leaves the recovery to that one.
    if (record.state.load() == kStateReconnecting)
        return;
    // Set before the tests below, and it closes both gates until the procedure ends.
    record.state.store(kStateReconnecting);
    // after the state: the end either sees the state and waits, or is seen here
    if (record.subscribed.load() == 1 && !m_ended.load()) {
        const uint32_t count = ++m_reconnectCount;
        KXLOG_DETAIL("ReConnect begin. Frequency=[%u], isResumeGrabbing=[%d], SerialNumber=[%s]", count,
                     record.isResumeGrabbing.load(), getSerialNumber());
        // the frame thread is left running (it idles while nothing grabs): waiting for it here could
        // wait for a frame callback that closes its handle, which waits for this procedure
        if (!m_cameraSptr->disConnect()) {
            KXLOG_ERROR("disConnect failed! SerialNumber=[%s]", getSerialNumber());
        } else if (!connectUntilExit(lock, record.exitRequest)) {
            // the exit request stays set until the next open
            KXLOG_DETAIL("Exit try connect device!");
        } else if (!m_cameraSptr->isConnected()) {
            KXLOG_ERROR("ReConnect fail! SerialNumber=[%s]", getSerialNumber());
        } else if (rebuild(record.isResumeGrabbing.load() == 1, false)) {
            KXLOG_DETAIL("ReConnect end. SerialNumber=[%s]", getSerialNumber());
        }
    }
    // Reached after success, failure and exit request alike, so that the gates open again and
    // waitWhile can end.
    record.state.store(kStateOnline);
    lock.unlock();
    // Posted after the state has changed and the lock is free, so a woken waiter finds the
    // procedure finished.
    m_reconnectEnded.post();
}

// ---- stream events: re-grab ----

void CPYXHandle::streamCallBackProc(const SStreamArg& arg)
{
    if (m_ended.load())
        return;
    SStreamCallBack& record = *m_streamCallBackSptr;
    // With the switch on, code 5 starts the re-grab and is not passed to the caller's function.
    // With the switch off, or for another code, the event goes to that function if it is
    // subscribed.
    if (record.autoReGrab.load() == 1 && arg.streamEventStatus == kStreamChannelError) {
        reGrab();
        return;
    }
    Guard lock(record.mutex);
    const PYX_StreamCallBack proc = record.proc;
    void* const user = record.user;
    const bool deliver = proc != nullptr && record.subscribed.load() == 1;
    lock.unlock();
    if (!deliver)
        return;
    _PYX_SStreamArg event = {};
    event.channel = arg.channel;
    event.blockId = arg.blockID;
    event.timeStamp = arg.timestamp;
    event.streamEventStatus = arg.streamEventStatus;
    event.status = arg.status;
    proc(&event, user);
}

void CPYXHandle::reGrab()
{
    SStreamCallBack& record = *m_streamCallBackSptr;
    Guard lock(record.mutex);
    // One re-grab at a time: further error events that arrive during the pauses between attempts
    // are dropped.
    if (record.state.load() != 0)
        return;
    record.state.store(1);
    if (record.subscribed.load() == 1 && !m_ended.load()) {
        const uint32_t count = ++m_reGrabCount;
        KXLOG_DETAIL("start. Frequency=[%u], SerialNumber=[%s]", count, getSerialNumber());
        const IStreamSourcePtr stream = getStreamSptr();
        if (!stream) {
            KXLOG_ERROR("m_streamSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        } else {
            // A failed stop is logged and no more, because the camera is disconnected next in
            // either case.
            if (!stream->stopGrabbing())
                KXLOG_ERROR("stopGrabbing failed! SerialNumber=[%s]", getSerialNumber());
            // the frame thread keeps running, as in the reconnection
            if (!m_cameraSptr->disConnect()) {
                KXLOG_ERROR("disConnect failed! SerialNumber=[%s]", getSerialNumber());
            } else if (!connectUntilExit(lock, record.exitRequest)) {
                KXLOG_DETAIL("Exit try connect device!");
            } else if (!m_cameraSptr->isConnected()) {
                KXLOG_ERROR("Grabing fail! SerialNumber=[%s]", getSerialNumber());
            } else {
                // Grabbing starts again without asking isResumeGrabbing, since the error came from
                // the stream itself. The result is not used: rebuild has logged a failure, and the
                // steps below are the same.
                rebuild(true, true);
                KXLOG_DETAIL("end. SerialNumber=[%s]", getSerialNumber());
            }
        }
    }
    record.state.store(0);
    // A request meant for this re-grab must not end the next one.
    record.exitRequest.store(0);
    lock.unlock();
    {
        // Done after the stream lock is released, so that the two record locks are not held
        // together. With automatic reconnection on, this opens its gate again after the camera has
        // been disconnected and connected here.
        SConnectCallBack& connect = *m_connectCallBackSptr;
        Guard connectLock(connect.mutex);
        if (connect.autoReConnect.load() == 1)
            connect.state.store(kStateOnline);
    }
    m_reGrabEnded.post();
}

// ---- parameter-update and message-channel events ----

// Fills rows with names (growing them to at least names.size() rows); the list to hand out, or null.
template <class Record>
static bool fillRows(Record& record, const Infra::TVector<Infra::CString>& names, uint32_t& count,
                     char (*&list)[PYX_TEXT_SIZE])
{
    const uint32_t wanted = static_cast<uint32_t>(names.size());
    // The rows only grow: from 16, an event with 20 names makes 20 rows, and a later one with 5
    // uses those again. Capacity stays 0 until the new rows exist, so after a failure the next
    // event with names tries again.
    if (wanted > record.capacity) {
        record.rows.reset();
        record.capacity = 0;
        record.rows = newRows(wanted);
        if (!record.rows)
            return false;
        record.capacity = wanted;
    }
    count = 0;
    list = nullptr;
    // An event without names is still delivered, with count 0 and a null list.
    if (wanted == 0 || !record.rows)
        return true;
    // Clears the full capacity, not just the rows in use, so no name of an earlier and longer
    // event is left behind the new ones. At 20 rows that is 5120 bytes.
    std::memset(record.rows.get(), 0, static_cast<size_t>(record.capacity) * PYX_TEXT_SIZE);
    for (uint32_t i = 0; i < wanted; ++i)
        copyPyxText(record.rows[i], names[i].c_str());
    count = wanted;
    list = record.rows.get();
    return true;
}

void CPYXHandle::paramUpdateCallBackProc(const SParamUpdataArg& arg)
{
    SParamUpdateCallBack& record = *m_paramUpdateCallBackSptr;
    Guard lock(record.mutex);
    const PYX_ParamUpdateCallBack proc = record.proc;
    void* const user = record.user;
    if (proc == nullptr || record.subscribed.load() != 1)
        return;
    _PYX_SParamUpdateArg event = {};
    event.isPoll = arg.isPoll ? 1 : 0;
    if (!fillRows(record, arg.names, event.nParamCnt, event.pParamNameList)) {
        lock.unlock();
        KXLOG_ERROR("Malloc param update failed! paramCnt[%u], SerialNumber=[%s]",
                    static_cast<uint32_t>(arg.names.size()), getSerialNumber());
        return;
    }
    // The function runs without the lock, so it may unsubscribe. Its list points into the record's
    // rows, which the next event of this kind fills again, so it has to copy the names it keeps.
    lock.unlock();
    proc(&event, user);
}

void CPYXHandle::msgChannelCallBackProc(const SMsgChannelArg& arg)
{
    // Has rows of its own, so a message event does not overwrite names handed out by a parameter
    // update.
    SMsgChannelCallBack& record = *m_msgChannelCallBackSptr;
    Guard lock(record.mutex);
    const PYX_MsgChannelCallBack proc = record.proc;
    void* const user = record.user;
    if (proc == nullptr || record.subscribed.load() != 1)
        return;
    _PYX_SMsgChannelArg event = {};
    event.eventId = arg.eventID;
    event.channelId = arg.channelID;
    event.blockId = arg.blockID;
    event.timeStamp = arg.timestamp;
    if (!fillRows(record, arg.names, event.nParamCnt, event.pParamNameList)) {
        lock.unlock();
        KXLOG_ERROR("Malloc message channel param failed! paramCnt[%u], SerialNumber=[%s]",
                    static_cast<uint32_t>(arg.names.size()), getSerialNumber());
        return;
    }
    lock.unlock();
    proc(&event, user);
}

// ---- frames ----

bool CPYXHandle::frameCallBackPass()
{
    // One round of the frame thread. True tells the thread to sleep until it is woken: no
    // function, no stream or no grabbing. False means go on at once, after a delivered frame as
    // well as after a missing or invalid one.
    SFrameCallBack& record = *m_frameCallBackSptr;
    Guard lock(record.mutex);
    const PYX_FrameCallBack proc = record.proc;
    void* const user = record.user;
    const bool attached = record.isRegister;
    lock.unlock();
    if (!attached || proc == nullptr) {
        KXLOG_TRACE("isRegister = %d, proc = %p, SerialNumber=[%s]", attached ? 1 : 0, reinterpret_cast<void*>(proc),
                    getSerialNumber());
        return true;
    }
    const IStreamSourcePtr stream = getStreamSptr();
    if (!stream) {
        KXLOG_TRACE("m_streamSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return true;
    }
    if (!stream->isGrabbing()) {
        KXLOG_TRACE("device is not grabbing, SerialNumber=[%s]", getSerialNumber());
        return true;
    }
    _PYX_Frame delivered = {};
    {
        // This reference ends with the block, before the function is called. From then on the
        // registered frame handle carries the frame, and a release inside the callback can let the
        // buffer go at once.
        CFrame frame;
        if (!stream->getFrame(frame, kFrameWaitMs)) {
            KXLOG_TRACE("getFrame fail! SerialNumber=[%s]", getSerialNumber());
            // Not reported as idle: the stream is still grabbing, and the wait in getFrame keeps
            // the loop from spinning after a timeout.
            return false;
        }
        if (!frame.valid()) {
            KXLOG_TRACE("frame is invalid! SerialNumber=[%s]", getSerialNumber());
            return false;
        }
        if (addFrame(frame, delivered) != PYX_STATUS_OK)
            return false;
    }
    KXLOG_TRACE("Enter : Caller Frame Callback, SerialNumber=[%s]", getSerialNumber());
    const auto start = std::chrono::steady_clock::now();
    // Called without a lock, so the function may attach another one or close the handle. Until it
    // returns, this thread fetches no further frame.
    proc(&delivered, user);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    KXLOG_TRACE("Exit : Caller Frame Callback, Elapsed-time=[%lu]us, SerialNumber=[%s]",
                static_cast<unsigned long>(elapsed.count()), getSerialNumber());
    // a release inside the callback already took it
    releseFrame(delivered);
    return false;
}

void CPYXHandle::getFrameInfo(const CFrame& frame, _PYX_FrameInfo& info)
{
    // Plain values are copied, so they stay readable in the record after the frame has been
    // released, unlike the image itself.
    info.blockId = frame.getBlockId();
    info.status = frame.getFrameStatus();
    info.width = frame.getImageWidth();
    info.height = frame.getImageHeight();
    info.size = frame.getImageSize();
    info.pixelFormat = frame.getImagePixelFormat();
    info.timeStamp = frame.getImageTimeStamp();
    info.chunkCount = frame.getChunkCount();
    info.paddingX = frame.getImagePadddingX();
    info.paddingY = frame.getImagePadddingY();
    info.recvFrameTime = frame.getImageRecvFrameTime();
}

int CPYXHandle::addFrame(const CFrame& frame, _PYX_Frame& record)
{
    // one allocation with its count: this runs for every frame handed out
    std::shared_ptr<SFrameHandle> frameHandle;
    try {
        frameHandle = std::make_shared<SFrameHandle>();
    } catch (const std::bad_alloc&) {
        // The record is cleared, so the caller sees no frame handle and no image pointer from an
        // earlier use.
        record = _PYX_Frame();
        return PYX_STATUS_OUT_OF_MEMORY;
    }
    frameHandle->frame = frame;
    // Points into the frame's own image without a copy, so it is to be used only as long as the
    // frame handle stands.
    record.pData = const_cast<void*>(frame.getImage());
    getFrameInfo(frame, record.frameInfo);
    // The registry takes over the ownership; the record gets a value that identifies the handle
    // and cannot be followed as a pointer.
    record.frameHandle = CPYXCCommon::getInstance().addFrameHandle(std::move(frameHandle));
    return PYX_STATUS_OK;
}

bool CPYXHandle::releseFrame(_PYX_Frame& record)
{
    // A record without a frame handle, such as one already released, gives false and leaves the
    // registry alone.
    if (record.frameHandle == nullptr)
        return false;
    // the frame handle (its chunk rows and its reference to the frame) goes here
    const bool known = CPYXCCommon::getInstance().takeFrameHandle(record.frameHandle) != nullptr;
    // Cleared so that a second release of this record stops at the test above. A copy of the
    // record keeps the old value, which the registry no longer knows, and gets false too.
    record.frameHandle = nullptr;
    return known;
}

}  // namespace GenICam
}  // namespace Vorna
