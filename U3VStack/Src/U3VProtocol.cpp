/*
 * Turns a register read or write into a packet exchange with the device and reports whether its
 * acknowledge came back with status 0. readMemory and writeMemory fill in the header, encode the
 * command and pass the bytes to transactLocked, which sends, receives and classifies until it has
 * the matching answer or gives up. That answer stays in m_recvBuffer, so decoding happens before
 * m_commandMutex is released. m_timeoutMs links the layers: transactLocked sets it before a
 * receive, the pipe functions read it through getTimeout, and it is put back at the end.
 * writeMemoryWithoutResp shares only the request ids, the handle count and the pipe choice with
 * this path.
 */
#include "U3VStack/Src/U3VProtocol.h"

#include <algorithm>
#include <climits>

#include <Infra/Time.h>

#include "Log/KxLog.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"
#include "U3VStack/Src/U3VLibusb.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Counts all attempts, the first included: 3 means one try and at most two retries.
constexpr uint16_t kRetryCount = 3;
constexpr uint32_t kRecvBufferBytes = kU3vReadMemAckBytes;
constexpr uint16_t kReadMemLength = kU3vReadMemCmdBytes - kU3vHeaderBytes;
// A PENDING_ACK's wait gets this on top, so that an answer due at its very end is not missed.
constexpr uint64_t kPendingMarginMs = 10;
static_assert(CU3VProtocol::kBudgetTimeouts == 2 * kRetryCount, "a send and a receive per attempt");

// Saturates instead of truncating: a timeout of 0x100000000 ms becomes 0xFFFFFFFF, where a plain
// cast would give 0.
uint32_t clampU32(uint64_t value)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

int clampInt(uint64_t value)
{
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

// Valid only while m_useKernelModule is false; otherwise the pointer is the kernel module's handle
// and not a CU3VLibusb.
CU3VLibusb* libusbOf(void* handle)
{
    return static_cast<CU3VLibusb*>(handle);
}

}  // namespace

CU3VProtocol::CU3VProtocol()
    : m_recvBuffer(new uint8_t[kRecvBufferBytes]())
    , m_recvBufferSize(kRecvBufferBytes)
    , m_retryCount(kRetryCount)
{}

CU3VProtocol::~CU3VProtocol() = default;

void CU3VProtocol::setTimeout(uint64_t ms)
{
    // A running transaction overwrites m_timeoutMs and restores its starting value at the end, so
    // a store made meanwhile without this mutex would be lost.
    Guard guard(m_commandMutex);
    m_timeoutMs = std::max(ms, kMinTimeoutMs);
}

// During a transaction this gives the wait of the current receive, which may be longer or shorter
// than the value last set.
uint64_t CU3VProtocol::getTimeout() const
{
    return m_timeoutMs.load();
}

void CU3VProtocol::setDevHandle(void* handle, bool useKernelModule)
{
    Guard guard(m_handleMutex);
    m_devHandle = handle;
    m_useKernelModule = useKernelModule;
    // The count is overwritten, not added to. References to the previous handle must be gone by
    // now, or their release would be taken from the new connection's count.
    m_handleCount = 1;
}

void* CU3VProtocol::getDevHandle()
{
    Guard guard(m_handleMutex);
    if (m_devHandle == nullptr || m_handleCount == 0)
        return nullptr;
    ++m_handleCount;
    return m_devHandle;
}

void CU3VProtocol::releaseDevHandle()
{
    releaseHandleCnt();
}

void CU3VProtocol::releaseHandleCnt()
{
    Guard guard(m_handleMutex);
    // The count is unsigned: going below 0 would wrap to a huge value and make getDevHandle hand
    // out the handle again.
    if (m_handleCount > 0)
        --m_handleCount;
}

bool CU3VProtocol::AddHandleCnt()
{
    Guard guard(m_handleMutex);
    if (m_handleCount == 0)
        return false;
    ++m_handleCount;
    return true;
}

uint64_t CU3VProtocol::getHandleCnt() const
{
    Guard guard(m_handleMutex);
    return m_handleCount;
}

uint16_t CU3VProtocol::increaseID()
{
    uint16_t current = m_requestId.load();
    uint16_t next = 0;
    // Commands without an answer draw ids outside m_commandMutex, so two callers can meet here. A
    // failed exchange reloads current and next is computed again, which gives each caller its own
    // id. The value before the step is returned: 0x1001 first, and after 0xFFFF again 0x1001.
    do {
        next = current == 0xFFFF ? kFirstRequestId : static_cast<uint16_t>(current + 1);
    } while (!m_requestId.compare_exchange_weak(current, next));
    return current;
}

int CU3VProtocol::sendData(const uint8_t* buffer, uint64_t length, void* handle)
{
    if (m_useKernelModule) {
        U3VControlData data{clampU32(length), clampU32(getTimeout()), const_cast<uint8_t*>(buffer)};
        return U3VDriver::U3V_controlSendData(handle, &data);
    }
    return libusbOf(handle)->U3V_libusb_controlSendData(buffer, length, clampInt(getTimeout()));
}

