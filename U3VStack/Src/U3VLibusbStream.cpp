/*
 * Receives stream data through a table of libusb bulk transfers that are submitted again each time
 * they complete, and passes the bytes to the engine. A start claims the stream interface, sizes
 * and submits the table, then runs an event thread; that thread delivers each completion to
 * complete, which decodes and resubmits. A stop turns resubmission off, cancels what is pending
 * and waits a limited time for it to return. Each entry's inFlight mark, kept under m_urbMutex,
 * decides whether its memory may be freed. The remaining functions forward the device object's
 * stream calls to here.
 */
#include "U3VStack/Src/U3VLibusbStream.h"

#include <sys/time.h>

#include <cstdlib>
#include <utility>

#include <Infra/Time.h>

#include "Log/KxLog.h"
#include "U3VStack/Src/U3VLibusb.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The polling step for both waits: the stop that watches the in-flight count, and the event thread
// while it has nothing to receive or drain.
constexpr unsigned kIdleSleepMs = 1;

}  // namespace

// serial is copied into m_serial and then moved into the engine. Members are initialised in the
// order of their declaration, so m_serial has to be declared before m_engine, or it would copy a
// string already moved from.
CU3VLibusbStream::CU3VLibusbStream(HANDLE owner, libusb_context* context, std::string serial)
    : m_owner(owner)
    , m_context(context)
    , m_serial(serial)
    , m_engine(owner, std::move(serial))
{}

CU3VLibusbStream::~CU3VLibusbStream()
{
    // Done first because it retires or ends the event thread; the retired ones are then waited for
    // outside m_threadMutex, which they may still need themselves.
    close();
    std::vector<std::unique_ptr<Infra::CThreadLite>> retired;
    {
        Guard threads(m_threadMutex);
        retired.swap(m_retiredThreads);
    }
    for (std::unique_ptr<Infra::CThreadLite>& thread : retired)
        thread->destroyThread();
}

// Stores the values only. A running stream keeps its table; the next start compares them with the
// allocated counts and rebuilds the table when either differs.
bool CU3VLibusbStream::setUrbTransfer(uint32_t urbNum, uint32_t urbPacketNum)
{
    if (urbNum < kMinUrbNum || urbNum > kMaxUrbNum) {
        KXLOG_ERROR("urb num=[%u] is out of range! SerialNumber=[%s]", urbNum, m_serial.c_str());
        return false;
    }
    if (urbPacketNum < kMinUrbPackets || urbPacketNum > kMaxUrbPackets) {
        KXLOG_ERROR("urb size=[%u] is out of range! SerialNumber=[%s]", urbPacketNum, m_serial.c_str());
        return false;
    }
    Guard control(m_controlMutex);
    m_urbNum = urbNum;
    m_urbPacketNum = urbPacketNum;
    return true;
}

// On failure it undoes its steps, so the object is left stopped, with no interface claimed and no
// handle kept. The caller's handle is borrowed and is not closed here.
bool CU3VLibusbStream::start(const SDevice& device, const U3VStreamInfo* info, EGrabStrategy strategy)
{
    if (info == nullptr) {
        KXLOG_ERROR("streamInfo is NULL! SerialNumber=[%s]", m_serial.c_str());
        return false;
    }
    Guard control(m_controlMutex);
    if (device.handle == nullptr || m_context == nullptr)
        return false;
    m_engine.begin(strategy);
    m_devHandle = device.handle;
    // The number is remembered only when the claim succeeded, so that a later release matches a
    // claim made here.
    if (device.interfaceNumber >= 0 && libusb_claim_interface(device.handle, device.interfaceNumber) == LIBUSB_SUCCESS)
        m_claimedInterface = device.interfaceNumber;
    // streaming before the first submit, so that an early completion is resubmitted
    m_streamError.store(false);
    m_isStreaming.store(true, std::memory_order_release);
    // The transfers are submitted before the event thread is started; libusb keeps the completions
    // until someone handles events.
    if (!bulkInitLocked(device)) {
        m_isStreaming.store(false);
        m_engine.end();
        if (m_claimedInterface >= 0)
            libusb_release_interface(m_devHandle, m_claimedInterface);
        m_claimedInterface = -1;
        m_devHandle = nullptr;
        return false;
    }
    startThread();
    return true;
}

