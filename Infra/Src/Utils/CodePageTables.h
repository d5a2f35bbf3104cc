// Code page tables of the text utilities; generated into CodePageTables.cpp by gen_codepage_tables.py.
#pragma once

#include <cstdint>

namespace Vorna {
namespace Utils {
namespace Detail {

// Code page 936 byte pair to Unicode: a page of 256 values per lead byte (null where the byte leads no
// pair), indexed by the second byte; 0 where the pair is not mapped.
extern const uint16_t* const g_cp936ToUnicode[256];

// Unicode to code page 936: a page per high byte of the Unicode value (null where no value of it maps,
// and always for the high byte 0), indexed by the low byte. An entry is lead << 8 | second byte, a value
// below 0x100 one single byte, 0 not mapped.
extern const uint16_t* const g_unicodeToCp936[256];

// Code page 1252 to Unicode; the five bytes Windows leaves undefined hold their own value.
extern const uint16_t g_cp1252ToUnicode[256];

}  // namespace Detail
}  // namespace Utils
}  // namespace Vorna
