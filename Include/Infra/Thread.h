// CThread and CThreadLite: named, detached POSIX threads stopped cooperatively; CThreadManager, their registry.
#pragma once

#include <string>

#include <Infra/Function.h>

namespace Vorna {
namespace Infra {

class CString;
struct ThreadInternal;
class ThreadManagerInternal;

// Base of every worker thread of the library.
// Owns:      one detached POSIX thread per createThread() that runs threadProc() once; the object can be
//            started again after its body ended. A body that loops does so while looping() is true.
// Calls in:  createThread, destroyThread and cancelThread from any thread but the object's own users must
//            not race them against destruction; destroyThread from the body itself returns at once.
//            looping(), isThreadOver(), getThreadID(), setTimeout() and isTimeout() are thread-safe.
// Calls out: threadProc() on the new thread; an exception leaving it ends the body with a print-log line.
// Locks:     the record lock guards creation, destruction and the deadline; the body takes the record lock,
//            releases it, then takes the registry lock; registry reports take the registry lock first.
// A class deriving from CThread must stop its thread (destroyThread) in its own destructor, before its
// members go; ~CThread only waits for a body still running.
// Priorities run from 1 (highest) to 127 (lowest); policy 0 is normal scheduling (mapped to a nice value),
// 1 real-time FIFO; other policies are reported and run as 0. The stack size is stored only.
class CThread
{
public:
    CThread(const char* name, int priority = 64, int policy = 0, int stackSize = 0);
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread();

    // Starts the body; false when it still runs (print-log line) or the thread cannot be made, in which
    // case the object stays idle and may be started again.
    bool createThread();
    // Clears looping and waits until the body has ended (returns at once on the body's own thread).
    // False when the object was destroyed already or its body is over.
    bool destroyThread();
    // Clears looping without waiting; false when the body is not looping.
    bool cancelThread();
    // destroyThread, then false: detached threads cannot be joined.
    bool terminateThread();
    bool isThreadOver();
    bool looping() const;
    // The body's kernel thread id, -1 before it starts.
    int getThreadID();
    // At most 31 characters are kept; null gives "Nonamed".
    void setThreadName(const char* name);
    // Watchdog deadline on the millisecond clock: now + ms, none for 0. Only reported, never enforced.
    void setTimeout(int ms);
    void setTimeout(int ms, unsigned long now);
    bool isTimeout();
    int shareSocket(int socket);

    // ms below 1 only yields; a signal does not shorten the sleep.
    static void sleep(int ms);
    // The calling thread's kernel thread id.
    static int getCurrentThreadID();
    // Sets the deadline of the calling thread's record; false when the caller is not a body of CThread.
    static bool setCurrentTimeout(int ms);
    // Throttles the calling thread to run `percent` of the time (above 99: not throttled any more).
    static void load(int percent);

protected:
    virtual void threadProc() = 0;

private:
    friend struct ThreadInternal;
    friend class CThreadLite;
    ThreadInternal* m_internal;
};

// A thread whose body is a delegate, called once with the thread object.
// Owns:      a copy of the body; ~CThreadLite stops the thread and waits for it unless it is over.
class CThreadLite : public CThread
{
public:
    CThreadLite(const TFunction1<void, CThreadLite&>& body, const char* name, int priority = 64, int policy = 0,
                int stackSize = 0);
    ~CThreadLite() override;

protected:
    void threadProc() override;

private:
    TFunction1<void, CThreadLite&>* m_body;
};

// The registry of running bodies, for diagnostics. Thread-safe. Reports go to the print log at level 4.
class CThreadManager
{
public:
    static CThreadManager* instance();

    void registerMainThread();
    bool hasThread(int tid);
    // False (name untouched) when no running body has that id.
    bool getThreadNameByID(int tid, CString& name);
    void dumpThreads();
    // Names and ids "name(id)" of the bodies past their deadline; true when there was any.
    bool getTimeOutThreads(std::string& out);

private:
    CThreadManager();
    ThreadManagerInternal* m_internal;
};

}  // namespace Infra
}  // namespace Vorna