// Brings the table to the configured size, makes sure of buffers and transfers, then submits each
// idle entry. It returns false if any submit fails. m_controlMutex is held by the caller, while
// m_urbMutex is taken here and by the helpers in turn.
bool CU3VLibusbStream::bulkInitLocked(const SDevice& device)
{
    // A table of 16 entries with 64 packets each is reused as it is while the settings stay 16 and
    // 64; asking for 32 entries frees it and builds a new one.
    if (m_allocUrbNum != m_urbNum || m_allocUrbPacketNum != m_urbPacketNum) {
        KXLOG_TRACE("urbNum=[%u], m_urbNum=[%u], urbPacketNum=[%u], m_urbPacketNum=[%u], SerialNumber=[%s]",
                    m_allocUrbNum, m_urbNum, m_allocUrbPacketNum, m_urbPacketNum, m_serial.c_str());
        urbTableFreeLocked();
        Guard urbs(m_urbMutex);
        m_pUrbInfo.assign(m_urbNum, SUrb{});
        m_allocUrbNum = m_urbNum;
        m_allocUrbPacketNum = m_urbPacketNum;
    }
    if (!urbBuffersAllocLocked(device.maxPacketSize) || !transfersAllocLocked())
        return false;
    Guard urbs(m_urbMutex);
    for (SUrb& urb : m_pUrbInfo) {
        // one whose cancel is still pending from the last stop comes back by itself, and is not submitted
        if (urb.inFlight)
            continue;
        // The timeout of 0 lets a transfer wait for data without limit, so an idle camera does not
        // end it. The object itself travels as user_data for onTransfer.
        libusb_fill_bulk_transfer(urb.transfer, device.handle, device.endpoint, urb.buffer,
                                  static_cast<int>(m_urbBufferSize), &CU3VLibusbStream::onTransfer, this, 0);
        const int result = libusb_submit_transfer(urb.transfer);
        if (result != LIBUSB_SUCCESS) {
            KXLOG_ERROR("Fail to submit transfer by libusb.(%s), SerialNumber=[%s]", libusb_error_name(result),
                        m_serial.c_str());
            urbs.unlock();
            // Cleared before the cancel, so a completion arriving now is not submitted again. One
            // resubmitted just before this is marked in flight and is caught by the cancel.
            m_isStreaming.store(false);
            {
                Guard again(m_urbMutex);
                cancelAllLocked();
            }
            // those submitted already complete as cancelled; the table waits for them
            return false;
        }
        // Set while m_urbMutex is still held. A completion handled at once by another thread waits
        // for that mutex in complete, so it cannot clear the mark before it is set.
        urb.inFlight = true;
    }
    return true;
}

// Gives the entries buffers of one common size, a whole number of packets. A size chosen once
// stays until the table is freed; later starts return early with it.
bool CU3VLibusbStream::urbBuffersAllocLocked(uint16_t maxPacketSize)
{
    Guard urbs(m_urbMutex);
    if (m_pUrbInfo.empty()) {
        KXLOG_ERROR("pUrbInfo is NULL! SerialNumber=[%s]", m_serial.c_str());
        return false;
    }
    if (m_urbBufferSize != 0)
        return true;
    if (maxPacketSize == 0)
        return false;
    const uint64_t total = m_engine.frameBytes();
    // Rounds up to whole packets. If frame and margin together are 10000 bytes and a packet holds
    // 1024, (10000 + 1023) / 1024 gives 10 packets, or 10240 bytes. The configured packet count is
    // the upper limit.
    uint64_t packets = (total + kPayloadMarginBytes + maxPacketSize - 1) / maxPacketSize;
    if (packets > m_allocUrbPacketNum)
        packets = m_allocUrbPacketNum;
    KXLOG_DETAIL("urb num=[%u], npacket num=[%u], SerialNumber=[%s]", m_allocUrbNum, static_cast<unsigned>(packets),
                 m_serial.c_str());
    // When memory runs short, the whole set is tried again at half the size: 64 packets, then 32,
    // and so on down to 1. The next halving gives 0 and ends the loop as a failure.
    for (; packets > 0; packets /= 2) {
        const size_t bytes = packets * maxPacketSize;
        bool all = true;
        for (SUrb& urb : m_pUrbInfo) {
            if (urb.inFlight)
                continue;  // keeps the buffer its pending transfer writes into
            urb.buffer = static_cast<unsigned char*>(std::malloc(bytes));
            if (urb.buffer == nullptr) {
                all = false;
                break;
            }
        }
        if (all) {
            m_urbBufferSize = static_cast<uint32_t>(bytes);
            return true;
        }
        // Frees the buffers this round did get, so the smaller round starts from empty entries;
        // free accepts the null ones.
        for (SUrb& urb : m_pUrbInfo) {
            if (!urb.inFlight) {
                std::free(urb.buffer);
                urb.buffer = nullptr;
            }
        }
    }
    KXLOG_ERROR("Malloc urb buffers is failed! SerialNumber=[%s]", m_serial.c_str());
    return false;
}

