// Streaming through the module: the mapped buffers, start and stop, the stream-event thread, buffers
// handed out and given back, and the module's counters.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#include <linux/videodev2.h>
#include <sys/mman.h>

#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace U3VDriver {

using namespace Detail;

namespace {

using QXGenTL::CU3VSettings;

constexpr uint32_t kVideoCapture = V4L2_BUF_TYPE_VIDEO_CAPTURE;
constexpr uint32_t kMemoryMap = V4L2_MEMORY_MMAP;
// Pause after a failed event wait, so that a module that fails at once cannot make the thread spin.
constexpr unsigned kFailedWaitPauseMs = 10;

v4l2_buffer bufferRequest(uint32_t index)
{
    v4l2_buffer buffer;
    // The flags and reserved fields must be zero unless a caller sets them on purpose, as
    // U3V_getBuffer does with its timeout.
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.index = index;
    buffer.type = kVideoCapture;
    buffer.memory = kMemoryMap;
    return buffer;
}

// The entry of handle with its descriptor, for a connected device; null otherwise (with the
// function's message when there is no entry).
DevicePriPtr connectedEntry(HANDLE handle, const char* function, int& fd)
{
    // The shared pointer returned keeps the entry alive after the lock is released, even if the
    // device is closed meanwhile. On null, fd is left as it was.
    CListLock lock;
    DevicePriPtr entry = lookUpDevicePri(handle);
    if (!entry) {
        print("error:%s find no DevicePri in list.", function);
        return nullptr;
    }
    if (!entry->isConnected)
        return nullptr;
    fd = fdOf(entry->handle);
    return entry;
}

// Whether [offset, offset + length) lies within size bytes.
bool within(uint64_t offset, uint64_t length, uint64_t size)
{
    // Written without offset + length, which could wrap round. For size 1000, offset 900 and
    // length 200, the check is 200 <= 100, so it fails; an offset above size stops at the first
    // test, before the subtraction could wrap.
    return offset <= size && length <= size - offset;
}

// The header the module wrote leaves none of its parts outside the mapped buffer.
bool headerInside(const void* start, uint32_t mapped)
{
    // Must come first: the copy below reads a whole header from the mapping.
    if (mapped < sizeof(U3VBuffer))
        return false;
    U3VBuffer header;
    // The mapping is shared with the module, so the three checks work on one copy.
    std::memcpy(&header, start, sizeof(header));
    return within(header.leaderOffset, header.leaderLength, mapped) &&
           within(header.payloadOffset, header.payloadLength, mapped) &&
           within(header.trailerOffset, header.trailerLength, mapped);
}

void stream_event_thr_fn(const DevicePriPtr& entry, const SThreadRun& run, int fd)
{
    // endStreamThread clears the flag before it asks for VIDIOC_STREAMOFF, so a wait that ends
    // because of it finds the flag false and the thread leaves.
    while (run.loop) {
        bool connected = false;
        {
            CListLock lock;
            connected = entry->isConnected;
        }
        StreamEventInfo event;
        std::memset(&event, 0, sizeof(event));
        // For a lost device the module is not asked; the thread idles in 10 ms pauses until a
        // stop, a close or a new open ends it.
        if (!connected || request(fd, U3V_IOC_WAIT_EVENT, &event) < 0) {
            pauseMs(kFailedWaitPauseMs);
            continue;
        }
        // An event that comes in while the stream is being ended is dropped.
        if (!run.loop)
            break;
        StreamEventCallback callback = nullptr;
        void* user = nullptr;
        {
            // Read anew for each event, so a callback can be set or changed while streaming. It is
            // called without the lock and may use functions that take it, such as U3V_queueBuffer.
            // The event is a local of this pass, valid only until the callback returns.
            CListLock lock;
            callback = entry->eventCallbak;
            user = entry->pEventUserData;
        }
        if (callback != nullptr)
            callback(handleOf(fd), &event, user);
    }
}

// Maps the count the module grants (at most 32) of buffers of length bytes, each given to the module;
// the count, or -1.
int requestBuffers(HANDLE handle, uint32_t length, uint32_t count)
{
    int fd = -1;
    const DevicePriPtr entry = connectedEntry(handle, "requestBuffers", fd);
    if (!entry)
        return -1;
    v4l2_requestbuffers asked;
    std::memset(&asked, 0, sizeof(asked));
    // The entry has room for U3V_MAX_BUFFERS mappings, so no more are asked for.
    asked.count = std::min<uint32_t>(count, U3V_MAX_BUFFERS);
    asked.type = kVideoCapture;
    asked.memory = kMemoryMap;
    asked.capabilities = length;  // the module's buffer length travels in the first reserved word
    int result = request(fd, VIDIOC_REQBUFS, &asked);
    if (result < 0) {
        print("error:VIDIOC_REQBUFS(%d)", result);
        // The mappings of an earlier start go as well; with the count at 0, U3V_getBuffer accepts
        // no index.
        CListLock lock;
        unmapBuffers(entry->buffers, entry->nBuffers);
        return -1;
    }
    // The module writes its own count back into the record, so it is limited again before it is
    // used as an index bound.
    const uint32_t granted = std::min<uint32_t>(asked.count, U3V_MAX_BUFFERS);
    const QXGenTL::SU3VSysCalls& calls = CU3VSettings::sysCalls();
    for (uint32_t index = 0; index < granted; ++index) {
        v4l2_buffer buffer = bufferRequest(index);
        result = request(fd, VIDIOC_QUERYBUF, &buffer);
        if (result < 0) {
            print("error:VIDIOC_QUERYBUF(%d)", result);
            return -1;
        }
        // Mappings of an earlier start are kept until the first query succeeds, but must go before
        // the first new one is stored: writing over buffers[0] would lose the old address, and it
        // could not be unmapped any more.
        if (index == 0) {
            CListLock lock;
            unmapBuffers(entry->buffers, entry->nBuffers);
        }
        // Length and offset come from the query; the offset is the module's way of naming this
        // buffer to mmap, not a position chosen here.
        void* start = calls.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            print("mmap failed(%u).", index);
            int unused = 0;
            // The buffers mapped so far are unmapped only if the module gives up its memory.
            // Otherwise they stay recorded in the entry, for a later start or the close to unmap.
            if (request(fd, VIDIOC_FREE_MEMERY, &unused) >= 0) {
                CListLock lock;
                unmapBuffers(entry->buffers, entry->nBuffers);
            } else {
                print("error:VIDIOC_FREE_MEMERY");
            }
            return -1;
        }
        {
            // counted at once, so that a failure from here on leaves it to the close to unmap
            CListLock lock;
            entry->buffers[index] = SVideoBuffer{start, buffer.length};
            entry->nBuffers = static_cast<int>(index + 1);
        }
        // The query filled the record with its answers, so a fresh one is made for queuing.
        buffer = bufferRequest(index);
        result = request(fd, VIDIOC_QBUF, &buffer);
        if (result < 0) {
            print("error:VIDIOC_QBUF(%d)", result);
            return -1;
        }
    }
    CListLock lock;
    // With nothing granted the loop never ran, so mappings of an earlier start are still there and
    // are released here.
    if (granted == 0)
        unmapBuffers(entry->buffers, entry->nBuffers);
    entry->nBuffers = static_cast<int>(granted);
    return static_cast<int>(granted);
}

