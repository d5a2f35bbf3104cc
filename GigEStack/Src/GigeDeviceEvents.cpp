// The message channel, the "MessageEvent" and "StreamEvent" threads and the event delegates of CGigeDevice.
#include "GigEStack/Src/GigeDevice.h"

#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigeDeviceError.h"
#include "GigEStack/Src/GvcpCodec.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// Carries camera events and stream events to attached delegates on two threads. Opening the
// message channel sets the accepted sender, tells the camera where to send and starts the message
// thread, which splits a received packet into entries and raises m_eventSignal for each. The
// stream thread waits on the m_streamEvents queue and raises m_streamEventSignal for error and
// frame records. Delegates therefore run on these threads, and a slow one holds up the events
// behind it.
constexpr unsigned long kRegMcp = 0x0B00;
constexpr unsigned long kRegMcda = 0x0B10;
constexpr size_t kEventBufferBytes = 576;
constexpr unsigned int kStreamEventWaitMs = 500;
constexpr int kIdlePauseMs = 10;

template <class TSignalType, class TProc>
bool attachTo(TSignalType& signal, const TProc& proc, const char* what)
{
    // Attaching a delegate that is already attached counts as success, so callers may repeat the
    // call.
    const int result = signal.attach(proc);
    if (result >= 0 || result == TSignalType::alreadyAttached)
        return true;
    GIGE_DEVICE_ERROR(4, "%s fail, recSlot=%d", what, result);
    return false;
}

template <class TSignalType, class TProc>
bool detachFrom(TSignalType& signal, const TProc& proc, bool wait, const char* what)
{
    if (signal.detach(proc, wait) < 0) {
        GIGE_DEVICE_ERROR(5, "%s fail", what);
        return false;
    }
    return true;
}

}  // namespace

// Needs a connected device that reports message channels. The values are given in host order,
// since setRegisterMultiFromStack converts them. A message thread that is still running is kept,
// and the call succeeds.
bool CGigeDevice::openMessageChannel(unsigned short channel)
{
    if (!isConnected(true)) {
        KXLOG_ERROR("device is disconnected, open message channel(%u) fail!", static_cast<unsigned>(channel));
        return false;
    }
    if (m_messageChannels == 0) {
        GIGE_DEVICE_ERROR(0x2000000A, "Device can not support message channel");
        return false;
    }
    // events from any other sender are not the camera's
    m_eventProtocol->setEventSource(infoMeta("IP Address").c_str());
    // The destination address stands before the port, so the camera knows where to send by the
    // time the port is set.
    unsigned long addresses[2] = {kRegMcda, kRegMcp};
    unsigned long values[2] = {m_eventProtocol->getIpAddress(), m_eventProtocol->getIPPort()};
    unsigned int status = 0;
    if (!setRegisterMultiFromStack(2, addresses, values, status, nullptr, true)) {
        GIGE_DEVICE_ERROR(0x2000000B, "Open Message Channel failed");
        return false;
    }
    if (m_messageThread.isThreadOver())
        m_messageThread.createThread();
    else
        KXLOG_WARN("messageEvent thread exists, do not create new thread!");
    return true;
}

// Stops the thread first, then writes port 0 to the camera. With the link down there is no camera
// to tell, so stopping the thread is enough for success.
bool CGigeDevice::closeMessageChannel(unsigned short channel)
{
    if (!m_messageThread.isThreadOver())
        m_messageThread.destroyThread();
    else
        KXLOG_WARN("messageEvent thread is over!");
    if (!m_linkAlive)
        return true;
    unsigned int status = 0;
    if (!setRegisterFromStack(kRegMcp, 0, status, true)) {
        GIGE_DEVICE_ERROR(0x2000000C, "close Message Channel(%d) failed", static_cast<int>(channel));
        return false;
    }
    return true;
}

