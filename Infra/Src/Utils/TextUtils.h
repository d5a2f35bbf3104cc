// Bounded string helpers, dotted IPv4 text, and conversions between UTF-8, UCS-2 (one 16-bit unit per
// character), code page 936 and code page 1252. Every function works on the caller's buffers, reports
// by its result and logs nothing; all are reentrant.
#pragma once

#include <cstdint>

namespace Vorna {
namespace Utils {

// An IPv4 address whose bytes hold the dotted numbers from the last to the first in ascending memory
// order: read as a 32-bit number on a little-endian host it is the address in host order.
struct tagKxSIpAddress
{
    uint8_t bytes[4];
};

// True on a big-endian host.
bool is_big_endian();

// vsnprintf into buffer (size >= 1): cut text is terminated in the last byte. Returns the length of the
// text now in buffer, 0 when formatting failed or size is below 1.
int snprintf_x(char* buffer, int size, char const* format, ...) __attribute__((format(printf, 3, 4)));

// Copies at most min(size - 1, count) characters of source and terminates; returns the length now in
// destination. 0, with nothing written, when size is 0.
unsigned long strncpy(char* destination, unsigned long size, char const* source, unsigned long count);

// Appends at most min(size - length - 1, count) characters of source to the terminated text in
// destination and terminates; returns that smaller number (not the count actually appended, which is
// less when source is shorter). 0, with nothing written, when destination holds no terminator.
unsigned long strncat(char* destination, unsigned long size, char const* source, unsigned long count);

// Reads "%d.%d.%d.%d"; each number gives its low eight bits, missing numbers (short or null text) 0.
tagKxSIpAddress stringToIp(char const* text);

// Writes the address as "%d.%d.%d.%d" (first number first), cut to size; returns buffer.
char* ipToString(tagKxSIpAddress address, char* buffer, unsigned long size);

// Decodes one UTF-8 character of at most n bytes into *unit. Returns the bytes used, or -1 when the
// bytes run out, a continuation byte is missing, the lead byte is invalid or the form is overlong. A
// valid character above U+FFFF, which one unit cannot hold, stores U+FFFD.
int utf8_mbtowc(unsigned short* unit, unsigned char const* bytes, int n);

// Converts UTF-8 text up to a zero byte or n bytes into units (room for n units); an invalid byte is
// skipped. Returns the units written; writes no terminating zero.
int utf8_mbstowcs(unsigned short* units, unsigned char const* text, int n);

// Encodes unit into at most n bytes of out. Returns the bytes written, -1 when n does not suffice, 0
// when out is null.
int utf8_wctomb(unsigned char* out, unsigned short unit, int n);

// Encodes units up to a zero unit into at most size bytes of out; a unit that does not fit in what is
// left is skipped and uses up one byte of the limit. Returns the bytes written; no terminating zero.
int utf8_wcstombs(unsigned char* out, unsigned short const* units, int size);

// The first character of zero-terminated UTF-8 text (one to three bytes) as UCS-2; *length gets the
// sequence length as soon as the lead byte is seen (0 before). A broken sequence gives the bits gathered
// so far (0 when none); text ending inside the character gives 0.
unsigned short GetUnicodeFromUtf8(char const* text, int* length);

// Unit to code page 936 in at most n bytes of out: returns 2 or 1 bytes written, -1 when unmapped or
// when n is too small. U+0001 to U+00FF are written as that single byte.
int uni2char(unsigned short unit, unsigned char* out, int n);

// One code page 936 character of at most n bytes to *unit: returns 1 or 2 bytes used, -1 (and *unit 0)
// for an unmapped pair or when n is below 1.
int char2uni(unsigned char const* bytes, int n, unsigned short* unit);

// Units (up to count or a zero unit) to code page 936 text in out, which is cleared first and always
// terminated; stops before a unit that would not fit with the terminator. Returns the units converted,
// 0 when a unit has no code page 936 form (the bytes before it stay in out).
int UniTGb2312(unsigned short* units, int count, char* out, int size);

// Zero-terminated code page 936 text to at most capacity units, terminated when room is left. An
// unmapped pair stores U+FFFD and moves on by one byte when its second byte is ASCII, else by two.
// Returns the units stored; 0 for null arguments.
int Gb2312ToUni(char* text, unsigned short* units, int capacity);

// UTF-8 text (at most n bytes) to code page 936 in out (size bytes, terminated); returns what
// UniTGb2312 returns, 0 for null or empty text or when no work area can be allocated.
int utf8TGb2312(unsigned char* text, char* out, int n, int size);

// Zero-terminated code page 936 text to UTF-8 in out (size bytes, cleared first, so terminated when the
// result is shorter than size). Returns the UTF-8 bytes; 0 for null or empty text or when no work area
// can be allocated.
int Gb2312TUtf8(char* text, unsigned char* out, int size);

// n bytes of code page 1252 to UTF-8. Conversion stops at the first byte Windows leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D): it and every byte after it become a zero byte. When the result fits in size
// it is copied to out (not terminated) and 0 returned; otherwise nothing is written and the result's
// length is returned. -1 for null input or n == 0.
int cp1252_to_utf8(unsigned char* out, int size, unsigned char const* in, int n);

}  // namespace Utils
}  // namespace Vorna
