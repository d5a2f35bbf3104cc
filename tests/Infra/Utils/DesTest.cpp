/*
 * Checks the DES functions against fixed answers, the openssl tool and a slow reference built from
 * single DES. Keys are not passed to the cipher calls: deskey, des2key and des3key load
 * process-wide schedules for one direction, and des, Ddes and D2des then use whatever was loaded
 * last. So each check loads its key right before it runs the cipher, and loads it again to
 * decrypt. The later tests cover makekey, make2key and make3key, which turn text into keys with
 * the help of a default key that can be replaced.
 */
#include <Infra/Des.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/DesReference.h"
#include "Support/ToolRun.h"

namespace {

using Dadad::Test::Bytes;
using Dadad::Test::fromHex;
using Dadad::Test::opensslCipher;
using Dadad::Test::toHex;

// Three 8-byte keys in a row. The two-key forms use the first 16 bytes, and make3key uses all 24.
const Bytes kDocumentedDefaultKey = fromHex("0123456789abcdeffedcba987654321089abcdef01234567");

Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<unsigned char>(rng());
    return b;
}

Bytes slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// Each 8-byte block of data through block (8 or 16 bytes at a time) with the process-wide schedules.
Bytes eachBlock(void (*block)(const unsigned char*, unsigned char*), size_t blockBytes, const Bytes& data)
{
    // The data must be a whole number of blocks, since the last call reads and writes a full
    // block. The key has to be loaded beforehand.
    Bytes out(data.size());
    for (size_t at = 0; at < data.size(); at += blockBytes)
        block(data.data() + at, out.data() + at);
    return out;
}

// Blocks side by side through three single-DES stages (key, mode); after the first and the second stage
// the right word of each block is exchanged with the left word of the next. Built from deskey and des
// alone, which the FIPS answers below pin.
Bytes chainedReference(const Bytes& in, const std::vector<std::pair<Bytes, int>>& stages)
{
    Bytes b = in;
    const size_t blocks = b.size() / 8;
    for (size_t s = 0; s < stages.size(); ++s) {
        // This replaces the process-wide schedule, so a caller has to load its own key after the
        // reference has run, or be done with it before.
        deskey(stages[s].first.data(), stages[s].second);
        for (size_t k = 0; k < blocks; ++k)
            des(b.data() + 8 * k, b.data() + 8 * k);
        // No exchange follows the last stage.
        if (s + 1 < stages.size()) {
            // Three blocks exchange bytes 4-7 with 8-11 and 12-15 with 16-19. The first 4 and the
            // last 4 bytes stay in place, and a single block exchanges nothing.
            for (size_t k = 0; k + 1 < blocks; ++k) {
                for (int i = 0; i < 4; ++i)
                    std::swap(b[8 * k + 4 + size_t(i)], b[8 * k + 8 + size_t(i)]);
            }
        }
    }
    return b;
}

TEST(DesTest, FipsKnownAnswers)
{
    const struct
    {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},  // variable plaintext
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},  // variable key
        {"0001010101010101", "95f8a5e5dd31d900", "8000000000000000"},  // parity bits are ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = fromHex(c.key), plain = fromHex(c.plain);
        unsigned char out[8];
        deskey(key.data(), DADAD_DES_ENCRYPT);
        des(plain.data(), out);
        EXPECT_EQ(toHex(out, 8), c.cipher);
        // The direction is part of the loaded schedule, so the same key is loaded again before des
        // can decrypt.
        deskey(key.data(), DADAD_DES_DECRYPT);
        des(out, out);  // in place
        EXPECT_EQ(toHex(out, 8), c.plain);
    }
}

TEST(DesTest, RandomKeysMatchOpenssl)
{
    std::mt19937 rng(463);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // One random key serves all three forms: 8 bytes of it for single DES, 16 for two keys and
        // 24 for three.
        const Bytes key = randomBytes(rng, 24);
        // Between 1 and 6 whole blocks, 8 to 48 bytes, so no padding comes into play.
        const Bytes data = randomBytes(rng, 8 * (1 + rng() % 6));

        deskey(key.data(), DADAD_DES_ENCRYPT);
        const Bytes single = eachBlock(des, 8, data);
        EXPECT_EQ(single, opensslCipher("des-ecb", slice(key, 0, 8), {}, data, false));
        deskey(key.data(), DADAD_DES_DECRYPT);
        EXPECT_EQ(eachBlock(des, 8, single), data);

        des2key(key.data(), DADAD_DES_ENCRYPT);
        const Bytes twoKey = eachBlock(Ddes, 8, data);
        EXPECT_EQ(twoKey, opensslCipher("des-ede", slice(key, 0, 16), {}, data, false));
        des2key(key.data(), DADAD_DES_DECRYPT);
        EXPECT_EQ(eachBlock(Ddes, 8, twoKey), data);

        des3key(key.data(), DADAD_DES_ENCRYPT);
        const Bytes threeKey = eachBlock(Ddes, 8, data);
        EXPECT_EQ(threeKey, opensslCipher("des-ede3", key, {}, data, false));
        des3key(key.data(), DADAD_DES_DECRYPT);
        EXPECT_EQ(eachBlock(Ddes, 8, threeKey), data);
    }
}

