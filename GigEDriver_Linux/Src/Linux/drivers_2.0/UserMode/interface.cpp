/*
 * Binds a network card to the kernel filter driver and hands the frames it receives to the
 * application without copying them. A handle is the descriptor of the opened driver node; the
 * card's node in the process-wide list holds the rest: mapped buffers, worker threads and the
 * event callback. The order of calls is bindFilter, setFilterInfo to map the buffers,
 * setStreamEventCallback, startFilter, then getDataItem and releaseDataItem in pairs, stopFilter
 * and unbindFilter. While a card runs, one thread delivers driver events and another remaps
 * buffers whose size the driver changes. The card-list lock guards the buffer table and the
 * callback between these threads and the callers.
 */
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardInfo.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"

// Records such as the bind, frame and read ones cross to the driver as raw bytes, so a field added
// or padded differently stops the build here instead of shifting what the other side reads.
static_assert(sizeof(EtherNet_Info) == 56, "bind record");
static_assert(sizeof(Frame_Info) == 24, "frame record");
static_assert(sizeof(Packet_Info) == 16, "packet record");
static_assert(sizeof(Buffer_Info) == 20, "buffer record");
static_assert(sizeof(Data_Recv_Info) == 24, "read record");
static_assert(sizeof(DataItem) == 64, "data item");
static_assert(sizeof(StreamControlInfo) == 64, "stream control record");
static_assert(sizeof(StreamEventInfo) == 64, "event record");
static_assert(sizeof(StreamStatistics_Info) == 128 && sizeof(StreamStatistics) == 128, "statistics records");
static_assert(sizeof(Fresh_Info) == 12, "resize report");
static_assert(sizeof(FilterInfo) == 64, "filter settings");

namespace Vorna {
namespace GigEDriver {

namespace {

constexpr uint32_t kFrameHeaderBytes = 64;
constexpr uint32_t kSendPort = 8000;
constexpr uint32_t kGvcpPort = 3956;
// Pause after a failed wait of a worker thread, so that a driver that fails at once cannot make it spin.
constexpr useconds_t kFailedWaitPauseUs = 10000;

// The handle is the descriptor number itself dressed as a pointer. There is no object behind it,
// so it must not be dereferenced.
int32_t fdOf(HANDLE handle)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle));
}

// The step through uint32_t keeps the sign from spreading into the upper half of a 64-bit pointer;
// descriptor 5 becomes the pointer value 5, and fdOf turns it back into 5.
HANDLE handleOf(int32_t fd)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<uint32_t>(fd)));
}

// Any answer of zero or more counts as success; errno is left for the caller to read.
bool request(int32_t fd, unsigned long code, void* argument)
{
    return sysCalls().ioctl(fd, code, argument) >= 0;
}

// The driver is given the address of this local copy, not the number itself.
bool requestValue(int32_t fd, unsigned long code, uint32_t value)
{
    return request(fd, code, &value);
}

// Pairs with the release store in setRunning. The field is a plain bool in a shared record, hence
// the builtin instead of std::atomic; the worker threads read it between waits while another
// thread clears it.
bool running(const User_Info& info)
{
    return __atomic_load_n(&info.threadProcess, __ATOMIC_ACQUIRE);
}

void setRunning(User_Info& info, bool on)
{
    __atomic_store_n(&info.threadProcess, on, __ATOMIC_RELEASE);
}

// For callers that need the card's own state, not just its descriptor. Null means that the handle
// is not, or no longer, in the card list, and that this has been logged.
NetCard_List* cardOf(HANDLE handle)
{
    NetCard_List* node = GigEDriver::NetCard_FindDeviceByHandleFd(fdOf(handle));
    if (node == nullptr)
        FILTER_LOG("NetCardNode not found, handle %d", fdOf(handle));
    return node;
}

// The handle travels by value as the thread's argument, so nothing has to be kept alive until the
// thread has started.
void* eventThreadMain(void* handle)
{
    GigEDriver::eventThreadProcess(handle);
    return nullptr;
}

void* freshThreadMain(void* handle)
{
    GigEDriver::freshThreadProcess(handle);
    return nullptr;
}

// Whether [offset, offset + length) lies within size bytes.
bool within(uint64_t offset, uint64_t length, uint64_t size)
{
    // Written with a subtraction because offset + length could wrap round. With size 150, offset
    // 100 and length 60 the room left is 50, so the answer is no; the first test keeps the
    // subtraction from going below zero.
    return offset <= size && length <= size - offset;
}

std::atomic<bool> g_cardListReady{false};

}  // namespace

