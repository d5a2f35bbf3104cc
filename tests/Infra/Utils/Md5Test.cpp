/*
 * Checks the MD5 class against published answers, then its finishing and output-length rules, and
 * last against the md5sum tool. Text goes in through update and comes out through final or hex,
 * both of which finish the digest without losing it. A finished object repeats its result until
 * more bytes arrive or init is called.
 */
#include "Infra/Src/Utils/Md5.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Support/ToolRun.h"

namespace {

using Vorna::Utils::CMd5;

std::string hexOf(CMd5& md5)
{
    // 32 hex digits and the terminator that the returned std::string relies on.
    char hex[33];
    md5.hex(hex, sizeof(hex));
    return hex;
}

void feed(CMd5& md5, const std::string& text)
{
    md5.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(CMd5Test, Rfc1321TestSuite)
{
    const struct
    {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CMd5 md5;
        feed(md5, c.text);
        EXPECT_EQ(hexOf(md5), c.digest);
    }
}

TEST(CMd5Test, FinalIsStableAndUpdateAfterItStartsAgain)
{
    CMd5 md5;
    feed(md5, "abc");
    unsigned char first[16], second[16];
    md5.final(first, sizeof(first));
    md5.final(second, sizeof(second));
    EXPECT_EQ(0, std::memcmp(first, second, 16));
    EXPECT_EQ(hexOf(md5), "900150983cd24fb0d6963f7d28e17f72");

    md5.update(nullptr, 5);  // ignored: still finished
    md5.update(reinterpret_cast<const unsigned char*>("x"), 0);
    EXPECT_EQ(hexOf(md5), "900150983cd24fb0d6963f7d28e17f72");
    // The first real byte after finishing drops the old state; a continued digest would be that of
    // "abca".
    feed(md5, "a");  // a new digest of "a" alone
    EXPECT_EQ(hexOf(md5), "0cc175b9c0f1b6a831c399e269772661");
    md5.init();
    EXPECT_EQ(hexOf(md5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CMd5Test, OutputsRespectTheGivenLength)
{
    CMd5 md5;
    feed(md5, "abc");
    // One byte longer than a digest, so the 0xAA fill shows where writing stopped: after a length
    // of 4 the fifth byte is still aa.
    unsigned char digest[17];
    std::memset(digest, 0xAA, sizeof(digest));
    md5.final(digest, 4);
    EXPECT_EQ(Dadad::Test::toHex(digest, 5), "90015098aa");

    char hex[34];
    std::memset(hex, '#', sizeof(hex));
    // A length too small for all the digits cuts the text and leaves out the terminator, so the
    // sixth character is still '#'.
    md5.hex(hex, 5);
    EXPECT_EQ(std::string(hex, 6), "90015#");
    md5.hex(hex, 32);  // exactly the characters, no room for a terminator
    EXPECT_EQ(std::string(hex, 33), "900150983cd24fb0d6963f7d28e17f72#");
    md5.hex(hex, 33);
    EXPECT_EQ(hex[32], '\0');
}

TEST(CMd5Test, RandomPiecesMatchMd5sum)
{
    std::mt19937 rng(1321);
    for (int round = 0; round < 6; ++round) {
        std::string data(rng() % 20000, '\0');
        for (char& c : data)
            c = char(rng());
        SCOPED_TRACE(data.size());
        CMd5 md5;
        for (size_t at = 0; at < data.size();) {
            // Pieces of 0 to 199 bytes end at arbitrary places within MD5's 64-byte blocks. A
            // piece of 0 leaves at where it is and the loop draws again.
            const size_t piece = std::min<size_t>(rng() % 200, data.size() - at);
            md5.update(reinterpret_cast<const unsigned char*>(data.data() + at), piece);
            at += piece;
        }
        std::string out;
        ASSERT_TRUE(Dadad::Test::runTool({"md5sum"}, data, out));
        // md5sum prints the file name after the digest, so only the first 32 characters are
        // compared.
        EXPECT_EQ(hexOf(md5), out.substr(0, 32));
    }
}

}  // namespace