// Fills only entries without a transfer. If one allocation fails, the complete table is dropped,
// buffers included, and the next start builds it anew.
bool CU3VLibusbStream::transfersAllocLocked()
{
    Guard urbs(m_urbMutex);
    if (m_transfersAllocated)
        return true;
    for (size_t i = 0; i < m_pUrbInfo.size(); ++i) {
        if (m_pUrbInfo[i].transfer != nullptr)
            continue;
        m_pUrbInfo[i].transfer = libusb_alloc_transfer(0);
        if (m_pUrbInfo[i].transfer == nullptr) {
            KXLOG_ERROR("Malloc urb transfer [%d] failed! SerialNumber=[%s]", static_cast<int>(i), m_serial.c_str());
            // Unlocked first because urbTableFreeLocked takes m_urbMutex itself.
            urbs.unlock();
            urbTableFreeLocked();
            return false;
        }
    }
    m_transfersAllocated = true;
    return true;
}

void CU3VLibusbStream::urbBuffersFreeLocked()
{
    Guard urbs(m_urbMutex);
    for (SUrb& urb : m_pUrbInfo) {
        // libusb may still write into this buffer, so it must stay until the completion has
        // arrived.
        if (urb.inFlight)
            continue;
        std::free(urb.buffer);
        urb.buffer = nullptr;
    }
    m_urbBufferSize = 0;
}

void CU3VLibusbStream::transfersFreeLocked()
{
    Guard urbs(m_urbMutex);
    for (SUrb& urb : m_pUrbInfo) {
        if (urb.inFlight)
            continue;
        libusb_free_transfer(urb.transfer);
        urb.transfer = nullptr;
    }
    m_transfersAllocated = false;
}

// Transfers still in flight (a drain that timed out) are left to libusb with their buffers: their
// completion finds no entry and touches nothing.
void CU3VLibusbStream::urbTableFreeLocked()
{
    // Both calls skip entries in flight, so what remains marked afterwards is what gets abandoned.
    // With 16 entries and one still pending, 15 are freed, 1 is counted, and the table is emptied.
    urbBuffersFreeLocked();
    transfersFreeLocked();
    Guard urbs(m_urbMutex);
    unsigned abandoned = 0;
    for (const SUrb& urb : m_pUrbInfo)
        abandoned += urb.inFlight ? 1 : 0;
    if (abandoned != 0)
        KXLOG_ERROR("%u transfers still in flight are left to libusb, SerialNumber=[%s]", abandoned, m_serial.c_str());
    m_pUrbInfo.clear();
    // Zero lies below the smallest count setUrbTransfer accepts, so the next start sees a
    // difference and builds a new table.
    m_allocUrbNum = 0;
    m_allocUrbPacketNum = 0;
}

