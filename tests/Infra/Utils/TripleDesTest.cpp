/*
 * Checks a DES and triple DES cipher object against three references: OpenSSL's output for the
 * same key and data, a fixed ciphertext, and the library's own exported DES routines. Key, IV and
 * text mostly come from generators with fixed seeds, so a failing run repeats exactly. Round trips
 * go through run(), which expects the cipher to report that the whole input was processed; cases
 * that expect a refusal call the cipher directly and inspect the output buffer. The last case runs
 * const cipher objects and the exported routines at the same time to show that they share no key
 * state.
 */
#include "Infra/Src/Utils/TripleDes.h"

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Des.h>

#include "Support/DesReference.h"
#include "Support/PrintCapture.h"
#include "Support/ToolRun.h"

namespace {

using Dadad::Test::Bytes;
using Dadad::Test::fromHex;
using Dadad::Test::opensslCipher;
using Vorna::Utils::CTripleDes;

// Takes one generator value per byte and keeps its low 8 bits, so the seed and the order of the
// calls together fix the key, IV and text of a test. Reordering two calls changes the data of
// both.
Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<unsigned char>(rng());
    return b;
}

// Fits only input that the cipher takes whole. The check inside is non-fatal, so after a false
// result the buffer still comes back and the caller's own comparison runs too.
Bytes run(const CTripleDes& cipher, bool encrypt, const Bytes& in)
{
    Bytes out(in.size());
    const bool whole =
        encrypt ? cipher.encrypt(out.data(), in.data(), in.size()) : cipher.decrypt(out.data(), in.data(), in.size());
    EXPECT_TRUE(whole);
    return out;
}

TEST(CTripleDesTest, ModesMatchOpenssl)
{
    // Key lengths of 8, 16 and 24 bytes select single, two-key and three-key DES, and each is
    // tried without and with chaining.
    const struct
    {
        size_t keyBytes;
        bool cbc;
        const char* cipher;
    } cases[] = {
        {8, false, "des-ecb"},     {8, true, "des-cbc"},    {16, false, "des-ede"},
        {16, true, "des-ede-cbc"}, {24, false, "des-ede3"}, {24, true, "des-ede3-cbc"},
    };
    std::mt19937 rng(1159);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        const Bytes key = randomBytes(rng, c.keyBytes);
        // The constructor tells the modes apart by the IV pointer: null means ECB. OpenSSL gets
        // the empty vector in that case.
        const Bytes iv = c.cbc ? randomBytes(rng, 8) : Bytes();
        // 64 bytes make eight blocks, so in CBC seven of them depend on an earlier ciphertext
        // block.
        const Bytes data = randomBytes(rng, 64);
        const CTripleDes cipher(key.data(), key.size(), CTripleDes::eBlock8, c.cbc ? iv.data() : nullptr);
        EXPECT_EQ(cipher.blockSize(), 8u);

        const Bytes encrypted = run(cipher, true, data);
        EXPECT_EQ(encrypted, opensslCipher(c.cipher, key, iv, data, false));
        EXPECT_EQ(run(cipher, false, encrypted), data);

        // Source and destination are the same buffer here. CBC decryption needs the previous
        // ciphertext block, which the in-place write has by then replaced with plaintext, so the
        // cipher has to keep a copy of it.
        Bytes inPlace = encrypted;
        EXPECT_TRUE(cipher.decrypt(inPlace.data(), inPlace.data(), inPlace.size()));
        EXPECT_EQ(inPlace, data);
        EXPECT_TRUE(cipher.encrypt(inPlace.data(), inPlace.data(), inPlace.size()));
        EXPECT_EQ(inPlace, encrypted);
    }
}