// Raises one signal per entry and stops early if an entry cannot be decoded, for instance when the
// count promises more than the data holds. An entry count of 0 raises nothing.
void CGigeDevice::emitEventEntries(const uint8_t* data, unsigned int dataLength, unsigned int entryCount, bool extended)
{
    // one entry owns what follows it (an EVENTDATA's data); several sit at the fixed entry size
    const auto entryLength = static_cast<unsigned int>(entryCount == 1 ? dataLength : gvcpEventEntryBytes(extended));
    SGvcpEventEntry entry{};
    for (unsigned int i = 0; i < entryCount && gvcpDecodeEventEntry(data, dataLength, extended, i, entry); ++i) {
        SEventParam param{};
        param.eventId = entry.eventId;
        param.channel = entry.channel;
        param.blockId = entry.blockId;
        param.timestamp = entry.timestamp;
        param.eventData = entry.bytes;
        // The first entry alone carries the packet's length, so adding up totalLength over a
        // packet's entries counts it once.
        param.totalLength = i == 0 ? dataLength : 0;
        param.entryLength = entryLength;
        m_eventSignal(param);
    }
}

void CGigeDevice::messageEventThread(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create messageEventThread begin.");
    while (thread.looping()) {
        uint8_t buffer[kEventBufferBytes] = {};
        unsigned int dataLength = 0;
        bool extended = false;
        const unsigned int entries =
            m_eventProtocol->getEventMessage(dataLength, reinterpret_cast<char*>(buffer), extended);
        emitEventEntries(buffer, dataLength, entries, extended);
        // a burst of events is taken at once; the pause only keeps a failing socket from spinning
        if (entries == 0)
            Infra::CThread::sleep(kIdlePauseMs);
    }
    KXLOG_DETAIL("messageEventThread has been destroyed!");
}

// The wait is limited to 500 ms so that the loop condition is tested again even when no records
// arrive. Records of other kinds are taken off the queue and dropped.
void CGigeDevice::streamEventThread(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create streamEventThread begin.");
    while (thread.looping()) {
        structStreamEventInfo event{};
        if (!m_streamEvents.receiveMessage(event, kStreamEventWaitMs))
            continue;
        if ((event.eventType & (STACK_EVENT_STREAM_ERROR | STACK_EVENT_FRAME)) == 0)
            continue;
        m_streamEventSignal(event.frameStatus, event.channel, static_cast<EStackEventType>(event.eventType),
                            static_cast<EStackStreamEventStatus>(event.eventStatus), event.blockId, event.timestamp);
    }
    KXLOG_DETAIL("streamEventThread has been destroyed!");
}

// May be called repeatedly: a running thread is kept and reported as success.
bool CGigeDevice::startStreamEventThread()
{
    if (m_streamEventThread.isThreadOver())
        return m_streamEventThread.createThread();
    return true;
}

void CGigeDevice::stopStreamEventThread()
{
    // Cancelled before the wake-up record is sent. In the other order the thread could use up the
    // record, find itself still looping and wait another 500 ms.
    m_streamEventThread.cancelThread();
    // a record of no kind ends the thread's wait at once; it forwards nothing
    const structStreamEventInfo wake{};
    m_streamEvents.sendMessage(wake);
    if (!m_streamEventThread.isThreadOver())
        m_streamEventThread.destroyThread();
}

// Stops both threads without touching the camera's registers. No wake-up record is sent here, so
// the stream thread may first finish its wait of up to 500 ms.
void CGigeDevice::stopEventThreads()
{
    if (!m_messageThread.isThreadOver())
        m_messageThread.destroyThread();
    if (!m_streamEventThread.isThreadOver())
        m_streamEventThread.destroyThread();
}

bool CGigeDevice::attachState(StateProc proc)
{
    return attachTo(m_stateSignal, proc, "attachState");
}

bool CGigeDevice::detachState(StateProc proc, bool wait)
{
    return detachFrom(m_stateSignal, proc, wait, "detachState");
}

bool CGigeDevice::attachEvent(EventProc proc)
{
    return attachTo(m_eventSignal, proc, "attachEvent");
}

bool CGigeDevice::detachEvent(EventProc proc, bool wait)
{
    return detachFrom(m_eventSignal, proc, wait, "detachEvent");
}

bool CGigeDevice::attachStreamEvent(StreamEventProc proc)
{
    return attachTo(m_streamEventSignal, proc, "attachStreamEvent");
}

bool CGigeDevice::detachStreamEvent(StreamEventProc proc, bool wait)
{
    return detachFrom(m_streamEventSignal, proc, wait, "detachStreamEvent");
}

}  // namespace QXGenTL
}  // namespace Vorna