TEST(DesTest, D2desIsTheChainedFormOfThreeStages)
{
    std::mt19937 rng(2);
    const Bytes key = randomBytes(rng, 24);
    const Bytes k1 = slice(key, 0, 8), k2 = slice(key, 8, 8), k3 = slice(key, 16, 8);
    const Bytes data = randomBytes(rng, 16);
    // Computed before des3key below, because the reference loads keys of its own.
    const Bytes expected =
        chainedReference(data, {{k1, DADAD_DES_ENCRYPT}, {k2, DADAD_DES_DECRYPT}, {k3, DADAD_DES_ENCRYPT}});

    des3key(key.data(), DADAD_DES_ENCRYPT);
    unsigned char out[16];
    D2des(data.data(), out);
    EXPECT_EQ(Bytes(out, out + 16), expected);
    des3key(key.data(), DADAD_DES_DECRYPT);
    D2des(out, out);
    EXPECT_EQ(Bytes(out, out + 16), data);

    // With two keys the third stage uses the first key again, as the stages of the reference show.
    des2key(key.data(), DADAD_DES_ENCRYPT);
    D2des(data.data(), out);
    EXPECT_EQ(Bytes(out, out + 16),
              chainedReference(data, {{k1, DADAD_DES_ENCRYPT}, {k2, DADAD_DES_DECRYPT}, {k1, DADAD_DES_ENCRYPT}}));
}

TEST(DesTest, SchedulesSaveAndLoad)
{
    const Bytes key = fromHex("133457799bbcdff1"), other = fromHex("0123456789abcdef");
    const Bytes plain = fromHex("0123456789abcdef");
    uint32_t saved[32];
    deskey(key.data(), DADAD_DES_ENCRYPT);
    cpkey(saved);
    // Loads a different key in between, so the right answer can only come from the schedule that
    // usekey brings back.
    deskey(other.data(), DADAD_DES_ENCRYPT);
    usekey(saved);
    unsigned char out[8];
    des(plain.data(), out);
    EXPECT_EQ(toHex(out, 8), "85e813540f0ab405");

    // Three schedules of 32 words each.
    uint32_t all[96], back[96];
    des3key(kDocumentedDefaultKey.data(), DADAD_DES_ENCRYPT);
    cp3key(all);
    deskey(other.data(), DADAD_DES_ENCRYPT);
    use3key(all);
    cp3key(back);
    EXPECT_EQ(0, std::memcmp(all, back, sizeof(all)));

    // desfunc works in place on two words with the schedule it is given. The words hold the bytes
    // most significant first, so 01 23 45 67 becomes 0x01234567.
    uint32_t block[2] = {0x01234567, 0x89ABCDEF};
    deskey(key.data(), DADAD_DES_ENCRYPT);
    cpkey(saved);
    desfunc(block, saved);
    unsigned char bytes[8];
    unscrun(block, bytes);
    EXPECT_EQ(toHex(bytes, 8), "85e813540f0ab405");
    uint32_t words[2];
    // The way back from unscrun: bytes 85 e8 13 54 become the word 0x85E81354.
    scrunch(bytes, words);
    EXPECT_EQ(words[0], 0x85E81354u);
    EXPECT_EQ(words[1], 0x0F0AB405u);
}

// makekey is CBC of the zero-padded text chunks under two-key triple DES with the default key, the
// default key's first 8 bytes as the initial value, keeping the last block.
TEST(DesTest, MakekeyMatchesOpensslAndWipesTheText)
{
    const Bytes k16 = slice(kDocumentedDefaultKey, 0, 16), iv = slice(kDocumentedDefaultKey, 0, 8);
    for (const std::string text : {"", "abc", "0123456789ABCDEFxyz", "\xC1\xE2z"}) {
        SCOPED_TRACE(text);
        Bytes padded;
        // Only the low 7 bits of a character count, so 0xC1 enters as 0x41.
        for (char c : text)
            padded.push_back(static_cast<unsigned char>(c & 0x7F));
        // Rounds up to whole blocks: 19 characters become (19 + 7) / 8 * 8 = 24 bytes. Empty text
        // still gives one block of zeros.
        padded.resize(std::max<size_t>(8, (padded.size() + 7) / 8 * 8), 0);
        const Bytes cbc = opensslCipher("des-ede-cbc", k16, iv, padded, false);
        ASSERT_EQ(cbc.size(), padded.size());

        uint32_t before[96], after[96];
        // Loads a key other than the default, so a makekey that left its own schedules behind
        // would be noticed.
        des3key(fromHex("133457799bbcdff1133457799bbcdff1133457799bbcdff1").data(), DADAD_DES_ENCRYPT);
        cp3key(before);
        // makekey overwrites its text with zeros, so it gets a copy and text stays available for
        // the comparison.
        std::string copy = text;
        unsigned char key[8];
        makekey(copy.data(), key);
        EXPECT_EQ(Bytes(key, key + 8), slice(cbc, cbc.size() - 8, 8));
        EXPECT_EQ(copy, std::string(text.size(), '\0'));
        cp3key(after);
        EXPECT_EQ(0, std::memcmp(before, after, sizeof(before)));  // the process-wide schedules are left alone
    }
}

