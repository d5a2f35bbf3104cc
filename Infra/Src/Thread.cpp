#include <Infra/Thread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/String.h>
#include <Infra/Time.h>
#include <Infra/Version.h>

#include "Infra/Src/PrintLogDetail.h"
#include "Infra/Src/ThreadLoadingController.h"

namespace Vorna {
namespace Infra {

namespace {

const char* const kSource = "Infra/Src/Thread";
using Guard = Detail::TScopedLock<CMutex>;
constexpr size_t kNameBytes = 32;

void copyName(char (&to)[kNameBytes], const char* from)
{
    std::snprintf(to, sizeof(to), "%s", from == nullptr ? "Nonamed" : from);
}

// The calling thread's name as the system shows it (top -H, perf, /proc): its first 15 characters.
void nameCallingThread(const char* name)
{
    constexpr size_t kSystemNameBytes = 16;
    char shown[kSystemNameBytes] = {};
    // cut, not refused as too long
    std::memcpy(shown, name, std::min(std::strlen(name), sizeof(shown) - 1));
    ::pthread_setname_np(::pthread_self(), shown);
}

}  // namespace

// The record of one CThread object, shared by the object and its running body.
struct ThreadInternal
{
    explicit ThreadInternal(CThread* owner)
        : owner(owner)
    {}

    static void* body(void* arg);
    void nameCopy(char (&to)[kNameBytes]);

    pthread_t handle{};
    std::atomic<int> running{0};  // 1 from creation until the body's last step
    int policy = 0;
    int priority = 64;
    int stackSize = 0;
    std::atomic<int> threadId{-1};
    char name[kNameBytes] = {};          // guarded by lock
    ThreadInternal* previous = nullptr;  // guarded by the registry lock
    ThreadInternal* next = nullptr;      // guarded by the registry lock
    CSemaphore exitSemaphore{0};
    unsigned long deadline = 0;  // guarded by lock
    std::atomic<bool> looping{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> signalOnExit{true};
    ThreadManagerInternal* registry = nullptr;
    CThread* owner;
    CMutex lock;
    // Set when the object is destroyed on its own body's thread: the body frees the record (and the lite
    // thread's body delegate) once threadProc has returned.
    bool ownerGone = false;
    TFunction1<void, CThreadLite&>* orphanBody = nullptr;
};

// The registry of running bodies. Built by the first CThread and kept until the process ends, so that
// bodies still ending during exit find it.
// Locks: m_lock (the registry's) guards the list; withRecord and forEach call their function with it held,
// which may take the record's lock under it: registry, then record, never the other way.
class ThreadManagerInternal
{
public:
    static ThreadManagerInternal& instance()
    {
        static ThreadManagerInternal* s_instance = new ThreadManagerInternal();
        return *s_instance;
    }

    void insert(ThreadInternal* record)
    {
        Guard guard(m_lock);
        record->previous = nullptr;
        record->next = m_head;
        if (m_head != nullptr)
            m_head->previous = record;
        m_head = record;
    }

    void remove(ThreadInternal* record)
    {
        Guard guard(m_lock);
        if (record->previous != nullptr)
            record->previous->next = record->next;
        else if (m_head == record)
            m_head = record->next;
        if (record->next != nullptr)
            record->next->previous = record->previous;
        record->previous = record->next = nullptr;
    }

    // Runs fn(record) under the registry lock for the record whose body has that id; false when none.
    template <class TFn>
    bool withRecord(int tid, TFn fn)
    {
        Guard guard(m_lock);
        for (ThreadInternal* r = m_head; r != nullptr; r = r->next) {
            if (r->threadId.load() == tid) {
                fn(*r);
                return true;
            }
        }
        return false;
    }

    template <class TFn>
    void forEach(TFn fn)
    {
        Guard guard(m_lock);
        for (ThreadInternal* r = m_head; r != nullptr; r = r->next)
            fn(*r);
    }