// The order matters: buffers are mapped and queued, the strategy is set, the stream is switched
// on, and only then does the thread begin to wait for events.
int startStream(HANDLE handle, U3VStreamInfo* info, EGrabStrategy strategy)
{
    int fd = -1;
    const DevicePriPtr entry = connectedEntry(handle, "U3V_setStreamEventCallback", fd);
    if (!entry || info == nullptr)
        return -1;
    // The cast makes the whole sum 64-bit. 65536 transfers of 65536 bytes give 4294967296, one
    // more than UINT32_MAX, and are refused; in 32 bits the product would be 0. An ordinary case
    // is 65536 x 10 + 1024 + 512 = 656896 bytes for each buffer.
    const uint64_t length = uint64_t(info->PayloadTransferSize) * info->PayloadTransferCount +
                            info->PayloadFinalTransfer1Size + info->PayloadFinalTransfer2Size;
    // the length must fit the request's 32-bit word
    if (length > UINT32_MAX || requestBuffers(handle, static_cast<uint32_t>(length), info->bufferCount) < 0) {
        print("error:requestBuffers is failed.");
        return -1;
    }
    int value = strategy;
    int result = request(fd, VIDIOC_STREAM_STRATEGY, &value);
    if (result < 0) {
        print("error:VIDIOC_STREAM_STRATEGY(%d)", result);
        return -1;
    }
    value = static_cast<int>(kVideoCapture);
    if (request(fd, VIDIOC_STREAMON, &value) < 0)
        return -1;
    std::shared_ptr<SThreadRun> run;
    {
        CListLock lock;
        // A run still present means that the stream was not stopped since the last start; its
        // thread is kept, so that an entry never has two.
        if (!entry->bThreadLoop) {
            run = std::make_shared<SThreadRun>();
            entry->bThreadLoop = run;
        }
    }
    if (!run) {
        print("U3V_setStreamEventCallback is exit.");
    } else if (!startThread(entry, run, fd, stream_event_thr_fn)) {
        print("U3V_setStreamEventCallback:pthread_create failed");
        CListLock lock;
        // The start still counts as done: frames can be fetched with U3V_getBuffer, but no event
        // callback is made.
        entry->bThreadLoop.reset();
    }
    return 0;
}

}  // namespace