TEST(DesTest, Make2keyAndMake3keyChainTheirBlocks)
{
    const Bytes dk = kDocumentedDefaultKey;
    const Bytes k1 = slice(dk, 0, 8), k2 = slice(dk, 8, 8), k3 = slice(dk, 16, 8);
    std::string text = "a text longer than twenty-four bytes";  // two rounds of make3key, three of make2key

    // Mixes the next piece of text into the running block. Past the end of the text the bytes stay
    // as they are, so a short last piece changes only the front.
    auto xorText = [](Bytes out, const std::string& t, size_t from) {
        for (size_t i = 0; i < out.size() && from + i < t.size(); ++i)
            out[i] ^= static_cast<unsigned char>(t[from + i] & 0x7F);
        return out;
    };
    // The default key is both the starting block and the source of the stage keys. The 36
    // characters are taken at 0, 16 and 32, the last round having only 4.
    Bytes expected2 = slice(dk, 0, 16);
    for (size_t from = 0; from < text.size(); from += 16)
        expected2 = chainedReference(xorText(expected2, text, from),
                                     {{k1, DADAD_DES_ENCRYPT}, {k2, DADAD_DES_DECRYPT}, {k1, DADAD_DES_ENCRYPT}});
    Bytes expected3 = dk;
    for (size_t from = 0; from < text.size(); from += 24)
        expected3 = chainedReference(xorText(expected3, text, from),
                                     {{k1, DADAD_DES_ENCRYPT}, {k2, DADAD_DES_DECRYPT}, {k3, DADAD_DES_ENCRYPT}});

    std::string copy = text;
    unsigned char key2[16], key3[24];
    make2key(copy.data(), key2);
    EXPECT_EQ(Bytes(key2, key2 + 16), expected2);
    copy = text;
    make3key(copy.data(), key3);
    EXPECT_EQ(Bytes(key3, key3 + 24), expected3);
    EXPECT_EQ(copy, std::string(text.size(), '\0'));

    // An array and not a pointer to the literal, because make3key writes zeros over its text.
    char abc[] = "abc";  // the answer the interposition test expects
    make3key(abc, key3);
    EXPECT_EQ(toHex(key3, 24), "c966f618aa414913775f286d5688d8859c4e6b2dd7e01c49");
}

TEST(DesTest, DefaultKeyIsAReplaceableSetting)
{
    unsigned char current[24];
    desGetDefaultKey(current);
    EXPECT_EQ(Bytes(current, current + 24), kDocumentedDefaultKey);

    std::string text = "abc";
    unsigned char withDefault[8], withOther[8];
    // Kept until the end, to show that the same text gives the same key once the default is back.
    makekey(text.data(), withDefault);

    const Bytes other = fromHex("8899aabbccddeeff00112233445566778899aabbccddeeff");
    desSetDefaultKey(other.data());
    desGetDefaultKey(current);
    EXPECT_EQ(Bytes(current, current + 24), other);
    // The earlier makekey call has zeroed the text, so it is filled again.
    text = "abc";
    makekey(text.data(), withOther);
    // Three characters fit one block, so the chaining is just one XOR with the first 8 bytes of
    // the key, and a single block without an initial value is enough for openssl.
    Bytes block = slice(other, 0, 8);
    for (int i = 0; i < 3; ++i)
        block[size_t(i)] ^= static_cast<unsigned char>("abc"[i]);
    EXPECT_EQ(Bytes(withOther, withOther + 8), opensslCipher("des-ede", slice(other, 0, 16), {}, block, false));

    // The setting is process-wide, so leaving the other key in place would change the keys derived
    // in later tests.
    desSetDefaultKey(nullptr);  // back to the documented default
    text = "abc";
    makekey(text.data(), withOther);
    EXPECT_EQ(toHex(withOther, 8), toHex(withDefault, 8));
}

}  // namespace
