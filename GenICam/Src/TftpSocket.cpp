// CTftpSocket: receiving, bounding and dispatching the upgrade's TFTP datagrams.
#include "GenICam/Src/TftpSocket.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

#include <KXNet/NetThread.h>
#include <KXNet/SockAddrIPv4.h>

#include "GenICam/Src/UpgradeManager.h"
#include "GenICam/Src/UpgradeTask.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {

namespace {
constexpr unsigned int kInputMask = 1;
constexpr unsigned int kIpTextBytes = 64;
}  // namespace

CTftpSocket::CTftpSocket() = default;

CTftpSocket::CTftpSocket(CUpgradeManager* manager)
    : m_manager(manager)
{}

CTftpSocket::CTftpSocket(CUpgradeTask* task)
    : m_task(task)
{}

CTftpSocket::~CTftpSocket()
{
    // no handler call may run once the members go
    shutdown();
}

void CTftpSocket::shutdown()
{
    ShutdownHandler();
    closeSocket();
}

bool CTftpSocket::openSocket(RQN::CSockAddrIPv4* local)
{
    Guard guard(m_mutex);
    closeSocketLocked();
    if (m_socket.Open(local, false) < 0) {
        // a failed bind leaves the descriptor made
        m_socket.Close();
        return false;
    }
    // RegisterSock gives 0 also without a pool: only a live reactor thread serves the socket
    if (RegisterSock(m_socket, kInputMask, 0) < 0 || RQN::CNetThread::get_by_oid(GetOID()) == nullptr) {
        m_socket.Close();
        return false;
    }
    m_open = true;
    return true;
}

bool CTftpSocket::closeSocket()
{
    Guard guard(m_mutex);
    return closeSocketLocked();
}

bool CTftpSocket::closeSocketLocked()
{
    if (m_open) {
        RemoveSock(m_socket);
        m_socket.Close();
    }
    m_open = false;
    return true;
}

bool CTftpSocket::isOpen() const
{
    Guard guard(m_mutex);
    return m_open;
}

int CTftpSocket::sendMsg(const char* data, uint32_t length, const RQN::CSockAddr* to)
{
    Guard guard(m_mutex);
    return m_socket.Send(data, length, to);
}

int CTftpSocket::handle_input(int fd)
{
    // one byte more than a datagram may bring, so that a name is always terminated
    char datagram[kMaxDatagram + 1];
    RQN::CSockAddrIPv4 from;
    ssize_t received = 0;
    int error = 0;
    {
        Guard guard(m_mutex);
        if (!m_open || fd != m_socket.GetHandle())
            return 0;
        sockaddr_in sender = {};
        socklen_t senderBytes = sizeof(sender);
        received = ::recvfrom(fd, datagram, kMaxDatagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderBytes);
        // taken at once: the log lines that report a failure may change it
        error = errno;
        if (received < 0 && (error == EAGAIN || error == EINTR))
            return 0;
        if (received < 0)
            closeSocketLocked();
        else if (sender.sin_family == AF_INET)
            from.SetAddr(sender);
    }
    if (received < 0) {
        KXLOG_ERROR("recv from failed! errornum:[%d]", error);
        if (m_task != nullptr)
            m_task->logProc("data socket recv fail.., errNo=%u\n", static_cast<unsigned>(error));
        return -1;
    }
    if (received == 0)
        return 0;
    datagram[received] = '\0';
    const int length = static_cast<int>(received);  // at most kMaxDatagram
    char ip[kIpTextBytes] = {};
    from.GetIpStr(ip, sizeof(ip));
    if (m_manager != nullptr)
        m_manager->msgDispatch(datagram, length, ip, from.GetPort());
    else if (m_task != nullptr)
        m_task->msgProc(datagram, length, ip, from.GetPort());
    return 0;
}

int CTftpSocket::handle_exception(int fd)
{
    Guard guard(m_mutex);
    if (m_open && fd == m_socket.GetHandle())
        closeSocketLocked();
    return -1;
}

int CTftpSocket::handle_input_timeout(int fd)
{
    return handle_exception(fd);
}

}  // namespace GenICam
}  // namespace Vorna