    std::atomic<int> m_mainThreadId{-1};

private:
    ThreadManagerInternal()
    {
        CVersion("Infra", 1, 0, 0, "", __DATE__).print();
        INFRA_PRINT_THIS(logLevelTrace, kSource, "CThreadManager::CThreadManager()>>>>>>>>>\n");
    }

    CMutex m_lock;
    ThreadInternal* m_head = nullptr;  // newest first, guarded by m_lock
};

void ThreadInternal::nameCopy(char (&to)[kNameBytes])
{
    Guard guard(lock);
    std::memcpy(to, name, sizeof(to));
}

void* ThreadInternal::body(void* arg)
{
    ThreadInternal& t = *static_cast<ThreadInternal*>(arg);
    const int tid = CThread::getCurrentThreadID();
    if (t.policy != 1) {
        // a refusal (missing privilege) is not an error
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), (t.priority * 40) / 128 - 19);
    }
    {
        Guard guard(t.lock);
        t.running.store(1);
        t.threadId.store(tid);
    }
    t.registry->insert(&t);

    char name[kNameBytes];
    t.nameCopy(name);
    nameCallingThread(name);
    int onStack = 0;
    INFRA_PRINT(logLevelDebug, kSource, "ThreadBody Enter name = %s, id = %d, prior = %s%d, stack = %p \n", name, tid,
                t.policy == 1 ? "R" : "N", t.priority, static_cast<void*>(&onStack));
    try {
        t.owner->threadProc();
    } catch (...) {
        t.nameCopy(name);
        INFRA_PRINT(logLevelError, kSource, "[%s:%d] tid:%d, CThread body of '%s' ended by an exception\n", kSource,
                    __LINE__, tid, name);
    }
    t.nameCopy(name);
    INFRA_PRINT(logLevelDebug, kSource, "ThreadBody leave name = %s, id = %d \n", name, tid);
    t.registry->remove(&t);