namespace Detail {

// Joining waits until each worker's current driver wait returns and its loop sees the cleared
// flag. The workers take the card-list lock themselves, so a caller holding it here could wait for
// them forever.
void stopCardThreads(NetCard_List* node)
{
    setRunning(node->tUserInfo, false);
    const pthread_t self = pthread_self();
    // Zero stands for "no thread", so a second call finds nothing to join. The calling thread is
    // passed over because an event callback may itself stop the filter, and a thread cannot join
    // itself.
    for (pthread_t* thread : {&node->tUserInfo.eventThread, &node->tUserInfo.freshThread}) {
        if (*thread != 0 && !pthread_equal(*thread, self))
            pthread_join(*thread, nullptr);
        *thread = 0;
    }
}

}  // namespace Detail

// Answers for one card: false if the card is unknown, even when the driver is loaded. It also sets
// up the card list, which bindFilter only adds to, so it belongs before the first bind.
bool isDriverInstalled(uint8_t* macAddress)
{
    NetCard_Info card;
    if (!GigEDriver::findNetCard(macAddress, &card)) {
        FILTER_LOG("NetCard is not found.");
        return false;
    }
    // exchange returns the old value, so just one call creates the list even when several threads
    // arrive together; creating it again could drop cards already bound.
    if (!g_cardListReady.exchange(true))
        GigEDriver::NetCard_creatCardList();
    // F_OK asks only whether the node exists, not whether this process may open it.
    return sysCalls().access(UNIVERSAL_ETHERNET_NODE, F_OK) == 0;
}

// The handle is written only after all steps have succeeded, and each failure after the open
// closes the descriptor, so a false answer leaves nothing for the caller to undo.
bool bindFilter(uint8_t* macAddress, uint16_t port, HANDLE* pHandle)
{
    if (macAddress == nullptr || pHandle == nullptr) {
        FILTER_LOG("bindFilter failed. macAddress %p, pHandle %p", static_cast<void*>(macAddress),
                   static_cast<void*>(pHandle));
        return false;
    }
    NetCard_Info card;
    if (!GigEDriver::findNetCard(macAddress, &card)) {
        FILTER_LOG("bindFilter failed. mac [%02x:%02x:%02x:%02x:%02x:%02x] not found", macAddress[0], macAddress[1],
                   macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
        return false;
    }
    // Cleared first, so that fields not set below reach the driver as zero and not as stack
    // contents.
    EtherNet_Info bind;
    std::memset(&bind, 0, sizeof(bind));
    std::memcpy(bind.etherName, card.etherName, sizeof(bind.etherName));
    bind.srcIpAddr = card.etherIpAddr;
    std::memcpy(bind.srcMacAddr, card.etherMacAddr, 6);
    bind.srcRecPort = port;
    bind.srcSendPort = kSendPort;
    bind.dstRecPort = kGvcpPort;

    // Each bind opens the node anew; this descriptor stands for the one card and becomes its
    // handle.
    const int fd = sysCalls().open(UNIVERSAL_ETHERNET_NODE, O_RDWR);
    if (fd < 0) {
        FILTER_LOG("open failed! errno %d", errno);
        return false;
    }
    if (!request(fd, FILTER_IOC_SET_ETHERNET, &bind)) {
        FILTER_LOG("EtherNet set command operate failed!");
        sysCalls().close(fd);
        return false;
    }
    // The zeros are meaningful: no threads to join, no callback, every buffer slot empty, and a
    // frame size and count of 0, which make the first setFilterInfo map its buffers.
    NetCard_List node;
    std::memset(&node, 0, sizeof(node));
    node.handleFd = fd;
    node.tEtherNetInfo = bind;
    if (!GigEDriver::NetCard_AddNetCardNode(&node)) {
        FILTER_LOG("NetCard Node add failed!");
        sysCalls().close(fd);
        return false;
    }
    *pHandle = handleOf(fd);
    FILTER_LOG("bindFilter ok. handle %d, mac [%02x:%02x:%02x:%02x:%02x:%02x], port %d", fd, macAddress[0],
               macAddress[1], macAddress[2], macAddress[3], macAddress[4], macAddress[5], port);
    return true;
}

// Has the driver allocate buffers 0 to total - 1 and maps each into this process, all or nothing.
// The slots must be empty on entry, since they are overwritten without unmapping; setFilterInfo
// clears the whole table first.
bool mmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total)
{
    if (ptUserInfo == nullptr)
        return false;
    if (total > FILTER_MAX_BUFFERS)
        total = FILTER_MAX_BUFFERS;  // the table has no room for more
    bool ok = true;
    {
        Detail::CCardListLock guard;
        for (uint32_t index = 0; index < total; ++index) {
            Buffer_Info item;
            std::memset(&item, 0, sizeof(item));
            item.index = index;
            // Only the index goes in; the driver fills in the size and offset used below.
            if (!request(handleFd, FILTER_IOC_ALLOC_BUFFER, &item)) {
                FILTER_LOG("Buffer node %d malloc failed!, handleFd %d", static_cast<int>(index), handleFd);
                ok = false;
                break;
            }
            // The mapping passes offset 0 and no index, so the allocation request just before it
            // is what tells the buffers apart. Keep the two together and under the lock, which
            // also keeps a remap by Buffer_GetBufferFresh from coming between them.
            void* address = sysCalls().mmap(nullptr, item.size, PROT_READ | PROT_WRITE, MAP_SHARED, handleFd, 0);
            // mmap reports failure as MAP_FAILED, which is not null. Null is refused as well
            // because a null pBuffer marks an empty slot.
            if (address == MAP_FAILED || address == nullptr) {
                FILTER_LOG("Buffer node %d mmap failed! handleFd %d", static_cast<int>(index), handleFd);
                // This buffer is allocated but not yet in the table, so munmapBuffers would pass
                // over it. If index 2 of 4 fails to map, it is freed here, and 0 and 1 are undone
                // below.
                if (!requestValue(handleFd, FILTER_IOC_FREE_BUFFER, index))
                    FILTER_LOG("Memery free index %d failed. handleFd %d", static_cast<int>(index), handleFd);
                ok = false;
                break;
            }
            Buffer_List& entry = ptUserInfo->atBufferList[index];
            // The size is kept because unmapping needs it and getDataItem checks items against it.
            entry.tMemItem = Buffer_Info{index, item.size, item.offset, 0, 0};
            entry.pBuffer = address;
        }
    }
    // Stands outside the block above because munmapBuffers takes the card-list lock itself.
    if (!ok && !GigEDriver::munmapBuffers(handleFd, ptUserInfo, total))
        FILTER_LOG("Unmap buffers failed");
    return ok;
}