int CU3VProtocol::recvData(uint8_t* buffer, uint64_t capacity, void* handle, uint64_t& received)
{
    received = 0;
    if (m_useKernelModule) {
        U3VControlData data{clampU32(capacity), clampU32(getTimeout()), buffer};
        const int result = U3VDriver::U3V_controlRecvData(handle, &data);
        // On success the driver's length field is taken as the number of bytes received, capped so
        // that it cannot exceed the buffer.
        if (result == 0)
            received = std::min<uint64_t>(data.length, capacity);
        return result;
    }
    return libusbOf(handle)->U3V_libusb_controlRecvData(buffer, capacity, clampInt(getTimeout()), &received);
}

int CU3VProtocol::SendDataAsync(const uint8_t* buffer, uint64_t length, void* handle)
{
    Guard guard(m_sendMutex);
    if (m_useKernelModule) {
        U3VControlData data{clampU32(length), clampU32(getTimeout()), const_cast<uint8_t*>(buffer)};
        return U3VDriver::U3V_controlSendDataAsync(handle, &data);
    }
    return libusbOf(handle)->U3V_libusb_controlSendData(buffer, length, clampInt(getTimeout()));
}

uint64_t CU3VProtocol::budgetMs(uint64_t startTimeoutMs) const
{
    // The division tests for overflow before multiplying. With 6 timeouts, 5000 ms gives 30000 and
    // is raised to the 60000 minimum, while 20000 ms gives 120000 and stands.
    const uint64_t plain = m_budgetTimeouts != 0 && startTimeoutMs > UINT64_MAX / m_budgetTimeouts
                               ? UINT64_MAX
                               : startTimeoutMs * m_budgetTimeouts;
    return std::max(plain, m_minBudgetMs);
}

// One attempt sends (unless an answer of any kind came before: the device has the command) and
// receives once; a PENDING_ACK makes it receive again, with the device's time when that is longer, until
// an answer other than a PENDING_ACK or a stray one ends it or a receive fails. Every receive waits at
// most what is left of the budget.
CU3VProtocol::SOutcome CU3VProtocol::transactLocked(const uint8_t* command, size_t commandBytes, uint16_t requestId,
                                                    uint16_t ackCommand, uint64_t address, const SLogTexts& texts)
{
    SOutcome outcome;
    void* const handle = getDevHandle();
    if (handle == nullptr) {
        KXLOG_TRACE("Memory(0x%lx): the device is not open.", static_cast<unsigned long>(address));
        return outcome;
    }
    const uint64_t startTimeoutMs = m_timeoutMs.load();
    const uint64_t budget = budgetMs(startTimeoutMs);
    const unsigned long startUs = Infra::CTime::getCurrentMicroSecond();
    uint64_t waitMs = startTimeoutMs;  // a PENDING_ACK lengthens it for the rest of the transaction
    unsigned answers = 0;
    bool bounded = false;
    for (uint16_t attempt = 0; attempt < m_retryCount && !outcome.own && !bounded; ++attempt) {
        if (attempt > 0)
            KXLOG_WARN("%s(0x%lx) answer failed! Retry (%d) times.", texts.receiveRetry,
                       static_cast<unsigned long>(address), static_cast<int>(attempt));
        if (!outcome.anyAnswer) {
            if (attempt > 0)
                KXLOG_WARN("%s(0x%lx) failed! Retry (%d) times.", texts.sendRetry, static_cast<unsigned long>(address),
                           static_cast<int>(attempt));
            sendData(command, commandBytes, handle);
        }
        bool pending = false;
        for (;;) {
            const uint64_t elapsedMs = (Infra::CTime::getCurrentMicroSecond() - startUs) / 1000;
            // Leaving here also keeps the subtraction below from wrapping, since elapsedMs is then
            // smaller than budget.
            if (elapsedMs >= budget) {
                bounded = true;
                break;
            }
            // With a 60000 ms budget, 58000 ms elapsed and a 5000 ms wait, this receive gets 2000
            // ms. A send in a later attempt uses the same shortened value.
            m_timeoutMs = std::max<uint64_t>(1, std::min(waitMs, budget - elapsedMs));
            uint64_t received = 0;
            if (recvData(m_recvBuffer.get(), m_recvBufferSize, handle, received) != 0) {
                if (pending)
                    KXLOG_WARN("Already receive padding. Then recvData fail, and break the circle");
                break;
            }
            m_recvBytes = std::min<uint64_t>(received, m_recvBufferSize);
            uint16_t pendingMs = 0;
            const EU3vAnswer answer =
                u3vClassifyAnswer(m_recvBuffer.get(), m_recvBytes, requestId, ackCommand, pendingMs);
            if (answer == EU3vAnswer::kOwn) {
                outcome.own = true;
                break;
            }
            if (answer == EU3vAnswer::kPending) {
                // With a 5000 ms start, a request for 8000 makes the wait 8010, while one for 3000
                // leaves waitMs as it was.
                if (pendingMs > startTimeoutMs)
                    waitMs = pendingMs + kPendingMarginMs;
                KXLOG_WARN("receive panding timeout:%ld, reqID:%d", static_cast<long>(startTimeoutMs),
                           static_cast<int>(requestId));
                pending = true;
            }
            // Pending and stray answers both get here and count towards one limit across all
            // attempts.
            outcome.anyAnswer = true;
            if (++answers >= m_maxAnswers) {
                bounded = true;
                break;
            }
            // pending stays set for the rest of the attempt, so a stray answer after a PENDING_ACK
            // does not end the receiving. A stray one before it does, and uses up an attempt.
            if (!pending)
                break;
        }
    }
    if (bounded)
        KXLOG_WARN("%s(0x%lx): no acknowledge after %u answers and %lu ms, given up.", texts.sendRetry,
                   static_cast<unsigned long>(address), answers,
                   static_cast<unsigned long>((Infra::CTime::getCurrentMicroSecond() - startUs) / 1000));
    // Must happen before the caller releases m_commandMutex, or the next transaction would start
    // from this one's last wait.
    m_timeoutMs = startTimeoutMs;
    releaseHandleCnt();
    return outcome;
}

