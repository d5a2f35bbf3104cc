/*
 * Opens a listening TCP socket on an IPv4 or IPv6 address and moves incoming connections into
 * stream objects. Open has to succeed before Accept can deliver anything, and it may be called
 * again, since it closes the previous socket first.
 */
#include <KXNet/SockAcceptor.h>

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>
#include <KXNet/SockStream.h>

#include "Log/KxLog.h"

namespace RQN {

namespace {
constexpr int kBacklog = 1024;
}

CSockAcceptor::CSockAcceptor()
    : CSock(5u)
{}

int CSockAcceptor::Open(CSockAddr const& local)
{
    CSock::Close();
    const unsigned int kind = local.GetType();
    if (kind != 1 && kind != 2) {
        KXLOG_ERROR("invalid local addresst type!");
        return -1;
    }
    const int handle = ::socket(kind == 1 ? AF_INET : AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (handle < 0) {
        KXLOG_ERROR("socket failed, errornum:[%d]", errno);
        return -1;
    }
    // Stored before the remaining steps, so that after an early return below the next Open or the
    // destructor closes the descriptor. Go by the result of Open, not by IsValid, to know whether
    // the socket listens.
    setHandle(handle);
    const int on = 1;
    // Has to precede bind; it lets a restarted server take the port while old connections are
    // still in TIME_WAIT.
    if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
        KXLOG_ERROR("set reuseaddr failed! errornum:[%d]", errno);
        return -1;
    }
    sockaddr_storage raw{};
    local.GetAddr(reinterpret_cast<sockaddr*>(&raw));
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&raw), static_cast<socklen_t>(local.GetAddrLen())) < 0) {
        KXLOG_ERROR("bind failed! errornum:[%d]", errno);
        return -1;
    }
    if (::listen(handle, kBacklog) < 0) {
        KXLOG_ERROR("listen failed! errornum:[%d]", errno);
        return -1;
    }
    return applyBlockOpt() < 0 ? -1 : 0;
}

int CSockAcceptor::Accept(CSockStream& stream, CSockAddr* peer)
{
    // Tested before accept, so a wrong argument does not use up a waiting connection.
    if (peer != nullptr && peer->GetType() != 1 && peer->GetType() != 2) {
        KXLOG_ERROR("invalid local addresst type!");
        return -1;
    }
    // an accepted descriptor that the stream could not take would be lost
    if (stream.IsValid())
        return -1;
    sockaddr_storage raw{};
    socklen_t length = sizeof(raw);
    // In the default non-blocking mode this fails at once when no connection is waiting, so -1
    // need not mean a broken socket.
    const int handle = ::accept(GetHandle(), reinterpret_cast<sockaddr*>(&raw), &length);
    if (handle < 0)
        return -1;
    if (peer != nullptr) {
        if (peer->GetType() == 1) {
            // On a mismatch peer keeps its old value, and the connection is accepted all the same.
            if (raw.ss_family == AF_INET)
                static_cast<CSockAddrIPv4*>(peer)->SetAddr(reinterpret_cast<const sockaddr_in&>(raw));
            else
                KXLOG_WARN("a ipv6 address can't be put into CSockAddrIPv4!");
        } else {
            static_cast<CSockAddrIPv6*>(peer)->SetAddr(reinterpret_cast<const sockaddr_in6*>(&raw));
        }
    }
    stream.Attach(handle);
    return 0;
}

CSockStream* CSockAcceptor::Accept(CSockAddr* peer)
{
    // On success the caller owns the stream and has to delete it.
    CSockStream* stream = new CSockStream();
    if (Accept(*stream, peer) < 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

}  // namespace RQN
