/*
 * Answers the open, close, ioctl, mmap and munmap calls of the U3V stack from state in process
 * memory, with simulated cameras behind the video nodes. The five static handlers find the
 * installed object through g_active and look up the descriptor under one mutex. Stream-on starts a
 * thread per descriptor that reads leader, payload and trailer from the camera into queued
 * buffers, and dequeue hands the filled ones to the host. A buffer goes from Free to Queued,
 * Filling, Filled and Held, then back to Queued when the host returns it. The lock is released
 * while the camera transfers data or a thread is joined, so descriptor pointers must be looked up
 * again afterwards.
 */
#include "FakeU3vModule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/mman.h>
#include <unistd.h>

#include "U3VStack/Src/U3VSettings.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace Dadad::Test {

namespace {

using Lock = std::unique_lock<std::mutex>;
using std::chrono::milliseconds;
using U3vsim::CCamera;
using U3vsim::ETransferStatus;
using U3vsim::STransfer;

// The call table holds plain functions with no context argument, so they reach the object through
// this pointer. It has room for one module at a time.
CFakeU3vModule* g_active = nullptr;  // the one installed

// A buffer is laid out as header room, leader room, payload room and trailer room. With a payload
// room of 4096 that makes 128 + 1024 + 4096 + 1024 = 6272 bytes.
constexpr uint32_t kHeaderRoom = 128;  // the 108-byte header, rounded up
constexpr uint32_t kLeaderRoom = 1024;
constexpr uint32_t kTrailerRoom = 1024;
constexpr uint64_t kMostBufferBytes = uint64_t(1) << 30;
constexpr uint32_t kMostBuffers = U3V_MAX_BUFFERS;
constexpr off_t kOffsetStep = 4096;  // buffer i maps at offset i * kOffsetStep
constexpr unsigned kMostBufferWaitMs = 5000;
constexpr milliseconds kEventWait{200};
constexpr milliseconds kTransferWait{50};
constexpr milliseconds kIdleWait{20};

int fail(int error)
{
    errno = error;
    return -1;
}

// An unplugged camera and a timeout keep their own errno; other failures all become EIO.
int transferResult(ETransferStatus status)
{
    switch (status) {
    case ETransferStatus::Ok:
        return 0;
    case ETransferStatus::NoDevice:
        return fail(ENODEV);
    case ETransferStatus::Timeout:
        return fail(ETIMEDOUT);
    default:
        return fail(EIO);
    }
}

// The length test comes first, so a transfer under four bytes is not judged by bytes left over
// from an earlier frame in the same buffer.
bool startsWith(const uint8_t* data, size_t bytes, uint32_t magic)
{
    return bytes >= 4 && U3vsim::getLe32(data) == magic;
}

}  // namespace

CFakeU3vModule::CFakeU3vModule(CUsbFixture& fixture)
    : m_fixture(fixture)
{
    // Static, because the settings are given its address and it must outlive this constructor.
    // g_active is set before the table is installed, so the first call through it already finds
    // the object.
    static const Vorna::QXGenTL::SU3VSysCalls calls = {sysOpen, sysClose, sysIoctl, sysMmap, sysMunmap};
    g_active = this;
    Vorna::QXGenTL::CU3VSettings::setHostRoot(fixture.hostRoot());
    Vorna::QXGenTL::CU3VSettings::setSysCalls(&calls);
}

// Takes the call table out first, then stops the frame threads and closes what the test left open.
// g_active is cleared last.
CFakeU3vModule::~CFakeU3vModule()
{
    Vorna::QXGenTL::CU3VSettings::setSysCalls(nullptr);
    Vorna::QXGenTL::CU3VSettings::setHostRoot(Vorna::HostFs::CHostRoot());
    Lock lock(m_mutex);
    // The numbers are copied out first: streamOff gives up the lock while it joins, and the erase
    // below would invalidate an iterator over the map.
    std::vector<int> open;
    for (const auto& [fd, descriptor] : m_descriptors)
        open.push_back(fd);
    for (int fd : open) {
        streamOff(lock, fd);
        ::close(fd);
        m_descriptors.erase(fd);
    }
    g_active = nullptr;
}