TEST(CTripleDesTest, KeyLengthsBetweenTheSizesArePaddedWithZeros)
{
    const Bytes key = fromHex("0123456789abcdef0123");  // 10 bytes: two-key with 8-15 zero-padded
    Bytes padded = key;
    // Six zero bytes bring the 10-byte key up to the 16 that des-ede takes.
    padded.resize(16, 0);
    const Bytes data = fromHex("4e6f772069732074");
    const CTripleDes cipher(key.data(), key.size(), CTripleDes::eBlock8, nullptr);
    EXPECT_EQ(run(cipher, true, data), opensslCipher("des-ede", padded, {}, data, false));

    Bytes longKey(30, 0x5A);  // only 24 bytes are kept
    const CTripleDes a(longKey.data(), longKey.size(), CTripleDes::eBlock8, nullptr);
    const CTripleDes b(longKey.data(), 24, CTripleDes::eBlock8, nullptr);
    EXPECT_EQ(run(a, true, data), run(b, true, data));
}

TEST(CTripleDesTest, RepeatedKeyEqualsSingleDes)
{
    const Bytes k = fromHex("133457799bbcdff1");
    // With the same key three times, the decrypt step of encrypt-decrypt-encrypt undoes the first
    // step, which leaves a single encryption.
    Bytes k3 = k;
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    const Bytes data = fromHex("0123456789abcdef0123456789abcdef");
    const CTripleDes single(k.data(), k.size(), CTripleDes::eBlock8, nullptr);
    const CTripleDes triple(k3.data(), k3.size(), CTripleDes::eBlock8, nullptr);
    EXPECT_EQ(run(triple, true, data), run(single, true, data));
    // Both plaintext blocks are equal, so in ECB the same eight ciphertext bytes appear twice.
    // This also ties the result to a fixed value, not just to the other object.
    EXPECT_EQ(run(single, true, data), fromHex("85e813540f0ab40585e813540f0ab405"));
}

TEST(CTripleDesTest, PartialBlockProcessesWholeBlocksOnly)
{
    std::mt19937 rng(20);
    const Bytes key = randomBytes(rng, 24);
    // 20 bytes are two whole blocks and a rest of 4, hence the real_size(16) in the log lines
    // below.
    const Bytes data = randomBytes(rng, 20);
    const CTripleDes cipher(key.data(), key.size(), CTripleDes::eBlock8, nullptr);
    Dadad::Test::CPrintCapture log;
    // The 0xEE filling shows afterwards which bytes the cipher left alone.
    Bytes out(20, 0xEE);
    EXPECT_FALSE(cipher.encrypt(out.data(), data.data(), data.size()));
    EXPECT_EQ(
        log.count("CTripleDes::encrypt(): size is not the multiple of the 'BlockSize'!!! size(20), real_size(16)"), 1u);
    // A false result does not mean that nothing was done: the first 16 bytes are encrypted as
    // usual.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
              opensslCipher("des-ede3", key, {}, Bytes(data.begin(), data.begin() + 16), false));
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(4, 0xEE));
    Bytes back(20, 0xEE);
    // The ciphertext is the first 16 bytes of out; its last four are still filling and take no
    // part in the result.
    EXPECT_FALSE(cipher.decrypt(back.data(), out.data(), out.size()));
    EXPECT_EQ(
        log.count("CTripleDes::decrypt(): size is not the multiple of the 'BlockSize'!!! size(20), real_size(16)"), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), Bytes(data.begin(), data.begin() + 16));
    EXPECT_EQ(Bytes(back.begin() + 16, back.end()), Bytes(4, 0xEE));
}

TEST(CTripleDesTest, CbcRestartsAtEveryCall)
{
    std::mt19937 rng(3);
    const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 8), data = randomBytes(rng, 32);
    const CTripleDes cipher(key.data(), key.size(), CTripleDes::eBlock8, iv.data());
    // If the chaining value of the first call carried over into the second, the two ciphertexts
    // would differ.
    EXPECT_EQ(run(cipher, true, data), run(cipher, true, data));
}

