/*
 * Holds a GigE Vision camera under this host's control and watches that it stays there. connect()
 * takes the control privilege, exchanges timeouts and capabilities over the command protocol and
 * starts the heartbeat thread, which reads the privilege register periodically and emits
 * "disconnected" and "connected". The two sides share atomic flags: m_linkAlive tells whether the
 * link counts as good, m_heldAfterLoss whether a privilege may still need giving back, and
 * m_disconnectRequested asks the thread to end. disConnect() stops the threads first and writes
 * the register last, so no heartbeat runs during the release.
 */
#include "GigEStack/Src/GigeDevice.h"

#include <new>

#include <Infra/Time.h>
#include <KXNet/SockDgram.h>

#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GigeDeviceError.h"
#include "GigEStack/Src/GigeInterface.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

constexpr unsigned long kRegHeartbeatTimeout = 0x0938;
constexpr unsigned long kRegGvcpCapability = 0x0934;
constexpr unsigned long kRegMessageChannels = 0x0900;
constexpr unsigned long kRegStreamChannels = 0x0904;
constexpr unsigned long kRegCcp = 0x0A00;
constexpr unsigned long kRegMctt = 0x0B14;
constexpr unsigned long kRegMcrc = 0x0B18;
constexpr unsigned long kRegPendingTimeout = 0x0958;
constexpr uint32_t kCapPendingAck = 0x00000020;
constexpr unsigned long kCcpControl = 2;
// Pause between two failed reads within one heartbeat cycle; the heartbeat interval applies only
// between cycles.
constexpr int kHeartbeatRetryPauseMs = 500;

// The heartbeat's view of the camera.
enum class EHeartbeatState
{
    kOnline,     // connected, not lost since
    kLost,       // no answer for the heartbeat timeout, or control gone
    kReachable,  // answering again after a loss
};

// The result of getMetaValue is dropped, so callers cannot tell a missing entry from an empty one.
std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

}  // namespace

CGigeDevice::CFactory::~CFactory()
{
    unregisterFactory(ITLDevice::interfaceName());
}

const char* CGigeDevice::CFactory::clsid()
{
    return "GigeVision";
}

ITLDevice* CGigeDevice::CFactory::create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner)
{
    // Gives null instead of throwing when memory runs out, so the caller must check the result.
    return new (std::nothrow) CGigeDevice(info, owner);
}

// The thread objects only receive their bodies here; the heartbeat starts running in connect().
// The record, its mutex and the owner must be initialised before the constructor's body, because
// initProtocolEnv() reads all three.
CGigeDevice::CGigeDevice(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner)
    : m_version("GigeVisionDevice", 0, 0, 1, "", "Mar 31 2022")
    , m_pCmdProtocol(new CGigEProtocol())
    , m_eventProtocol(new CGigEProtocol())
    , m_owner(owner)
    , m_info(info)
    , m_infoMutex()
    , m_userDataMutex()
    , m_capability(0)
    , m_messageChannels(0)
    , m_streamChannels(0)
    , m_controlOpen(false)
    , m_xmlDownloaded(false)
    , m_heartbeatIntervalMs(1500)
    , m_heartbeatTimeoutMs(3000)
    , m_answerTimeoutMs(1000)
    , m_stateSignal(1)
    , m_eventSignal(1)
    , m_streamEventSignal(1)
    , m_linkAlive(false)
    , m_streamEvents(1024, 1)
    , m_stream()
    , m_streamMutex()
    , m_driverHandle(nullptr)
    , m_xmlCache()
    , m_xmlCacheBytes(0)
    , m_xmlLength(0)
    , m_mcrc(3)
    , m_mcttMs(300)
    , m_heartbeatSemaphore(0)
    , m_heartbeatMutex()
    , m_disconnectRequested(false)
    , m_serialNumber(meta(info, "Serial Number"))
    , m_heartbeatThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CGigeDevice::heartBeatThread, this), "Heartbeat",
                        64)
    , m_messageThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CGigeDevice::messageEventThread, this),
                      "MessageEvent", 64)
    , m_streamEventThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CGigeDevice::streamEventThread, this),
                          "StreamEvent", 64)
{
    initProtocolEnv();
}

