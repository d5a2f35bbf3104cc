/* An application that defines its own functions under the names of the library's exported digest and
   cipher routines, filter-driver card look-ups and kernel-module functions: the library's own use of those
   routines must not reach them (and the exported C headers compile as C). Linked against
   libdadad.so only; exits 0 when every answer is the library's, with a line per failure otherwise. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <Infra/Des.h>
#include <Infra/Sha1.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardInfo.h"
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"

static int g_calls;

/* the application's functions, which do nothing but count */
void SHA1Update(SHA1Context* context, const uint8_t* data, uint32_t length)
{
    (void)context, (void)data, (void)length;
    ++g_calls;
}
void burnStack(int byteCount)
{
    (void)byteCount;
    ++g_calls;
}
void deskey(const unsigned char* key, int mode)
{
    (void)key, (void)mode;
    ++g_calls;
}
void des2key(const unsigned char* key, int mode)
{
    (void)key, (void)mode;
    ++g_calls;
}
void des3key(const unsigned char* key, int mode)
{
    (void)key, (void)mode;
    ++g_calls;
}
void des(const unsigned char* in, unsigned char* out)
{
    (void)in, (void)out;
    ++g_calls;
}
void Ddes(const unsigned char* in, unsigned char* out)
{
    (void)in, (void)out;
    ++g_calls;
}
void D2des(const unsigned char* in, unsigned char* out)
{
    (void)in, (void)out;
    ++g_calls;
}
void desfunc(uint32_t* block, const uint32_t* schedule)
{
    (void)block, (void)schedule;
    ++g_calls;
}
void scrunch(const unsigned char* bytes, uint32_t* words)
{
    (void)bytes, (void)words;
    ++g_calls;
}
void unscrun(const uint32_t* words, unsigned char* bytes)
{
    (void)words, (void)bytes;
    ++g_calls;
}
void desGetDefaultKey(unsigned char* key)
{
    memset(key, 0, 24);
    ++g_calls;
}

/* the filter driver's card look-ups, which an application may well name the same */
bool findNetCard(uint8_t* mac, NetCard_Info* info)
{
    (void)mac;
    memset(info, 0, sizeof(*info));
    ++g_calls;
    return true;
}
NetCard_List* NetCard_FindDeviceByHandleFd(int32_t fd)
{
    (void)fd;
    ++g_calls;
    return NULL;
}
int list_empty(const list_head* head)
{
    (void)head;
    ++g_calls;
    return 1;
}

/* the kernel module's functions, declared here as an application that never saw the library's header
   (its records clash with the filter driver's); visible, as in an application built without this build's
   hidden default, or they would stand in for nothing */
#define APPLICATION_EXPORT __attribute__((visibility("default")))
static const char g_ownText[] = "the application's";
APPLICATION_EXPORT int U3V_isDriverInstalled(void)
{
    ++g_calls;
    return 0;
}
APPLICATION_EXPORT const char* U3V_getVersion(void)
{
    ++g_calls;
    return g_ownText;
}
APPLICATION_EXPORT const char* U3V_getDriverVersion(void)
{
    ++g_calls;
    return g_ownText;
}
APPLICATION_EXPORT void* U3V_openDevice(void* info)
{
    (void)info;
    ++g_calls;
    return (void*)1;
}
APPLICATION_EXPORT int U3V_closeDevice(void* handle)
{
    (void)handle;
    ++g_calls;
    return 0;
}
const char* PYX_GetVersion(void);

static int g_failures;

static void expectHex(const char* what, const unsigned char* bytes, size_t n, const char* expected)
{
    char hex[2 * 32 + 1];
    for (size_t i = 0; i < n; ++i)
        snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    if (strcmp(hex, expected) != 0) {
        printf("%s: %s, expected %s\n", what, hex, expected);
        ++g_failures;
    }
}

int main(void)
{
    SHA1Context ctx;
    uint8_t digest[20];
    /* the padding of SHA1Final goes through the library's own update */
    SHA1Init(&ctx);
    SHA1Final(&ctx, digest);
    expectHex("SHA-1 of nothing", digest, 20, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    void (*libraryUpdate)(SHA1Context*, const uint8_t*, uint32_t) = NULL;
    *(void**)&libraryUpdate = dlsym(RTLD_NEXT, "SHA1Update");
    if (libraryUpdate == NULL) {
        printf("libdadad.so's SHA1Update not found\n");
        return 1;
    }
    SHA1Init(&ctx);
    libraryUpdate(&ctx, (const uint8_t*)"abc", 3);
    SHA1Final(&ctx, digest);
    expectHex("SHA-1 of abc", digest, 20, "a9993e364706816aba3e25717850c26c9cd0d89d");

    /* key derivation runs the library's DES core and reads its default key */
    char text[] = "abc";
    unsigned char key8[8], key24[24];
    makekey(text, key8);
    expectHex("makekey", key8, 8, "356fedecdc836a1b");
    strcpy(text, "abc");
    make3key(text, key24);
    expectHex("make3key", key24, 24, "c966f618aa414913775f286d5688d8859c4e6b2dd7e01c49");

    /* the filter driver's interface looks cards up with its own routines */
    uint8_t noCard[6] = {0x02, 0xde, 0xad, 0xbe, 0xef, 0x00};
    if (isDriverInstalled(noCard)) {
        printf("isDriverInstalled found a card that does not exist\n");
        ++g_failures;
    }
    if (unbindFilter((HANDLE)(uintptr_t)12345)) {
        printf("unbindFilter unbound a card that was never bound\n");
        ++g_failures;
    }
    NetCard_creatCardList();

    /* the library starts its transports, which ask the kernel module's interface for its versions */
    if (PYX_GetVersion() == NULL) {
        printf("PYX_GetVersion gave no text\n");
        ++g_failures;
    }
    const char* (*libraryDriverVersion)(void) = NULL;
    void* (*libraryOpen)(void*) = NULL;
    int (*libraryClose)(void*) = NULL;
    *(void**)&libraryDriverVersion = dlsym(RTLD_NEXT, "U3V_getDriverVersion");
    *(void**)&libraryOpen = dlsym(RTLD_NEXT, "U3V_openDevice");
    *(void**)&libraryClose = dlsym(RTLD_NEXT, "U3V_closeDevice");
    if (libraryDriverVersion == NULL || libraryOpen == NULL || libraryClose == NULL) {
        printf("libdadad.so's kernel-module functions not found\n");
        return 1;
    }
    if (libraryDriverVersion() == g_ownText) {
        printf("U3V_getDriverVersion answered with the application's functions\n");
        ++g_failures;
    }
    struct
    {
        int32_t busNum;
        int32_t devNum;
        uint8_t* deviceId;
    } noDevice = {1, 1, (uint8_t*)"NO-SUCH-SERIAL"};
    if (libraryOpen(&noDevice) != NULL) {
        printf("U3V_openDevice opened a device that does not exist\n");
        ++g_failures;
    }
    if (libraryClose((void*)(uintptr_t)12345) != -1) {
        printf("U3V_closeDevice closed a device that was never opened\n");
        ++g_failures;
    }

    if (g_calls != 0) {
        printf("the library called %d of the application's functions\n", g_calls);
        ++g_failures;
    }
    printf("%d passed, %d failed\n", g_failures == 0 ? 1 : 0, g_failures == 0 ? 0 : 1);
    return g_failures == 0 ? 0 : 1;
}
