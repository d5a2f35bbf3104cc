/*
 * Runs a TCP connection over IPv4 or IPv6, with single transfers and with transfers of a fixed
 * length under a time-out. Connect replaces any earlier socket and may return while the connection
 * is still being set up; GetConnectStatus then tells how it went. Send, Recv and WriteV make one
 * system call each and return 0 when the caller should try again. Send_n and Recv_n repeat such
 * calls, waiting in poll between them, until the length is reached or the time is used up. Their
 * time comes from one clock shared by all streams, which can be replaced.
 */
#include <KXNet/SockStream.h>

#include <atomic>
#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <Infra/Time.h>
#include <KXNet/SockAddr.h>

#include "Log/KxLog.h"

namespace RQN {

namespace {

// Outcome of one wait, on which Send_n and Recv_n branch. After kFailed, errno still holds the
// error of poll, so the caller can tell an interruption from a real failure.
enum class EWait
{
    kReady,
    kTimedOut,
    kException,
    kNotReady,
    kFailed
};

// Waits up to waitUs for the descriptor to become ready for events (POLLIN or POLLOUT), or for urgent
// data, which counts as an exception on the socket.
EWait waitFor(int fd, short events, long waitUs)
{
    pollfd entry{fd, static_cast<short>(events | POLLPRI), 0};
    // poll counts in milliseconds, so the time is rounded up: 1500 becomes 2 and 1 becomes 1.
    // Rounding down would turn the last fraction of a millisecond into 0 and make the callers
    // spin.
    const int timeoutMs = waitUs > 0 ? static_cast<int>((waitUs + 999) / 1000) : 0;
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0)
        return EWait::kFailed;
    if (ready == 0)
        return EWait::kTimedOut;
    // Tested before readiness, so pending urgent data is reported even when the socket could also
    // transfer.
    if ((entry.revents & POLLPRI) != 0)
        return EWait::kException;
    // an error or hang-up lets the transfer itself report it, as a select() wait would
    if ((entry.revents & (events | POLLERR | POLLHUP)) != 0)
        return EWait::kReady;
    // Reached when poll reports something else, such as POLLNVAL for a descriptor that is not
    // open.
    return EWait::kNotReady;
}

// Shared by all streams and atomic, so it can be replaced while other threads are reading the
// time. Null selects the system clock.
std::atomic<Detail::StreamClockFunction> s_clock{nullptr};

unsigned long nowUs()
{
    const Detail::StreamClockFunction clock = s_clock.load();
    return clock != nullptr ? clock() : Vorna::Infra::CTime::getCurrentMicroSecond();
}

// What is left of a time-out that began at startUs, read once per wait: reading the clock again for the
// wait itself could find the time-out passed and hand poll a negative time, which waits for ever.
long remainingUs(unsigned long startUs, int timeoutUs)
{
    // The unsigned subtraction stays right if the counter wraps between the two readings. With a
    // start of 1000, a reading of 1500 and a time-out of 2000, 500 has passed and 1500 is left.
    const long elapsed = static_cast<long>(nowUs() - startUs);
    return static_cast<long>(timeoutUs) - elapsed;
}

int setOption(int fd, int level, int name, int value)
{
    if (fd < 0)
        return -1;
    if (::setsockopt(fd, level, name, &value, sizeof(value)) < 0) {
        KXLOG_ERROR("setsockopt failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

// Returns the value of a SOL_SOCKET option, or -1 without a socket or on failure.
int getOption(int fd, int name)
{
    if (fd < 0)
        return -1;
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, name, &value, &length) < 0) {
        KXLOG_ERROR("getsockopt failed! errornum:[%d]", errno);
        return -1;
    }
    return value;
}

}  // namespace

namespace Detail {
// The replacement clock must count in microseconds, since its readings are compared with time-outs
// in that unit. Passing null restores the system clock.
void setStreamClockSeam(StreamClockFunction clock)
{
    s_clock.store(clock);
}
}  // namespace Detail

CSockStream::CSockStream()
    : CSock(1u)
{}

// Returns 0 when the connection is made or under way, or -1. A local address must be of the same
// type as the remote one because both are used on one socket. The type check comes before the
// close, so a mismatch leaves the current connection open.
int CSockStream::Connect(CSockAddr const& remote, CSockAddr* local)
{
    const unsigned int kind = remote.GetType();
    if ((kind != 1 && kind != 2) || (local != nullptr && local->GetType() != kind)) {
        KXLOG_ERROR("SockAddr type error");
        return -1;
    }
    CSock::Close();
    const int handle = ::socket(kind == 1 ? AF_INET : AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (handle < 0) {
        KXLOG_ERROR("create socket failed! errornum:[%d]", errno);
        return -1;
    }
    setHandle(handle);
    if (applyBlockOpt() < 0)
        return -1;
    if (local != nullptr) {
        sockaddr_storage raw{};
        local->GetAddr(reinterpret_cast<sockaddr*>(&raw));
        if (::bind(handle, reinterpret_cast<const sockaddr*>(&raw), static_cast<socklen_t>(local->GetAddrLen())) < 0) {
            KXLOG_ERROR("bind failed! errornum:[%d]", errno);
            return -1;
        }
    }
    sockaddr_storage raw{};
    remote.GetAddr(reinterpret_cast<sockaddr*>(&raw));
    // A non-blocking socket answers EINPROGRESS while the handshake is running. That counts as
    // started, and the caller follows it with GetConnectStatus.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&raw), static_cast<socklen_t>(remote.GetAddrLen())) < 0 &&
        errno != EAGAIN && errno != EINPROGRESS) {
        KXLOG_ERROR("connect faield! errornum:[%d]", errno);
        CSock::Close();
        return -1;
    }
    return 0;
}

// Returns 0 when connected, -1 while undecided and -2 when there is no socket or the attempt
// failed. It does not wait, so it can be called repeatedly.
int CSockStream::GetConnectStatus()
{
    if (GetHandle() < 0)
        return -2;
    pollfd entry{GetHandle(), POLLOUT, 0};
    if (::poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
        return -1;
    // A failed connect also makes the socket ready, so readiness alone proves nothing; SO_ERROR
    // holds the reason, such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(GetHandle(), SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0)
        return -2;
    // reading SO_ERROR clears it: a refused socket must not look connected when asked again
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    if (::getpeername(GetHandle(), reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0)
        return -2;
    return 0;
}

// Returns the bytes accepted, which may be fewer than length, 0 for a full buffer or an
// interruption, or -1.
int CSockStream::Send(char const* data, unsigned int length)
{
    if (GetHandle() < 0 || data == nullptr)
        return -1;
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process; with it the call fails with EPIPE.
    const ssize_t sent = ::send(GetHandle(), data, length, MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EINTR || errno == EAGAIN)
        return 0;
    if (errno == EPIPE)
        return -1;
    KXLOG_ERROR("send failed! errornum:[%d]", errno);
    return -1;
}

int CSockStream::Recv(char* buffer, unsigned int length)
{
    if (GetHandle() < 0 || buffer == nullptr)
        return -1;
    const ssize_t received = ::recv(GetHandle(), buffer, length, 0);
    if (received > 0)
        return static_cast<int>(received);
    if (received == 0) {
        // recv does not set errno at end of stream, so it is set here to let the caller see why -1
        // came back.
        errno = ECONNRESET;  // the peer closed
        return -1;
    }
    if (errno == EINTR || errno == EAGAIN)
        return 0;
    if (errno == ECONNRESET)
        return -1;
    KXLOG_ERROR("recv failed! errornum:[%d]", errno);
    return -1;
}

int CSockStream::WriteV(iovec const* vector, int count)
{
    if (GetHandle() < 0 || count < 0 || vector == nullptr)
        return -1;
    // sendmsg rather than writev: a closed peer gives EPIPE, not SIGPIPE
    msghdr message{};
    // sendmsg only reads the array, but msg_iov is not declared const.
    message.msg_iov = const_cast<iovec*>(vector);
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t sent = ::sendmsg(GetHandle(), &message, MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EINTR || errno == EAGAIN)
        return 0;
    if (errno == EPIPE)
        return -1;
    KXLOG_ERROR("send failed! errornum:[%d]", errno);
    return -1;
}

// Returns the number of bytes sent, which is below length when the time ran out, or -1 on an
// error, even if part of the data has already gone out. timeoutUs covers the whole call, not each
// wait.
int CSockStream::Send_n(char const* data, unsigned int length, int timeoutUs)
{
    const unsigned long start = nowUs();
    // The first attempt is made before any wait, so data that fits the socket buffer goes out even
    // with a time-out of 0.
    const int first = Send(data, length);
    if (first < 0)
        return first;
    unsigned int sent = static_cast<unsigned int>(first);
    while (sent < length) {
        const long remaining = remainingUs(start, timeoutUs);
        if (remaining <= 0)
            break;
        switch (waitFor(GetHandle(), POLLOUT, remaining)) {
        case EWait::kFailed:
            // continue goes back to the while loop, where the remaining time is worked out afresh,
            // so interruptions do not extend the time-out.
            if (errno == EINTR)
                continue;
            KXLOG_ERROR("Send_n failed! errornum:[%d]", errno);
            return -1;
        case EWait::kTimedOut:
            return static_cast<int>(sent);
        case EWait::kException:
            KXLOG_ERROR("Send_n error, socket exception");
            return -1;
        case EWait::kNotReady:
            return -1;
        case EWait::kReady:
            break;
        }
        // Resumes after the bytes already taken: with 600 of 1000 sent, it offers the 400 from
        // offset 600. If nothing is accepted, the loop waits again.
        const ssize_t n = ::send(GetHandle(), data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<unsigned int>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            KXLOG_ERROR("send error! errornum:[%d]", errno);
            return -1;
        }
    }
    return static_cast<int>(sent);
}

// Returns length when all bytes arrived, a smaller count when the time ran out or the peer closed,
// or -1 on an error.
int CSockStream::Recv_n(char* buffer, unsigned int length, int timeoutUs)
{
    if (buffer == nullptr || GetHandle() < 0)
        return -1;
    const unsigned long start = nowUs();
    unsigned int received = 0;
    while (received < length) {
        const long remaining = remainingUs(start, timeoutUs);
        // Checked before the first read, so unlike Send_n a time-out of 0 or less returns 0
        // without touching the socket.
        if (remaining <= 0)
            break;
        switch (waitFor(GetHandle(), POLLIN, remaining)) {
        case EWait::kFailed:
            if (errno == EINTR)
                continue;
            return -1;
        case EWait::kTimedOut:
            return static_cast<int>(received);
        case EWait::kException:
            KXLOG_ERROR("Recv_n error, socket exception");
            return -1;
        case EWait::kNotReady:
            return -1;
        case EWait::kReady:
            break;
        }
        const ssize_t n = ::recv(GetHandle(), buffer + received, length - received, 0);
        if (n > 0) {
            received += static_cast<unsigned int>(n);
        } else if (n == 0) {
            // Bytes received before the close are handed over first; the next call reads the end
            // of stream again with nothing collected and returns -1.
            return received > 0 ? static_cast<int>(received) : -1;  // the peer closed
        } else if (errno == EAGAIN || errno == EINTR) {
            continue;
        } else if (errno == ECONNRESET) {
            return -1;
        } else {
            KXLOG_ERROR("recv error! errornum:[%d]", errno);
            return -1;
        }
    }
    return static_cast<int>(received);
}

// Turning this on disables Nagle's algorithm, so small writes leave at once instead of waiting for
// earlier data to be acknowledged.
int CSockStream::SetSockNoDelay(bool on)
{
    return setOption(GetHandle(), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int CSockStream::SetSockKeepAlive(bool on)
{
    return setOption(GetHandle(), SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

int CSockStream::SetSockSendBuf(unsigned int bytes)
{
    return setOption(GetHandle(), SOL_SOCKET, SO_SNDBUF, static_cast<int>(bytes));
}

int CSockStream::SetSockRecvBuf(unsigned int bytes)
{
    return setOption(GetHandle(), SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

// Linux doubles a requested buffer size for its own bookkeeping and reports the doubled value, so
// this need not equal what SetSockSendBuf was given.
int CSockStream::GetSockSendBuf()
{
    return getOption(GetHandle(), SO_SNDBUF);
}

int CSockStream::GetSockRecvBuf()
{
    return getOption(GetHandle(), SO_RCVBUF);
}

}  // namespace RQN
