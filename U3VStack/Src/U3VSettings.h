// CU3VSettings: where the USB3 Vision transport finds the host's files (sysfs, usbfs, "/proc/modules",
// the kernel module's video nodes) and the system calls through which it reaches device nodes; set by
// calls, never read from the environment.
#pragma once

#include <cstddef>

#include <sys/types.h>

#include <HostFs/HostRoot.h>

namespace Vorna {
namespace QXGenTL {

// The system calls that reach a device node (the kernel module's video node, a usbfs node). Tests put
// an in-process stand-in here; the code above runs unchanged.
struct SU3VSysCalls
{
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
};

// Process-wide, the machine's own root and system calls unless replaced. Every member is thread-safe;
// the state is never destroyed, so that the transport's threads may use it while the process exits.
class CU3VSettings
{
public:
    // Below which root every path is built, from the next one built on.
    static HostFs::CHostRoot hostRoot();
    static void setHostRoot(const HostFs::CHostRoot& root);

    // The table in use. A replacement (null: the system's own again) is borrowed until replaced again
    // and is set only while no device node is open.
    static const SU3VSysCalls& sysCalls();
    static void setSysCalls(const SU3VSysCalls* calls);
};

}  // namespace QXGenTL
}  // namespace Vorna
