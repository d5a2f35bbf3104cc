/* SHA-1 digest (FIPS 180-1) as exported C functions. */
#pragma once

#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* State of one digest in progress; fill it with SHA1Init before use. */
typedef struct SHA1Context
{
    uint64_t bitCount;
    uint32_t state[5];
    uint32_t bufferedBytes; /* bytes waiting in buffer, below 64 */
    uint8_t buffer[64];
} SHA1Context;

/* Starts a digest in context. */
DADAD_API void SHA1Init(SHA1Context* context);

/* Feeds length bytes of data (null only with length 0). */
DADAD_API void SHA1Update(SHA1Context* context, const uint8_t* data, uint32_t length);

/* Pads and finishes the digest; writes its 20 bytes to digest unless digest is null. The context is not
   cleared: call SHA1Init before feeding it again. */
DADAD_API void SHA1Final(SHA1Context* context, uint8_t* digest);

/* Overwrites about byteCount bytes of the stack below the caller with zeros, so that a digest's
   intermediate values do not linger there. */
DADAD_API void burnStack(int byteCount);

#ifdef __cplusplus
}
#endif
