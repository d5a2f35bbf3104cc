// Inside the library: the filter driver's entry points under their own names (the exported C functions
// forward to these, so that an application's functions of the same names never stand in for them), the
// table of system calls through which the driver node is reached, and the standard-error log.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardInfo.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"

namespace Vorna {
namespace GigEDriver {

// The system calls that reach the driver's node. Tests put an in-process stand-in driver here; the code
// above runs unchanged.
struct SFilterSysCalls
{
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    int (*access)(const char* path, int mode);
};

// The table in use; the system's own calls unless replaced. Thread-safe.
const SFilterSysCalls& sysCalls();
// Replaces the table (null: the system's own again); the table is borrowed until replaced again. Only
// while no card is bound.
void setSysCalls(const SFilterSysCalls* calls);

bool isDriverInstalled(uint8_t* macAddress);
bool bindFilter(uint8_t* macAddress, uint16_t port, HANDLE* pHandle);
bool setFilterInfo(HANDLE handle, FilterInfo* ptFilterInfo);
bool setNeedResend(HANDLE handle, bool needResend);
bool getDataItem(HANDLE handle, uint32_t timeout, DataItem** pPData);
bool releaseDataItem(HANDLE handle, DataItem* pData);
bool getLostFrameCount(HANDLE handle, uint32_t* pLostFrameCount);
bool startFilter(HANDLE handle, EGrabStrategy grabStrategy);
bool stopFilter(HANDLE handle);
bool unbindFilter(HANDLE handle);
bool getStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo);
bool setStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo);
bool setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData);
bool getStreamStatistics(HANDLE handle, StreamStatistics* pStreamStatistics);
bool resetStreamStatistics(HANDLE handle);
bool setSingleResendMaxPacketNum(HANDLE handle, uint32_t packetNum);
bool setMaxLostPacketNum(HANDLE handle, uint32_t lostPacketNum);
bool setResendRequestRetryByPacket(HANDLE handle, uint32_t retryTimes);
bool clearFrameBuffer(HANDLE handle);
const char* getVersion();
const char* getDriverVersion();
bool mmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total);
bool munmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total);
void Buffer_GetBufferFresh(HANDLE handle, User_Info* ptUserInfo, Fresh_Info* ptFreshReportItem);
void eventThreadProcess(HANDLE handle);
void freshThreadProcess(HANDLE handle);

bool findNetCard(uint8_t* pu8MacAddr, NetCard_Info* ptNetCardInfo);

void INIT_LIST_HEAD(list_head* list);
void __list_add(list_head* newEntry, list_head* prev, list_head* next);
void list_add_tail(list_head* newEntry, list_head* head);
void __list_del(list_head* prev, list_head* next);
void list_del(list_head* entry);
int list_empty(const list_head* head);
void NetCard_creatCardList();
bool NetCard_DestroyCardList();
bool NetCard_AddNetCardNode(NetCard_List* ptNode);
bool NetCard_DelNetCardNode(int32_t handleFd);
NetCard_List* NetCard_FindDeviceByHandleFd(int32_t handleFd);

namespace Detail {

// The one process-wide lock of the card list. Also guards each node's callback and buffer table.
void lockCardList();
void unlockCardList();
class CCardListLock
{
public:
    CCardListLock() { lockCardList(); }
    ~CCardListLock() { unlockCardList(); }
    CCardListLock(const CCardListLock&) = delete;
    CCardListLock& operator=(const CCardListLock&) = delete;
};

// Clears the node's threadProcess and joins its worker threads (not the calling thread itself); called
// without the card-list lock, before a node is freed.
void stopCardThreads(NetCard_List* node);

// One standard-error line "[s.us] [file:line:function] text".
void filterLog(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Detail

}  // namespace GigEDriver
}  // namespace Vorna

#define FILTER_LOG(...) ::Vorna::GigEDriver::Detail::filterLog(__FILE__, __LINE__, __func__, __VA_ARGS__)
