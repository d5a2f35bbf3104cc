// CTftpSocket: the UDP socket of the firmware upgrade's TFTP traffic, served by the reactor pool.
#pragma once

#include <cstdint>

#include <Infra/Mutex.h>
#include <KXNet/NetHandler.h>
#include <KXNet/SockDgram.h>

namespace RQN {
class CSockAddr;
class CSockAddrIPv4;
}  // namespace RQN

namespace Vorna {
namespace GenICam {

class CUpgradeManager;
class CUpgradeTask;

// Either the server socket (owner: the manager, datagrams go to its msgDispatch) or a task's transfer
// socket (owner: the task, datagrams go to its msgProc).
// Owns:      its descriptor, watched for input from openSocket to closeSocket.
// Calls in:  openSocket, closeSocket and sendMsg from any thread; the handlers on a reactor thread.
// Calls out: the owner's dispatch, with no lock of this object held.
// Locks:     m_mutex guards the descriptor; taken under the task's lock (errorProcess), never the other way.
class CTftpSocket : public RQN::CNetHandler
{
public:
    // Datagrams longer than this are cut: a read request's name, a DATA block and its header fit.
    static constexpr unsigned int kMaxDatagram = 1024;

    CTftpSocket();
    explicit CTftpSocket(CUpgradeManager* manager);
    explicit CTftpSocket(CUpgradeTask* task);
    ~CTftpSocket() override;

    // Binds to local when given (no address reuse), else leaves the system to pick the port at the first
    // send; false when the socket cannot be opened or no reactor thread would serve it. Virtual, with
    // sendMsg: a task's message handling can be driven without a descriptor (the fuzz target).
    virtual bool openSocket(RQN::CSockAddrIPv4* local);
    // Always true.
    bool closeSocket();
    // Ends the handler: waits for a running call (unless on its own reactor thread), then closes. No call
    // reaches the owner afterwards, so the owner may go.
    void shutdown();
    bool isOpen() const;
    // The result of CSockDgram::Send: bytes sent, 0 when it would block, -1 on failure.
    virtual int sendMsg(const char* data, uint32_t length, const RQN::CSockAddr* to);

    int handle_input(int fd) override;
    int handle_exception(int fd) override;
    int handle_input_timeout(int fd) override;

private:
    friend class CTftpSocketTestPeer;
    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

    bool closeSocketLocked();

    RQN::CSockDgram m_socket;  // m_mutex
    CUpgradeManager* const m_manager = nullptr;
    CUpgradeTask* const m_task = nullptr;
    bool m_open = false;  // m_mutex
    mutable Infra::CMutex m_mutex;
};

}  // namespace GenICam
}  // namespace Vorna