// Stops at the first buffer the driver will not free, but that slot is already empty by then. If
// index 1 of 4 fails, 2 and 3 stay mapped, and a repeated call skips 0 and 1 and goes on with
// them.
bool munmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total)
{
    if (ptUserInfo == nullptr)
        return false;
    if (total > FILTER_MAX_BUFFERS)
        total = FILTER_MAX_BUFFERS;
    Detail::CCardListLock guard;
    for (uint32_t index = 0; index < total; ++index) {
        Buffer_List& entry = ptUserInfo->atBufferList[index];
        // Empty slots are skipped, so a caller may pass FILTER_MAX_BUFFERS without knowing how
        // many are mapped.
        if (entry.pBuffer == nullptr)
            continue;
        // The mapping goes before the driver is asked to free the memory behind it, and the size
        // is read before the entry is wiped.
        sysCalls().munmap(entry.pBuffer, entry.tMemItem.size);
        std::memset(&entry, 0, sizeof(entry));
        if (!requestValue(handleFd, FILTER_IOC_FREE_BUFFER, index)) {
            FILTER_LOG("Memery free index %d failed. handleFd %d", static_cast<int>(index), handleFd);
            return false;
        }
    }
    return true;
}

// Sends the frame settings, brings the mapped buffers into line with them, then sends the packet
// size. Buffers are replaced only when the frame size or count changes, and that invalidates items
// obtained from getDataItem earlier.
bool setFilterInfo(HANDLE handle, FilterInfo* ptFilterInfo)
{
    if (handle == nullptr || ptFilterInfo == nullptr) {
        FILTER_LOG("NetCardNode not found, handle %d", fdOf(handle));
        return false;
    }
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    const int32_t fd = node->handleFd;
    uint32_t total = ptFilterInfo->frameCount;
    if (total > FILTER_MAX_BUFFERS) {
        FILTER_LOG("BufferNum (frameCount) %d too large, force to %d", static_cast<int>(total), FILTER_MAX_BUFFERS);
        total = FILTER_MAX_BUFFERS;
    }
    Frame_Info frame = {0, ptFilterInfo->streamChannel, 0, ptFilterInfo->frameSize, total, kFrameHeaderBytes};
    if (!request(fd, FILTER_IOC_SET_FRAME, &frame)) {
        FILTER_LOG("Frame Command operate failed! handleFd %d", fd);
        return false;
    }
    // tFrameInfo holds the settings the present buffers were made for. The count compared is the
    // capped one, so asking twice for more than FILTER_MAX_BUFFERS maps only once.
    if (frame.size != node->tFrameInfo.size || frame.total != node->tFrameInfo.total) {
        // The whole table is cleared, not just total slots: going from 8 buffers to 4 would
        // otherwise leave 4 to 7 mapped.
        if (!GigEDriver::munmapBuffers(fd, &node->tUserInfo, FILTER_MAX_BUFFERS)) {
            FILTER_LOG("Unmap buffers failed");
            return false;
        }
        if (!GigEDriver::mmapBuffers(fd, &node->tUserInfo, total)) {
            FILTER_LOG("Map buffers failed");
            // mmapBuffers has undone its partial work, so no usable set is left. The zeros make
            // the next call with the same settings differ from the record and map again.
            node->tFrameInfo.size = 0;
            node->tFrameInfo.total = 0;
            return false;
        }
    }
    // Recorded only once the buffers match. If the packet request below fails, a retry finds the
    // frame unchanged and keeps the buffers.
    node->tFrameInfo = frame;
    Packet_Info packet = {ptFilterInfo->packetSize, 0xFFFFFFFFu, 0, 0};
    if (!request(fd, FILTER_IOC_SET_PACKET, &packet)) {
        FILTER_LOG("Packet Command operate failed!");
        return false;
    }
    return true;
}