CGigeDevice::~CGigeDevice()
{
    // the streams stop using this device and its sockets while both still stand
    closeStreamChannels();
    // Does nothing more than free the XML cache when control is not open. Its result is ignored,
    // as a destructor has nobody to report a failed release to.
    disConnect();
    // The guard is local to the body, so it unlocks before the members, this mutex among them, are
    // destroyed.
    Guard guard(m_heartbeatMutex);  // a heartbeat thread still ending holds it
    releaseXmlCache();
    m_driverHandle = nullptr;
}

void CGigeDevice::destroy()
{
    // The object must come from new, as the factory makes it, and must not be touched after this
    // call.
    delete this;
}

Infra::CVersion CGigeDevice::getVersion()
{
    return m_version;
}

std::string CGigeDevice::infoMeta(const char* name) const
{
    // Returns a copy taken under the lock, so the caller may keep using it while setInformation()
    // replaces the record.
    Guard guard(m_infoMutex);
    return meta(m_info, name);
}

std::string CGigeDevice::getName()
{
    return infoMeta("User Defined Name");
}

bool CGigeDevice::getInformation(CTLInfo& info)
{
    Guard guard(m_infoMutex);
    info = m_info;
    return true;
}

bool CGigeDevice::setInformation(const CTLInfo& info)
{
    Guard guard(m_infoMutex);
    // Only the record changes. The command protocol keeps the remote address it was given by
    // initProtocolEnv(), so a new "IP Address" here does not redirect commands.
    m_info = info;
    return true;
}

// Stops at the first failing step, leaving the later ones undone. The card's address comes from
// the owner, the camera's from the device's own record; only the command protocol is given a
// remote address.
bool CGigeDevice::initProtocolEnv()
{
    CTLInfo card;
    std::string cardIp;
    if (m_owner.isNull() || !m_owner->getInformation(card) || !card.getMetaValue("IP Address", cardIp)) {
        KXLOG_ERROR("get IP address value error");
        return false;
    }
    if (m_eventProtocol->setLocalAddr(cardIp.c_str(), 0) != 0) {
        KXLOG_ERROR("m_eventProtocol set local IP address [%s] error", cardIp.c_str());
        return false;
    }
    if (m_pCmdProtocol->setLocalAddr(cardIp.c_str(), 0) != 0) {
        KXLOG_ERROR("m_pCmdProtocol set local IP address %s error", cardIp.c_str());
        return false;
    }
    const std::string deviceIp = infoMeta("IP Address");
    if (m_pCmdProtocol->setRemoteAddr(deviceIp.c_str(), kGvcpPort) != 0) {
        GIGE_DEVICE_ERROR(6, "set socket remote address error");
        return false;
    }
    return true;
}

unsigned short CGigeDevice::getIPPort()
{
    return m_pCmdProtocol->getIPPort();
}

