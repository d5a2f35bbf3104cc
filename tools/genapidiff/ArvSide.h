/* The independent evaluator's side of the differential check and of the comparison benchmark: a
   description loaded into the Debian GenICam library (aravis 0.8) over a memory-backed device, used
   through its public API only. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SArvSide SArvSide;

/* Null when the library refuses the description. The device's memory is the pattern of seed
   (Pattern.h) with the bytes written since the last arvSideForgetWrites over it. Register caching
   is off. */
SArvSide* arvSideOpen(const char* xml, size_t xmlBytes, uint32_t seed);
void arvSideClose(SArvSide* side);
/* The library's own register cache (off after opening), for the benchmark's cached reads. */
void arvSideSetCaching(SArvSide* side, int on);
/* The memory goes back to the bare pattern. */
void arvSideForgetWrites(SArvSide* side);
/* The bytes written since the last arvSideForgetWrites, as (address, byte) pairs in address order;
   free the array with arvSideFree. */
size_t arvSideWrites(SArvSide* side, uint64_t** addresses, uint8_t** bytes);

enum EArvSideResult
{
    ARV_SIDE_VALUE = 0,      /* the value is in the out-arguments (a write: it was accepted) */
    ARV_SIDE_NO_NODE = 1,    /* no node of that name, or not of the kind asked for */
    ARV_SIDE_UNREADABLE = 2, /* not implemented, not available or write-only */
    ARV_SIDE_ERROR = 3       /* the read or write failed; message says why */
};

/* kind: 'i' integer, 'f' float, 'b' boolean, 'e' enumeration (symbol in text), 'E' enumeration
   (its integer value), 's' string.
   text and message, when set, are freed with arvSideFree. */
int arvSideRead(SArvSide* side, const char* name, char kind, int64_t* integer, double* number, char** text,
                char** message);
/* kind: 'i' integer, 'f' float (number), 'b' boolean (integer 0 or 1), 'E' enumeration (its integer
   value), 'c' command (executed; the value is not used). Written without the library's access and
   range checks, as it writes by default. message, when set, is freed with arvSideFree. */
int arvSideWrite(SArvSide* side, const char* name, char kind, int64_t integer, double number, char** message);
void arvSideFree(void* text);

/* For the benchmark, without a look-up by name: a node, null when there is none. */
void* arvSideNode(SArvSide* side, const char* name);
/* 0 when the integer was read or the enumeration written. */
int arvSideGetInteger(void* node, int64_t* value);
int arvSideSetEnumeration(void* node, int64_t value);

#ifdef __cplusplus
}
#endif
