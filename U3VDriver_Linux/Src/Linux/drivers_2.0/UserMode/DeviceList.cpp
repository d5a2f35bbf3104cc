// The list of opened devices with its lock, the request helper, the devices' threads and the printed
// messages.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <exception>
#include <list>

#include <linux/videodev2.h>

#include <Infra/Mutex.h>

#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace U3VDriver {
namespace Detail {

namespace {

struct SDeviceList
{
    Infra::CMutex mutex;
    std::list<DevicePriPtr> g_DevicePriList;  // guarded by mutex
};

// made on first use and never destroyed: the threads of devices still open at exit use it to the end
SDeviceList& deviceList()
{
    static SDeviceList* const s_list = new SDeviceList;
    return *s_list;
}

// The run of the thread calling, null on a thread that is no device's.
thread_local const SThreadRun* t_currentRun = nullptr;

struct SThreadStart
{
    DevicePriPtr entry;
    std::shared_ptr<SThreadRun> run;
    int fd;
    void (*body)(const DevicePriPtr& entry, const SThreadRun& run, int fd);
};

void* threadMain(void* argument)
{
    const std::unique_ptr<SThreadStart> start(static_cast<SThreadStart*>(argument));
    t_currentRun = start->run.get();
    try {
        start->body(start->entry, *start->run, start->fd);
    } catch (const std::exception& error) {
        print("exception:[%s]", error.what());
    } catch (...) {
        print("exception:[unknown]");
    }
    return nullptr;
}

}  // namespace

void lockDevicePriList()
{
    deviceList().mutex.enter();
}

void unlockDevicePriList()
{
    deviceList().mutex.leave();
}

DevicePriPtr lookUpDevicePri(HANDLE handle)
{
    for (const DevicePriPtr& entry : deviceList().g_DevicePriList) {
        if (entry->handle == handle)
            return entry;
    }
    return nullptr;
}

DevicePriPtr lookUpDevicePriBySerial(const std::string& serial)
{
    for (const DevicePriPtr& entry : deviceList().g_DevicePriList) {
        if (entry->devSerial == serial)
            return entry;
    }
    return nullptr;
}

void addDevicePri(const DevicePriPtr& entry)
{
    deviceList().g_DevicePriList.push_back(entry);
}

void delDevicePri(HANDLE handle)
{
    deviceList().g_DevicePriList.remove_if([handle](const DevicePriPtr& entry) { return entry->handle == handle; });
}

size_t devicePriCount()
{
    CListLock lock;
    return deviceList().g_DevicePriList.size();
}

int deviceFd(HANDLE handle, const char* function)
{
    CListLock lock;
    const DevicePriPtr entry = lookUpDevicePri(handle);
    if (!entry) {
        print("error:%s find no DevicePri in list.", function);
        return -1;
    }
    // a lost device keeps its descriptor until it is closed, so that its number is not reused meanwhile;
    // nothing is asked of it
    return entry->isConnected ? fdOf(entry->handle) : -1;
}

void unmapBuffers(SVideoBuffer* buffers, int& count)
{
    const SVideoBuffer unmapped;
    for (int index = 0; index < count; ++index) {
        SVideoBuffer& buffer = buffers[index];
        if (buffer.start != unmapped.start)
            QXGenTL::CU3VSettings::sysCalls().munmap(buffer.start, buffer.length);
        buffer = unmapped;
    }
    count = 0;
}

int request(int fd, unsigned long code, void* argument)
{
    return QXGenTL::CU3VSettings::sysCalls().ioctl(fd, code, argument);
}

int32_t fdOf(HANDLE handle)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle));
}

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<uint32_t>(fd)));
}

bool startThread(const DevicePriPtr& entry, const std::shared_ptr<SThreadRun>& run, int fd,
                 void (*body)(const DevicePriPtr& entry, const SThreadRun& run, int fd))
{
    std::unique_ptr<SThreadStart> start(new SThreadStart{entry, run, fd, body});
    CListLock lock;
    if (pthread_create(&run->thread, nullptr, threadMain, start.get()) != 0)
        return false;
    start.release();  // the thread's now
    run->started = true;
    return true;
}

void endThread(const std::shared_ptr<SThreadRun>& run)
{
    run->loop = false;
    if (t_currentRun == run.get()) {
        // asked from its own callback: it ends when that returns, and nobody waits for it
        pthread_detach(pthread_self());
        return;
    }
    bool started = false;
    pthread_t thread{};
    {
        CListLock lock;
        started = run->started;
        thread = run->thread;
    }
    if (started)
        pthread_join(thread, nullptr);
}

int endStreamThread(const std::shared_ptr<SThreadRun>& run, int fd)
{
    run->loop = false;
    int type = 1;  // video capture
    const int result = request(fd, VIDIOC_STREAMOFF, &type);
    endThread(run);
    return result;
}

void pauseMs(unsigned milliseconds)
{
    timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

}  // namespace Detail
}  // namespace U3VDriver
}  // namespace Vorna
