/*
 * Converts text between UTF-8, 16-bit Unicode units, code page 936 and Windows-1252, and offers
 * bounded string copying, formatting and dotted-number parsing. utf8_mbtowc and utf8_wctomb handle
 * one character by walking kUtf8Table, and utf8_mbstowcs and utf8_wcstombs repeat them over a
 * string. uni2char and char2uni do the same job for code page 936 from lookup tables, with
 * UniTGb2312 and Gb2312ToUni as their loops. utf8TGb2312 and Gb2312TUtf8 chain one loop of each
 * kind through a temporary array of units. No function keeps state between calls.
 */
#include "Infra/Src/Utils/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Infra/Src/Utils/CodePageTables.h"

namespace Vorna {
namespace Utils {

namespace {

// One row per UTF-8 sequence length: the lead byte's mask and value, the shift of the lead bits, the
// mask of the decoded value and the smallest value that needs this length.
struct SUtf8Row
{
    int leadMask;
    int leadValue;
    int shift;
    long valueMask;
    long minimum;
};
// Row order matters: both walkers count rows to get the sequence length, and the row with a zero
// mask stops them.
constexpr SUtf8Row kUtf8Table[] = {
    {0x80, 0x00, 0 * 6, 0x7F, 0},
    {0xE0, 0xC0, 1 * 6, 0x7FF, 0x80},
    {0xF0, 0xE0, 2 * 6, 0xFFFF, 0x800},
    {0xF8, 0xF0, 3 * 6, 0x1FFFFF, 0x10000},
    {0xFC, 0xF8, 4 * 6, 0x3FFFFFF, 0x200000},
    {0xFE, 0xFC, 5 * 6, 0x7FFFFFFF, 0x4000000},
    {0, 0, 0, 0, 0},
};

// Stands in for a UTF-8 character above 0xFFFF and for an unmapped code page 936 pair.
constexpr unsigned short kReplacement = 0xFFFD;

// Byte 0x80 becomes U+20AC, the euro sign; any other byte keeps its value.
unsigned short cp936SingleByte(unsigned char byte)
{
    return byte == 0x80 ? 0x20AC : byte;
}

bool isCp1252Undefined(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// "%d" as scanf reads it, keeping the low bits of numbers too large for an int instead of overflowing.
bool readNumber(const char*& p, unsigned& value)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // value stays as it was, which lets stringToIp keep its 0 for a missing number.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    unsigned v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        v = v * 10u + unsigned(*p++ - '0');
    value = negative ? 0u - v : v;
    return true;
}

int clampToInt(size_t n)
{
    return n > size_t(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

bool is_big_endian()
{
    static const uint32_t probe = 0x01020304;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

int snprintf_x(char* buffer, int size, char const* format, ...)
{
    if (buffer == nullptr || size < 1)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size_t(size), format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf reports the length it wanted, but the caller gets what was stored: "12345" into
    // size 4 gives 3.
    if (n >= size) {
        buffer[size - 1] = '\0';
        return size - 1;
    }
    return n;
}

unsigned long strncpy(char* destination, unsigned long size, char const* source, unsigned long count)
{
    if (destination == nullptr || size == 0)
        return 0;
    // One byte is held back for the terminating zero: size 4 stores at most 3 characters.
    const size_t n = source == nullptr ? 0 : ::strnlen(source, std::min(size - 1, count));
    // memcpy needs a valid pointer even for 0 bytes, hence the empty string for a null source.
    std::memcpy(destination, source == nullptr ? "" : source, n);
    destination[n] = '\0';
    return n;
}

unsigned long strncat(char* destination, unsigned long size, char const* source, unsigned long count)
{
    if (destination == nullptr || size == 0)
        return 0;
    const size_t length = ::strnlen(destination, size);
    if (length >= size)  // not terminated within its size: appending would run past it
        return 0;
    // length is below size here, so the subtraction cannot wrap; size 8 holding 5 characters
    // leaves room for 2.
    const unsigned long take = std::min(size - length - 1, count);
    const size_t n = source == nullptr ? 0 : ::strnlen(source, take);
    std::memcpy(destination + length, source == nullptr ? "" : source, n);
    destination[length + n] = '\0';
    return take;
}

tagKxSIpAddress stringToIp(char const* text)
{
    unsigned numbers[4] = {0, 0, 0, 0};
    const char* p = text;
    for (int i = 0; p != nullptr && i < 4; ++i) {
        // Parsing stops at the first part that does not fit, and the numbers not reached stay 0.
        if (i > 0 && *p++ != '.')
            break;
        if (!readNumber(p, numbers[i]))
            break;
    }
    tagKxSIpAddress address;
    // The first number goes to bytes[3], and only the low 8 bits survive: "1.2" fills bytes[3]
    // with 1 and bytes[2] with 2, and 300 would store 44.
    for (int i = 0; i < 4; ++i)
        address.bytes[3 - i] = static_cast<uint8_t>(numbers[i]);
    return address;
}

char* ipToString(tagKxSIpAddress address, char* buffer, unsigned long size)
{
    snprintf_x(buffer, size > unsigned(INT_MAX) ? INT_MAX : int(size), "%d.%d.%d.%d", address.bytes[3],
               address.bytes[2], address.bytes[1], address.bytes[0]);
    return buffer;
}

int utf8_mbtowc(unsigned short* unit, unsigned char const* bytes, int n)
{
    if (bytes == nullptr || n < 1)
        return -1;
    const int lead = bytes[0];
    long value = lead;
    int used = 0;
    // Each pass either accepts the lead byte for this length or shifts in one more continuation
    // byte. For E2 82 AC the value runs 0xE2, 0x3882, 0xE20AC, and the third row's mask removes
    // the lead bits to leave 0x20AC.
    for (const SUtf8Row* row = kUtf8Table; row->leadMask != 0; ++row) {
        ++used;
        if ((lead & row->leadMask) == row->leadValue) {
            value &= row->valueMask;
            if (value < row->minimum)
                return -1;  // overlong form
            if (unit != nullptr)
                *unit = value > 0xFFFF ? kReplacement : static_cast<unsigned short>(value);
            return used;
        }
        // Checked before each further read, so no byte past n is touched.
        if (n <= used)
            return -1;
        const int next = bytes[used] ^ 0x80;
        if (next & 0xC0)
            return -1;  // not a continuation byte
        value = (value << 6) | next;
    }
    return -1;
}

// Each unit uses up at least one byte, so units needs room for at most n; no terminating zero is
// added.
int utf8_mbstowcs(unsigned short* units, unsigned char const* text, int n)
{
    if (units == nullptr || text == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < n && text[i] != 0;) {
        if (text[i] < 0x80) {
            units[count++] = text[i++];
            continue;
        }
        unsigned short unit = 0;
        const int used = utf8_mbtowc(&unit, text + i, n - i);
        if (used > 0) {
            units[count++] = unit;
            i += used;
        } else {
            // A malformed sequence yields no unit; decoding resumes one byte later.
            ++i;
        }
    }
    return count;
}

int utf8_wctomb(unsigned char* out, unsigned short unit, int n)
{
    if (out == nullptr)
        return 0;
    int length = 0;
    for (const SUtf8Row* row = kUtf8Table; row->leadMask != 0; ++row) {
        if (++length > n)
            break;
        // The first row whose mask covers unit gives the shortest form: 0x20AC takes row three and
        // becomes E2 82 AC. A 16-bit unit never goes beyond that row.
        if (unit <= row->valueMask) {
            int shift = row->shift;
            *out++ = static_cast<unsigned char>(row->leadValue | (unit >> shift));
            while (shift > 0) {
                shift -= 6;
                *out++ = static_cast<unsigned char>(0x80 | ((unit >> shift) & 0x3F));
            }
            return length;
        }
    }
    // Reached only when the sequence needs more than n bytes.
    return -1;
}

// units must end with a 0 unless size runs out first; the result counts bytes and no terminating
// zero is written.
int utf8_wcstombs(unsigned char* out, unsigned short const* units, int size)
{
    if (out == nullptr || units == nullptr)
        return 0;
    int written = 0;
    int left = size;
    for (; left > 0 && *units != 0; ++units) {
        if (*units < 0x80) {
            out[written++] = static_cast<unsigned char>(*units);
            --left;
            continue;
        }
        const int used = utf8_wctomb(out + written, *units, left);
        if (used < 0) {
            --left;
        } else {
            written += used;
            left -= used;
        }
    }
    return written;
}

unsigned short GetUnicodeFromUtf8(char const* text, int* length)
{
    int ignored = 0;
    int& len = length != nullptr ? *length : ignored;
    len = 0;
    if (text == nullptr)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    unsigned value = 0;
    int continuations = 0;
    if (p[0] == 0) {
        return 0;  // length 0, so a caller stepping by it cannot pass the end of the text
    } else if (p[0] < 0x80) {
        len = 1;
        return p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        len = 2;
        value = p[0] & 0x1F;
        continuations = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        len = 3;
        value = p[0] & 0x0F;
        continuations = 2;
    } else {
        return 0;  // a continuation byte, or a lead byte of four or more bytes
    }
    for (int i = 1; i <= continuations; ++i) {
        if (p[i] == 0)
            return 0;
        if ((p[i] & 0xC0) != 0x80)
            return static_cast<unsigned short>(value);
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Three bytes carry 4 + 6 + 6 bits, so the value fits 16 bits.
    return static_cast<unsigned short>(value);
}

int uni2char(unsigned short unit, unsigned char* out, int n)
{
    if (out == nullptr || n < 1)
        return -1;
    const uint16_t* page = Detail::g_unicodeToCp936[unit >> 8];
    if (page == nullptr) {
        // Without a page, only 1 to 0xFF pass, as the byte of the same value.
        if (unit >= 0x01 && unit <= 0xFF) {
            out[0] = static_cast<unsigned char>(unit);
            return 1;
        }
        return -1;
    }
    const uint16_t entry = page[unit & 0xFF];
    if (entry == 0)
        return -1;
    if (entry < 0x100) {  // a character code page 936 writes as one byte (U+20AC)
        out[0] = static_cast<unsigned char>(entry);
        return 1;
    }
    if (n < 2)
        return -1;
    // The lead byte is the entry's high half: 0xB0A1 is written B0 A1.
    out[0] = static_cast<unsigned char>(entry >> 8);
    out[1] = static_cast<unsigned char>(entry);
    return 2;
}

int char2uni(unsigned char const* bytes, int n, unsigned short* unit)
{
    if (bytes == nullptr || unit == nullptr || n < 1)
        return -1;
    const uint16_t* page = Detail::g_cp936ToUnicode[bytes[0]];
    // A byte without a page, or with nothing after it, is taken as a single byte, so -1 on valid
    // arguments implies two bytes were present.
    if (n == 1 || page == nullptr || bytes[1] == 0) {
        *unit = cp936SingleByte(bytes[0]);
        return 1;
    }
    *unit = page[bytes[1]];
    return *unit != 0 ? 2 : -1;
}

int UniTGb2312(unsigned short* units, int count, char* out, int size)
{
    if (out == nullptr || size < 1)
        return 0;
    std::memset(out, 0, size_t(size));
    if (units == nullptr)
        return 0;
    int converted = 0;
    size_t at = 0;
    for (; converted < count && units[converted] != 0; ++converted) {
        unsigned char bytes[2];
        const int n = uni2char(units[converted], bytes, 2);
        // With room for two bytes given, this means the character has no mapping; the whole call
        // then reports 0.
        if (n < 0)
            return 0;
        // The extra 1 preserves a zero from the memset as terminator.
        if (at + size_t(n) + 1 > size_t(size))
            break;
        std::memcpy(out + at, bytes, size_t(n));
        at += size_t(n);
    }
    return converted;
}

int Gb2312ToUni(char* text, unsigned short* units, int capacity)
{
    if (text == nullptr || units == nullptr || capacity < 1)
        return 0;
    std::memset(units, 0, sizeof(unsigned short) * size_t(capacity));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    int stored = 0;
    for (size_t at = 0; stored < capacity && at < length;) {
        unsigned short unit = 0;
        int used = char2uni(bytes + at, clampToInt(length - at), &unit);
        if (used < 0) {
            // an unmapped pair (two bytes remain here): keep an ASCII second byte for the next character
            unit = kReplacement;
            used = bytes[at + 1] < 0x80 ? 1 : 2;
        }
        units[stored++] = unit;
        at += size_t(used);
    }
    return stored;
}

int utf8TGb2312(unsigned char* text, char* out, int n, int size)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    const size_t length = std::strlen(reinterpret_cast<const char*>(text));
    std::unique_ptr<unsigned short[]> work(new (std::nothrow) unsigned short[length + 1]);
    if (!work)
        return 0;
    // The work array is not cleared, so the unit count, not a terminating zero, bounds the next
    // step.
    const int units = utf8_mbstowcs(work.get(), text, std::min(n, clampToInt(length)));
    return UniTGb2312(work.get(), units, out, size);
}

int Gb2312TUtf8(char* text, unsigned char* out, int size)
{
    if (text == nullptr || text[0] == 0 || out == nullptr || size < 1)
        return 0;
    const size_t length = std::strlen(text);
    // length + 1 must still fit in an int for Gb2312ToUni.
    if (length >= size_t(INT_MAX))
        return 0;
    std::unique_ptr<unsigned short[]> work(new (std::nothrow) unsigned short[length + 1]);
    if (!work)
        return 0;
    std::memset(out, 0, size_t(size));
    // At most length units come out, so the cleared array still ends in the 0 that utf8_wcstombs
    // stops at.
    Gb2312ToUni(text, work.get(), int(length + 1));
    return utf8_wcstombs(out, work.get(), size);
}

// Returns 0 on success, -1 for no input, or the bytes needed when out is null or too small; n is
// at least 1 by then, so that figure cannot be mistaken for success.
int cp1252_to_utf8(unsigned char* out, int size, unsigned char const* in, int n)
{
    if (in == nullptr || n <= 0)
        return -1;
    // code points up to the first undefined byte; that byte and all after it count as 0
    size_t defined = 0;
    while (defined < size_t(n) && !isCp1252Undefined(in[defined]))
        ++defined;
    const auto encodedBytes = [](uint32_t cp) -> size_t {
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    };
    size_t length = size_t(n) - defined;  // one zero byte each
    for (size_t i = 0; i < defined; ++i)
        length += encodedBytes(Detail::g_cp1252ToUnicode[in[i]]);
    if (out == nullptr || size < 0 || length > size_t(size))
        return clampToInt(length);

    unsigned char* p = out;
    for (size_t i = 0; i < defined; ++i) {
        const uint32_t cp = Detail::g_cp1252ToUnicode[in[i]];
        const size_t bytes = encodedBytes(cp);
        if (bytes == 1) {
            *p++ = static_cast<unsigned char>(cp);
            continue;
        }
        static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        // Continuation bytes are filled from the last to the second, each taking 6 bits: 0x20AC
        // puts AC in p[2], 82 in p[1], and leaves 2 for the lead byte E2.
        for (size_t k = bytes - 1; k > 0; --k)
            p[k] = static_cast<unsigned char>(0x80 | ((cp >> (6 * (bytes - 1 - k))) & 0x3F));
        p[0] = static_cast<unsigned char>(kLead[bytes] | (cp >> (6 * (bytes - 1))));
        p += bytes;
    }
    std::memset(p, 0, size_t(n) - defined);
    return 0;
}

}  // namespace Utils
}  // namespace Vorna