bool setNeedResend(HANDLE handle, bool needResend)
{
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    // Noted for stopFilter, which switches resending off in the driver when this is set.
    node->tUserInfo.resendStatus = needResend ? 1 : 0;
    if (needResend && !requestValue(node->handleFd, FILTER_IOC_SET_RESEND, 1)) {
        FILTER_LOG("Resend support start Command operate failed!");
        return false;
    }
    return true;
}

// Waits for the next filled buffer and returns a pointer to the item inside the shared mapping,
// not a copy. The caller must give it back with releaseDataItem, or the driver does not learn that
// the buffer is free again.
bool getDataItem(HANDLE handle, uint32_t timeout, DataItem** pPData)
{
    NetCard_List* node = GigEDriver::NetCard_FindDeviceByHandleFd(fdOf(handle));
    if (node == nullptr || pPData == nullptr)
        return false;
    const int32_t fd = node->handleFd;
    Data_Recv_Info received;
    std::memset(&received, 0, sizeof(received));
    // The timeout goes in through the same record that read fills with the buffer's index and
    // offset.
    received.timeout = timeout;
    // The wait takes place before the lock below, so an idle card does not hold up other cards or
    // the remapping of buffers.
    if (sysCalls().read(fd, &received, sizeof(received)) < 1)
        return false;
    const uint32_t index = received.tBufferItem.index;
    const uint32_t offset = received.tBufferItem.offset;
    // Keeps Buffer_GetBufferFresh from unmapping the buffer while the item's fields are being
    // checked.
    Detail::CCardListLock guard;
    if (index >= FILTER_MAX_BUFFERS || node->tUserInfo.atBufferList[index].pBuffer == nullptr) {
        FILTER_LOG("ptBufferList is null");
        // A refused buffer is handed back at once, since the caller gets no item to release. An
        // index beyond the table names no buffer, so nothing is sent for it.
        if (index < FILTER_MAX_BUFFERS)
            requestValue(fd, FILTER_IOC_RELEASE_BUFFER, index);
        return false;
    }
    const Buffer_List& entry = node->tUserInfo.atBufferList[index];
    const uint64_t size = entry.tMemItem.size;
    auto* item = reinterpret_cast<DataItem*>(static_cast<uint8_t*>(entry.pBuffer) + offset);
    // the item and the parts it names must lie in the buffer: the stream copies from them
    bool inside = within(offset, sizeof(DataItem), size);
    // The item's own header must lie within the buffer before its offsets and lengths can be read
    // at all.
    if (inside) {
        // The parts are counted from the item, not from the start of the buffer. With size 10000
        // and offset 1000 the room is 9000: a payload at 128 may be 8872 bytes long, and 8873 is
        // refused.
        const uint64_t room = size - offset;
        inside = within(item->leaderOffset, item->leaderLength, room) &&
                 within(item->payloadOffset, item->payloadLength, room) &&
                 within(item->trailerOffset, item->trailerLength, room);
    }
    if (!inside) {
        FILTER_LOG("Buffer node %d data item outside its buffer, handleFd %d", static_cast<int>(index), fd);
        requestValue(fd, FILTER_IOC_RELEASE_BUFFER, index);
        return false;
    }
    *pPData = item;
    return true;
}

bool releaseDataItem(HANDLE handle, DataItem* pData)
{
    const int32_t fd = fdOf(handle);
    if (pData == nullptr)
        return false;
    // The item carries the index of its buffer in reserved[0]. It is read from the mapping itself,
    // so the item must not be released after its buffers were unmapped.
    const uint32_t index = pData->reserved[0];
    if (!requestValue(fd, FILTER_IOC_RELEASE_BUFFER, index)) {
        FILTER_LOG("Map buffer address set command operate failed! handleFd %d, index %d", fd, static_cast<int>(index));
        return false;
    }
    return true;
}

bool getLostFrameCount(HANDLE handle, uint32_t* pLostFrameCount)
{
    const int32_t fd = fdOf(handle);
    uint32_t lost = 0;
    // Read into a local, so the caller's counter stays as it was when the request fails.
    if (pLostFrameCount == nullptr || !request(fd, FILTER_IOC_GET_LOST_FRAMES, &lost)) {
        FILTER_LOG("Frame lost Command operate failed!, handleFd %d", fd);
        return false;
    }
    *pLostFrameCount = lost;
    return true;
}

