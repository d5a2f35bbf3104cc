/*
 * Plays the filter driver inside the test process by replacing the system calls the library makes
 * on the driver's node. Each open creates a card record keyed by a made-up descriptor, holding its
 * settings, buffers and queues. A buffer is allocated by ioctl, mapped by mmap, filled by deliver,
 * handed out by read and given back by a release request. The test's methods act on the most
 * recently opened descriptor, the system calls on the one they are given. All of it is guarded by
 * m_mutex, and m_changed wakes reads and event waits when the test queues something.
 */
#include "FakeFilterDriver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/mman.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"

namespace Dadad::Test {

namespace {

using Lock = std::unique_lock<std::mutex>;

// The replacement calls are static functions without an object argument, so they find their
// instance here and use it unchecked. Only one instance may live at a time.
CFakeFilterDriver* g_active = nullptr;         // the one installed
constexpr uint32_t kItemRoom = 64 + 2 * 1024;  // the item, a leader and a trailer of up to 1 KiB each
// Upper bound on the timeout a read asks for, so that a very long one cannot hang a test.
constexpr unsigned kMaxReadWaitMs = 5000;
// How long the two wait requests block before they report a timeout.
constexpr unsigned kDriverWaitMs = 20;

// Copies the bytes instead of casting the pointer, so the argument needs no alignment, but it must
// point to at least four readable bytes.
uint32_t valueOf(const void* argument)
{
    uint32_t value = 0;
    std::memcpy(&value, argument, sizeof(value));
    return value;
}

}  // namespace

CFakeFilterDriver::CFakeFilterDriver()
{
    // Static, so the table outlives the constructor and the installed pointer stays valid.
    static const Vorna::GigEDriver::SFilterSysCalls calls = {sysOpen, sysClose,  sysIoctl, sysRead,
                                                             sysMmap, sysMunmap, sysAccess};
    // Set before the table is installed, because a call arriving through it dereferences g_active
    // at once.
    g_active = this;
    Vorna::GigEDriver::setSysCalls(&calls);
}

CFakeFilterDriver::~CFakeFilterDriver()
{
    // The reverse of the constructor's order: the table is withdrawn while g_active still points
    // here.
    Vorna::GigEDriver::setSysCalls(nullptr);
    g_active = nullptr;
}

// Affects later opens and access checks; descriptors already open go on working.
void CFakeFilterDriver::setNodePresent(bool present)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_nodePresent = present;
}

// A failing request still appears in requests(), since ioctl records it before looking here, but
// its value is not stored and its effect does not happen.
void CFakeFilterDriver::failRequest(uint32_t code, bool fail)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_fail[code] = fail;
}

void CFakeFilterDriver::failMmap(bool fail)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failMmap = fail;
}

// Takes no lock, so the caller must hold m_mutex. Closing the latest descriptor makes this null
// even if an older one is still open, because m_currentFd does not move back.
const CFakeFilterDriver::SCard* CFakeFilterDriver::current() const
{
    const auto found = m_cards.find(m_currentFd);
    return found != m_cards.end() ? &found->second : nullptr;
}

CFakeFilterDriver::SCard* CFakeFilterDriver::card(int fd)
{
    const auto found = m_cards.find(fd);
    return found != m_cards.end() ? &found->second : nullptr;
}

std::vector<uint32_t> CFakeFilterDriver::requests() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->requests : std::vector<uint32_t>{};
}

// Does not lock, because requests() does and m_mutex is not recursive.
size_t CFakeFilterDriver::count(uint32_t code) const
{
    const std::vector<uint32_t> all = requests();
    return static_cast<size_t>(std::count(all.begin(), all.end(), code));
}

// All ones stands for no open card or no stored value. Values are kept for just the requests
// listed in the first switch of ioctl.
uint32_t CFakeFilterDriver::lastValue(uint32_t code) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    if (c == nullptr)
        return 0xFFFFFFFFu;
    const auto found = c->values.find(code);
    return found != c->values.end() ? found->second : 0xFFFFFFFFu;
}

EtherNet_Info CFakeFilterDriver::bound() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->bound : EtherNet_Info{};
}

Frame_Info CFakeFilterDriver::frame() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->frame : Frame_Info{};
}

Packet_Info CFakeFilterDriver::packet() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->packet : Packet_Info{};
}

StreamControlInfo CFakeFilterDriver::streamControl() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->control : StreamControlInfo{};
}

