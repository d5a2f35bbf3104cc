/*
 * Checks the Base64 encoder and decoder against fixed answers, against the openssl tool and with
 * random text. Callers size the output first, with base64EncodeLen or base64DecodeLen, and both
 * sizes include a terminating zero byte. The encoder returns the count with that byte, the decoder
 * the count without it.
 */
#include "Infra/Src/Utils/Base64.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ToolRun.h"

namespace {

using namespace Vorna::Utils;

std::string encode(const std::string& in)
{
    // The area starts full of 'X', so a terminator that was not written shows up in the check of
    // the last byte.
    std::vector<char> out(size_t(base64EncodeLen(int(in.size()))), 'X');
    const int written = base64Encode(out.data(), in.data(), int(in.size()));
    EXPECT_EQ(written, int(out.size()));
    EXPECT_EQ(out.back(), '\0');
    return std::string(out.data());
}

TEST(Base64Test, EncodesKnownAnswers)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(encode(c.in), c.out);
        EXPECT_EQ(base64EncodeLen(int(std::strlen(c.in))), int(std::strlen(c.out)) + 1);
    }
    // Three bytes give four characters and the terminator, hence 5.
    char out[8];
    EXPECT_EQ(base64Encode(out, "abc", 3), 5);
}

TEST(Base64Test, DecodesLeadingRunAndStopsAtOtherCharacters)
{
    const struct
    {
        const char* text;
        int decodeLen;
        int decoded;
        const char* bytes;
    } cases[] = {
        {"YWI=", 4, 2, "ab"},         // "=" ends the run
        {"YWJj", 4, 3, "abc"},        // whole group
        {"YQ", 4, 1, "a"},            // two characters of a group give one byte
        {"Y", 4, 0, ""},              // a lone character gives nothing
        {"YWJjZ", 7, 3, "abc"},       // likewise after a whole group
        {"Zm9v\nYmFy", 4, 3, "foo"},  // a line break ends the run
        {"", 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The size counts each started group of four as three bytes, plus the terminator: "YWJjZ"
        // has two groups, so 2 * 3 + 1 = 7, although only 3 bytes are decoded.
        EXPECT_EQ(base64DecodeLen(c.text), c.decodeLen);
        std::vector<char> out(size_t(c.decodeLen), 'X');
        EXPECT_EQ(base64Decode(out.data(), c.text), c.decoded);
        EXPECT_EQ(std::string(out.data(), size_t(c.decoded)), c.bytes);
        EXPECT_EQ(out[size_t(c.decoded)], '\0');
    }
}

TEST(Base64Test, NegativeOrHugeLengthsWriteNothingBeyondTheTerminator)
{
    // A negative length counts as empty, leaving just the terminator.
    EXPECT_EQ(base64EncodeLen(-4), 1);
    EXPECT_EQ(base64EncodeLen(2147483647), 0);  // the size does not fit an int
    char out[2] = {'X', 'X'};
    // The length must be refused before the input is read, since "" has a single byte. Not even a
    // terminator is written.
    EXPECT_EQ(base64Encode(out, "", 2147483647), 0);
    EXPECT_EQ(out[0], 'X');
}

TEST(Base64Test, RandomBytesMatchOpensslAndRoundTrip)
{
    std::mt19937 rng(154);
    for (int round = 0; round < 8; ++round) {
        std::string in(size_t(rng() % 300 + round), '\0');
        for (char& c : in)
            c = char(rng());
        SCOPED_TRACE(in.size());
        std::string expected;
        ASSERT_TRUE(Dadad::Test::runTool({"openssl", "base64", "-A"}, in, expected));
        const std::string text = encode(in);
        EXPECT_EQ(text, expected);

        std::vector<char> back(size_t(base64DecodeLen(text.c_str())));
        const int n = base64Decode(back.data(), text.c_str());
        // The data may contain zero bytes, so the string is built from the returned count and not
        // up to the terminator.
        EXPECT_EQ(std::string(back.data(), size_t(n)), in);
    }
}

// The decoder reads outside text: arbitrary bytes must stay within the area base64DecodeLen sizes.
TEST(Base64Test, RandomTextStaysInsideTheSizedArea)
{
    std::mt19937 rng(7);
    const char pool[] = "ABCxyz019+/=\n\x80\xff.";
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 40, '\0');
        // The - 1 leaves out the pool's own terminator, which would end the text early for the
        // decoder.
        for (char& c : text)
            c = pool[rng() % (sizeof(pool) - 1)];
        std::vector<char> out(size_t(base64DecodeLen(text.c_str())));
        const int n = base64Decode(out.data(), text.c_str());
        // Strictly less, because the terminator needs a place after the n bytes.
        ASSERT_LT(size_t(n), out.size());
    }
}

}  // namespace
