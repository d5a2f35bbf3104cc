#include "U3VStack/Src/U3VSettings.h"

#include <atomic>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <Infra/Mutex.h>

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

int systemOpen(const char* path, int flags)
{
    return ::open(path, flags | O_CLOEXEC);
}

int systemIoctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

const SU3VSysCalls kSystem = {systemOpen, ::close, systemIoctl, ::mmap, ::munmap};

std::atomic<const SU3VSysCalls*> g_calls{&kSystem};

struct SRoot
{
    Infra::CMutex mutex;
    HostFs::CHostRoot root;  // guarded by mutex
};

// made on first use and never destroyed: the presence threads of open devices read it until the end
SRoot& rootState()
{
    static SRoot* const s_state = new SRoot;
    return *s_state;
}

}  // namespace

HostFs::CHostRoot CU3VSettings::hostRoot()
{
    SRoot& state = rootState();
    Guard guard(state.mutex);
    return state.root;
}

void CU3VSettings::setHostRoot(const HostFs::CHostRoot& root)
{
    SRoot& state = rootState();
    Guard guard(state.mutex);
    state.root = root;
}

const SU3VSysCalls& CU3VSettings::sysCalls()
{
    return *g_calls.load();
}

void CU3VSettings::setSysCalls(const SU3VSysCalls* calls)
{
    g_calls.store(calls != nullptr ? calls : &kSystem);
}

}  // namespace QXGenTL
}  // namespace Vorna