int CFakeFilterDriver::openDescriptors() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_cards.size());
}

size_t CFakeFilterDriver::allocatedBuffers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    return c != nullptr ? c->buffers.size() : 0;
}

size_t CFakeFilterDriver::mappedBuffers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    if (c == nullptr)
        return 0;
    return static_cast<size_t>(
        std::count_if(c->buffers.begin(), c->buffers.end(), [](const auto& b) { return b.second.mapped; }));
}

uint32_t CFakeFilterDriver::bufferSize(uint32_t index) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    if (c == nullptr)
        return 0;
    const auto found = c->buffers.find(index);
    return found != c->buffers.end() ? found->second.size : 0;
}

// Kept on the driver, not on a card, so the count survives closing the descriptors.
int CFakeFilterDriver::badUnmaps() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_badUnmaps;
}

// Held means handed out by a read and not yet released; a buffer that is filled but still queued
// does not count.
size_t CFakeFilterDriver::heldBuffers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const SCard* c = current();
    if (c == nullptr)
        return 0;
    return static_cast<size_t>(
        std::count_if(c->buffers.begin(), c->buffers.end(), [](const auto& b) { return b.second.held; }));
}

// Returns false when there is no card, capture is off or no buffer is both free and large enough.
// It does not wait for a release, and a refused frame does not raise the lost-frame number, which
// setLostFrames sets by hand.
bool CFakeFilterDriver::deliver(const Bytes& leader, const Bytes& payload, const Bytes& trailer, uint64_t blockId,
                                uint64_t timestamp, uint16_t gvspStatus, uint16_t frameStatus, uint32_t frameTime)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    SCard* c = card(m_currentFd);
    if (c == nullptr || !c->capture)
        return false;
    const uint64_t needed = sizeof(DataItem) + leader.size() + payload.size() + trailer.size();
    for (auto& entry : c->buffers) {
        SBuffer& buffer = entry.second;
        // A buffer becomes held when it is read, not when it is filled. Without this search a
        // second frame could overwrite one still waiting in the queue.
        const bool queued = std::any_of(c->filled.begin(), c->filled.end(), [&entry](const Data_Recv_Info& r) {
            return r.tBufferItem.index == entry.first;
        });
        if (!buffer.mapped || buffer.held || queued || needed > buffer.size)
            continue;
        // The parts follow the item without gaps. With S for sizeof(DataItem), a leader of 36, a
        // payload of 1000 and a trailer of 8 bytes start at S, S + 36 and S + 1036, and the buffer
        // needs S + 1044 bytes.
        DataItem item{};
        item.leaderOffset = sizeof(DataItem);
        item.leaderLength = static_cast<uint32_t>(leader.size());
        item.payloadOffset = item.leaderOffset + item.leaderLength;
        item.payloadLength = static_cast<uint32_t>(payload.size());
        item.trailerOffset = item.payloadOffset + item.payloadLength;
        item.trailerLength = static_cast<uint32_t>(trailer.size());
        item.blockId = blockId;
        item.timestamp = timestamp;
        item.gvspStatus = gvspStatus;
        item.frameStatus = frameStatus;
        item.frameTime = frameTime;
        item.reserved[0] = entry.first;
        uint8_t* base = buffer.memory.get();
        std::memcpy(base, &item, sizeof(item));
        std::copy(leader.begin(), leader.end(), base + item.leaderOffset);
        std::copy(payload.begin(), payload.end(), base + item.payloadOffset);
        std::copy(trailer.begin(), trailer.end(), base + item.trailerOffset);
        Data_Recv_Info answer{};
        answer.tBufferItem.index = entry.first;
        answer.tBufferItem.size = buffer.size;
        answer.tBufferItem.offset = 0;
        c->filled.push_back(answer);
        m_changed.notify_all();
        return true;
    }
    return false;
}

// Queues an answer with no checks, so a test can hand the library an index or offset that matches
// no buffer. Capture need not be on, and no buffer memory is touched.
void CFakeFilterDriver::deliverRaw(uint32_t index, uint32_t offset)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    SCard* c = card(m_currentFd);
    if (c == nullptr)
        return;
    Data_Recv_Info answer{};
    answer.tBufferItem.index = index;
    answer.tBufferItem.offset = offset;
    c->filled.push_back(answer);
    m_changed.notify_all();
}

