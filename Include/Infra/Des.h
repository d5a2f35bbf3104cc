/* DES (FIPS 46-3) and triple DES (encrypt-decrypt-encrypt) as exported C routines.

   Legacy routines: DES and two-key triple DES are broken or deprecated ciphers. They are kept for
   peers and files that need them; never use them to protect secrets.

   The key schedules these routines use and load are three process-wide tables (first, second,
   third): calls that load or use them must not overlap in time on different threads (the caller
   serialises them). makekey, make2key and make3key leave them as they were. */
#pragma once

#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* mode of the key routines */
enum
{
    DADAD_DES_ENCRYPT = 0,
    DADAD_DES_DECRYPT = 1
};

/* The 16 round keys of an 8-byte key (parity bits ignored) into the first schedule, in encryption
   order or, for DADAD_DES_DECRYPT, in reverse. */
DADAD_API void deskey(const unsigned char* key, int mode);
/* Loads 32 words saved by cpkey into the first schedule; cpkey copies the first schedule out. */
DADAD_API void usekey(const uint32_t* schedule);
DADAD_API void cpkey(uint32_t* schedule);
/* One 8-byte block through the first schedule; in and out may be the same area. */
DADAD_API void des(const unsigned char* in, unsigned char* out);

/* Two-key triple DES from a 16-byte key: the first and third schedules from bytes 0-7 in mode, the
   second from bytes 8-15 in the opposite mode. */
DADAD_API void des2key(const unsigned char* key, int mode);
/* Three-key triple DES from a 24-byte key; for decryption the schedules are loaded in reverse key
   order, so that Ddes then undoes an encryption. */
DADAD_API void des3key(const unsigned char* key, int mode);
/* Load or copy all three schedules (96 words: first, second, third). */
DADAD_API void use3key(const uint32_t* schedules);
DADAD_API void cp3key(uint32_t* schedules);
/* One 8-byte block through the first, second and third schedule in turn. */
DADAD_API void Ddes(const unsigned char* in, unsigned char* out);
/* A 16-byte block as two 8-byte halves A and B through the three schedules; after the first and after
   the second, the right word of A and the left word of B are exchanged. */
DADAD_API void D2des(const unsigned char* in, unsigned char* out);

/* 8 bytes to two 32-bit words, big-endian, and back. */
DADAD_API void scrunch(const unsigned char* bytes, uint32_t* words);
DADAD_API void unscrun(const uint32_t* words, unsigned char* bytes);
/* The DES core on two words in place with one 32-word schedule. */
DADAD_API void desfunc(uint32_t* block, const uint32_t* schedule);

/* Derive an 8-, 16- or 24-byte key from zero-terminated text: the output starts as the default key,
   each up to 8, 16 or 24 text bytes (masked with 0x7F) are XORed in and the output is enciphered with
   the default key (at least once). Every consumed text byte is overwritten with zero. */
DADAD_API void makekey(char* text, unsigned char* key);
DADAD_API void make2key(char* text, unsigned char* key);
DADAD_API void make3key(char* text, unsigned char* key);

/* The 24-byte default key of makekey, make2key and make3key. It is a setting, not a secret: its
   documented default is 01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10 89 AB CD EF 01 23 45 67.
   desSetDefaultKey replaces it (a null key restores the documented default); desGetDefaultKey copies
   it out. Both are thread-safe. */
DADAD_API void desSetDefaultKey(const unsigned char* key);
DADAD_API void desGetDefaultKey(unsigned char* key);

#ifdef __cplusplus
}
#endif