// Sets the strategy before capture is switched on, then starts the two worker threads. The event
// callback has to be registered beforehand, because the event thread ends at once when it finds
// none.
bool startFilter(HANDLE handle, EGrabStrategy grabStrategy)
{
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    const int32_t fd = node->handleFd;
    const uint32_t asked = static_cast<uint32_t>(grabStrategy);
    // The cast makes a negative value very large, so it falls to the last choice too: 2 stays 2,
    // while 7 and -1 both become 3.
    const uint32_t strategy = asked <= 2u ? asked : 3u;  // sequential, latest, upcoming; else drop latest
    if (!requestValue(fd, FILTER_IOC_SET_STRATEGY, strategy)) {
        FILTER_LOG("Grab strartegy set Command operate failed! handleFd %d", fd);
        return false;
    }
    if (!requestValue(fd, FILTER_IOC_SET_CAPTURE, 1)) {
        FILTER_LOG("Capture support Command operate failed! handleFd %d", fd);
        return false;
    }
    // a second start replaces the threads of the first, which would otherwise never be joined
    Detail::stopCardThreads(node);
    // Must follow stopCardThreads, which clears the flag, and precede the creation of the threads,
    // which would leave their loops at once if they found it false.
    setRunning(node->tUserInfo, true);
    if (pthread_create(&node->tUserInfo.eventThread, nullptr, eventThreadMain, handle) != 0) {
        node->tUserInfo.eventThread = 0;
        setRunning(node->tUserInfo, false);
        FILTER_LOG("eventThread creat failed! handleFd %d", fd);
        return false;
    }
    if (pthread_create(&node->tUserInfo.freshThread, nullptr, freshThreadMain, handle) != 0) {
        // A failed pthread_create leaves the thread id undefined; zero keeps stopCardThreads from
        // joining it while it ends the event thread already running.
        node->tUserInfo.freshThread = 0;
        Detail::stopCardThreads(node);
        FILTER_LOG("freshThread creat failed! handleFd %d", fd);
        return false;
    }
    return true;
}

// Stops capture, then resending if it was on, then the workers. A false answer means that the
// driver refused a request; the threads have ended all the same.
bool stopFilter(HANDLE handle)
{
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    const int32_t fd = node->handleFd;
    // Cleared before the driver is told, so a worker whose wait returns because capture stopped
    // does not begin another.
    setRunning(node->tUserInfo, false);
    bool ok = true;
    if (!requestValue(fd, FILTER_IOC_SET_CAPTURE, 0)) {
        FILTER_LOG("Capture stop Command operate failed! handleFd %d", fd);
        ok = false;
    } else if (node->tUserInfo.resendStatus != 0) {
        if (!requestValue(fd, FILTER_IOC_SET_RESEND, 0)) {
            FILTER_LOG("Resend support stop Command operate failed! handleFd %d", fd);
            ok = false;
        } else {
            // Cleared only when the driver has agreed, so a later stop tries again after a
            // refusal.
            node->tUserInfo.resendStatus = 0;
        }
    }
    // joined whatever the driver answered, so that no thread outlives its card
    Detail::stopCardThreads(node);
    return ok;
}

// The order matters: the threads use the node and its buffers, so they end first; freeing the
// buffers needs the descriptor, so it is closed after that.
bool unbindFilter(HANDLE handle)
{
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    const int32_t fd = node->handleFd;
    Detail::stopCardThreads(node);
    if (!GigEDriver::munmapBuffers(fd, &node->tUserInfo, FILTER_MAX_BUFFERS)) {
        FILTER_LOG("Unmap buffers failed");
        // The descriptor is still open and the node still listed here, so the handle stays valid
        // and the call can be repeated.
        return false;
    }
    sysCalls().close(fd);
    GigEDriver::NetCard_DelNetCardNode(fd);
    return true;
}

// The driver writes straight into the caller's record. The request goes by the descriptor alone,
// without looking up the card.
bool getStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo)
{
    const int32_t fd = fdOf(handle);
    if (ptStreamControlInfo == nullptr || !request(fd, FILTER_IOC_GET_STREAM_CONTROL, ptStreamControlInfo)) {
        FILTER_LOG("Stream Control Get Command operate failed! handleFd %d", fd);
        return false;
    }
    return true;
}

bool setStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo)
{
    const int32_t fd = fdOf(handle);
    if (ptStreamControlInfo == nullptr || !request(fd, FILTER_IOC_SET_STREAM_CONTROL, ptStreamControlInfo)) {
        FILTER_LOG("Stream Control Set Command operate failed! handleFd %d", fd);
        return false;
    }
    return true;
}

// Handle, function and user data change together under the lock, so the event thread cannot pair a
// new function with old data. It calls from a copy, though, so the previous callback may still be
// running when this returns; its user data must outlive that call.
bool setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData)
{
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    Detail::CCardListLock guard;
    node->tUserInfo.tEventCallback = Event_Callback{handle, callback, pUserData};
    return true;
}