// Only asks for the cancel, with m_urbMutex held by the caller. The entries stay marked until
// their completions pass through complete, which needs a thread that handles events.
void CU3VLibusbStream::cancelAllLocked()
{
    for (SUrb& urb : m_pUrbInfo) {
        if (!urb.inFlight)
            continue;
        const int result = libusb_cancel_transfer(urb.transfer);
        // Not found means the transfer has already finished or is being cancelled, so there is
        // nothing left to cancel and nothing worth logging.
        if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_NOT_FOUND)
            KXLOG_ERROR("Fail to cancel transfer by libusb.(%s), SerialNumber=[%s]", libusb_error_name(result),
                        m_serial.c_str());
    }
}

unsigned CU3VLibusbStream::inFlightCount()
{
    Guard urbs(m_urbMutex);
    unsigned count = 0;
    for (const SUrb& urb : m_pUrbInfo)
        count += urb.inFlight ? 1 : 0;
    return count;
}

// Can be called without a running stream: the count is then 0, no thread is waited for and no
// interface is released. Called from the event thread, it returns without draining.
void CU3VLibusbStream::stop()
{
    Guard control(m_controlMutex);
    // Turned off before the cancel, or the returning transfers would be submitted again and the
    // drain would not finish.
    m_isStreaming.store(false, std::memory_order_release);
    m_streamError.store(false);
    m_engine.end();
    // Keeps the event thread handling events although receiving is off; without it the cancelled
    // completions would not be delivered and the wait below would run to its deadline.
    m_draining.store(true);
    {
        Guard urbs(m_urbMutex);
        cancelAllLocked();
    }
    // Wakes an event thread blocked inside libusb, so that it looks at the changed flags now and
    // not after its timeout.
    if (m_context != nullptr)
        libusb_interrupt_event_handler(m_context);
    bool ownThread = false;
    {
        Guard threads(m_threadMutex);
        ownThread = m_eventThread && m_eventThread->getThreadID() == Infra::CThread::getCurrentThreadID();
    }
    // From its own callback the thread handles the cancelled completions after it returns.
    if (!ownThread) {
        // The clock counts microseconds, hence the factor 1000. The limit keeps a transfer that
        // does not come back from blocking the stop for good.
        const uint64_t deadline = Infra::CTime::getCurrentMicroSecond() + uint64_t(kDrainMs) * 1000;
        while (inFlightCount() != 0 && Infra::CTime::getCurrentMicroSecond() < deadline)
            Infra::CThread::sleep(kIdleSleepMs);
        // Released while waiting for the thread: a callback on it may itself be calling stop,
        // which needs m_controlMutex, and both would wait for each other.
        control.unlock();
        stopThread();
        control.relock();
        m_draining.store(false);
    }
    if (m_devHandle != nullptr && m_claimedInterface >= 0)
        libusb_release_interface(m_devHandle, m_claimedInterface);
    m_claimedInterface = -1;
    m_devHandle = nullptr;
}

void CU3VLibusbStream::close()
{
    stop();
    {
        Guard control(m_controlMutex);
        urbTableFreeLocked();
    }
    // Comes last, because the event thread hands received bytes to the engine until stop has ended
    // it.
    m_engine.freeBuffers();
}

void LIBUSB_CALL CU3VLibusbStream::onTransfer(libusb_transfer* transfer)
{
    // Static because libusb calls back through a plain C function pointer; the object comes from
    // the user_data set when the transfer was filled.
    auto* self = transfer != nullptr ? static_cast<CU3VLibusbStream*>(transfer->user_data) : nullptr;
    if (self == nullptr) {
        KXLOG_ERROR("pLibusbHandle is NULL");
        return;
    }
    self->complete(transfer);
}

