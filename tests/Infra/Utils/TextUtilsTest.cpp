/*
 * Checks bounded string helpers, IPv4 text, and conversions between UTF-8, 16-bit units, CP936 and
 * CP1252. Single-character conversions are tested first, then the text conversions that treat bad
 * input and full buffers in their own ways. glibc's iconv serves as the independent reference,
 * reached through iconvConvert for whole strings and through a descriptor of its own in the
 * exhaustive CP936 test. Output areas are often filled with a marker byte beforehand, so the
 * checks also show which bytes were left alone.
 */
#include "Infra/Src/Utils/TextUtils.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <iconv.h>

#include <gtest/gtest.h>

#include "Support/ToolRun.h"

namespace {

using namespace Vorna::Utils;
using Dadad::Test::toHex;

// glibc's iconv for one conversion of a whole input; empty when it rejects any of it.
std::string iconvConvert(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    // Returns text rather than an empty string, so an unavailable charset is not mistaken for
    // rejected input.
    if (cd == iconv_t(-1))
        return "open failed";
    std::string input = in;
    // Enough for the short inputs used here; a result over 64 bytes makes iconv fail and comes
    // back as an empty string.
    char out[64];
    char* inPtr = input.data();
    size_t inLeft = input.size();
    char* outPtr = out;
    size_t outLeft = sizeof(out);
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1) || inLeft != 0)
        return "";
    return std::string(out, sizeof(out) - outLeft);
}

// Takes ints so that values above 0x7F can be listed without a cast, and keeps zero bytes, which a
// string literal passed as a pointer would cut at.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(char(b));
    return s;
}