int U3V_startStream(HANDLE handle, U3VStreamInfo* info, EGrabStrategy strategy)
{
    // An exception, for instance from an allocation, ends here as -1 instead of reaching the
    // caller.
    try {
        return startStream(handle, info, strategy);
    } catch (const std::exception& error) {
        print("exception:[%s]", error.what());
    } catch (...) {
        print("exception:[unknown]");
    }
    return -1;
}

int U3V_stopStream(HANDLE handle)
{
    std::shared_ptr<SThreadRun> run;
    {
        CListLock lock;
        const DevicePriPtr entry = lookUpDevicePri(handle);
        if (!entry) {
            print("error:U3V_stopStream find no DevicePri in list.");
            return -1;
        }
        // Taken out under the lock, so of two stops at once only one ends the thread and the other
        // returns -1. The join comes after the lock is released, because the thread takes it too.
        // The buffers stay mapped until the next start or the close.
        run = std::move(entry->bThreadLoop);
    }
    if (!run)
        return -1;
    // also for a lost device: its descriptor is still its own
    return endStreamThread(run, fdOf(handle));
}

int U3V_getBuffer(HANDLE handle, U3VBuffer** buffer, uint32_t timeout)
{
    int fd = -1;
    const DevicePriPtr entry = connectedEntry(handle, "U3V_getBuffer", fd);
    if (!entry || buffer == nullptr)
        return -1;
    // Index 0 is only a filler: the module overwrites it with the index of the buffer it hands
    // out. The caller's timeout travels in the reserved field.
    v4l2_buffer filled = bufferRequest(0);
    filled.reserved = timeout;
    if (request(fd, VIDIOC_DQBUF, &filled) < 0)
        return -1;
    const uint32_t index = filled.index;
    SVideoBuffer mapped;
    {
        CListLock lock;
        // The index comes from the module and is checked before it selects a mapping; with 4
        // buffers, 0 to 3 pass.
        if (index >= static_cast<uint32_t>(entry->nBuffers))
            return -1;
        mapped = entry->buffers[index];
    }
    // the caller reads leader, payload and trailer where the header says: they must lie in the buffer
    if (!headerInside(mapped.start, mapped.length)) {
        // A refused buffer is queued again at once, otherwise the stream would have one buffer
        // fewer from then on.
        v4l2_buffer back = bufferRequest(index);
        request(fd, VIDIOC_QBUF, &back);
        return -1;
    }
    auto* header = static_cast<U3VBuffer*>(mapped.start);
    // The index is stored in the header itself, where U3V_queueBuffer reads it back, so the caller
    // must leave the reserved field alone until the buffer is returned.
    std::memcpy(reinterpret_cast<uint8_t*>(header) + offsetof(U3VBuffer, reserved), &index, sizeof(index));
    *buffer = header;
    return 0;
}