void CU3VLibusbStream::complete(libusb_transfer* transfer)
{
    {
        Guard urbs(m_urbMutex);
        bool known = false;
        for (SUrb& urb : m_pUrbInfo) {
            if (urb.transfer == transfer) {
                // Cleared for every known completion, whatever its status, since this is what the
                // drain counts. The lock ends with this block, so decoding runs without m_urbMutex
                // and resubmit can take it again.
                urb.inFlight = false;
                known = true;
                break;
            }
        }
        if (!known)
            return;  // left to libusb by a close that could not wait for it
    }
    // After a stop or a stream error the transfer simply rests here, unmarked and not resubmitted;
    // in this way the pending ones run out one by one.
    if (!m_isStreaming.load(std::memory_order_acquire) || m_streamError.load())
        return;
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        m_engine.decodeBulk(transfer->buffer, static_cast<uint32_t>(transfer->actual_length));
        resubmit(transfer);
        break;
    case LIBUSB_TRANSFER_TIMED_OUT:
        resubmit(transfer);
        break;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_STALL:
        // Set before the engine is told, so completions that follow return at the check above and
        // the same failure is not reported once per transfer.
        m_streamError.store(true);
        KXLOG_ERROR("libusb stream channel error! status=[%d], SerialNumber=[%s]", static_cast<int>(transfer->status),
                    m_serial.c_str());
        m_engine.reportChannelError();
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        m_streamError.store(true);
        KXLOG_ERROR("libusb transfer no device! SerialNumber=[%s]", m_serial.c_str());
        break;
    case LIBUSB_TRANSFER_OVERFLOW:
        m_streamError.store(true);
        KXLOG_ERROR("libusb transfer overflow! SerialNumber=[%s]", m_serial.c_str());
        break;
    default:
        m_streamError.store(true);
        KXLOG_TRACE("libusb transfer status=[%d], SerialNumber=[%s]", static_cast<int>(transfer->status),
                    m_serial.c_str());
        break;
    }
}

// Under m_urbMutex, so that a stop either sees the transfer in flight and cancels it, or is seen here.
void CU3VLibusbStream::resubmit(libusb_transfer* transfer)
{
    Guard urbs(m_urbMutex);
    // Checked again although complete did so already, because a stop may have come in while the
    // data was being decoded.
    if (!m_isStreaming.load(std::memory_order_acquire) || m_streamError.load())
        return;
    SUrb* entry = nullptr;
    for (SUrb& urb : m_pUrbInfo) {
        if (urb.transfer == transfer)
            entry = &urb;
    }
    if (entry == nullptr)
        return;
    const int result = libusb_submit_transfer(transfer);
    if (result == LIBUSB_SUCCESS) {
        // Only an accepted transfer is marked; after a failed submit the entry stays idle, so a
        // stop does not wait for it.
        entry->inFlight = true;
        return;
    }
    KXLOG_ERROR("Fail to submit transfer by libusb.(%s), SerialNumber=[%s]", libusb_error_name(result),
                m_serial.c_str());
}

// Keeps a thread that is still looping, which happens when the last stop came from that thread
// itself. One that was cancelled but is not over yet is retired, as destroying it here could mean
// waiting for it.
void CU3VLibusbStream::startThread()
{
    Guard threads(m_threadMutex);
    for (auto it = m_retiredThreads.begin(); it != m_retiredThreads.end();) {
        if ((*it)->isThreadOver())
            it = m_retiredThreads.erase(it);
        else
            ++it;
    }
    if (m_eventThread && m_eventThread->looping())
        return;
    if (m_eventThread && !m_eventThread->isThreadOver())
        m_retiredThreads.push_back(std::move(m_eventThread));
    m_eventThread = std::make_unique<Infra::CThreadLite>(
        Infra::TFunction1<void, Infra::CThreadLite&>(&CU3VLibusbStream::eventThreadProc, this), "handlePendingEvent",
        64, 0, 0);
    m_eventThread->createThread();
}

void CU3VLibusbStream::stopThread()
{
    std::unique_ptr<Infra::CThreadLite> thread;
    {
        Guard threads(m_threadMutex);
        // Taken out under the lock, so that a second caller finds null and returns, and the wait
        // below holds no lock.
        thread = std::move(m_eventThread);
    }
    if (!thread)
        return;
    thread->cancelThread();
    if (m_context != nullptr)
        libusb_interrupt_event_handler(m_context);
    // A thread cannot wait for its own end; it is parked in the retired list and leaves its loop
    // once the callback returns.
    if (thread->getThreadID() == Infra::CThread::getCurrentThreadID()) {
        Guard threads(m_threadMutex);
        m_retiredThreads.push_back(std::move(thread));
        return;
    }
    thread->destroyThread();
}