TEST(TextUtilsTest, SnprintfXTruncatesAndTerminates)
{
    char buffer[8];
    // The result is the number of characters stored, 7 here, where the standard snprintf would
    // return the full 12.
    EXPECT_EQ(snprintf_x(buffer, sizeof(buffer), "%s", "abcdefghijkl"), 7);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(snprintf_x(buffer, sizeof(buffer), "%d", 42), 2);
    EXPECT_STREQ(buffer, "42");
    // With a size of 1 there is room for the terminator only.
    EXPECT_EQ(snprintf_x(buffer, 1, "%s", "x"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(snprintf_x(buffer, 0, "%s", "x"), 0);
}

TEST(TextUtilsTest, BoundedCopyAndAppend)
{
    char d[4];
    // Qualified because the C library has a strncpy with other parameters. This one copies at most
    // the smaller of the count and size - 1, and always terminates here.
    EXPECT_EQ(Vorna::Utils::strncpy(d, sizeof(d), "abcdef", 6), 3u);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(Vorna::Utils::strncpy(d, sizeof(d), "abcdef", 2), 2u);
    EXPECT_STREQ(d, "ab");
    EXPECT_EQ(Vorna::Utils::strncpy(d, sizeof(d), "x", 6), 1u);
    EXPECT_STREQ(d, "x");

    char t[8] = "ab";
    // The room is 8 less the 2 characters already there and the terminator, so 5.
    EXPECT_EQ(Vorna::Utils::strncat(t, sizeof(t), "cdefghij", 10), 5u);  // room for 5 of them
    EXPECT_STREQ(t, "abcdefg");
    std::strcpy(t, "ab");
    EXPECT_EQ(Vorna::Utils::strncat(t, sizeof(t), "c", 4), 4u);  // the smaller number, not what was appended
    EXPECT_STREQ(t, "abc");
    char full[3] = {'a', 'b', 'c'};  // no terminator: nothing may be appended
    EXPECT_EQ(Vorna::Utils::strncat(full, sizeof(full), "d", 1), 0u);
    EXPECT_EQ(full[2], 'c');
}

TEST(TextUtilsTest, DottedIpv4)
{
    const struct
    {
        const char* text;
        uint8_t first, second, third, fourth;
    } cases[] = {
        {"192.168.1.10", 192, 168, 1, 10},
        {"192.168", 192, 168, 0, 0},  // missing numbers count as 0
        {"300.1.2.3", 44, 1, 2, 3},   // low eight bits of 300
        {"10.0.0.-1", 10, 0, 0, 255},
        {"99999999999999.1.1.1", uint8_t(99999999999999ull), 1, 1, 1},
        {"a.b.c.d", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {nullptr, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        const tagKxSIpAddress a = stringToIp(c.text);
        // The first number is stored in the highest byte. On a little-endian machine the four
        // bytes then read as the host-order value 0xC0A8010A, which is checked below.
        EXPECT_EQ(a.bytes[3], c.first);
        EXPECT_EQ(a.bytes[2], c.second);
        EXPECT_EQ(a.bytes[1], c.third);
        EXPECT_EQ(a.bytes[0], c.fourth);
    }
    // The memcpy comparison holds only for this byte order.
    ASSERT_FALSE(is_big_endian());
    const tagKxSIpAddress a = stringToIp("192.168.1.10");
    uint32_t host = 0;
    std::memcpy(&host, &a, sizeof(host));
    EXPECT_EQ(host, 0xC0A8010Au);
    char text[16];
    EXPECT_STREQ(ipToString(a, text, sizeof(text)), "192.168.1.10");
    // A size of 6 holds five characters and the terminator, so the address is cut in the middle of
    // a number.
    EXPECT_STREQ(ipToString(a, text, 6), "192.1");
}

TEST(TextUtilsTest, Utf8DecodeOneCharacter)
{
    const struct
    {
        std::string in;
        int n;
        int result;
        unsigned short unit;
    } cases[] = {
        {"A", 1, 1, 0x41},
        {bytes({0xC3, 0xA9}), 2, 2, 0xE9},
        {bytes({0xE4, 0xB8, 0xAD}), 3, 3, 0x4E2D},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 4, 4, 0xFFFD},  // beyond one unit
        {bytes({0xC0, 0x80}), 2, -1, 0},                  // overlong
        {bytes({0xE0, 0x80, 0x80}), 3, -1, 0},            // overlong
        {bytes({0xC3, 0x41}), 2, -1, 0},                  // ASCII where a continuation byte is due
        {bytes({0xE4, 0xB8, 0xAD}), 2, -1, 0},            // runs out
        {bytes({0x80, 0x80}), 2, -1, 0},                  // continuation byte as lead
        {bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), 7, -1, 0},
        {"A", 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toHex(c.in.data(), c.in.size()) + " n=" + std::to_string(c.n));
        unsigned short unit = 0;
        EXPECT_EQ(utf8_mbtowc(&unit, reinterpret_cast<const unsigned char*>(c.in.data()), c.n), c.result);
        // The unit is compared only on success; the rows that fail give 0 just as a filler.
        if (c.result > 0) {
            EXPECT_EQ(unit, c.unit);
        }
    }
}

TEST(TextUtilsTest, Utf8TextConversionsSkipWhatDoesNotDecodeOrFit)
{
    unsigned short units[8] = {};
    const std::string in = bytes({0x41, 0xFF, 0x42});
    // The undecodable 0xFF is dropped and decoding goes on with the next byte. The result counts
    // the units stored, not the bytes read.
    EXPECT_EQ(utf8_mbstowcs(units, reinterpret_cast<const unsigned char*>(in.data()), 3), 2);
    EXPECT_EQ(units[0], 0x41);
    EXPECT_EQ(units[1], 0x42);
    const std::string zh = bytes({0xE4, 0xB8, 0xAD, 0x00, 0x41});
    EXPECT_EQ(utf8_mbstowcs(units, reinterpret_cast<const unsigned char*>(zh.data()), 5), 1);  // stops at zero

    unsigned char out[8];
    std::memset(out, 0xEE, sizeof(out));
    const unsigned short abc[] = {0x41, 0x42, 0x43, 0};
    EXPECT_EQ(utf8_wcstombs(out, abc, 2), 2);
    EXPECT_EQ(toHex(out, 3), "4142ee");
    const unsigned short mixed[] = {0x41, 0x4E2D, 0x42, 0};
    std::memset(out, 0xEE, sizeof(out));
    // After 'A' two bytes of the limit remain. The 3-byte unit is skipped at the cost of one,
    // which leaves exactly one for 'B'.
    EXPECT_EQ(utf8_wcstombs(out, mixed, 3), 2);  // the 3-byte unit does not fit in 2, costs one byte
    EXPECT_EQ(toHex(out, 3), "4142ee");
    // 1 + 3 + 1 bytes, so a limit of 5 is just enough for all three units.
    EXPECT_EQ(utf8_wcstombs(out, mixed, 5), 5);
    EXPECT_EQ(toHex(out, 5), "41e4b8ad42");
    EXPECT_EQ(utf8_wctomb(out, 0x4E2D, 2), -1);
    EXPECT_EQ(utf8_wctomb(nullptr, 0x41, 2), 0);
}

TEST(TextUtilsTest, EveryUnitRoundTripsThroughUtf8LikeIconv)
{
    // Surrogates are included: each is encoded alone in three bytes and must come back unchanged,
    // as these functions work on single units and do not join pairs.
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        unsigned char out[3];
        const int n = utf8_wctomb(out, static_cast<unsigned short>(u), 3);
        ASSERT_EQ(n, u < 0x80 ? 1 : u < 0x800 ? 2 : 3) << u;
        unsigned short back = 0;
        ASSERT_EQ(utf8_mbtowc(&back, out, n), n) << u;
        ASSERT_EQ(back, u);
        // Each iconvConvert call opens its own descriptor, so only every 97th unit is compared.
        // Surrogates are left out because they are not valid characters on their own and iconv may
        // refuse them.
        if (u % 97 == 0 && (u < 0xD800 || u > 0xDFFF)) {
            // Low byte first, as UCS-2LE requires.
            const std::string ucs2 = bytes({int(u & 0xFF), int(u >> 8)});
            ASSERT_EQ(iconvConvert("UTF-8", "UCS-2LE", ucs2), std::string(reinterpret_cast<char*>(out), size_t(n)));
        }
    }
}

TEST(TextUtilsTest, FirstCharacterOfUtf8Text)
{
    const struct
    {
        std::string in;
        unsigned short unit;
        int length;
    } cases[] = {
        {"A", 0x41, 1},
        {bytes({0xC3, 0xA9}), 0xE9, 2},
        {bytes({0xE4, 0xB8, 0xAD}), 0x4E2D, 3},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0, 0},  // four-byte lead
        {bytes({0xE4, 0xB8}), 0, 3},              // text ends inside the character
        {bytes({0xE4, 0x41}), 0x4, 3},            // bits gathered before the broken byte
        {bytes({0x80}), 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toHex(c.in.data(), c.in.size()));
        // A start value no row expects, so a length that was never written is noticed even where 0
        // is due.
        int length = -7;
        EXPECT_EQ(GetUnicodeFromUtf8(c.in.c_str(), &length), c.unit);
        // The length follows from the lead byte, not from the bytes present: E4 B8 reports 3
        // though the text has 2. With E4 41 the unit is 4, the low four bits of the lead.
        EXPECT_EQ(length, c.length);
    }
}

