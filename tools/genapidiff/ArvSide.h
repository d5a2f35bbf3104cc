/* The independent evaluator's side of the differential check: a description loaded into the
   Debian GenICam library (aravis 0.8) over a memory-backed device, read through its public API only. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SArvSide SArvSide;

/* Null when the library refuses the description. */
SArvSide* arvSideOpen(const char* xml, size_t xmlBytes, uint32_t seed);
void arvSideClose(SArvSide* side);

enum EArvSideResult
{
    ARV_SIDE_VALUE = 0,      /* the value is in the out-arguments */
    ARV_SIDE_NO_NODE = 1,    /* no node of that name, or not of the kind asked for */
    ARV_SIDE_UNREADABLE = 2, /* not implemented, not available or write-only */
    ARV_SIDE_ERROR = 3       /* the read failed; message says why */
};

/* kind: 'i' integer, 'f' float, 'b' boolean, 'e' enumeration (symbol in text), 'E' enumeration
   (its integer value), 's' string.
   text and message, when set, are freed with arvSideFree. */
int arvSideRead(SArvSide* side, const char* name, char kind, int64_t* integer, double* number, char** text,
                char** message);
void arvSideFree(char* text);

#ifdef __cplusplus
}
#endif