    t.looping.store(false);
    if (t.signalOnExit.load())
        t.exitSemaphore.post();
    // ownerGone is written on this thread only (by a destructor called from threadProc)
    const bool orphaned = t.ownerGone;
    TFunction1<void, CThreadLite&>* orphanBody = t.orphanBody;
    t.running.store(0);  // from here on the owner may free the record
    if (orphaned) {
        delete orphanBody;
        delete &t;
    }
    return nullptr;
}

CThread::CThread(const char* name, int priority, int policy, int stackSize)
    : m_internal(new ThreadInternal(this))
{
    copyName(m_internal->name, name);
    m_internal->priority = priority;
    m_internal->policy = policy;
    m_internal->stackSize = stackSize;
    m_internal->registry = &ThreadManagerInternal::instance();
}

CThread::~CThread()
{
    ThreadInternal* t = m_internal;
    if (t->looping.load())
        destroyThread();
    if (t->running.load() == 1 && t->threadId.load() == getCurrentThreadID()) {
        t->ownerGone = true;  // the body frees the record when it ends
        m_internal = nullptr;
        return;
    }
    unsigned long waits = 0;
    while (t->running.load() == 1) {
        sleep(1);
        if (++waits % 100 == 0) {
            char name[kNameBytes];
            t->nameCopy(name);
            INFRA_PRINT_THIS(logLevelDebug, kSource, "CThread::~CThread %s wait for thread over, times : %lu\n", name,
                             waits);
        }
    }
    delete t;
    m_internal = nullptr;
}

namespace {

constexpr size_t kFailureBytes = 128;

// Makes attr ask for the record's scheduling: 0, or the failing call's code with its log line in failure.
int setSchedulingLocked(pthread_attr_t& attr, const ThreadInternal& t, char (&failure)[kFailureBytes])
{
    int rc = 0;
    if (t.policy != 1) {
        if ((rc = pthread_attr_setschedpolicy(&attr, SCHED_OTHER)) != 0)
            std::snprintf(failure, sizeof(failure),
                          "pthread attr pthread_attr_setschedpolicy(SCHED_OTHER) failed, errno=%d\n", rc);
        return rc;
    }
    const int minPriority = sched_get_priority_min(SCHED_FIFO);
    const int maxPriority = sched_get_priority_max(SCHED_FIFO);
    const int fifoPriority = maxPriority + ((maxPriority - minPriority) * (t.priority - 1)) / -126;
    if ((rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0) {
        std::snprintf(failure, sizeof(failure),
                      "pthread attr setinheritsched PTHREAD_EXPLICIT_SCHED failed, errno=%d\n", rc);
        return rc;
    }
    if ((rc = pthread_attr_setschedpolicy(&attr, SCHED_FIFO)) != 0) {
        std::snprintf(failure, sizeof(failure), "pthread attr set SCHED_FIFO failed, errno=%d\n", rc);
        return rc;
    }
    struct sched_param param;
    std::memset(&param, 0, sizeof(param));
    param.sched_priority = fifoPriority;
    if ((rc = pthread_attr_setschedparam(&attr, &param)) != 0)
        std::snprintf(failure, sizeof(failure),
                      "pthread attr pthread_attr_setschedparam(sched priority=%d) failed, errno=%d\n", fifoPriority,
                      rc);
    return rc;
}

// Starts the record's body with its scheduling: 0, or the failing call's code with its log line in failure.
int startBodyLocked(ThreadInternal& t, char (&failure)[kFailureBytes])
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        std::snprintf(failure, sizeof(failure), "pthread attr init failed,errno=%d\n", rc);
        return rc;
    }
    rc = setSchedulingLocked(attr, t, failure);
    if (rc == 0 && (rc = pthread_create(&t.handle, &attr, &ThreadInternal::body, &t)) != 0)
        std::snprintf(failure, sizeof(failure), "pthread create failed, errno=%d\n", rc);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

bool CThread::createThread()
{
    ThreadInternal& t = *m_internal;
    Guard guard(t.lock);
    while (t.running.load() == 1 && !t.looping.load()) {
        // the previous body is finishing
        guard.unlock();
        sleep(1);
        guard.relock();
    }
    if (t.looping.load()) {
        char name[kNameBytes];
        std::memcpy(name, t.name, sizeof(name));
        guard.unlock();
        INFRA_PRINT_THIS(logLevelWarn, kSource, "CThread::CreateThread() thread '%s' is still running!\n", name);
        return false;
    }
    t.looping.store(true);
    t.threadId.store(-1);
    t.destroyed.store(false);
    t.signalOnExit.store(true);
    t.deadline = 0;
    while (t.exitSemaphore.tryPend() == 0) {
    }
    const int badPolicy = t.policy;
    if (t.policy != 0 && t.policy != 1)
        t.policy = 0;

    // the log lines wait until the lock is left
    char failure[kFailureBytes] = {};
    const int rc = startBodyLocked(t, failure);
    if (rc != 0) {
        // a failed start leaves the object idle, so that it can be started again
        t.looping.store(false);
    } else {
        t.running.store(1);
    }
    const int detached = rc == 0 ? pthread_detach(t.handle) : 0;
    guard.unlock();

    if (badPolicy != 0 && badPolicy != 1)
        INFRA_PRINT_THIS(logLevelWarn, kSource, "CThread::CreateThread policy isn't set properly, policy = %d",
                         badPolicy);
    if (rc != 0) {
        INFRA_PRINT_THIS(logLevelError, kSource, "%s", failure);
        return false;
    }
    if (detached != 0) {
        // the body runs all the same and ends as usual
        INFRA_PRINT_THIS(logLevelError, kSource, "pthread detach failed, errno=%d\n", detached);
        return false;
    }
    return true;
}

bool CThread::destroyThread()
{
    ThreadInternal& t = *m_internal;
    char name[kNameBytes];
    Guard guard(t.lock);
    std::memcpy(name, t.name, sizeof(name));
    const bool destroyed = t.destroyed.load();
    const bool exited = !destroyed && t.running.load() == 0 && !t.looping.load();
    if (!destroyed && !exited) {
        t.looping.store(false);
        t.destroyed.store(true);
    }
    guard.unlock();
    if (destroyed) {
        INFRA_PRINT_THIS(logLevelWarn, kSource, "CThread::DestroyThread() thread '%s' has been destroyed!\n", name);
        return false;
    }
    if (exited) {
        INFRA_PRINT_THIS(logLevelWarn, kSource, "CThread::DestroyThread() thread '%s' has exited!\n", name);
        return false;
    }

    if (t.threadId.load() == getCurrentThreadID()) {
        t.signalOnExit.store(false);
        return true;
    }
    while (t.running.load() == 1) {
        if (t.exitSemaphore.pend(50) >= 0) {
            // the body posts just before its last step; over means over when this returns
            while (t.running.load() == 1 && t.destroyed.load())
                sched_yield();
            break;
        }
        if (!t.destroyed.load())  // started again meanwhile
            break;
    }
    return true;
}

bool CThread::cancelThread()
{
    ThreadInternal& t = *m_internal;
    Guard guard(t.lock);
    if (t.looping.load()) {
        t.looping.store(false);
        return true;
    }
    char name[kNameBytes];
    std::memcpy(name, t.name, sizeof(name));
    guard.unlock();
    INFRA_PRINT_THIS(logLevelWarn, kSource, "CThread::cancelThread() thread '%s' not exist!\n", name);
    return false;
}

bool CThread::terminateThread()
{
    destroyThread();
    return false;
}

bool CThread::isThreadOver()
{
    return m_internal->running.load() == 0 && !m_internal->looping.load();
}

bool CThread::looping() const
{
    return m_internal->looping.load();
}

int CThread::getThreadID()
{
    return m_internal->threadId.load();
}

void CThread::setThreadName(const char* name)
{
    Guard guard(m_internal->lock);
    copyName(m_internal->name, name);
    // another thread's system name is set by that thread alone: its id may be gone meanwhile
    if (m_internal->threadId.load() == getCurrentThreadID())
        nameCallingThread(m_internal->name);
}

void CThread::setTimeout(int ms)
{
    setTimeout(ms, CTime::getCurrentMilliSecond());
}

void CThread::setTimeout(int ms, unsigned long now)
{
    Guard guard(m_internal->lock);
    m_internal->deadline = ms == 0 ? 0 : now + static_cast<unsigned long>(static_cast<long>(ms));
}

bool CThread::isTimeout()
{
    const unsigned long now = CTime::getCurrentMilliSecond();
    Guard guard(m_internal->lock);
    return m_internal->deadline != 0 && m_internal->deadline < now;
}

int CThread::shareSocket(int socket)
{
    return socket;
}

void CThread::sleep(int ms)
{
    if (ms < 1) {
        sched_yield();
        return;
    }
    const unsigned long start = CTime::getCurrentMilliSecond();
    int rc = ::poll(nullptr, 0, ms);
    while (rc < 0) {
        const int error = errno;
        const unsigned long elapsed = CTime::getCurrentMilliSecond() - start;
        if (error != EINTR) {
            INFRA_PRINT_TID(logLevelWarn, kSource,
                            "CThread::sleep select time = %lu, SleepTime = %d while breaking, errormsg : %s\n", elapsed,
                            ms, std::strerror(error));
        }
        if (elapsed > static_cast<unsigned long>(ms))
            break;
        rc = ::poll(nullptr, 0, ms - static_cast<int>(elapsed));
    }
}

namespace {

// The id is asked for on every emission and log line, so each thread keeps its own; a forked child's
// only thread asks the kernel again.
thread_local int t_threadId = 0;

void forgetThreadId()
{
    t_threadId = 0;
}

}  // namespace

int CThread::getCurrentThreadID()
{
    if (t_threadId == 0) {
        static const int s_forkHandler = pthread_atfork(nullptr, nullptr, &forgetThreadId);
        (void)s_forkHandler;
        t_threadId = static_cast<int>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

bool CThread::setCurrentTimeout(int ms)
{
    const unsigned long now = CTime::getCurrentMilliSecond();
    return ThreadManagerInternal::instance().withRecord(getCurrentThreadID(), [ms, now](ThreadInternal& r) {
        // lock order: the registry's (held by withRecord), then the record's
        Guard guard(r.lock);
        r.deadline = ms == 0 ? 0 : now + static_cast<unsigned long>(static_cast<long>(ms));
    });
}

void CThread::load(int percent)
{
    CThreadLoadingController::instance().load(percent);
}

CThreadLite::CThreadLite(const TFunction1<void, CThreadLite&>& body, const char* name, int priority, int policy,
                         int stackSize)
    : CThread(name, priority, policy, stackSize)
    , m_body(new TFunction1<void, CThreadLite&>(body))
{}

CThreadLite::~CThreadLite()
{
    if (!isThreadOver())
        destroyThread();
    if (getThreadID() == getCurrentThreadID() && m_internal->running.load() == 1) {
        // destroyed from its own body: the body delegate is still on this thread's stack
        m_internal->orphanBody = m_body;
        m_body = nullptr;
        return;
    }
    // also when the body stopped itself and still ends
    while (m_internal->running.load() == 1)
        sleep(1);
    delete m_body;
    m_body = nullptr;
}

void CThreadLite::threadProc()
{
    (*m_body)(*this);
}

CThreadManager::CThreadManager()
    : m_internal(&ThreadManagerInternal::instance())
{}

CThreadManager* CThreadManager::instance()
{
    static CThreadManager s_instance;
    return &s_instance;
}

void CThreadManager::registerMainThread()
{
    m_internal->m_mainThreadId.store(CThread::getCurrentThreadID());
}

bool CThreadManager::hasThread(int tid)
{
    return m_internal->withRecord(tid, [](ThreadInternal&) {});
}

bool CThreadManager::getThreadNameByID(int tid, CString& name)
{
    char found[kNameBytes] = {};
    const bool known = m_internal->withRecord(tid, [&found](ThreadInternal& r) { r.nameCopy(found); });
    if (known)
        name = found;
    return known;
}

void CThreadManager::dumpThreads()
{
    const unsigned long now = CTime::getCurrentMilliSecond();
    std::vector<std::string> lines;
    m_internal->forEach([&lines, now](ThreadInternal& r) {
        char line[128];
        // lock order: the registry's (held by forEach), then the record's
        Guard guard(r.lock);
        const bool late = r.deadline != 0 && r.deadline < now;
        std::snprintf(line, sizeof(line), "%24s   %8d  %3d  %s\n", r.name, r.threadId.load(), r.priority,
                      late ? "Timeout" : "Normal");
        lines.emplace_back(line);
    });
    INFRA_PRINT(logLevelInfo, kSource, "Threads:\n");
    INFRA_PRINT(logLevelInfo, kSource, "               Name            TID  Prior State\n");
    INFRA_PRINT(logLevelInfo, kSource, "_______________________________________________________\n");
    INFRA_PRINT(logLevelInfo, kSource, "%24s   %8d  %3d  %s\n", "Main", m_internal->m_mainThreadId.load(), 64,
                "Normal");
    for (const std::string& line : lines)
        INFRA_PRINT(logLevelInfo, kSource, "%s", line.c_str());
    INFRA_PRINT(logLevelInfo, kSource, "\n");
}

bool CThreadManager::getTimeOutThreads(std::string& out)
{
    out.clear();
    const unsigned long now = CTime::getCurrentMilliSecond();
    bool any = false;
    m_internal->forEach([&out, &any, now](ThreadInternal& r) {
        // lock order: the registry's (held by forEach), then the record's
        Guard guard(r.lock);
        if (r.deadline == 0 || r.deadline >= now)
            return;
        // the id is formatted whole, whatever its length
        char id[16];
        std::snprintf(id, sizeof(id), "(%d)", r.threadId.load());
        out.append(r.name);
        out.append(id);
        any = true;
    });
    return any;
}

}  // namespace Infra
}  // namespace Vorna
