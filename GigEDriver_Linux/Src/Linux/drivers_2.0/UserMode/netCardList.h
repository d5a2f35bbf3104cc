/* The process-wide list of cards bound to the GigE filter driver, keyed by the handle's descriptor, on the
   circular doubly-linked list idiom. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <Infra/Export.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_head
{
    struct list_head* next;
    struct list_head* prev;
} list_head;

/* One bound card. The list owns its nodes: a heap copy is made when a node is added. */
typedef struct NetCard_List
{
    list_head list;
    int32_t handleFd;
    EtherNet_Info tEtherNetInfo; /* sent at bind */
    Frame_Info tFrameInfo;       /* last sent */
    User_Info tUserInfo;
} NetCard_List;

DADAD_API void INIT_LIST_HEAD(list_head* list);
DADAD_API void __list_add(list_head* newEntry, list_head* prev, list_head* next);
DADAD_API void list_add_tail(list_head* newEntry, list_head* head);
DADAD_API void __list_del(list_head* prev, list_head* next);
/* Leaves the entry's links at 0x100100 and 0x200200, which no valid node has. */
DADAD_API void list_del(list_head* entry);
DADAD_API int list_empty(const list_head* head);

/* The card list is usable from the start (statically initialised); this empties it only while no card is
   bound, so calling it again loses nothing. */
DADAD_API void NetCard_creatCardList(void);
/* Stops the worker threads of each card still bound, then frees every node; true. */
DADAD_API bool NetCard_DestroyCardList(void);
/* Appends a heap copy of the node; false for null or when memory runs out. */
DADAD_API bool NetCard_AddNetCardNode(NetCard_List* ptNode);
/* Stops the node's worker threads if they still run, then unlinks and frees it; false when no node has
   the descriptor. */
DADAD_API bool NetCard_DelNetCardNode(int32_t handleFd);
/* The node stays valid until its card is unbound. */
DADAD_API NetCard_List* NetCard_FindDeviceByHandleFd(int32_t handleFd);

#ifdef __cplusplus
}
#endif