bool getStreamStatistics(HANDLE handle, StreamStatistics* pStreamStatistics)
{
    // Cleared before the other checks, so the caller reads zeros and not old figures after a
    // failure.
    if (pStreamStatistics != nullptr)
        std::memset(pStreamStatistics, 0, sizeof(*pStreamStatistics));
    if (handle == nullptr || pStreamStatistics == nullptr) {
        FILTER_LOG("handle or pStreamStatistics in null.\n");
        return false;
    }
    NetCard_List* node = cardOf(handle);
    if (node == nullptr)
        return false;
    StreamStatistics_Info raw;
    std::memset(&raw, 0, sizeof(raw));
    if (!request(node->handleFd, FILTER_IOC_GET_STATISTICS, &raw))
        return false;
    StreamStatistics& out = *pStreamStatistics;
    out.lostPacket = raw.lostPacket;
    out.resendPacket = raw.resendPacket;
    out.resendRequest = raw.resendRequest;
    out.redundantPacket = raw.redundantPacket;
    out.recoveredPacket = raw.recoveredPacket;
    out.invalidFormatPacket = raw.invalidFormatPacket;
    out.resultImageError = raw.resultImageError;
    out.resultLostPacket = raw.resultLostPacket;
    out.resultDropFrame = raw.resultDropFrame;
    out.resultTooManyConsecutiveResends = raw.resultTooManyConsecutiveResends;
    out.resultTooManyLostPacket = raw.resultTooManyLostPacket;
    out.resultTooManyResendRequestRetryByPacket = raw.resultTooManyResendRequestRetryByPacket;
    out.resultMissingBlockID = raw.resultMissingBlockID;
    out.resultReceived = raw.resultReceived;
    // The driver counts in hundredths: 2997 becomes 29.97.
    out.fps = static_cast<double>(raw.fps) / 100.0;
    // Times 8 for bits, twice by 1000 for millions, and by 100 because the raw value is in
    // hundredths: 1250000000 gives 100.0. The conversion to double comes first, so the product
    // cannot overflow an integer.
    out.bandwidth = static_cast<double>(raw.bandwidth) * 8 / 1000 / 1000 / 100;
    return true;
}

bool resetStreamStatistics(HANDLE handle)
{
    if (handle == nullptr) {
        FILTER_LOG("handle is null.\n");
        return false;
    }
    StreamStatistics_Info zero;
    std::memset(&zero, 0, sizeof(zero));
    if (!request(fdOf(handle), FILTER_IOC_RESET_STATISTICS, &zero))
        return false;
    // The driver has already reset its counters by now; the lookup only decides the answer.
    return cardOf(handle) != nullptr;
}

bool setSingleResendMaxPacketNum(HANDLE handle, uint32_t packetNum)
{
    const int32_t fd = fdOf(handle);
    if (!requestValue(fd, FILTER_IOC_SET_MAX_RESEND, packetNum)) {
        FILTER_LOG("Max Consecutive Packet Resend Set Command operate failed! handleFd %d", fd);
        return false;
    }
    return true;
}

bool setMaxLostPacketNum(HANDLE handle, uint32_t lostPacketNum)
{
    const int32_t fd = fdOf(handle);
    if (!requestValue(fd, FILTER_IOC_SET_MAX_LOST, lostPacketNum)) {
        FILTER_LOG("Max Lost Packet Set Command operate failed! handleFd %d", fd);
        return false;
    }
    return true;
}

bool setResendRequestRetryByPacket(HANDLE /*handle*/, uint32_t /*retryTimes*/)
{
    return true;
}

// Concerns the driver's frames only; the mappings and the buffer table stay as they are.
bool clearFrameBuffer(HANDLE handle)
{
    const int32_t fd = fdOf(handle);
    if (!requestValue(fd, FILTER_IOC_CLEAR_BUFFERS, 0)) {
        FILTER_LOG("Clear Frame Buffer Set Command operate failed! handleFd %d", fd);
        return false;
    }
    return true;
}

// Gives "2.0.0.157608". The text lives in static storage, so the caller must not free it, and each
// call writes the same characters.
const char* getVersion()
{
    static char text[24];
    std::snprintf(text, sizeof(text), "%s.%d", "2.0.0", 157608);
    return text;
}

// The number is a constant of this library, not read from the driver; the node is only checked for
// existence, and null is returned without it. The buffer is separate from getVersion's, so both
// texts can be held at once.
const char* getDriverVersion()
{
    if (sysCalls().access(UNIVERSAL_ETHERNET_NODE, F_OK) != 0) {
        FILTER_LOG("Unload Universal Ethernet drivers.\n");
        return nullptr;
    }
    static char text[24];
    std::snprintf(text, sizeof(text), "%s.%d", "2.0.0", 167744);
    return text;
}