TEST(TextUtilsTest, Cp936SingleCharacters)
{
    unsigned char out[2] = {0, 0};
    // Units below 0x100 are written as the byte of the same value, without a CP936 pair.
    EXPECT_EQ(uni2char(0x00E9, out, 2), 1);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(uni2char(0x4E2D, out, 2), 2);
    EXPECT_EQ(toHex(out, 2), "d6d0");
    EXPECT_EQ(uni2char(0x4E2D, out, 1), -1);
    // The euro sign is the exception above 0x100 that takes one byte, 0x80, so it fits where a
    // pair does not.
    EXPECT_EQ(uni2char(0x20AC, out, 1), 1);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(uni2char(0x0000, out, 2), -1);
    EXPECT_EQ(uni2char(0xE000, out, 2), -1);  // not mapped
    EXPECT_EQ(uni2char(0x41, out, 0), -1);

    unsigned short unit = 0;
    const unsigned char euro[] = {0x80, 0x41};
    EXPECT_EQ(char2uni(euro, 2, &unit), 1);
    EXPECT_EQ(unit, 0x20AC);
    const unsigned char zhong[] = {0xD6, 0xD0};
    EXPECT_EQ(char2uni(zhong, 2, &unit), 2);
    EXPECT_EQ(unit, 0x4E2D);
    EXPECT_EQ(char2uni(zhong, 1, &unit), 1);  // a lead byte alone goes through the single-byte table
    EXPECT_EQ(unit, 0xD6);
    const unsigned char unmapped[] = {0x81, 0x20};
    // An unmapped pair returns -1 and also sets the unit to 0, so the caller's old value does not
    // survive.
    EXPECT_EQ(char2uni(unmapped, 2, &unit), -1);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(char2uni(zhong, 0, &unit), -1);
}