bool CGigeDevice::connect()
{
    // All three flags are needed to skip the handshake. After a loss m_linkAlive is false, so
    // calling connect() again runs the whole sequence and takes control anew.
    if (m_controlOpen && m_xmlDownloaded && m_linkAlive)
        return true;
    if (infoMeta("IP Configuration") != "Valid") {
        GIGE_DEVICE_ERROR(3, "Under the network interface, this device does not have a valid IP configuration");
        return false;
    }
    unsigned int status = 0;
    // Comes before the other register writes, because a camera accepts those only from the host
    // that holds the control privilege.
    if (!setRegisterFromStack(kRegCcp, kCcpControl, status, true))
        return false;
    // every failure from here on gives control back (its own failure does not matter)
    const auto release = [this]() {
        unsigned int ignored = 0;
        setRegisterFromStack(kRegCcp, 0, ignored, true);
    };

    unsigned long timeoutMs = 0;
    if (!getRegisterFromStack(kRegHeartbeatTimeout, &timeoutMs, status, true)) {
        KXLOG_WARN("Fail to get heartbeat timeout register.");
        // A failed read is treated like a reported 0: both lead to writing this object's own
        // timeout, 3000 ms unless changed earlier.
        timeoutMs = 0;
    }
    if (timeoutMs != 0) {
        m_heartbeatTimeoutMs = static_cast<uint32_t>(timeoutMs);
        KXLOG_DETAIL("heartbeatTimeout %u ms", static_cast<unsigned>(timeoutMs));
        // a camera with a short timeout would drop control between two heartbeats of the old interval
        setHeartbeatIntervel(static_cast<unsigned short>(m_heartbeatIntervalMs.load()));
    } else if (!setRegisterFromStack(kRegHeartbeatTimeout, m_heartbeatTimeoutMs.load(), status, true)) {
        GIGE_DEVICE_ERROR(0x20000006, "connect fail, fail to set heartbeat timeout register.");
        release();
        return false;
    }

    unsigned long addresses[3] = {kRegGvcpCapability, kRegMessageChannels, kRegStreamChannels};
    unsigned long values[3] = {0, 0, 0};
    if (!getRegisterMultiFromStack(3, addresses, values, status, nullptr, true)) {
        GIGE_DEVICE_ERROR(0x20000006, "connect fail, fail to get capability from registers.");
        release();
        return false;
    }
    // The values come back in the order of the addresses. The channel counts keep only their low
    // 16 bits.
    m_capability = static_cast<uint32_t>(values[0]);
    m_messageChannels = static_cast<uint16_t>(values[1]);
    m_streamChannels = static_cast<uint16_t>(values[2]);
    // bounds how long a command the camera keeps pending may hold the control channel (read as the
    // capabilities are: the link is not up yet)
    unsigned long pendingAddress = kRegPendingTimeout;
    unsigned long pendingMs = 0;
    if ((m_capability & kCapPendingAck) != 0 &&
        !getRegisterMultiFromStack(1, &pendingAddress, &pendingMs, status, nullptr, true))
        pendingMs = 0;
    // Called even with 0, so a value from an earlier connect does not linger when the camera lacks
    // the capability or the read failed.
    m_pCmdProtocol->setPendingTimeout(pendingMs);

    if (m_messageChannels != 0) {
        if (!setRegisterFromStack(kRegMcrc, m_mcrc, status, true)) {
            GIGE_DEVICE_ERROR(0x20000006, "connect fail, fail to set GevMCRC register.");
            release();
            return false;
        }
        if (!setRegisterFromStack(kRegMctt, m_mcttMs, status, true)) {
            GIGE_DEVICE_ERROR(0x20000006, "connect fail, fail to set GevMCTT register.");
            release();
            return false;
        }
    }

    // The flags are set before the thread starts. A heartbeat that found m_linkAlive false in its
    // first cycle would give up after one failed read and report no loss, since its state is still
    // kOnline.
    m_controlOpen = true;
    m_linkAlive = true;
    m_heldAfterLoss = false;
    if (m_heartbeatThread.isThreadOver()) {
        // Must be cleared before the thread is created, or the new heartbeat would leave its loop
        // in the first cycle.
        m_disconnectRequested = false;
        m_heartbeatThread.createThread();
    } else {
        // Normal when reconnecting after a loss: the old thread is still polling and, with
        // m_linkAlive true again, goes back to guarding the link.
        KXLOG_WARN("heartbeat thread exists, do not create new thread!");
    }
    return true;
}

bool CGigeDevice::isConnected(bool withLink)
{
    if (!withLink)
        return m_controlOpen && m_xmlDownloaded;
    return m_controlOpen && m_xmlDownloaded && m_linkAlive;
}

bool CGigeDevice::disConnect()
{
    releaseXmlCache();
    if (!m_controlOpen)
        return false;
    // Set before the post, so that the heartbeat sees the request as soon as the semaphore wakes
    // it.
    m_disconnectRequested = true;
    stopEventThreads();
    m_heartbeatSemaphore.post();
    if (!m_heartbeatThread.isThreadOver())
        m_heartbeatThread.destroyThread();
    else
        KXLOG_WARN("heartbeat thread is over!");
    // also when the thread never ran, so that the next connect's heartbeat does not end at once
    m_disconnectRequested = false;
    // Cleared whether or not the release below succeeds, so a second disConnect() after a failed
    // release returns false at once and does not retry it.
    m_xmlDownloaded = false;
    m_controlOpen = false;

    // Read only after the heartbeat has ended, since that thread also writes both flags.
    const bool linkAlive = m_linkAlive.exchange(false);
    // found again after a loss, the camera may still count this host as its controller: given back
    // here, or it stays locked for other hosts until its heartbeat timeout
    const bool heldAfterLoss = m_heldAfterLoss.exchange(false);
    if (!linkAlive && !heldAfterLoss)
        return true;  // the camera is gone: there is nothing to release
    unsigned int status = 0;
    if (!setRegisterFromStack(kRegCcp, 0, status, true)) {
        // a privilege another host holds by now is refused to us: nothing of ours to give back
        if (!linkAlive)
            return true;
        GIGE_DEVICE_ERROR(0x2000000E, "close control Channel failed\n");
        return false;
    }
    return true;
}