// Replaces one buffer's mapping when the driver reports a new size: unmap, let the driver free the
// old memory, map the new size, confirm. The lock is held throughout, so getDataItem sees either
// the old buffer or the new one, or an empty slot after a failure.
void Buffer_GetBufferFresh(HANDLE handle, User_Info* ptUserInfo, Fresh_Info* ptFreshReportItem)
{
    if (handle == nullptr || ptUserInfo == nullptr || ptFreshReportItem == nullptr) {
        FILTER_LOG("Pointer is null! handle %p, ptUserInfo %p, ptFreshReportItem %p", handle,
                   static_cast<void*>(ptUserInfo), static_cast<void*>(ptFreshReportItem));
        return;
    }
    const int32_t fd = fdOf(handle);
    const uint32_t index = ptFreshReportItem->index;
    Detail::CCardListLock guard;
    if (index >= FILTER_MAX_BUFFERS || ptUserInfo->atBufferList[index].pBuffer == nullptr) {
        FILTER_LOG("Buffer node %d, Pointer is null! handleFd %d", static_cast<int>(index), fd);
        return;
    }
    Buffer_List& entry = ptUserInfo->atBufferList[index];
    // unmapped with the size it was mapped with, whatever the report says
    sysCalls().munmap(entry.pBuffer, entry.tMemItem.size);
    // Emptied before the steps that can fail, so that on an early return getDataItem refuses the
    // slot and munmapBuffers does not unmap the old address a second time.
    entry.pBuffer = nullptr;
    if (!requestValue(fd, FILTER_IOC_FREE_FOR_RESIZE, index)) {
        FILTER_LOG("buffer node %d free Command operate failed! handleFd %d", static_cast<int>(index), fd);
        return;
    }
    void* address = sysCalls().mmap(nullptr, ptFreshReportItem->freshSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED || address == nullptr) {
        FILTER_LOG("Memery mmap failed! buffer node %d, handleFd %d", static_cast<int>(index), fd);
        return;
    }
    entry.pBuffer = address;
    // Must change together with the address: the next unmapping and the bounds checks in
    // getDataItem rely on it.
    entry.tMemItem.size = ptFreshReportItem->freshSize;
    // Sent last, when the table already holds the new mapping, so the buffer is ready here before
    // the driver hears of it.
    if (!requestValue(fd, FILTER_IOC_BUFFER_MAPPED, index))
        FILTER_LOG("buffer node %d free Command operate failed! handleFd %d", static_cast<int>(index), fd);
}

// Body of the event thread: waits in the driver for one event at a time and passes it to the
// registered callback until the running flag is cleared.
void eventThreadProcess(HANDLE handle)
{
    const int32_t fd = fdOf(handle);
    NetCard_List* node = GigEDriver::NetCard_FindDeviceByHandleFd(fd);
    if (node == nullptr) {
        FILTER_LOG("Event Thread Process failed! handleFd %d not found", fd);
        return;
    }
    {
        Detail::CCardListLock guard;
        // Checked once at the start: without a callback the thread ends, and one registered later
        // is served only after another startFilter. A callback set to null while the loop runs
        // merely causes events to be dropped.
        if (node->tUserInfo.tEventCallback.callback == nullptr) {
            FILTER_LOG("Event Callback is NULL");
            return;
        }
    }
    while (running(node->tUserInfo)) {
        Event_Info event;
        std::memset(&event, 0, sizeof(event));
        if (!request(fd, FILTER_IOC_WAIT_EVENT, &event)) {
            ::usleep(kFailedWaitPauseUs);
            continue;
        }
        // Copied under the lock but called without it, so the callback may call functions that
        // take the lock, such as setStreamEventCallback, and a slow one does not block other
        // cards. The event is a local that the next round replaces, so the callback must copy what
        // it wants to keep.
        Event_Callback callback;
        {
            Detail::CCardListLock guard;
            callback = node->tUserInfo.tEventCallback;
        }
        if (callback.callback != nullptr)
            callback.callback(handle, &event, callback.pUserData);
    }
}

// Body of the remapping thread: waits for the driver to report a buffer whose size changed and has
// Buffer_GetBufferFresh replace it. It needs no callback, so it runs whether or not events are
// wanted.
void freshThreadProcess(HANDLE handle)
{
    const int32_t fd = fdOf(handle);
    NetCard_List* node = GigEDriver::NetCard_FindDeviceByHandleFd(fd);
    if (node == nullptr) {
        FILTER_LOG("Fresh Thread Process failed! handleFd %d not found", fd);
        return;
    }
    while (running(node->tUserInfo)) {
        Fresh_Info report;
        std::memset(&report, 0, sizeof(report));
        if (!request(fd, FILTER_IOC_WAIT_FRESH, &report)) {
            ::usleep(kFailedWaitPauseUs);
            continue;
        }
        GigEDriver::Buffer_GetBufferFresh(handle, &node->tUserInfo, &report);
    }
}

}  // namespace GigEDriver
}  // namespace Vorna

