/*
 * Checks SHA-1 through both of its interfaces, the SHA1Init, SHA1Update and SHA1Final functions on
 * a plain context and the CSha1 object, with one shared table of known answers. The object is also
 * tested for repeated results, restarting after a finished digest and short output areas, and
 * compared with the sha1sum tool on random data. The last test pins the byte layout of the
 * context.
 */
#include "Infra/Src/Utils/Sha1.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Support/ToolRun.h"

namespace {

using Dadad::Test::toHex;
using Vorna::Utils::CSha1;

std::string hexOf(CSha1& sha)
{
    char hex[41];
    sha.hex(hex, sizeof(hex));
    return hex;
}

void feed(CSha1& sha, const std::string& text)
{
    sha.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

struct SKnownAnswer
{
    // An owning string, because the last message is a million characters built at startup; the
    // digests are literals and can stay pointers.
    std::string text;
    const char* digest;
};

const SKnownAnswer kFips180[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(SHA1Test, ExportedFunctionsGiveFips180Answers)
{
    for (const auto& c : kFips180) {
        // Only the first 20 characters, so that a failure does not print the million-character
        // message.
        SCOPED_TRACE(c.text.substr(0, 20));
        SHA1Context ctx;
        SHA1Init(&ctx);
        // in uneven pieces, so that the buffering across blocks is exercised
        for (size_t at = 0; at < c.text.size();) {
            // The sizes run 1, 2, 4, 8, 16, 32, 64, then 31, because at is 127 by then and 127 %
            // 97 + 1 is 31. The + 1 keeps a piece from being empty, so the loop always moves on.
            const size_t piece = std::min<size_t>(at % 97 + 1, c.text.size() - at);
            SHA1Update(&ctx, reinterpret_cast<const uint8_t*>(c.text.data() + at), uint32_t(piece));
            at += piece;
        }
        uint8_t digest[20];
        SHA1Final(&ctx, digest);
        EXPECT_EQ(toHex(digest, sizeof(digest)), c.digest);
        SHA1Final(&ctx, nullptr);  // a null digest area is allowed
    }
}

TEST(CSha1Test, ObjectGivesFips180Answers)
{
    for (const auto& c : kFips180) {
        SCOPED_TRACE(c.text.substr(0, 20));
        CSha1 sha;
        feed(sha, c.text);
        EXPECT_EQ(hexOf(sha), c.digest);
    }
}

TEST(CSha1Test, FinalIsStableAndUpdateAfterItStartsAgain)
{
    CSha1 sha;
    feed(sha, "abc");
    EXPECT_EQ(hexOf(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexOf(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // An update without bytes does not count as new input, so the finished digest stays. The next
    // one, with bytes, starts over.
    feed(sha, "");
    EXPECT_EQ(hexOf(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
    feed(sha, "abc");
    EXPECT_EQ(hexOf(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CSha1Test, OutputsRespectTheGivenLength)
{
    CSha1 sha;
    feed(sha, "abc");
    // One byte beyond the 20 of a digest, to show that even a length of 100 leaves the last 0xAA
    // alone.
    unsigned char digest[21];
    std::memset(digest, 0xAA, sizeof(digest));
    sha.final(digest, 3);
    EXPECT_EQ(toHex(digest, 4), "a9993eaa");
    sha.final(digest, 100);  // at most the 20 digest bytes
    EXPECT_EQ(toHex(digest, 21), "a9993e364706816aba3e25717850c26c9cd0d89daa");

    char hex[42];
    std::memset(hex, '#', sizeof(hex));
    sha.hex(hex, 7);
    EXPECT_EQ(std::string(hex, 8), "a9993e3#");
    // 40 fits the digits exactly and leaves no terminator, so the '#' at index 40 survives; 41
    // adds it.
    sha.hex(hex, 40);
    EXPECT_EQ(std::string(hex, 41), "a9993e364706816aba3e25717850c26c9cd0d89d#");
    sha.hex(hex, 41);
    EXPECT_EQ(std::string(hex), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CSha1Test, RandomPiecesMatchSha1sum)
{
    std::mt19937 rng(1801);
    for (int round = 0; round < 6; ++round) {
        std::string data(rng() % 20000, '\0');
        for (char& c : data)
            c = char(rng());
        SCOPED_TRACE(data.size());
        CSha1 sha;
        for (size_t at = 0; at < data.size();) {
            const size_t piece = std::min<size_t>(rng() % 200, data.size() - at);
            sha.update(reinterpret_cast<const unsigned char*>(data.data() + at), piece);
            at += piece;
        }
        std::string out;
        ASSERT_TRUE(Dadad::Test::runTool({"sha1sum"}, data, out));
        // Only the 40 digits are compared; sha1sum prints a file name after them.
        EXPECT_EQ(hexOf(sha), out.substr(0, 40));
    }
}

TEST(SHA1Test, ContextLayoutIsFixed)
{
    static_assert(sizeof(SHA1Context) == 96, "exported record");
    // The five 32-bit state words fill bytes 8 to 27, the count follows at 28, and the 64-byte
    // block buffer from 32 ends the record at 96. Moving a field breaks callers that were built
    // with this layout.
    EXPECT_EQ(offsetof(SHA1Context, state), 8u);
    EXPECT_EQ(offsetof(SHA1Context, bufferedBytes), 28u);
    EXPECT_EQ(offsetof(SHA1Context, buffer), 32u);
}

}  // namespace