void CU3VLibusbStream::eventThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create handlePendingEventThread begin.");
    while (thread.looping()) {
        // Events are handled either while receiving or while a stop still expects completions;
        // otherwise the loop sleeps briefly and looks again, so it also survives a stop made from
        // its own callback.
        const bool receiving = m_isStreaming.load(std::memory_order_acquire) && !m_streamError.load();
        const bool draining = m_draining.load() && inFlightCount() != 0;
        if (!receiving && !draining) {
            Infra::CThread::sleep(kIdleSleepMs);
            continue;
        }
        timeval timeout{kEventTimeoutSec, 0};
        const int result = libusb_handle_events_timeout_completed(m_context, &timeout, nullptr);
        // An interrupted wait is the normal result of the wake-up calls in stop and stopThread, so
        // it is not logged as an error.
        if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED) {
            KXLOG_ERROR("libusb_handle_events_timeout failed : %s, cancelling transfer and retrying! SerialNumber=[%s]",
                        libusb_error_name(result), m_serial.c_str());
            m_streamError.store(false);
        }
    }
    KXLOG_DETAIL("handlePendingEventThread has been destroyed.");
}

// ---- CU3VLibusb's stream side

void CU3VLibusb::U3V_libusb_setPayloadSize(uint32_t size)
{
    m_stream->engine().setPayloadSize(size);
}

void CU3VLibusb::U3V_libusb_setStreamEventCallback(StreamEventCallback callback, void* userData)
{
    m_stream->engine().setStreamEventCallback(callback, userData);
}

bool CU3VLibusb::U3V_libusb_setUrbTransfer(uint32_t urbNum, uint32_t urbPacketNum)
{
    return m_stream->setUrbTransfer(urbNum, urbPacketNum);
}

void CU3VLibusb::U3V_libusb_setQueueCount(uint32_t count)
{
    m_stream->engine().setQueueCount(count);
}

bool CU3VLibusb::U3V_libusb_getQueuedBufferMax(uint32_t* count)
{
    return m_stream->engine().getQueuedBufferMax(count);
}

bool CU3VLibusb::U3V_libusb_queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    return m_stream->engine().queueBuffer(buffer);
}

bool CU3VLibusb::U3V_libusb_requestBuffers(U3VStreamInfo info)
{
    return m_stream->engine().requestBuffers(info);
}

bool CU3VLibusb::U3V_libusb_startStream(U3VStreamInfo* info, EGrabStrategy strategy)
{
    // The device data is copied under one lock after the other, and both are released before the
    // stream takes its own locks. A closed device gives a null handle, which start refuses.
    CU3VLibusbStream::SDevice device;
    {
        Guard handle(m_deviceMutex);
        device.handle = m_devHandle;
    }
    {
        Guard state(m_stateMutex);
        device.endpoint = m_endpoints.streamIn;
        device.interfaceNumber = m_endpoints.streamInterface;
        device.maxPacketSize = m_endpoints.maxPacketSize;
    }
    return m_stream->start(device, info, strategy);
}

void CU3VLibusb::U3V_libusb_stopStream()
{
    m_stream->stop();
}

bool CU3VLibusb::U3V_libusb_getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, uint32_t timeoutMs)
{
    // Takes neither m_deviceMutex nor m_stateMutex, so waiting here for a frame does not hold up
    // control transfers.
    return m_stream->engine().getNextBuffer(buffer, timeoutMs);
}

bool CU3VLibusb::U3V_libusb_clearFrameBuffer()
{
    return m_stream->engine().clearFrameBuffer();
}

bool CU3VLibusb::U3V_libusb_getLostFrameCount(uint32_t* count)
{
    return m_stream->engine().getLostFrameCount(count);
}

bool CU3VLibusb::U3V_libusb_getStreamStatistics(U3VStreamStatisticsInfo* info)
{
    return m_stream->engine().getStreamStatistics(info);
}

void CU3VLibusb::U3V_libusb_resetStatisticsInfo()
{
    m_stream->engine().resetStatisticsInfo();
}

}  // namespace QXGenTL
}  // namespace Vorna