TEST(CTripleDesTest, SixteenByteBlocksUseTheChainedForm)
{
    std::mt19937 rng(16);
    const Bytes key = randomBytes(rng, 24), iv = randomBytes(rng, 16), data = randomBytes(rng, 48);
    // ECB reference: the exported D2des per 16-byte block
    Bytes expected(data.size());
    // Loads the key of the exported routines, which D2des uses both in this loop and again for the
    // CBC check further down. No other des3key call may come between them.
    des3key(key.data(), DADAD_DES_ENCRYPT);
    for (size_t at = 0; at < data.size(); at += 16)
        D2des(data.data() + at, expected.data() + at);

    const CTripleDes ecb(key.data(), key.size(), CTripleDes::eBlock16, nullptr);
    EXPECT_EQ(ecb.blockSize(), 16u);
    EXPECT_EQ(run(ecb, true, data), expected);
    EXPECT_EQ(run(ecb, false, expected), data);

    const CTripleDes cbc(key.data(), key.size(), CTripleDes::eBlock16, iv.data());
    const Bytes chained = run(cbc, true, data);
    // CBC encrypts the first plaintext block XORed with the IV, here over the full 16 bytes. Only
    // this block is compared with D2des; the later ones are covered by the round trip.
    Bytes first(data.begin(), data.begin() + 16);
    for (size_t i = 0; i < 16; ++i)
        first[i] ^= iv[i];
    unsigned char firstOut[16];
    D2des(first.data(), firstOut);
    EXPECT_EQ(Bytes(chained.begin(), chained.begin() + 16), Bytes(firstOut, firstOut + 16));
    EXPECT_EQ(run(cbc, false, chained), data);

    // a short key stays single DES in 8-byte blocks whatever the block type
    const CTripleDes shortKey(key.data(), 8, CTripleDes::eBlock16, nullptr);
    EXPECT_EQ(shortKey.blockSize(), 8u);
}

TEST(CTripleDesTest, EmptyKeyFailsWithoutWriting)
{
    const unsigned char key[8] = {};
    const CTripleDes cipher(key, 0, CTripleDes::eBlock8, nullptr);
    // The input is two whole blocks, so the size cannot be the reason for the refusal; the key
    // length of 0 is.
    Bytes in(16, 1), out(16, 0xEE);
    EXPECT_FALSE(cipher.encrypt(out.data(), in.data(), in.size()));
    EXPECT_FALSE(cipher.decrypt(out.data(), in.data(), in.size()));
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

// Objects keep their own schedules: two ciphers on two threads, and the exported routines on a third,
// never disturb each other's results.
TEST(CTripleDesTest, ObjectsOnSeveralThreadsDoNotInterfere)
{
    std::mt19937 rng(2);
    const Bytes keyA = randomBytes(rng, 24), keyB = randomBytes(rng, 16), data = randomBytes(rng, 256);
    const CTripleDes a(keyA.data(), keyA.size(), CTripleDes::eBlock8, nullptr);
    // The first 8 data bytes serve as the IV, so this object runs two-key CBC while the other runs
    // three-key ECB.
    const CTripleDes b(keyB.data(), keyB.size(), CTripleDes::eBlock8, data.data());
    // Computed before a thread starts, so these results are free of interference.
    const Bytes expectedA = run(a, true, data), expectedB = run(b, true, data);

    std::atomic<int> wrong{0};
    // The result of encrypt is ignored because a failed call would also show as a wrong output.
    auto worker = [&wrong, &data](const CTripleDes* cipher, const Bytes* expected) {
        Bytes out(data.size());
        for (int i = 0; i < 300; ++i) {
            cipher->encrypt(out.data(), data.data(), data.size());
            if (out != *expected)
                ++wrong;
        }
    };
    auto exported = [&keyA]() {
        unsigned char block[8] = {};
        for (int i = 0; i < 3000; ++i) {
            // Alternates the mode argument between 0 and 1, so the exported key state is rewritten
            // before each block while both workers encrypt.
            des3key(keyA.data(), i % 2);
            Ddes(block, block);
        }
    };
    std::thread t1(worker, &a, &expectedA), t2(worker, &b, &expectedB), t3(exported);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
