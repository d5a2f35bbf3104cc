/*
 * Slows threads down to a share of running time. load() records the calling thread's share under
 * m_mutex, and a controller thread, running while shares remain, wakes about every millisecond to
 * let each recorded thread run or send it SIGUSR2, whose handler sleeps 1 ms there.
 */
#include "Infra/Src/ThreadLoadingController.h"

#include <csignal>
#include <cstring>

namespace Vorna {
namespace Infra {

namespace {

using Guard = Detail::TScopedLock<CMutex>;

void pauseOnSignal(int /*signal*/)
{
    CThread::sleep(1);
}

}  // namespace

CThreadLoadingController& CThreadLoadingController::instance()
{
    static CThreadLoadingController s_instance;
    return s_instance;
}

CThreadLoadingController::CThreadLoadingController()
    : CThread("ThreadLoadingControl", 1, 1, 0)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &pauseOnSignal;
    // SA_RESTART resumes many system calls the pause interrupts, instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
}

CThreadLoadingController::~CThreadLoadingController()
{
    // The body uses m_loads and m_mutex, so it must end before they are destroyed.
    if (!isThreadOver())
        destroyThread();
}

void CThreadLoadingController::load(int percent)
{
    const pthread_t self = pthread_self();
    bool start = false;
    bool stop = false;
    {
        Guard guard(m_mutex);
        if (percent > 99) {
            m_loads.erase(self);
            stop = m_loads.empty();
        } else {
            m_loads[self] = SLoad{percent, 100 - percent, 0, 0};
            start = true;
        }
    }
    // the controller thread takes m_mutex itself, so it is started and stopped without holding it
    if (start && isThreadOver())
        createThread();
    if (stop && !isThreadOver())
        destroyThread();
}

void CThreadLoadingController::threadProc()
{
    while (looping()) {
        {
            Guard guard(m_mutex);
            for (auto& entry : m_loads) {
                SLoad& l = entry.second;
                // Keeps the two counts in the ratio of the shares: runShare 25 and pauseShare 75
                // give pause, run, three pauses, run.
                if (l.pauseCount * l.runShare > l.pauseShare * l.runCount) {
                    ++l.runCount;
                } else {
                    pthread_kill(entry.first, SIGUSR2);
                    ++l.pauseCount;
                }
                if (l.runCount == l.runShare && l.pauseCount == l.pauseShare)
                    l.runCount = l.pauseCount = 0;
            }
        }
        CThread::sleep(1);
    }
}

}  // namespace Infra
}  // namespace Vorna