void CFakeU3vModule::attach(const std::shared_ptr<CCamera>& camera, unsigned video)
{
    CUsbFixture::SAttach how;
    how.video = video;
    m_fixture.attach(camera, how);
    Lock lock(m_mutex);
    // The key is the path without the fixture's root, as sysOpen looks it up: video 2 is filed
    // under "/dev/video2".
    m_nodes["/dev/video" + std::to_string(video)] = camera;
}

// The request is still recorded before it fails with EIO, so count() includes it. USBDEVFS_CONTROL
// is dispatched before ioctl reads this table.
void CFakeU3vModule::failRequest(unsigned long code, bool fail)
{
    Lock lock(m_mutex);
    m_fail[code] = fail;
}

// The number says how many further calls get past this check: with 2, two do and later ones fail
// with ENOMEM. A call refused afterwards for its offset or length uses up one too. An empty value
// ends the limit.
void CFakeU3vModule::failMmap(std::optional<unsigned> good)
{
    Lock lock(m_mutex);
    m_mmapsBeforeFailure = good;
}

// The count is reported whatever the host asked for, and may be more than the buffers really made.
void CFakeU3vModule::grantBuffers(std::optional<uint32_t> count)
{
    Lock lock(m_mutex);
    m_grant = count;
}

void CFakeU3vModule::oversizeReplies(uint32_t extra)
{
    Lock lock(m_mutex);
    m_oversize = extra;
}

// Makes the next dequeue on the most recently opened video node report this index, whether or not
// such a buffer exists. Nothing happens if that descriptor is closed.
void CFakeU3vModule::answerIndex(uint32_t index)
{
    Lock lock(m_mutex);
    if (SDescriptor* d = descriptor(m_currentFd))
        d->answerIndex = index;
    m_changed.notify_all();
}

// Stays pending until the next complete frame, which uses it up.
void CFakeU3vModule::corruptNextHeader()
{
    Lock lock(m_mutex);
    m_corruptNext = true;
}

void CFakeU3vModule::raiseEvent(const StreamEventInfo& event)
{
    Lock lock(m_mutex);
    if (SDescriptor* d = descriptor(m_currentFd))
        d->events.push_back(event);
    m_changed.notify_all();
}

void CFakeU3vModule::setStatistics(const _StreamStatisticsInfo& statistics)
{
    Lock lock(m_mutex);
    if (SDescriptor* d = descriptor(m_currentFd))
        d->statistics = statistics;
}

void CFakeU3vModule::setLostFrames(uint32_t lost)
{
    Lock lock(m_mutex);
    if (SDescriptor* d = descriptor(m_currentFd))
        d->lost = lost;
}

std::vector<CFakeU3vModule::SRequest> CFakeU3vModule::requests() const
{
    Lock lock(m_mutex);
    return m_requests;
}

size_t CFakeU3vModule::count(unsigned long code) const
{
    Lock lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_requests.begin(), m_requests.end(), [code](const SRequest& r) { return r.code == code; }));
}

// Paths are recorded before the lookup, so failed opens are listed too.
std::vector<std::string> CFakeU3vModule::opened() const
{
    Lock lock(m_mutex);
    return m_opened;
}

int CFakeU3vModule::openDescriptors() const
{
    Lock lock(m_mutex);
    return static_cast<int>(m_descriptors.size());
}

// Counts mappings not yet unmapped. They are keyed by address, so mapping the same buffer twice
// counts once.
size_t CFakeU3vModule::mappings() const
{
    Lock lock(m_mutex);
    return m_mappings.size();
}

int CFakeU3vModule::badUnmaps() const
{
    Lock lock(m_mutex);
    return m_badUnmaps;
}

int CFakeU3vModule::badCloses() const
{
    Lock lock(m_mutex);
    return m_badCloses;
}

// Counts threads inside waitEvent; dequeue does not change it. The count rises under the lock that
// the wait then releases, so a caller that reads 1 knows the thread has reached its wait.
int CFakeU3vModule::waiters() const
{
    Lock lock(m_mutex);
    return m_waiters;
}

std::vector<uint8_t> CFakeU3vModule::lastSent() const
{
    Lock lock(m_mutex);
    return m_lastSent;
}

// Holds the request as asked, before the granted count is written over it. A request refused for
// its size is kept as well; one refused for its type, its memory or a running stream is not.
v4l2_requestbuffers CFakeU3vModule::lastBufferRequest() const
{
    Lock lock(m_mutex);
    return m_lastBufferRequest;
}

