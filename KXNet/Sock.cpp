/*
 * Owns one socket descriptor: closes it on destruction, hands it over on request, sets its
 * blocking mode and reads its local and remote address. A handle of -1 marks an empty object. The
 * wanted mode, non-blocking at first, is remembered even without a descriptor, and Attach puts it
 * into effect through applyBlockOpt.
 */
#include <KXNet/Sock.h>

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Log/KxLog.h"

namespace RQN {

namespace {

// Stores a system address into an address object of the matching family.
int storeAddress(const sockaddr_storage& raw, CSockAddr* addr)
{
    // The type number decides the cast, so it has to match the object's real class. If family and
    // type do not fit, addr stays unchanged.
    if (raw.ss_family == AF_INET && addr->GetType() == 1)
        return static_cast<CSockAddrIPv4*>(addr)->SetAddr(reinterpret_cast<const sockaddr_in&>(raw));
    if (raw.ss_family == AF_INET6 && addr->GetType() == 2)
        return static_cast<CSockAddrIPv6*>(addr)->SetAddr(reinterpret_cast<const sockaddr_in6*>(&raw));
    return -1;
}

}  // namespace

CSock::CSock()
    : CSock(6)
{}

CSock::CSock(unsigned int type)
    : m_handle(-1)
    , m_type(type)
    , m_block(false)
{}

CSock::CSock(int handle, unsigned int type)
    : m_handle(handle)
    , m_type(type)
    , m_block(false)
{}

CSock::~CSock()
{
    CSock::Close();
}

int CSock::Close()
{
    if (m_handle < 0)
        return -1;
    const int result = ::close(m_handle);
    // Emptied even if close failed: the number may soon belong to another descriptor, which a
    // second close would hit.
    m_handle = -1;
    return result < 0 ? -1 : 0;
}

int CSock::GetHandle() const
{
    return m_handle;
}

unsigned int CSock::GetType() const
{
    return m_type;
}

bool CSock::GetBlockOpt() const
{
    return m_block;
}

bool CSock::IsValid() const
{
    return m_handle != -1;
}

int CSock::Attach(int handle)
{
    if (m_handle != -1)
        return -1;
    // The object owns the handle from here on, even if setting the mode then fails and -1 is
    // returned, so the caller must not close it.
    m_handle = handle;
    if (handle > 0 && applyBlockOpt() < 0)
        return -1;
    return 0;
}

int CSock::Detach()
{
    // The caller becomes the owner and has to close it; an empty object gives -1.
    const int handle = m_handle;
    m_handle = -1;
    return handle;
}

void CSock::SetBlockOpt(bool block)
{
    if (block == m_block)
        return;
    m_block = block;
    applyBlockOpt();
}

int CSock::GetLocalAddr(CSockAddr* addr)
{
    if (m_handle == -1 || addr == nullptr)
        return -1;
    sockaddr_storage raw{};
    socklen_t length = sizeof(raw);
    if (::getsockname(m_handle, reinterpret_cast<sockaddr*>(&raw), &length) < 0)
        return -1;
    return storeAddress(raw, addr);
}

int CSock::GetRemoteAddr(CSockAddr* addr)
{
    if (m_handle == -1 || addr == nullptr)
        return -1;
    sockaddr_storage raw{};
    socklen_t length = sizeof(raw);
    if (::getpeername(m_handle, reinterpret_cast<sockaddr*>(&raw), &length) < 0)
        return -1;
    return storeAddress(raw, addr);
}

void CSock::setHandle(int handle)
{
    // A descriptor held before is not closed here, which is why CSockAcceptor::Open calls Close
    // first.
    m_handle = handle;
}

int CSock::applyBlockOpt()
{
    if (m_handle == -1)
        return 0;
    // Read first so that the other status flags survive the change.
    const int flags = ::fcntl(m_handle, F_GETFL, 0);
    if (flags < 0) {
        KXLOG_ERROR("set socket block failed! errornum:[%d]", errno);
        return -1;
    }
    const int wanted = m_block ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(m_handle, F_SETFL, wanted) < 0) {
        KXLOG_ERROR("set socket block failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

}  // namespace RQN
