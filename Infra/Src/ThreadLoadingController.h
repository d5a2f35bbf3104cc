// CThreadLoadingController: throttles registered threads to a share of the processor with SIGUSR2 pauses.
#pragma once

#include <map>

#include <pthread.h>

#include <Infra/Mutex.h>
#include <Infra/Thread.h>

namespace Vorna {
namespace Infra {

// Owns:      its controller thread (FIFO, priority 1), running while at least one thread is registered.
// Calls in:  load() from the thread to throttle, any thread. A registered thread must unregister (load of
//            100) before it ends: the controller signals the threads it knows by handle.
// Calls out: SIGUSR2 to each registered thread, whose handler sleeps 1 ms on that thread.
// Locks:     m_mutex guards m_loads; the controller thread takes it once per round.
class CThreadLoadingController : public CThread
{
public:
    static CThreadLoadingController& instance();

    // percent above 99 removes the calling thread; otherwise it runs that share of the time.
    void load(int percent);

    ~CThreadLoadingController() override;

protected:
    void threadProc() override;

private:
    struct SLoad
    {
        int runShare;
        int pauseShare;
        int runCount;
        int pauseCount;
    };

    CThreadLoadingController();

    CMutex m_mutex;
    std::map<pthread_t, SLoad> m_loads;  // guarded by m_mutex
};

}  // namespace Infra
}  // namespace Vorna