bool CGigeDevice::setHeartbeatIntervel(unsigned short ms)
{
    unsigned int interval = ms;
    // Half the timeout leaves room for a second heartbeat before the camera gives up. With 3000
    // ms, an interval of 1500 stays and 2000 becomes 1500; with a timeout of 2000 ms, the default
    // 1500 is cut to 1000.
    const unsigned int half = m_heartbeatTimeoutMs / 2;
    if (interval > half) {
        KXLOG_WARN("setHeartbeatIntervel too big %u ms, instead with %u ms ", interval, half);
        interval = half;
    }
    m_heartbeatIntervalMs = static_cast<uint16_t>(interval);
    KXLOG_DETAIL("setHeartbeatIntervel %u ms", static_cast<unsigned>(m_heartbeatIntervalMs.load()));
    return true;
}

bool CGigeDevice::getHeartbeatIntervel(unsigned short& ms)
{
    ms = static_cast<unsigned short>(m_heartbeatIntervalMs.load());
    return true;
}

bool CGigeDevice::setAnswerTimeout(unsigned short ms)
{
    m_answerTimeoutMs = ms;
    // The protocol takes a unit a thousand times finer: 1000 ms is passed as 1000000.
    m_pCmdProtocol->setTimeout(static_cast<unsigned long>(ms) * 1000);
    KXLOG_DETAIL("setAnswerTimeout %u ms", static_cast<unsigned>(ms));
    return true;
}

bool CGigeDevice::getAnswerTimeout(unsigned short& ms)
{
    ms = m_answerTimeoutMs;
    return true;
}

bool CGigeDevice::getType(ECameraType& type)
{
    type = eCameraTypeGigE;
    return true;
}

bool CGigeDevice::getAccessPermission(ECameraAccessPermission& permission)
{
    if (infoMeta("IP Configuration") == "Invalid On This Interface") {
        permission = eAccessPermissionUnreachable;
        return true;
    }
    unsigned long ccp = 0;
    unsigned int status = 0;
    if (!getRegisterFromStack(kRegCcp, &ccp, status, true)) {
        permission = eAccessPermissionUnreachable;
        return false;
    }
    // Only the low three bits count, and the order of the tests matters: 0 and 4 give open, 2
    // control, 6 control with switch-over, and the odd values 1, 3, 5 and 7 exclusive.
    if ((ccp & 3) == 0)
        permission = eAccessPermissionOpen;
    else if ((ccp & 7) == 2)
        permission = eAccessPermissionControl;
    else if ((ccp & 7) == 6)
        permission = eAccessPermissionControlWithSwitchover;
    else
        permission = eAccessPermissionExclusive;
    return true;
}

void CGigeDevice::reportLoss()
{
    Component::TComPtr<ITLStream> stream;
    {
        // The pointer is copied under the lock and used after it, so the stream stays alive during
        // the call without the mutex being held across it.
        Guard guard(m_streamMutex);
        stream = m_stream;
    }
    if (stream) {
        StreamStatisticsInfo statistics{};
        if (stream->getStatisticsInfo(statistics))
            KXLOG_DETAIL("GIGE resend info lostPacket=[%u], resendPacket=[%u], resendRequest=[%u], lostFrame=[%u], "
                         "SerialNumber=[%s]",
                         statistics.lostPacket, statistics.resendPacket, statistics.resendRequest,
                         statistics.resultLostPacket, m_serialNumber.c_str());
    }
    m_stateSignal(std::string("disconnected"));
    KXLOG_DETAIL("notify device offline info, Frequency=[%u], SerialNumber=[%s]",
                 CGigETools::getInstance()->offLineFrequency(), m_serialNumber.c_str());
}