// Overwrites the item at the start of a buffer and leaves the rest, so a test can alter the
// offsets or lengths of a delivered frame before it is read. An unknown index or too small a
// buffer is ignored.
void CFakeFilterDriver::writeItem(uint32_t index, const DataItem& item)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    SCard* c = card(m_currentFd);
    if (c == nullptr || c->buffers.count(index) == 0 || c->buffers[index].size < sizeof(item))
        return;
    std::memcpy(c->buffers[index].memory.get(), &item, sizeof(item));
}

void CFakeFilterDriver::raiseEvent(const StreamEventInfo& event)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (SCard* c = card(m_currentFd)) {
        c->events.push_back(event);
        m_changed.notify_all();
    }
}

// Only queues the report; the buffer keeps its size until the library has taken the report and
// sent FILTER_IOC_FREE_FOR_RESIZE. The old size is reported as 0 for an unknown index.
void CFakeFilterDriver::reportResize(uint32_t index, uint32_t freshSize)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (SCard* c = card(m_currentFd)) {
        const auto found = c->buffers.find(index);
        c->resizes.push_back(Fresh_Info{index, found != c->buffers.end() ? found->second.size : 0, freshSize});
        m_changed.notify_all();
    }
}

void CFakeFilterDriver::setStatistics(const StreamStatistics_Info& statistics)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (SCard* c = card(m_currentFd))
        c->statistics = statistics;
}

void CFakeFilterDriver::setLostFrames(uint32_t lost)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (SCard* c = card(m_currentFd))
        c->lost = lost;
}

