/*
 * Gives an object an id in the thread pool and passes its socket, timer, message and close
 * requests to the pool thread which that id names. The id is made on first need by RegisterSock,
 * SetTimer or Notify; the other requests only read it, and 0 stands for none. The pool keeps a
 * plain pointer to the handler, so ShutdownHandler has to run before the object's memory goes.
 */
#include <KXNet/NetHandler.h>

#include <atomic>

#include <KXNet/NetThread.h>
#include <KXNet/Sock.h>

namespace RQN {

struct CNetHandler::Impl
{
    std::atomic<int> oid{0};
    std::atomic<int> defaultReceiver{0};
};

CNetHandler::CNetHandler()
    : m_impl(new Impl())
{}

CNetHandler::~CNetHandler()
{
    // Must come before the delete, as it reads and clears the id inside m_impl.
    ShutdownHandler();
    delete m_impl;
}

int CNetHandler::handle_input(int)
{
    // For a ready socket this result switches off the input timeout; the socket itself stays
    // registered.
    return -1;
}

int CNetHandler::handle_output(int)
{
    return -1;
}

int CNetHandler::handle_exception(int)
{
    return -1;
}

int CNetHandler::handle_input_timeout(int)
{
    return -1;
}

int CNetHandler::handle_output_timeout(int)
{
    return -1;
}

int CNetHandler::handle_exception_timeout(int)
{
    return -1;
}

int CNetHandler::handle_timeout(int)
{
    // A negative result ends the timer after this one call.
    return -1;
}

int CNetHandler::handle_message(int, unsigned int, void*)
{
    return -1;
}

int CNetHandler::handle_close()
{
    return -1;
}

int CNetHandler::GetOID() const
{
    return m_impl->oid.load();
}

void CNetHandler::SetDefaultRecver(int oid)
{
    m_impl->defaultReceiver.store(oid);
}

// Two threads may both find 0 and each make an id, but the exchange lets only one win. When it
// fails it loads the winner's id into oid, which the last line returns. The result is 0 if the
// pool has no threads or the chosen one has no free slot.
int CNetHandler::ensureOid()
{
    int oid = m_impl->oid.load();
    if (oid != 0)
        return oid;
    const int made = CNetThread::create_new_oid(this);
    if (made == 0)
        return 0;
    if (m_impl->oid.compare_exchange_strong(oid, made))
        return made;
    // another thread made one first: ours is given back
    if (CNetThread* thread = CNetThread::get_by_oid(made))
        thread->shutdown_oid(made);
    return oid;
}

int CNetHandler::RegisterSock(CSock const& sock, unsigned int mask, int timeoutMs)
{
    if (!sock.IsValid() || mask == 0)
        return -1;
    const int oid = ensureOid();
    CNetThread* thread = CNetThread::get_by_oid(oid);
    if (oid == 0 || thread == nullptr)
        return 0;
    return thread->reg_sock_oid(oid, sock.GetHandle(), mask, timeoutMs);
}

int CNetHandler::UnregisterSock(CSock const& sock, unsigned int mask)
{
    if (!sock.IsValid() || mask == 0)
        return -1;
    const int oid = m_impl->oid.load();
    CNetThread* thread = CNetThread::get_by_oid(oid);
    if (oid == 0 || thread == nullptr)
        return 0;
    return thread->unreg_sock_oid(oid, sock.GetHandle(), mask);
}

int CNetHandler::RemoveSock(CSock const& sock)
{
    // 7 is 1 | 2 | 4, the bits of input, output and exception together.
    return UnregisterSock(sock, 7);
}

int CNetHandler::SetTimer(int intervalMs)
{
    const int oid = ensureOid();
    CNetThread* thread = CNetThread::get_by_oid(oid);
    if (oid == 0 || thread == nullptr)
        return 0;
    return thread->set_timer_oid(oid, intervalMs);
}

void CNetHandler::DestroyTimer(int timerId)
{
    const int oid = m_impl->oid.load();
    if (CNetThread* thread = oid != 0 ? CNetThread::get_by_oid(oid) : nullptr)
        thread->destroy_timer_oid(oid, timerId);
}

void CNetHandler::Notify(unsigned int code, void* param)
{
    Notify(m_impl->defaultReceiver.load(), code, param);
}

void CNetHandler::Notify(int target, unsigned int code, void* param)
{
    // The receiver gets this id as the sender, so it is made even for a handler that has
    // registered nothing. param travels as a bare pointer and must stay valid until handle_message
    // has used it.
    const int oid = ensureOid();
    if (CNetThread* thread = target != 0 ? CNetThread::get_by_oid(target) : nullptr)
        thread->notify_oid(oid, target, code, param);
}

int CNetHandler::Close()
{
    // The id is kept after a close, so registering again gives -1 until ShutdownHandler has reset
    // it.
    const int oid = m_impl->oid.load();
    CNetThread* thread = oid != 0 ? CNetThread::get_by_oid(oid) : nullptr;
    return thread != nullptr ? thread->close_oid(oid) : -1;
}

void CNetHandler::ShutdownHandler()
{
    // the id stays until the slot is ended, so that a running call cannot make a new one meanwhile
    const int oid = m_impl->oid.load();
    if (CNetThread* thread = oid != 0 ? CNetThread::get_by_oid(oid) : nullptr)
        thread->shutdown_oid(oid);
    m_impl->oid.store(0);
}

}  // namespace RQN
