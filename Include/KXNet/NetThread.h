// CNetThread: the reactor threads that serve event handlers (sockets, timers, messages), and their pool.
#pragma once

#include <cstdint>

#include <Infra/Thread.h>

namespace RQN {

class CNetHandler;

// One watched descriptor. Kinds by index: 0 input, 1 output, 2 exception.
struct sock_info_t
{
    int fd;
    int oid;            // owner
    unsigned int mask;  // 1 input, 2 output, 4 exception
    int timeout[3];     // ms, 0 = none
    uint64_t deadline[3];
};

struct timer_info_t
{
    int oid;
    int timer_id;
    int interval;  // ms
    uint64_t deadline;
};

struct msg_info_t
{
    int sender;
    int target;
    unsigned int code;
    void* param;  // passed through untouched
};

// A reactor thread: a table of 65536 handler slots addressed by object id, the descriptors, timers and
// messages of those handlers, and a body that waits on the descriptors with poll and calls the handlers.
// An object id holds the thread index (bits 0-7), the slot (bits 8-23) and the slot's generation (bits 24-30,
// 1 to 127), so a stale id is recognised and refused; 0 is no id.
// Owns:      its body ("CNetThread-%03d", priority 64) and a wake-up descriptor; from CreateThreadPool to
//            DestroyThreadPool. Handlers are borrowed: each must end its slot (its destructor does) before
//            it goes.
// Calls in:  every per-thread operation is thread-safe; the pool operations run from one controlling thread,
//            before the first handler needs an id and after the last one is gone.
// Calls out: the handler operations on this thread, with no lock held; calls for one handler never overlap.
//            A registration, timer, message or close from another thread wakes the body at once.
// Locks:     one mutex guards the slots, descriptors, timers and messages; released around poll, sleeps and
//            every handler call.
class CNetThread : public Vorna::Infra::CThread
{
public:
    CNetThread(int index, char const* name);
    ~CNetThread() override;

    // Count 0 gives one thread, counts above 256 give 256; started at once. -1 when a pool exists or a
    // thread could not be started (nothing is left running then). The flag has no effect.
    static int CreateThreadPool(unsigned int count, bool unused);
    // Stops each thread in index order and waits for its body. 0.
    static int DestroyThreadPool();
    // Counted; the first call ignores SIGPIPE for the process. 0.
    static int InitEnvironment();
    // The last matching call destroys the host-name resolver. 0.
    static int UnInitEnvironment();
    // The thread of an id, null when its index is not in the pool.
    static CNetThread* get_by_oid(int oid);
    // An id on the next thread in turn; 0 without a pool or when that thread's table is full.
    static int create_new_oid(CNetHandler* handler);

    // Each returns -1 for an id that is not live (its generation differs, or its slot is neither idle nor
    // in a call), unless said otherwise.
    // 0 when no slot is free.
    int create_new_oid_inner(CNetHandler* handler);
    // Watches fd for the kinds of mask with a time-out per kind (0 or negative: none). -1 for a descriptor
    // outside 0..8191 or when 8192 others are watched.
    int reg_sock_oid(int oid, int fd, unsigned int mask, int timeoutMs);
    // -1 when fd is not watched.
    int unreg_sock_oid(int oid, int fd, unsigned int mask);
    // The new timer id (1 to 0x7FFFFFFF), -1 for a negative interval.
    int set_timer_oid(int oid, int intervalMs);
    // -1 when the handler has no such timer.
    int destroy_timer_oid(int oid, int timerId);
    int notify_oid(int sender, int target, unsigned int code, void* param);
    // handle_close() follows on this thread; a close asked during a call waits until the call returns.
    int close_oid(int oid);
    // Ends the slot without handle_close(); waits for a running call unless called on this thread. -1 only
    // when the generation differs.
    int shutdown_oid(int oid);

protected:
    void threadProc() override;

private:
    struct Impl;
    Impl* m_impl;
};

}  // namespace RQN
