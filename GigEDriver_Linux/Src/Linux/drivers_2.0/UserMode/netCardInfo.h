/* The host network card that has a given hardware address, for the GigE filter driver's interface. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetCard_Info
{
    char etherName[16];      /* interface name, NUL-terminated */
    uint32_t etherIpAddr;    /* IPv4 address in network byte order */
    uint8_t etherMacAddr[8]; /* the 6-byte MAC and 2 zero bytes */
} NetCard_Info;

/* Looks the 6-byte MAC up among the first 16 interfaces the system lists that have an IPv4 address, in
   the calling thread's network namespace. The result is zeroed first; false (with a line on standard
   error when a system call fails) when no card has the MAC. */
DADAD_API bool findNetCard(uint8_t* pu8MacAddr, NetCard_Info* ptNetCardInfo);

#ifdef __cplusplus
}
#endif