void CGigeDevice::heartBeatThread(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create heartBeatThread begin.");
    Guard hold(m_heartbeatMutex);
    while (m_heartbeatSemaphore.tryPend() == 0) {
        // a post left by an earlier disconnect must not cut the first period short
    }
    EHeartbeatState state = EHeartbeatState::kOnline;
    bool answered = true;
    while (thread.looping()) {
        // A placeholder for the log when no answer comes. Its low two bits are set, so it cannot
        // pass for lost control; that case is told by answered alone.
        unsigned long ccp = 255;
        const unsigned long start = Infra::CTime::getCurrentMilliSecond();
        for (;;) {
            // The unsigned difference stays right when the millisecond counter wraps. The limit is
            // checked before each attempt, so a read already under way may run past it.
            if (Infra::CTime::getCurrentMilliSecond() - start >= m_heartbeatTimeoutMs) {
                KXLOG_ERROR("device heartbeat timeout:%d, SerialNumber=[%s]", static_cast<int>(m_heartbeatTimeoutMs),
                            m_serialNumber.c_str());
                answered = false;
                break;
            }
            if (m_disconnectRequested) {
                KXLOG_DETAIL("disconnect called! break inner cycle");
                break;
            }
            unsigned int status = 0;
            unsigned long value = 0;
            if (getRegisterFromStack(kRegCcp, &value, status, true)) {
                ccp = value;
                answered = true;
                break;
            }
            answered = false;
            // A camera already reported lost gets one read per cycle. While it is online or
            // reachable again, failed reads are repeated until the heartbeat timeout, so a single
            // dropped packet reports nothing.
            if (!m_linkAlive && state != EHeartbeatState::kReachable)
                break;
            if (m_linkAlive && m_disconnectRequested) {
                KXLOG_DETAIL("disconnect called! break inner cycle 2");
                break;
            }
            // disConnect's post ends the pause early
            if (m_heartbeatSemaphore.pend(kHeartbeatRetryPauseMs) >= 0)
                m_heartbeatSemaphore.post();
            if (!thread.looping())
                break;
        }
        // Leaves before the state changes below, so a requested disconnect is not reported as a
        // loss.
        if (m_disconnectRequested || !thread.looping()) {
            KXLOG_DETAIL("disconnect called! break outer cycle");
            break;
        }
        // A camera that came back but was not reconnected can vanish again. For example, loss,
        // answer, then silence for the timeout emits "disconnected", "connected", "disconnected",
        // with m_linkAlive false throughout.
        if (state == EHeartbeatState::kReachable && !m_linkAlive && !answered) {
            KXLOG_ERROR("device lost link CCP Register Value %lu, SerialNumber=[%s]", ccp, m_serialNumber.c_str());
            reportLoss();
            state = EHeartbeatState::kLost;
        } else if (m_linkAlive && (!answered || (ccp & 3) == 0)) {
            KXLOG_ERROR("device lost control CCP Register Value %lu, SerialNumber=[%s]", ccp, m_serialNumber.c_str());
            // Cleared before the report, so a state delegate that asks isConnected(true) already
            // gets false.
            m_linkAlive = false;
            reportLoss();
            state = EHeartbeatState::kLost;
        } else if (state == EHeartbeatState::kLost && !m_linkAlive && answered) {
            KXLOG_DETAIL("notify device online info, Frequency=[%u], SerialNumber=[%s]",
                         CGigETools::getInstance()->onLineFrequency(), m_serialNumber.c_str());
            // Says only that the camera answers. m_linkAlive stays false until connect() has taken
            // control again.
            m_stateSignal(std::string("connected"));
            state = EHeartbeatState::kReachable;
        }
        if (!m_linkAlive)
            m_heldAfterLoss = answered && (ccp & 3) != 0;
        // Waits one interval between cycles; the post from disConnect() ends the wait early.
        if (m_heartbeatSemaphore.pend(m_heartbeatIntervalMs) >= 0)
            KXLOG_DETAIL("pend semaphore success!");
    }
    hold.unlock();
    m_disconnectRequested = false;
    KXLOG_DETAIL("heartbeat thread has been destroyed! ");
}

}  // namespace QXGenTL
}  // namespace Vorna