// The exported entry points: thin forwards, so that calls inside the library never go through these names.
extern "C" {

DADAD_API bool isDriverInstalled(uint8_t* macAddress)
{
    // The full qualification is essential in these forwards: the bare name would find the exported
    // function itself and recurse without end.
    return Vorna::GigEDriver::isDriverInstalled(macAddress);
}

DADAD_API bool bindFilter(uint8_t* macAddress, uint16_t port, HANDLE* pHandle)
{
    return Vorna::GigEDriver::bindFilter(macAddress, port, pHandle);
}

DADAD_API bool setFilterInfo(HANDLE handle, FilterInfo* ptFilterInfo)
{
    return Vorna::GigEDriver::setFilterInfo(handle, ptFilterInfo);
}

DADAD_API bool setNeedResend(HANDLE handle, bool needResend)
{
    return Vorna::GigEDriver::setNeedResend(handle, needResend);
}

DADAD_API bool getDataItem(HANDLE handle, uint32_t timeout, DataItem** pPData)
{
    return Vorna::GigEDriver::getDataItem(handle, timeout, pPData);
}

DADAD_API bool releaseDataItem(HANDLE handle, DataItem* pData)
{
    return Vorna::GigEDriver::releaseDataItem(handle, pData);
}

DADAD_API bool getLostFrameCount(HANDLE handle, uint32_t* pLostFrameCount)
{
    return Vorna::GigEDriver::getLostFrameCount(handle, pLostFrameCount);
}

DADAD_API bool startFilter(HANDLE handle, EGrabStrategy grabStrategy)
{
    return Vorna::GigEDriver::startFilter(handle, grabStrategy);
}

DADAD_API bool stopFilter(HANDLE handle)
{
    return Vorna::GigEDriver::stopFilter(handle);
}

DADAD_API bool unbindFilter(HANDLE handle)
{
    return Vorna::GigEDriver::unbindFilter(handle);
}

DADAD_API bool getStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo)
{
    return Vorna::GigEDriver::getStreamControlInfo(handle, ptStreamControlInfo);
}

DADAD_API bool setStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo)
{
    return Vorna::GigEDriver::setStreamControlInfo(handle, ptStreamControlInfo);
}

DADAD_API bool setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData)
{
    return Vorna::GigEDriver::setStreamEventCallback(handle, callback, pUserData);
}

DADAD_API bool getStreamStatistics(HANDLE handle, StreamStatistics* pStreamStatistics)
{
    return Vorna::GigEDriver::getStreamStatistics(handle, pStreamStatistics);
}

DADAD_API bool resetStreamStatistics(HANDLE handle)
{
    return Vorna::GigEDriver::resetStreamStatistics(handle);
}

DADAD_API bool setSingleResendMaxPacketNum(HANDLE handle, uint32_t packetNum)
{
    return Vorna::GigEDriver::setSingleResendMaxPacketNum(handle, packetNum);
}

DADAD_API bool setMaxLostPacketNum(HANDLE handle, uint32_t lostPacketNum)
{
    return Vorna::GigEDriver::setMaxLostPacketNum(handle, lostPacketNum);
}

DADAD_API bool setResendRequestRetryByPacket(HANDLE handle, uint32_t retryTimes)
{
    return Vorna::GigEDriver::setResendRequestRetryByPacket(handle, retryTimes);
}

DADAD_API bool clearFrameBuffer(HANDLE handle)
{
    return Vorna::GigEDriver::clearFrameBuffer(handle);
}

DADAD_API const char* getVersion(void)
{
    return Vorna::GigEDriver::getVersion();
}

DADAD_API const char* getDriverVersion(void)
{
    return Vorna::GigEDriver::getDriverVersion();
}

// Takes the descriptor and the table directly, not a handle, so no card is looked up and the
// caller answers for the two belonging together.
DADAD_API bool mmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total)
{
    return Vorna::GigEDriver::mmapBuffers(handleFd, ptUserInfo, total);
}

DADAD_API bool munmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total)
{
    return Vorna::GigEDriver::munmapBuffers(handleFd, ptUserInfo, total);
}

DADAD_API void Buffer_GetBufferFresh(HANDLE handle, User_Info* ptUserInfo, Fresh_Info* ptFreshReportItem)
{
    Vorna::GigEDriver::Buffer_GetBufferFresh(handle, ptUserInfo, ptFreshReportItem);
}

// Runs the loop on the calling thread and returns once the card's running flag is down, which is
// at once if the filter was not started.
DADAD_API void eventThreadProcess(HANDLE handle)
{
    Vorna::GigEDriver::eventThreadProcess(handle);
}

DADAD_API void freshThreadProcess(HANDLE handle)
{
    Vorna::GigEDriver::freshThreadProcess(handle);
}

}  // extern "C"