size_t CFakeU3vModule::filledBuffers() const
{
    Lock lock(m_mutex);
    const auto found = m_descriptors.find(m_currentFd);
    return found != m_descriptors.end() ? found->second.filled.size() : 0;
}

// The caller holds m_mutex. The pointer is good until the entry is erased, so look it up again
// after any wait or unlock.
CFakeU3vModule::SDescriptor* CFakeU3vModule::descriptor(int fd)
{
    const auto found = m_descriptors.find(fd);
    return found != m_descriptors.end() ? &found->second : nullptr;
}

int CFakeU3vModule::sysOpen(const char* path, int flags)
{
    CFakeU3vModule& self = *g_active;
    Lock lock(self.m_mutex);
    const std::string root = self.m_fixture.root();
    const std::string full = path != nullptr ? path : "";
    // With a root of "/tmp/x", "/tmp/x/dev/video0" becomes "/dev/video0"; a path outside the root
    // stays as it is.
    const std::string below = full.compare(0, root.size(), root) == 0 ? full.substr(root.size()) : full;
    self.m_opened.push_back(below);
    if (isUsbfsNode(below))
        return self.openUsbfs(below, full, flags);
    const auto node = self.m_nodes.find(below);
    if (node == self.m_nodes.end() || !node->second->plugged())
        return fail(ENOENT);
    // the fixture's node file: a real descriptor, whose number nothing else gets while it is open
    const int fd = ::open(full.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    self.m_descriptors[fd].camera = node->second;
    // The test controls that act on one descriptor, such as raiseEvent and answerIndex, now apply
    // to this one.
    self.m_currentFd = fd;
    return fd;
}

int CFakeU3vModule::sysClose(int fd)
{
    CFakeU3vModule& self = *g_active;
    Lock lock(self.m_mutex);
    if (self.descriptor(fd) == nullptr) {
        ++self.m_badCloses;
        return fail(EBADF);
    }
    self.streamOff(lock, fd);
    self.m_descriptors.erase(fd);
    ::close(fd);
    // Wakes waits on this descriptor; their predicates take a missing entry as the end.
    self.m_changed.notify_all();
    return 0;
}

int CFakeU3vModule::sysIoctl(int fd, unsigned long request, void* argument)
{
    return g_active->ioctl(fd, request, argument);
}

// Hands out the buffer's own heap memory instead of making a real mapping.
void* CFakeU3vModule::sysMmap(void* /*address*/, size_t length, int /*protection*/, int /*flags*/, int fd, off_t offset)
{
    CFakeU3vModule& self = *g_active;
    Lock lock(self.m_mutex);
    SDescriptor* d = self.descriptor(fd);
    if (d == nullptr) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (self.m_mmapsBeforeFailure) {
        if (*self.m_mmapsBeforeFailure == 0) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        --*self.m_mmapsBeforeFailure;
    }
    // Offset 8192 is buffer 2, while 8200 is refused as no multiple of the step. A negative offset
    // turns into a huge index and fails the range check.
    const size_t index = static_cast<size_t>(offset / kOffsetStep);
    if (offset % kOffsetStep != 0 || index >= d->buffers.size() || d->buffers[index].length != length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const std::shared_ptr<uint8_t>& memory = d->buffers[index].memory;
    // The mapping shares ownership, so the memory stays readable after the buffers are freed or
    // the descriptor is closed, until munmap.
    self.m_mappings[memory.get()] = SMapping{memory, length};
    return memory.get();
}

// Accepts the exact start address and full length of a mapping; a partial or repeated unmap is
// counted as bad.
int CFakeU3vModule::sysMunmap(void* address, size_t length)
{
    CFakeU3vModule& self = *g_active;
    Lock lock(self.m_mutex);
    const auto found = self.m_mappings.find(address);
    if (found == self.m_mappings.end() || found->second.length != length) {
        ++self.m_badUnmaps;
        return fail(EINVAL);
    }
    self.m_mappings.erase(found);
    return 0;
}

// The order of the checks matters: the request is recorded, then the descriptor is checked, then
// usbfs control is sent on its way, then scripted failures and null arguments give EIO. Stream-off
// comes before the plugged check, and whatever is left needs a plugged camera.
int CFakeU3vModule::ioctl(int fd, unsigned long request, void* argument)
{
    Lock lock(m_mutex);
    m_requests.push_back({fd, request});
    if (request == U3V_IOC_CONTROL && argument != nullptr) {
        const auto* asked = static_cast<const u3v_control_data*>(argument);
        m_requests.back().controlType = asked->type;
        m_requests.back().controlLength = asked->length;
        m_requests.back().controlTimeoutMs = asked->timeout;
    }
    SDescriptor* d = descriptor(fd);
    if (d == nullptr)
        return fail(EBADF);
    if (request == USBDEVFS_CONTROL)
        return usbfsControl(lock, fd, argument);
    if (m_fail[request] || argument == nullptr)
        return fail(EIO);
    if (request == VIDIOC_STREAMOFF) {
        // also for a camera gone: the waits end
        streamOff(lock, fd);
        return 0;
    }
    if (!d->camera->plugged())
        return fail(ENODEV);
    switch (request) {
    case U3V_IOC_CONTROL: {
        u3v_control_data transfer;
        std::memcpy(&transfer, argument, sizeof(transfer));
        // The camera may take as long as the request's timeout, so the lock is dropped to let the
        // frame thread and other calls go on. From here d must not be used.
        lock.unlock();
        const int result = control(fd, transfer);
        std::memcpy(argument, &transfer, sizeof(transfer));
        return result;
    }
    case U3V_IOC_WAIT_EVENT:
        return waitEvent(lock, fd, argument);
    case U3V_IOC_LOST_FRAMES:
        std::memcpy(argument, &d->lost, sizeof(d->lost));
        return 0;
    case VIDIOC_FREE_MEMERY:
        // Mapped memory lives on through its mappings, and a frame being read is dropped when
        // frameLoop finds its buffer gone.
        d->buffers.clear();
        d->filled.clear();
        return 0;
    case U3V_IOC_GET_STATISTICS:
        std::memcpy(argument, &d->statistics, sizeof(d->statistics));
        return 0;
    case U3V_IOC_RESET_STATISTICS:
        d->statistics = _StreamStatisticsInfo{};
        return 0;
    case VIDIOC_STREAM_STRATEGY:
        return 0;
    case U3V_IOC_CLEAR_FRAMES:
        // Filled frames are discarded and their buffers queued again without a call from the host.
        // Buffers the host holds are left alone.
        for (uint32_t index : d->filled)
            d->buffers[index].state = SBuffer::EState::Queued;
        d->filled.clear();
        m_changed.notify_all();
        return 0;
    case VIDIOC_REQBUFS: {
        v4l2_requestbuffers asked;
        std::memcpy(&asked, argument, sizeof(asked));
        const int result = requestBuffers(*d, asked);
        std::memcpy(argument, &asked, sizeof(asked));
        return result;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        v4l2_buffer buffer;
        std::memcpy(&buffer, argument, sizeof(buffer));
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
            buffer.index >= d->buffers.size())
            return fail(EINVAL);
        SBuffer& target = d->buffers[buffer.index];
        if (request == VIDIOC_QUERYBUF) {
            buffer.length = target.length;
            buffer.m.offset = static_cast<uint32_t>(buffer.index * kOffsetStep);
            std::memcpy(argument, &buffer, sizeof(buffer));
            return 0;
        }
        // Queueing a buffer that is already queued, being filled or waiting to be dequeued is an
        // error.
        if (target.state != SBuffer::EState::Free && target.state != SBuffer::EState::Held)
            return fail(EINVAL);
        target.state = SBuffer::EState::Queued;
        m_changed.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        v4l2_buffer buffer;
        std::memcpy(&buffer, argument, sizeof(buffer));
        const int result = dequeue(lock, fd, buffer);
        std::memcpy(argument, &buffer, sizeof(buffer));
        return result;
    }
    case VIDIOC_STREAMON:
        // A second stream-on succeeds without starting another thread. The new thread first needs
        // m_mutex, which is held here, so it starts work after this call has let go.
        if (!d->streaming) {
            d->streaming = true;
            d->stopFrames = false;
            d->frames = std::thread(&CFakeU3vModule::frameLoop, this, fd);
        }
        return 0;
    default:
        return fail(ENOTTY);
    }
}

// Called without the lock, which it takes briefly to copy what it needs; the shared pointer keeps
// the camera alive if the descriptor closes meanwhile. Sending does the out transfer, receiving
// the in transfer, and the control type does both in one call.
int CFakeU3vModule::control(int fd, u3v_control_data& transfer)
{
    std::shared_ptr<CCamera> camera;
    uint32_t oversize = 0;
    {
        Lock lock(m_mutex);
        if (SDescriptor* d = descriptor(fd))
            camera = d->camera;
        oversize = m_oversize;
    }
    if (!camera || transfer.length > U3V_CONTROL_MAX_BYTES)
        return fail(EINVAL);
    if (transfer.type == U3V_CONTROL_SEND_DATA || transfer.type == U3V_CONTROL_CONTROL) {
        {
            Lock lock(m_mutex);
            m_lastSent.assign(transfer.data, transfer.data + transfer.length);
        }
        const ETransferStatus sent = camera->controlOut(transfer.data, transfer.length);
        if (sent != ETransferStatus::Ok || transfer.type == U3V_CONTROL_SEND_DATA)
            return transferResult(sent);
        // The length still holds the size of the command just sent; without this the reply would
        // be cut to that size.
        transfer.length = U3V_CONTROL_MAX_BYTES;
    } else if (transfer.type != U3V_CONTROL_RECV_DATA) {
        return fail(EINVAL);
    }
    const STransfer got = camera->controlIn(transfer.data, transfer.length, milliseconds(transfer.timeout));
    if (got.status != ETransferStatus::Ok)
        return transferResult(got.status);
    // Only the reported length grows: a 16-byte reply with 8 extra is reported as 24 while 16
    // bytes were written.
    transfer.length = static_cast<uint32_t>(got.bytes) + oversize;
    return 0;
}

// Waits up to 200 ms. An event already pending is delivered even when the stream is off; with
// none, a running stream gives ETIMEDOUT and a stopped or closed one EAGAIN.
int CFakeU3vModule::waitEvent(Lock& lock, int fd, void* argument)
{
    ++m_waiters;
    m_changed.wait_for(lock, kEventWait, [this, fd] {
        const SDescriptor* d = descriptor(fd);
        return d == nullptr || !d->streaming || !d->events.empty();
    });
    --m_waiters;
    SDescriptor* d = descriptor(fd);
    if (d == nullptr || d->events.empty())
        return fail(d != nullptr && d->streaming ? ETIMEDOUT : EAGAIN);
    std::memcpy(argument, &d->events.front(), sizeof(StreamEventInfo));
    d->events.pop_front();
    return 0;
}

int CFakeU3vModule::requestBuffers(SDescriptor& d, v4l2_requestbuffers& asked)
{
    if (asked.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || asked.memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    if (d.streaming)
        return fail(EBUSY);
    m_lastBufferRequest = asked;
    // The payload size arrives in the capabilities field. The sum is done in 64 bits, so a size
    // near the 32-bit limit is refused below instead of wrapping to a small buffer.
    const uint64_t length = uint64_t(kHeaderRoom) + kLeaderRoom + asked.capabilities + kTrailerRoom;
    if (length > kMostBufferBytes)
        return fail(ENOMEM);
    const uint32_t answered = m_grant ? *m_grant : std::min(asked.count, kMostBuffers);
    d.buffers.clear();
    d.filled.clear();
    d.payloadRoom = asked.capabilities;
    // A scripted grant above kMostBuffers is still reported in full, but no more than kMostBuffers
    // are allocated.
    for (uint32_t index = 0; index < std::min(answered, kMostBuffers); ++index) {
        SBuffer buffer;
        // The memory starts zeroed, and the array deleter is needed because the pointer type is a
        // single uint8_t.
        buffer.memory = std::shared_ptr<uint8_t>(new uint8_t[length](), std::default_delete<uint8_t[]>());
        buffer.length = static_cast<uint32_t>(length);
        d.buffers.push_back(std::move(buffer));
    }
    asked.count = answered;
    return 0;
}

// The host passes its wait in milliseconds in the reserved field, capped here: 60000 waits 5
// seconds at most. Buffers come out in the order they were filled.
int CFakeU3vModule::dequeue(Lock& lock, int fd, v4l2_buffer& buffer)
{
    const unsigned waitMs = std::min(buffer.reserved, kMostBufferWaitMs);
    m_changed.wait_for(lock, milliseconds(waitMs), [this, fd] {
        const SDescriptor* d = descriptor(fd);
        return d == nullptr || !d->streaming || d->answerIndex || !d->filled.empty();
    });
    SDescriptor* d = descriptor(fd);
    if (d == nullptr || !d->streaming)
        return fail(EINVAL);
    // The scripted index goes out without a range check and is used once. No buffer changes state,
    // and filled frames stay queued for later calls.
    if (d->answerIndex) {
        buffer.index = *d->answerIndex;
        d->answerIndex.reset();
        return 0;
    }
    if (d->filled.empty())
        return fail(ETIMEDOUT);
    buffer.index = d->filled.front();
    d->filled.pop_front();
    d->buffers[buffer.index].state = SBuffer::EState::Held;
    // This is the size of the whole buffer; the payload actually received is given in the header
    // at its start.
    buffer.bytesused = d->buffers[buffer.index].length;
    return 0;
}

// Enter with the lock held; it is held again on return but released during the join, since
// frameLoop needs it to see stopFrames. The join can last as long as the transfers in progress.
void CFakeU3vModule::streamOff(Lock& lock, int fd)
{
    SDescriptor* d = descriptor(fd);
    if (d == nullptr)
        return;
    d->streaming = false;
    d->stopFrames = true;
    // Moved out of the descriptor, so a second stream-off during the join finds no thread to join,
    // and the descriptor can be erased or started again.
    std::thread frames = std::move(d->frames);
    m_changed.notify_all();
    if (frames.joinable()) {
        lock.unlock();
        frames.join();
        lock.lock();
    }
    d = descriptor(fd);
    if (d == nullptr)
        return;
    // as after a stream-off of a capture node: every buffer back with the host, none queued
    for (SBuffer& buffer : d->buffers)
        buffer.state = SBuffer::EState::Free;
    d->filled.clear();
}

// Runs on the descriptor's own thread until stream-off or close. It holds the lock except while
// the camera is read and during idle waits.
void CFakeU3vModule::frameLoop(int fd)
{
    Lock lock(m_mutex);
    for (;;) {
        SDescriptor* d = descriptor(fd);
        if (d == nullptr || d->stopFrames)
            return;
        // Takes the queued buffer with the lowest index, not the one queued first: if 2 was queued
        // before 0, 0 is filled first.
        const auto queued = std::find_if(d->buffers.begin(), d->buffers.end(),
                                         [](const SBuffer& b) { return b.state == SBuffer::EState::Queued; });
        if (queued == d->buffers.end()) {
            m_changed.wait_for(lock, kIdleWait);
            continue;
        }
        const size_t index = static_cast<size_t>(queued - d->buffers.begin());
        queued->state = SBuffer::EState::Filling;
        const std::shared_ptr<uint8_t> memory = queued->memory;  // kept while filled, even if freed meanwhile
        const uint32_t length = queued->length;
        const uint32_t payloadRoom = d->payloadRoom;
        const std::shared_ptr<CCamera> camera = d->camera;
        lock.unlock();
        const bool filled = readFrame(*camera, memory.get(), length, payloadRoom);
        lock.lock();
        d = descriptor(fd);
        if (d == nullptr)
            return;
        // The buffers may have been freed or made anew during the read. Since this thread still
        // holds the old memory, a new buffer cannot have the same address, so the comparison is
        // reliable.
        if (index >= d->buffers.size() || d->buffers[index].memory != memory ||
            d->buffers[index].state != SBuffer::EState::Filling)
            continue;
        if (!filled) {
            // An incomplete frame is dropped and its buffer used for the next try. With the camera
            // unplugged the loop pauses, so it does not spin if transfers fail at once.
            d->buffers[index].state = SBuffer::EState::Queued;
            if (!camera->plugged())
                m_changed.wait_for(lock, kIdleWait);
            continue;
        }
        if (m_corruptNext) {
            m_corruptNext = false;
            U3VBuffer header;
            std::memcpy(&header, memory.get(), sizeof(header));
            // In a 6272-byte buffer the payload starts at 1152, so a claimed length of 6272 runs
            // past the end.
            header.payloadLength = length;
            std::memcpy(memory.get(), &header, sizeof(header));
        }
        d->buffers[index].state = SBuffer::EState::Filled;
        d->filled.push_back(static_cast<uint32_t>(index));
        m_changed.notify_all();
    }
}

// Reads one frame into the buffer and writes its header last. A missing leader or trailer or a
// failed transfer gives false; as data that is not a leader is discarded, repeated calls find the
// start of the next frame.
bool CFakeU3vModule::readFrame(CCamera& camera, uint8_t* base, uint32_t length, uint32_t payloadRoom)
{
    namespace Stream = U3vsim::Stream;
    namespace Sirm = U3vsim::Sirm;
    uint8_t* const leader = base + kHeaderRoom;
    const STransfer leaderIn = camera.streamIn(leader, kLeaderRoom, kTransferWait);
    if (leaderIn.status != ETransferStatus::Ok || !startsWith(leader, leaderIn.bytes, Stream::kLeaderMagic))
        return false;

    // the payload in the transfers the camera was told to cut it into
    const uint64_t sirm = U3vsim::Map::Sirm;
    const uint32_t transferSize = camera.peek32(sirm + Sirm::PayloadTransferSize);
    // A count of 3 with size 1024 and final sizes 512 and 0 plans 1024, 1024, 1024, 512, 0; the
    // loop skips the zero.
    std::vector<uint32_t> sizes(camera.peek32(sirm + Sirm::PayloadTransferCount), transferSize);
    sizes.push_back(camera.peek32(sirm + Sirm::FinalTransfer1Size));
    sizes.push_back(camera.peek32(sirm + Sirm::FinalTransfer2Size));
    uint8_t* const payload = leader + kLeaderRoom;
    uint8_t* const trailer = payload + payloadRoom;
    uint32_t payloadBytes = 0;
    uint32_t trailerBytes = 0;
    for (uint32_t size : sizes) {
        // Keeps the payload out of the trailer's area: with room for 4096 and 3072 received, a
        // planned 2048 is cut to 1024. Once the room is full, the remaining sizes are skipped.
        const uint32_t take = std::min(size, payloadRoom - payloadBytes);
        if (take == 0)
            continue;
        const STransfer got = camera.streamIn(payload + payloadBytes, take, kTransferWait);
        if (got.status != ETransferStatus::Ok)
            return false;
        // A trailer is recognised here only in a transfer shorter than asked for; a full one
        // counts as payload even if it begins with the same four bytes.
        if (got.bytes < take && got.bytes <= kTrailerRoom &&
            startsWith(payload + payloadBytes, got.bytes, Stream::kTrailerMagic)) {
            // a payload shorter than planned: this was the trailer
            std::memmove(trailer, payload + payloadBytes, got.bytes);
            trailerBytes = static_cast<uint32_t>(got.bytes);
            break;
        }
        payloadBytes += static_cast<uint32_t>(got.bytes);
        // A short transfer that is not the trailer ends the payload, and the trailer is read next.
        if (got.bytes < take)
            break;
    }
    if (trailerBytes == 0) {
        const STransfer got = camera.streamIn(trailer, kTrailerRoom, kTransferWait);
        if (got.status != ETransferStatus::Ok || !startsWith(trailer, got.bytes, Stream::kTrailerMagic))
            return false;
        trailerBytes = static_cast<uint32_t>(got.bytes);
    }

    U3VBuffer header;
    std::memset(&header, 0, sizeof(header));
    header.length = length;
    header.leaderOffset = kHeaderRoom;
    header.leaderLength = static_cast<uint32_t>(leaderIn.bytes);
    header.payloadOffset = kHeaderRoom + kLeaderRoom;
    header.payloadLength = payloadBytes;
    // The trailer's place depends on the payload room, not on the bytes received: with room for
    // 4096 it is at 5248 even for a short payload.
    header.trailerOffset = kHeaderRoom + kLeaderRoom + payloadRoom;
    header.trailerLength = trailerBytes;
    // A trailer that ends before the two status bytes gives status 0 rather than stale bytes; the
    // timestamp below is guarded in the same way by the leader's length.
    header.frameStatus = trailerBytes >= Stream::Status + 2 ? U3vsim::getLe16(trailer + Stream::Status) : 0;
    header.blockId = U3vsim::getLe64(leader + Stream::BlockId);
    header.timestamp = leaderIn.bytes >= Stream::Timestamp + 8 ? U3vsim::getLe64(leader + Stream::Timestamp) : 0;
    std::memcpy(base, &header, sizeof(header));
    return true;
}

}  // namespace Dadad::Test