bool CU3VProtocol::readMemory(U3VReadMemCmd& cmd, U3VReadMemAck& ack)
{
    Guard guard(m_commandMutex);
    cmd.header.prefix = kU3vPrefix;
    cmd.header.command = U3V_READMEM_CMD;
    cmd.header.length = kReadMemLength;
    cmd.header.requestId = increaseID();
    uint8_t bytes[kU3vReadMemCmdBytes];
    const size_t size = u3vEncode(cmd, bytes, sizeof(bytes));
    static const SLogTexts kTexts{"receive read Memory", "read Memory"};
    const SOutcome outcome = transactLocked(bytes, size, cmd.header.requestId, U3V_READMEM_ACK, cmd.address, kTexts);
    if (outcome.own)
        u3vDecode(m_recvBuffer.get(), m_recvBytes, ack);
    else if (!outcome.anyAnswer)
        ack.header.status = kU3vStatusNoAnswer;
    // False also covers an acknowledge with an error status, which ack then holds. Testing own
    // matters after stray answers only, when the status may still be a 0 left by the caller.
    return outcome.own && ack.header.status == 0;
}

bool CU3VProtocol::writeMemory(U3VWriteMemCmd& cmd, U3VWriteMemAck& ack)
{
    Guard guard(m_commandMutex);
    cmd.header.prefix = kU3vPrefix;
    cmd.header.command = U3V_WRITEMEM_CMD;
    cmd.header.requestId = increaseID();
    uint8_t bytes[kU3vWriteMemCmdBytes];
    const size_t size = u3vEncode(cmd, bytes, sizeof(bytes));
    // The encoder's 0 means the length did not fit; returning here keeps the pipe and the handle
    // count untouched.
    if (size == 0) {
        KXLOG_ERROR("write Memory(0x%lx): length %u does not fit the command.", static_cast<unsigned long>(cmd.address),
                    static_cast<unsigned>(cmd.header.length));
        ack.header.status = kU3vStatusInvalidParameter;
        return false;
    }
    static const SLogTexts kTexts{"receive write Memory", "write Memory"};
    const SOutcome outcome = transactLocked(bytes, size, cmd.header.requestId, U3V_WRITEMEM_ACK, cmd.address, kTexts);
    if (outcome.own)
        u3vDecode(m_recvBuffer.get(), m_recvBytes, ack);
    else if (!outcome.anyAnswer)
        ack.header.status = kU3vStatusNoAnswer;
    return outcome.own && ack.header.status == 0;
}

bool CU3VProtocol::writeMemoryWithoutResp(U3VWriteMemCmd& cmd)
{
    cmd.header.prefix = kU3vPrefix;
    cmd.header.command = U3V_WRITEMEM_CMD;
    cmd.header.requestId = increaseID();
    uint8_t bytes[kU3vWriteMemCmdBytes];
    const size_t size = u3vEncode(cmd, bytes, sizeof(bytes));
    // No reference is taken for a command that could not be encoded, so the release below depends
    // on the handle and not on whether the send worked.
    void* const handle = size > 0 ? getDevHandle() : nullptr;
    const bool sent = handle != nullptr && SendDataAsync(bytes, size, handle) == 0;
    if (handle != nullptr)
        releaseHandleCnt();
    if (!sent)
        KXLOG_ERROR("write Memory(0x%lx) failed.", static_cast<unsigned long>(cmd.address));
    return sent;
}

}  // namespace QXGenTL
}  // namespace Vorna