int CFakeFilterDriver::sysOpen(const char* path, int /*flags*/)
{
    CFakeFilterDriver& self = *g_active;
    std::lock_guard<std::mutex> guard(self.m_mutex);
    if (!self.m_nodePresent || path == nullptr || std::strcmp(path, UNIVERSAL_ETHERNET_NODE) != 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = self.m_nextFd++;
    // The lookup itself creates the empty card record for the new descriptor.
    self.m_cards[fd];
    self.m_currentFd = fd;
    return fd;
}

int CFakeFilterDriver::sysClose(int fd)
{
    CFakeFilterDriver& self = *g_active;
    std::lock_guard<std::mutex> guard(self.m_mutex);
    // Erasing the card drops its buffers and their memory too, so addresses mapped from it must
    // not be used afterwards.
    if (self.m_cards.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int CFakeFilterDriver::sysAccess(const char* path, int /*mode*/)
{
    CFakeFilterDriver& self = *g_active;
    std::lock_guard<std::mutex> guard(self.m_mutex);
    if (self.m_nodePresent && path != nullptr && std::strcmp(path, UNIVERSAL_ETHERNET_NODE) == 0)
        return 0;
    errno = ENOENT;
    return -1;
}

int CFakeFilterDriver::sysIoctl(int fd, unsigned long request, void* argument)
{
    // Narrowed to 32 bits to match the keys of m_fail and the recorded values.
    return g_active->ioctl(fd, static_cast<uint32_t>(request), argument);
}

// Answers 0, or -1 with errno set, as the system call does. The argument must point to the
// structure that belongs to the request, since its size is not checked. The lock is a unique_lock
// because the wait requests have to release it while they block.
int CFakeFilterDriver::ioctl(int fd, uint32_t request, void* argument)
{
    Lock guard(m_mutex);
    SCard* c = card(fd);
    if (c == nullptr) {
        errno = EBADF;
        return -1;
    }
    c->requests.push_back(request);
    if (m_fail[request] || argument == nullptr) {
        errno = EIO;
        return -1;
    }
    // the requests that take or give one 32-bit value
    switch (request) {
    case FILTER_IOC_SET_RESEND:
    case FILTER_IOC_FREE_BUFFER:
    case FILTER_IOC_FREE_FOR_RESIZE:
    case FILTER_IOC_SET_CAPTURE:
    case FILTER_IOC_RELEASE_BUFFER:
    case FILTER_IOC_SET_STRATEGY:
    case FILTER_IOC_BUFFER_MAPPED:
    case FILTER_IOC_SET_MAX_RESEND:
    case FILTER_IOC_SET_MAX_LOST:
    case FILTER_IOC_CLEAR_BUFFERS:
        // Stored before the second switch, whose cases read their buffer index or flag back from
        // here.
        c->values[request] = valueOf(argument);
        break;
    default:
        break;
    }
    switch (request) {
    case FILTER_IOC_SET_ETHERNET:
        std::memcpy(&c->bound, argument, sizeof(c->bound));
        return 0;
    case FILTER_IOC_SET_FRAME:
        std::memcpy(&c->frame, argument, sizeof(c->frame));
        return 0;
    case FILTER_IOC_SET_PACKET:
        std::memcpy(&c->packet, argument, sizeof(c->packet));
        return 0;
    case FILTER_IOC_ALLOC_BUFFER: {
        // The size comes from the last FILTER_IOC_SET_FRAME, which therefore has to come first: a
        // frame size of 1000 gives 1000 + 2112 = 3112 bytes. It is written back so the caller
        // knows how much to map. Allocating an index again replaces its memory and clears its
        // flags.
        Buffer_Info info;
        std::memcpy(&info, argument, sizeof(info));
        SBuffer& buffer = c->buffers[info.index];
        buffer.size = c->frame.size + kItemRoom;
        buffer.memory.reset(new uint8_t[buffer.size]());
        buffer.mapped = false;
        buffer.held = false;
        // The offset handed out is always 0 and sysMmap ignores it, so this is how the next mmap
        // finds its buffer. Each allocation must be mapped before the next one is made.
        c->justAllocated = static_cast<int>(info.index);
        info.size = buffer.size;
        info.offset = 0;
        std::memcpy(argument, &info, sizeof(info));
        return 0;
    }
    case FILTER_IOC_FREE_BUFFER:
        if (c->buffers.erase(c->values[request]) == 0) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    case FILTER_IOC_FREE_FOR_RESIZE: {
        // the new size is the one of the report the library took for that buffer
        const uint32_t index = c->values[request];
        // Needs a report taken earlier through FILTER_IOC_WAIT_FRESH; each one serves a single
        // resize, so repeating the request fails with EINVAL.
        const auto found = c->buffers.find(index);
        const auto resize = c->resizing.find(index);
        if (found == c->buffers.end() || resize == c->resizing.end()) {
            errno = EINVAL;
            return -1;
        }
        found->second.size = resize->second;
        found->second.memory.reset(new uint8_t[found->second.size]());
        found->second.mapped = false;
        c->resizing.erase(resize);
        // The memory is new, so the library has to map it again, and the next mmap gets this
        // buffer.
        c->justAllocated = static_cast<int>(index);
        return 0;
    }
    case FILTER_IOC_BUFFER_MAPPED:
        // Checks just that the index exists; the mapped flag is set by sysMmap, not here.
        return c->buffers.count(c->values[request]) != 0 ? 0 : (errno = EINVAL, -1);
    case FILTER_IOC_SET_CAPTURE:
        c->capture = c->values[request] != 0;
        return 0;
    case FILTER_IOC_RELEASE_BUFFER: {
        const auto found = c->buffers.find(c->values[request]);
        if (found == c->buffers.end()) {
            errno = EINVAL;
            return -1;
        }
        // Makes the buffer available to deliver again. Releasing one that was not held also
        // succeeds.
        found->second.held = false;
        return 0;
    }
    case FILTER_IOC_GET_LOST_FRAMES:
        std::memcpy(argument, &c->lost, sizeof(c->lost));
        return 0;
    case FILTER_IOC_SET_STREAM_CONTROL:
        std::memcpy(&c->control, argument, sizeof(c->control));
        return 0;
    case FILTER_IOC_GET_STREAM_CONTROL:
        std::memcpy(argument, &c->control, sizeof(c->control));
        return 0;
    case FILTER_IOC_GET_STATISTICS:
        std::memcpy(argument, &c->statistics, sizeof(c->statistics));
        return 0;
    case FILTER_IOC_RESET_STATISTICS:
        c->statistics = StreamStatistics_Info{};
        return 0;
    case FILTER_IOC_WAIT_EVENT:
    case FILTER_IOC_WAIT_FRESH: {
        const bool event = request == FILTER_IOC_WAIT_EVENT;
        // The wait gives up the lock, and the descriptor may be closed meanwhile. The card is
        // therefore looked up by fd on each check and again afterwards, never through the old
        // pointer.
        m_changed.wait_for(guard, std::chrono::milliseconds(kDriverWaitMs), [this, fd, event] {
            const SCard* now = card(fd);
            return now == nullptr || !(event ? now->events.empty() : now->resizes.empty());
        });
        c = card(fd);
        if (c == nullptr || (event ? c->events.empty() : c->resizes.empty())) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (event) {
            std::memcpy(argument, &c->events.front(), sizeof(StreamEventInfo));
            c->events.pop_front();
        } else {
            const Fresh_Info report = c->resizes.front();
            c->resizes.pop_front();
            // Remembers the new size for the FILTER_IOC_FREE_FOR_RESIZE that follows. If two
            // reports for one buffer are taken first, the later size wins.
            c->resizing[report.index] = report.freshSize;
            std::memcpy(argument, &report, sizeof(report));
        }
        return 0;
    }
    case FILTER_IOC_SET_STRATEGY:
    case FILTER_IOC_SET_RESEND:
    case FILTER_IOC_SET_MAX_RESEND:
    case FILTER_IOC_SET_MAX_LOST:
        return 0;
    case FILTER_IOC_CLEAR_BUFFERS:
        // Drops frames not yet read, which frees their buffers for deliver; those already held
        // stay held until released.
        c->filled.clear();
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

// The caller's structure goes both ways: it brings the timeout in and takes the filled buffer's
// index, size and offset out.
ssize_t CFakeFilterDriver::sysRead(int fd, void* buffer, size_t count)
{
    CFakeFilterDriver& self = *g_active;
    if (buffer == nullptr || count < sizeof(Data_Recv_Info)) {
        errno = EINVAL;
        return -1;
    }
    Data_Recv_Info asked;
    std::memcpy(&asked, buffer, sizeof(asked));
    Lock guard(self.m_mutex);
    // A request for 8000 ms waits at most 5000, and one for 0 returns at once if nothing is
    // queued.
    const unsigned waitMs = std::min<unsigned>(asked.timeout, kMaxReadWaitMs);
    self.m_changed.wait_for(guard, std::chrono::milliseconds(waitMs), [&self, fd] {
        const SCard* c = self.card(fd);
        return c == nullptr || !c->filled.empty();
    });
    SCard* c = self.card(fd);
    if (c == nullptr) {
        errno = EBADF;
        return -1;
    }
    // A timeout answers 0 bytes with errno set, unlike a closed descriptor or a bad argument,
    // which answer -1.
    if (c->filled.empty()) {
        errno = ETIMEDOUT;
        return 0;
    }
    Data_Recv_Info answer = c->filled.front();
    c->filled.pop_front();
    answer.timeout = asked.timeout;
    // From here until its release the buffer belongs to the library, and deliver passes over it.
    // An index queued by deliverRaw may match no buffer, so it is looked up without creating one.
    const auto found = c->buffers.find(answer.tBufferItem.index);
    if (found != c->buffers.end())
        found->second.held = true;
    std::memcpy(buffer, &answer, sizeof(answer));
    return static_cast<ssize_t>(sizeof(answer));
}

void* CFakeFilterDriver::sysMmap(void* /*address*/, size_t length, int /*protection*/, int /*flags*/, int fd,
                                 off_t /*offset*/)
{
    CFakeFilterDriver& self = *g_active;
    std::lock_guard<std::mutex> guard(self.m_mutex);
    SCard* c = self.card(fd);
    // Fails unless an allocation or a resize is waiting to be mapped, so a second mmap without a
    // new one gets ENOMEM.
    if (self.m_failMmap || c == nullptr || c->justAllocated < 0) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    SBuffer& buffer = c->buffers[static_cast<uint32_t>(c->justAllocated)];
    // Mapping less than the whole buffer is accepted, mapping more is not.
    if (length > buffer.size || buffer.mapped) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    buffer.mapped = true;
    c->justAllocated = -1;
    return buffer.memory.get();
}

int CFakeFilterDriver::sysMunmap(void* address, size_t length)
{
    CFakeFilterDriver& self = *g_active;
    std::lock_guard<std::mutex> guard(self.m_mutex);
    // An unmap names no descriptor, so the address is looked for among the buffers of all open
    // cards.
    for (auto& card : self.m_cards) {
        for (auto& entry : card.second.buffers) {
            if (entry.second.memory.get() == address && entry.second.mapped) {
                // A wrong length is counted but the unmap still succeeds: releasing 3000 bytes of
                // a 3112-byte buffer returns 0 and adds one to m_badUnmaps.
                if (length != entry.second.size)
                    ++self.m_badUnmaps;
                entry.second.mapped = false;
                return 0;
            }
        }
    }
    // Reached for an unknown address, a second unmap, or a buffer freed or closed before it was
    // unmapped, as its record is then gone.
    ++self.m_badUnmaps;
    errno = EINVAL;
    return -1;
}

}  // namespace Dadad::Test
