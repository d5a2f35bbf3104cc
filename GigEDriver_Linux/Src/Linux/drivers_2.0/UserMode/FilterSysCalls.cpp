// The table of system calls that reach the filter driver's node, and the standard-error log.
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

namespace Vorna {
namespace GigEDriver {

namespace {

// The flag is added here, so a program the application starts with exec does not inherit the
// descriptor and hold the driver node open.
int systemOpen(const char* path, int flags)
{
    return ::open(path, flags | O_CLOEXEC);
}

// The system's ioctl takes variable arguments, so its address does not fit the table's field; this
// gives it the fixed form.
int systemIoctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

const SFilterSysCalls kSystem = {systemOpen, ::close, systemIoctl, ::read, ::mmap, ::munmap, ::access};

std::atomic<const SFilterSysCalls*> g_calls{&kSystem};

}  // namespace

const SFilterSysCalls& sysCalls()
{
    return *g_calls.load();
}

void setSysCalls(const SFilterSysCalls* calls)
{
    g_calls.store(calls != nullptr ? calls : &kSystem);
}

namespace Detail {

// A message is cut at 511 characters. The line goes out in a single fprintf call, so lines from
// several threads do not mix.
void filterLog(const char* file, int line, const char* function, const char* format, ...)
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // Keeps what follows the last slash: "a/b/c.cpp" is logged as "c.cpp".
    const char* unit = std::strrchr(file, '/');
    unit = unit != nullptr ? unit + 1 : file;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "[%d.%06d] [%s:%d:%s] %s\n", static_cast<int>(now.tv_sec), static_cast<int>(now.tv_usec), unit,
                 line, function, text);
}

}  // namespace Detail

}  // namespace GigEDriver
}  // namespace Vorna
