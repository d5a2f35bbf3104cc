/*
 * Keeps the bound cards in one process-wide ring of heap nodes around a static head, guarded by
 * one mutex. Adding links a copy of the caller's node at the tail, and searches run from the head
 * until they come back to it. Removal has two steps: the node is unlinked under the mutex, then
 * its threads are stopped and its memory is freed with the mutex released. The plain link
 * functions take no lock, so whoever uses them on the shared ring must hold it.
 */
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pthread.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"

namespace {

// Constant-initialised, so the list is usable whatever runs first, static initialisers included.
list_head g_netCardHead = {&g_netCardHead, &g_netCardHead};
pthread_mutex_t g_cardListMutex = PTHREAD_MUTEX_INITIALIZER;

NetCard_List* nodeOf(list_head* link)
{
    // the link is the node's first member
    return reinterpret_cast<NetCard_List*>(link);
}

}  // namespace

namespace Vorna {
namespace GigEDriver {

namespace Detail {

void lockCardList()
{
    pthread_mutex_lock(&g_cardListMutex);
}

void unlockCardList()
{
    pthread_mutex_unlock(&g_cardListMutex);
}

}  // namespace Detail

void INIT_LIST_HEAD(list_head* list)
{
    list->next = list;
    list->prev = list;
}

// Works for an empty ring too, where prev and next are both the head: the head's two links then
// end at the new entry and the entry's two at the head.
void __list_add(list_head* newEntry, list_head* prev, list_head* next)
{
    next->prev = newEntry;
    newEntry->next = next;
    newEntry->prev = prev;
    prev->next = newEntry;
}

void list_add_tail(list_head* newEntry, list_head* head)
{
    // The head's prev is the last node, or the head itself when the ring is empty. The namespace
    // must be named: list_head is a global type, so an unqualified call would also find the
    // exported function of the same name and be ambiguous.
    GigEDriver::__list_add(newEntry, head->prev, head);
}

void __list_del(list_head* prev, list_head* next)
{
    next->prev = prev;
    prev->next = next;
}

void list_del(list_head* entry)
{
    // The neighbours are joined first, while the entry's own links still name them.
    GigEDriver::__list_del(entry->prev, entry->next);
    entry->next = reinterpret_cast<list_head*>(uintptr_t{0x100100});
    entry->prev = reinterpret_cast<list_head*>(uintptr_t{0x200200});
}

int list_empty(const list_head* head)
{
    return head->next == head;
}

void NetCard_creatCardList()
{
    Detail::CCardListLock guard;
    // bound cards stay: emptying the list under them would lose their nodes
    if (g_netCardHead.next == nullptr || GigEDriver::list_empty(&g_netCardHead))
        GigEDriver::INIT_LIST_HEAD(&g_netCardHead);
}

bool NetCard_DestroyCardList()
{
    std::vector<NetCard_List*> nodes;
    {
        Detail::CCardListLock guard;
        // Each round takes the first node, which makes its successor the first, so the overwritten
        // links of a removed node are not followed.
        while (!GigEDriver::list_empty(&g_netCardHead)) {
            list_head* link = g_netCardHead.next;
            GigEDriver::list_del(link);
            nodes.push_back(nodeOf(link));
        }
    }
    // outside the lock: the threads take it while they end
    for (NetCard_List* node : nodes) {
        Detail::stopCardThreads(node);
        std::free(node);
    }
    return true;
}

bool NetCard_AddNetCardNode(NetCard_List* ptNode)
{
    if (ptNode == nullptr)
        return false;
    auto* copy = static_cast<NetCard_List*>(std::malloc(sizeof(NetCard_List)));
    if (copy == nullptr)
        return false;
    // The link pointers copied along are meaningless; list_add_tail sets both before the node can
    // be reached from the ring.
    std::memcpy(copy, ptNode, sizeof(NetCard_List));
    Detail::CCardListLock guard;
    GigEDriver::list_add_tail(&copy->list, &g_netCardHead);
    return true;
}

bool NetCard_DelNetCardNode(int32_t handleFd)
{
    NetCard_List* found = nullptr;
    {
        Detail::CCardListLock guard;
        for (list_head* link = g_netCardHead.next; link != &g_netCardHead; link = link->next) {
            if (nodeOf(link)->handleFd == handleFd) {
                found = nodeOf(link);
                GigEDriver::list_del(link);
                // The walk has to stop here, as list_del has overwritten link->next and the loop's
                // step would follow it.
                break;
            }
        }
    }
    if (found == nullptr)
        return false;
    // Lookups no longer find the node at this point, but it must stay allocated until its threads
    // have stopped.
    Detail::stopCardThreads(found);
    std::free(found);
    return true;
}

NetCard_List* NetCard_FindDeviceByHandleFd(int32_t handleFd)
{
    // The lock covers the walk only. The result is the list's own node, not a copy, so it must not
    // be used once the card is removed.
    Detail::CCardListLock guard;
    for (list_head* link = g_netCardHead.next; link != &g_netCardHead; link = link->next) {
        if (nodeOf(link)->handleFd == handleFd)
            return nodeOf(link);
    }
    return nullptr;
}

}  // namespace GigEDriver
}  // namespace Vorna

extern "C" {

// The exported functions name the namespace in full, since an unqualified call here would call the
// function itself again.
DADAD_API void INIT_LIST_HEAD(list_head* list)
{
    Vorna::GigEDriver::INIT_LIST_HEAD(list);
}

DADAD_API void __list_add(list_head* newEntry, list_head* prev, list_head* next)
{
    Vorna::GigEDriver::__list_add(newEntry, prev, next);
}

DADAD_API void list_add_tail(list_head* newEntry, list_head* head)
{
    Vorna::GigEDriver::list_add_tail(newEntry, head);
}

DADAD_API void __list_del(list_head* prev, list_head* next)
{
    Vorna::GigEDriver::__list_del(prev, next);
}

DADAD_API void list_del(list_head* entry)
{
    Vorna::GigEDriver::list_del(entry);
}

DADAD_API int list_empty(const list_head* head)
{
    return Vorna::GigEDriver::list_empty(head);
}

DADAD_API void NetCard_creatCardList(void)
{
    Vorna::GigEDriver::NetCard_creatCardList();
}

DADAD_API bool NetCard_DestroyCardList(void)
{
    return Vorna::GigEDriver::NetCard_DestroyCardList();
}

DADAD_API bool NetCard_AddNetCardNode(NetCard_List* ptNode)
{
    return Vorna::GigEDriver::NetCard_AddNetCardNode(ptNode);
}

DADAD_API bool NetCard_DelNetCardNode(int32_t handleFd)
{
    return Vorna::GigEDriver::NetCard_DelNetCardNode(handleFd);
}

DADAD_API NetCard_List* NetCard_FindDeviceByHandleFd(int32_t handleFd)
{
    return Vorna::GigEDriver::NetCard_FindDeviceByHandleFd(handleFd);
}

}  // extern "C"