// The tables must say what glibc's iconv says for every pair, and every pair must come back, except
// the few whose Unicode value lies below U+0100: those are written back as that single byte.
TEST(TextUtilsTest, EveryCp936PairMatchesIconvAndRoundTrips)
{
    iconv_t cd = iconv_open("UCS-2LE", "CP936");
    ASSERT_NE(cd, iconv_t(-1));
    int pairs = 0, latin = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 1; trail <= 0xFF; ++trail) {
            char in[2] = {char(lead), char(trail)};
            unsigned char out[2];
            char* inPtr = in;
            char* outPtr = reinterpret_cast<char*>(out);
            size_t inLeft = 2, outLeft = 2;
            // Resets the descriptor, which is shared by all pairs, so that a failed conversion
            // cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // The output area holds one unit only. A pair therefore counts as mapped only if iconv
            // used both bytes and they made a single unit, not two.
            const bool mapped = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1) && inLeft == 0;
            const unsigned short expected = mapped ? static_cast<unsigned short>(out[0] | (out[1] << 8)) : 0;

            // Differs from 0, so the check on an unmapped pair proves that char2uni really wrote
            // the zero.
            unsigned short unit = 0xBEEF;
            const int used = char2uni(reinterpret_cast<unsigned char*>(in), 2, &unit);
            ASSERT_EQ(used, mapped ? 2 : -1) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(unit, expected) << std::hex << lead << ' ' << trail;
            if (!mapped)
                continue;
            ++pairs;
            unsigned char back[2] = {0, 0};
            if (unit < 0x100) {
                ++latin;
                EXPECT_EQ(uni2char(unit, back, 2), 1);
                EXPECT_EQ(back[0], unit);
                continue;
            }
            ASSERT_EQ(uni2char(unit, back, 2), 2) << std::hex << unit;
            ASSERT_EQ(back[0], lead);
            ASSERT_EQ(back[1], trail);
        }
    }
    iconv_close(cd);
    // Fixed totals guard the loop itself: if iconv suddenly mapped fewer pairs and the tables
    // agreed, the comparisons above would still pass.
    EXPECT_EQ(pairs, 21791);
    EXPECT_EQ(latin, 20);
}

TEST(TextUtilsTest, Cp936TextConversions)
{
    const std::string utf8 = bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 'a', 'b', 0xE2, 0x82, 0xAC});  // "中文ab€"
    const std::string gbk = bytes({0xD6, 0xD0, 0xCE, 0xC4, 'a', 'b', 0x80});
    // Confirms the two hand-written byte strings with iconv before the converters are measured
    // against them.
    ASSERT_EQ(iconvConvert("CP936", "UTF-8", utf8), gbk);

    char out[16];
    std::string in = utf8;
    // The result counts characters, 5, although the CP936 text takes 7 bytes: three for "ab€", the
    // euro being one byte, and two for each of the others.
    EXPECT_EQ(utf8TGb2312(reinterpret_cast<unsigned char*>(in.data()), out, int(in.size()), sizeof(out)), 5);
    EXPECT_EQ(std::string(out), gbk);
    // room for "中文a" and the terminator only: stops before 'b'
    EXPECT_EQ(utf8TGb2312(reinterpret_cast<unsigned char*>(in.data()), out, int(in.size()), 6), 3);
    EXPECT_EQ(std::string(out), gbk.substr(0, 5));
    // a UTF-8 byte count that ends inside the text converts only that far
    EXPECT_EQ(utf8TGb2312(reinterpret_cast<unsigned char*>(in.data()), out, 3, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), gbk.substr(0, 2));

    unsigned char back[32];
    std::string g = gbk;
    // In this direction the result is in bytes, 11 here, unlike the character count above.
    EXPECT_EQ(Gb2312TUtf8(g.data(), back, sizeof(back)), int(utf8.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), utf8);

    unsigned short units[4];
    EXPECT_EQ(Gb2312ToUni(g.data(), units, 3), 3);  // no room for a terminator
    EXPECT_EQ(units[0], 0x4E2D);
    EXPECT_EQ(units[2], 'a');

    unsigned short unmappable[] = {0x41, 0xE000, 0x42, 0};
    std::memset(out, 'x', sizeof(out));
    // One unit without a CP936 form makes the whole call return 0, yet the text before it stays in
    // the output, terminated. The 'x' fill shows that the terminator was written.
    EXPECT_EQ(UniTGb2312(unmappable, 3, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "A");

    std::string empty;
    EXPECT_EQ(utf8TGb2312(reinterpret_cast<unsigned char*>(empty.data()), out, 0, sizeof(out)), 0);
    EXPECT_EQ(Gb2312TUtf8(nullptr, back, sizeof(back)), 0);
    EXPECT_EQ(Gb2312ToUni(nullptr, units, 4), 0);
}