int U3V_queueBuffer(HANDLE handle, U3VBuffer* buffer)
{
    int fd = -1;
    const DevicePriPtr entry = connectedEntry(handle, "U3V_queueBuffer", fd);
    if (!entry || buffer == nullptr)
        return -1;
    uint32_t index = 0;
    // This reads from the mapped buffer, so the pointer must come from the current start: a new
    // start or a close unmaps the earlier ones.
    std::memcpy(&index, reinterpret_cast<const uint8_t*>(buffer) + offsetof(U3VBuffer, reserved), sizeof(index));
    {
        CListLock lock;
        // Checked again, as the caller could have written to the header meanwhile.
        if (index >= static_cast<uint32_t>(entry->nBuffers))
            return -1;
    }
    v4l2_buffer given = bufferRequest(index);
    return request(fd, VIDIOC_QBUF, &given) < 0 ? -1 : 0;
}

// A fixed limit, the same for all devices, so the handle is not looked at and need not be open.
int U3V_getMaxBufferCount(HANDLE /*handle*/, uint32_t* count)
{
    if (count == nullptr)
        return -1;
    *count = U3V_MAX_BUFFERS;
    return 0;
}

int U3V_setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData)
{
    CListLock lock;
    const DevicePriPtr entry = lookUpDevicePri(handle);
    if (!entry) {
        print("error:U3V_setStreamEventCallback find no DevicePri in list.");
        return -1;
    }
    // Set as a pair under the lock, which the stream thread takes to read them. This may be done
    // before or during streaming; null stops the calls while the thread goes on taking events.
    entry->eventCallbak = callback;
    entry->pEventUserData = pUserData;
    return 0;
}

int U3V_getLostFrameCount(HANDLE handle, uint32_t* count)
{
    const int fd = deviceFd(handle, "U3V_getLostFrameCount");
    uint32_t lost = 0;
    // The tests run from left to right, so a lost device or a null count never reaches the module,
    // and count is written only on success.
    if (fd < 0 || count == nullptr || request(fd, U3V_IOC_LOST_FRAMES, &lost) < 0)
        return -1;
    *count = lost;
    return 0;
}

int U3V_getStreamStatistics(HANDLE handle, U3VStreamStatistics* statistics)
{
    // Cleared before anything can fail, so that after a -1 the caller finds zeros and not the
    // figures of an earlier call.
    if (statistics != nullptr)
        std::memset(statistics, 0, sizeof(*statistics));
    const int fd = deviceFd(handle, "U3V_getStreamStatistics");
    if (fd < 0 || statistics == nullptr)
        return -1;
    _StreamStatisticsInfo module;
    std::memset(&module, 0, sizeof(module));
    if (request(fd, U3V_IOC_GET_STATISTICS, &module) < 0)
        return -1;
    statistics->resultImageError = module.resultImageError;
    statistics->resultLostPacket = module.resultLostPacket;
    statistics->resultDropFrame = module.resultDropFrame;
    statistics->resultMissingBlockID = module.resultMissingBlockID;
    statistics->resultReceived = module.resultReceived;
    // The module counts in hundredths: 2997 becomes 29.97.
    statistics->fps = static_cast<double>(module.FPS) / 100.0;
    // Times 8 makes bits of bytes, the first division millions of them, and the second removes the
    // factor of 100: 1250000000 becomes 100. The cast comes first so that the product cannot
    // overflow an integer.
    statistics->bandwidth = static_cast<double>(module.Bandwidth) * 8.0 / 1000000.0 / 100.0;
    return 0;
}

int U3V_resetStreamStatistics(HANDLE handle)
{
    const int fd = deviceFd(handle, "U3V_resetStreamStatistics");
    _StreamStatisticsInfo zeroed;
    std::memset(&zeroed, 0, sizeof(zeroed));
    // The condition covers the whole "or", so a missing or lost device gives -1 without a request.
    return fd < 0 || request(fd, U3V_IOC_RESET_STATISTICS, &zeroed) < 0 ? -1 : 0;
}

int U3V_clearFrameBuffer(HANDLE handle)
{
    const int fd = deviceFd(handle, "U3V_clearFrameBuffer");
    // The request helper takes a pointer to an argument; this one carries no information.
    int none = 0;
    return fd < 0 || request(fd, U3V_IOC_CLEAR_FRAMES, &none) < 0 ? -1 : 0;
}

}  // namespace U3VDriver
}  // namespace Vorna