TEST(TextUtilsTest, UnmappedCp936PairBecomesReplacementAndMovesOn)
{
    const struct
    {
        std::string in;
        std::vector<unsigned short> units;
    } cases[] = {
        {bytes({0x81, 0x20, 'A'}), {0xFFFD, 0x20, 'A'}},  // ASCII second byte is kept
        {bytes({0xA2, 0xA0, 'A'}), {0xFFFD, 'A'}},        // unmapped pair of two high bytes
        {bytes({0xD6}), {0xD6}},                          // a lead byte at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toHex(c.in.data(), c.in.size()));
        std::string in = c.in;
        unsigned short units[8];
        const int n = Gb2312ToUni(in.data(), units, 8);
        EXPECT_EQ(std::vector<unsigned short>(units, units + n), c.units);
        // n leaves out the terminator, which is stored right after the last unit when there is
        // room for it.
        EXPECT_EQ(units[n], 0);
    }
}

TEST(TextUtilsTest, Cp1252ToUtf8)
{
    unsigned char out[16];
    const unsigned char euroA[] = {0x80, 0x41};
    std::memset(out, 0xEE, sizeof(out));
    // The result is a status: 0 when everything fitted, the bytes needed when the area is too
    // small, -1 for null or empty input. The euro takes 3 bytes and 'A' one, so 4 is enough and 3
    // is answered with 4, before the first byte is touched.
    EXPECT_EQ(cp1252_to_utf8(out, 4, euroA, 2), 0);
    EXPECT_EQ(toHex(out, 5), "e282ac41ee");  // no terminator
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(cp1252_to_utf8(out, 3, euroA, 2), 4);
    EXPECT_EQ(out[0], 0xEE);
    const unsigned char stop[] = {0x41, 0x81, 0x42};
    // 0x81 has no CP1252 character, so conversion ends there with status 0 and 'B' is never
    // reached. With room to spare, zeros follow the 'A'.
    EXPECT_EQ(cp1252_to_utf8(out, sizeof(out), stop, 3), 0);
    EXPECT_EQ(toHex(out, 3), "410000");
    EXPECT_EQ(cp1252_to_utf8(out, sizeof(out), nullptr, 3), -1);
    EXPECT_EQ(cp1252_to_utf8(out, sizeof(out), euroA, 0), -1);

    // every defined byte as glibc's iconv converts it
    for (int b = 1; b < 256; ++b) {
        // These five bytes are undefined in CP1252, so there is no character to compare.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        const unsigned char in = static_cast<unsigned char>(b);
        // Zeroed first, so that the string built from out ends after the converted bytes.
        std::memset(out, 0, sizeof(out));
        ASSERT_EQ(cp1252_to_utf8(out, sizeof(out), &in, 1), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), iconvConvert("UTF-8", "CP1252", std::string(1, char(b))))
            << b;
    }
}

// Outside text of any bytes: every converter stays inside the areas its arguments describe.
TEST(TextUtilsTest, RandomBytesStayInsideTheirAreas)
{
    std::mt19937 rng(155);
    for (int round = 0; round < 3000; ++round) {
        std::string in(rng() % 24 + 1, '\0');
        // Values 1 to 255: a zero would end the text early for the converters that look for a
        // terminator.
        for (char& c : in)
            c = char(rng() % 255 + 1);
        const int size = int(rng() % 20) + 1;
        // Exactly size bytes on the heap and no EXPECT below: a write past the end shows as a
        // crash or in a memory checker, so rounding this up would hide it.
        std::vector<unsigned char> out(static_cast<size_t>(size));
        // One unit for each input byte plus a terminator. utf8_mbstowcs is given no output size,
        // so it depends on this bound.
        std::vector<unsigned short> units(in.size() + 1);
        std::string copy = in;
        Gb2312TUtf8(copy.data(), out.data(), size);
        // The capacity runs from 1 to the full size, so areas too short for the text are covered
        // too.
        Gb2312ToUni(copy.data(), units.data(), int(rng() % units.size()) + 1);
        utf8TGb2312(reinterpret_cast<unsigned char*>(copy.data()), reinterpret_cast<char*>(out.data()),
                    int(copy.size()), size);
        utf8_mbstowcs(units.data(), reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
        cp1252_to_utf8(out.data(), size, reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
        int length = 0;
        GetUnicodeFromUtf8(in.c_str(), &length);
    }
}

}  // namespace
