// The compressed-payload decoder: fields bit by bit, images through a reference encoder written from
// the code's definition, the decoded size, and payloads that would lead a decoder outside its memory.
#include "GigEStack/Src/GigECompress.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CompressEncoder.h"

namespace {
// the largest single allocation since the last reset, to show what a header makes the decoder ask for
std::atomic<size_t> g_largestAllocation{0};
}  // namespace

// Replaces the program's global operator new and delete, so that a test can read the largest
// single request since it last cleared the counter, and then drives CGigECompress with well-formed
// and damaged payloads. A payload here is a header, the code in two halves and a closing 4-byte
// word with the offset of the second half, which compressDecode also takes as an argument.
// getRealPayloadSize holds a header against the frame and gives the decoded size, or 0 for a
// refusal. A decoder keeps its table between calls, so some results depend on what the same object
// saw before.
void* operator new(size_t bytes)
{
    // A failed exchange reloads seen, so the loop ends either with this size stored or with
    // another thread's larger one in place; a smaller request cannot overwrite a larger one.
    size_t seen = g_largestAllocation.load();
    while (bytes > seen && !g_largestAllocation.compare_exchange_weak(seen, bytes)) {
    }
    // malloc(0) may return null, which would look like a failure here, so a request for no bytes
    // asks for one.
    if (void* memory = std::malloc(bytes != 0 ? bytes : 1))
        return memory;
    throw std::bad_alloc();
}
// out of line: inlined, the compiler pairs free() with the standard operator new and warns
[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}
// The compiler may pick the sized form where it knows the object's size. The memory came from
// malloc all the same, so the size is ignored.
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

using namespace Vorna::QXGenTL;
using Dadad::Test::CBitWriter;
using Dadad::Test::compress;
using Dadad::Test::compressHeader;
using Dadad::Test::putLe32;

constexpr uint32_t kMono8 = Dadad::Test::kCompressMono8;
// The decoder knows this format's depth, 10 bits, yet gives a decoded size of 0 for a header that
// carries it.
constexpr uint32_t kMono10 = 0x01100003;

TEST(CGigECompressTest, GroupFieldsTakeTheirBitsAndLinesAlignTo32)
{
    // 4 x 4, one group per line, k = 4: 13 bits for the first pixel, 5 for each other
    CBitWriter line;
    // The first pixel takes k, A, f and B, 4 + 4 + 1 + 4 = 13 bits; the other three take only f
    // and B. That makes 28 bits, and align() fills the last 4 with zeros to complete the 32-bit
    // word.
    line.put(4, 4);  // k
    line.put(0, 4);  // A
    line.put(1, 1);  // f
    line.put(3, 4);  // B
    line.put(0, 1);
    line.put(1, 4);
    line.put(1, 1);
    line.put(2, 4);
    line.put(0, 1);
    line.put(0, 4);
    line.align();
    ASSERT_EQ(line.bytes(), (std::vector<uint8_t>{0x40, 0x98, 0x64, 0x00}));

    std::vector<uint8_t> payload = Dadad::Test::compressHeader(4, 4, 4);
    for (int i = 0; i < 4; ++i)  // two lines in each half
        payload.insert(payload.end(), line.bytes().begin(), line.bytes().end());
    // Two lines of 4 bytes stand before the second half, counted from the end of the header. The
    // same 8 goes into the payload's last word and into the call below.
    const uint32_t secondHalf = 8;
    payload.resize(payload.size() + 4);
    std::memcpy(payload.data() + payload.size() - 4, &secondHalf, 4);

    CGigECompress decoder(4, 4);
    std::vector<uint8_t> image(16, 0xEE);
    ASSERT_TRUE(decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), image.data(), 16, 8));
    // a = 2t - 128 at the group start, then + 2(t - 128); the byte is a + f
    const std::vector<uint8_t> row = {135, 136, 141, 140};
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4 * y, image.begin() + 4 * y + 4), row);
    }
}

TEST(CGigECompressTest, ImagesComeBackExactlyAtEveryGroupSize)
{
    std::mt19937 random(21);
    struct SCase
    {
        uint32_t width;
        uint32_t height;
        uint32_t group;
    };
    // The sizes cover a group as wide as the line (64), a line that ends inside a group (50 = 6 *
    // 8 + 2), groups of a single pixel, and a group wider than the whole line (128 over 8).
    for (const SCase& c : {SCase{64, 16, 16}, SCase{64, 16, 64}, SCase{50, 12, 8}, SCase{33, 8, 1}, SCase{640, 480, 32},
                           SCase{8, 4, 128}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " group " << c.group);
        std::vector<uint8_t> image(size_t(c.width) * c.height);
        for (size_t i = 0; i < image.size(); ++i)  // smooth areas and noise
            image[i] = static_cast<uint8_t>(i % 97 < 50 ? (i / 3) : random());
        uint32_t secondHalf = 0;
        std::vector<uint8_t> payload = compress(image, c.width, c.height, c.group, secondHalf, random);
        // The constructor takes the height first, while compress and compressHeader take the width
        // first; swapped arguments would compile without complaint.
        CGigECompress decoder(c.height, c.width);
        CompressHeader view(payload.data(), payload.size());
        ASSERT_EQ(decoder.getRealPayloadSize(&view, c.width, c.height), c.width * c.height);
        // The 16 bytes past the image are a guard: the decoder is told only image.size(), so the
        // first of them must still be 0x5A afterwards.
        std::vector<uint8_t> decoded(image.size() + 16, 0x5A);
        ASSERT_TRUE(decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), decoded.data(),
                                           static_cast<uint32_t>(image.size()), secondHalf));
        EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(image.size())),
                  image);
        EXPECT_EQ(decoded[image.size()], 0x5A) << "nothing written past the image";
        // the table lives across frames: a second frame decodes the same
        ASSERT_TRUE(decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), decoded.data(),
                                           static_cast<uint32_t>(image.size()), secondHalf));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), decoded.begin()));
    }
}

TEST(CGigECompressTest, DecodedSizeAndTheTallerFrame)
{
    CGigECompress decoder(1024, 64);
    std::vector<uint8_t> payload = Dadad::Test::compressHeader(64, 1024, 16);
    CompressHeader view(payload.data(), payload.size());
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1024), 64u * 1024);
    EXPECT_EQ(view.height(), 1024u);
    // The table was made for 1024 lines, so the 76 lines beyond it are added once more: 70400 +
    // 4864 = 75264 bytes. The call also adapts the table, which is why the same question right
    // after it gives the plain 70400; the order of these calls matters.
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1100), 64u * 1100 + 76 * 64);
    EXPECT_EQ(view.height(), 1100u) << "the frame's height goes into the header";
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1100), 64u * 1100) << "the table fits now";

    std::vector<uint8_t> mono10 = Dadad::Test::compressHeader(64, 1024, 16, kMono10);
    CompressHeader mono10View(mono10.data(), mono10.size());
    EXPECT_EQ(decoder.getRealPayloadSize(&mono10View, 64, 1024), 0u);
    EXPECT_EQ(decoder.convertFormat2Bit(kMono10), 10u);
    EXPECT_EQ(decoder.convertFormat2Bit(0x01100025), 14u);
    EXPECT_EQ(decoder.convertFormat2Bit(0x0110002E), 16u);
    EXPECT_EQ(decoder.convertFormat2Bit(0x02180014), 0u);
    EXPECT_EQ(decoder.getRealPayloadSize(nullptr, 64, 1024), 0u);
}

TEST(CGigECompressTest, ImpossiblePayloadsAreRefusedWithinTheirMemory)
{
    std::mt19937 random(2);
    std::vector<uint8_t> image(32 * 8);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());
    uint32_t secondHalf = 0;
    const std::vector<uint8_t> good = compress(image, 32, 8, 8, secondHalf, random);
    std::vector<uint8_t> out(image.size());
    CGigECompress decoder(8, 32);
    // The payload is taken by value, so a decode cannot alter good or bad for the next check. The
    // decoder is shared, so its table carries over from one refusal to the next.
    auto decode = [&](std::vector<uint8_t> payload, uint32_t outBytes, uint32_t offset) {
        return decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), out.data(), outBytes,
                                      offset);
    };
    // The untouched payload must decode first; otherwise the refusals below could have some other
    // cause than the one field each of them changes.
    ASSERT_TRUE(decode(good, static_cast<uint32_t>(out.size()), secondHalf));

    std::vector<uint8_t> bad = good;
    putLe32(bad, 24, 0);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf)) << "group size 0";
    putLe32(bad, 24, 12);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf)) << "group size not a power of two";
    EXPECT_FALSE(decode(good, static_cast<uint32_t>(out.size()) - 1, secondHalf)) << "image beyond the destination";
    // An offset equal to the payload's size puts the start of the second half at the very end,
    // where no code is left.
    EXPECT_FALSE(decode(good, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(good.size()))) << "second half";
    bad = good;
    bad[CompressHeader::kBytes] = 0xD0;  // k = 13
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf));
    // Keeps the header and half of the first half's code, with both halves told to start at offset
    // 0, so the bits run out in the middle of the image.
    bad = std::vector<uint8_t>(good.begin(), good.begin() + CompressHeader::kBytes + secondHalf / 2);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), 0)) << "code ends early";
    bad = good;
    putLe32(bad, 8, 64);  // wider than the table was made for: it regrows, the destination refuses
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf));

    // Width 1 to 40, height 0 to 11 and a power of two up to 64 as group size make the headers
    // plausible enough to reach the bit reader. The result is not checked, since noise may happen
    // to decode; what counts is that the calls stay within their buffers. The fixed seed makes a
    // failure repeatable.
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> noise(CompressHeader::kBytes + random() % 200);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random());
        putLe32(noise, 8, 1 + random() % 40);
        putLe32(noise, 12, random() % 12);
        putLe32(noise, 16, kMono8);
        putLe32(noise, 24, 1u << (random() % 7));
        decode(noise, static_cast<uint32_t>(out.size()), random() % 64);
    }
}

TEST(CGigECompressTest, HeadersThatDoNotFitTheFrameOrTheConfiguredSizeAreRefusedBeforeDecoding)
{
    struct SCase
    {
        const char* what;
        uint32_t frameWidth;  // the leader's
        uint32_t frameHeight;
        uint32_t width;  // the header's
        uint32_t height;
        bool impossible;  // the decode alone refuses it too
    };
    // Width 0 makes width times height 0, so a check of the product alone would let any height
    // pass. For 58095 x 65526 the product, 3806732970, still fits 32 bits, but with the lines
    // beyond a 64-line table added, as in the taller-frame test, it would be 7609747860 and wrap.
    const SCase cases[] = {
        {"width 0", 16, 8, 0, 8, true},
        {"a smaller image", 16, 8, 2, 2, false},
        {"width 0, height 2^32 - 1", 16, 8, 0, 0xFFFFFFFF, true},
        {"a tall frame, a header as wide as 16 GB of flags", 8, 1028, 3997960, 1028, true},
        {"a frame of 3.8 GB, its header of width 0", 58095, 65526, 0, 65526, true},
        {"a frame of 3.8 GB as its header says", 58095, 65526, 58095, 65526, true},
        {"a frame of 1024 x 1024", 1024, 1024, 1024, 1024, true},
    };
    constexpr uint32_t kConfigured = 64;
    // The table may hold kFrameLimitFactor times the configured 4096 pixels, at 4 bytes an entry;
    // no single allocation may exceed that, whatever the header says.
    const size_t limit = CGigECompress::kFrameLimitFactor * kConfigured * kConfigured * sizeof(uint32_t);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CGigECompress decoder(kConfigured, kConfigured);
        std::vector<uint8_t> payload = compressHeader(c.width, c.height, 16);
        payload.resize(payload.size() + 9, 0);  // a little code and the second half's offset 0
        std::vector<uint8_t> image(kConfigured * kConfigured, 0xEE);
        const auto began = std::chrono::steady_clock::now();
        // Cleared only after the decoder, the payload and the image have made their own
        // allocations, so that the calls below are what is measured.
        g_largestAllocation.store(0);
        CompressHeader view(payload.data(), payload.size());
        EXPECT_EQ(decoder.getRealPayloadSize(&view, c.frameWidth, c.frameHeight), 0u);
        // The 2 x 2 header is sound in itself and only disagrees with the frame, so
        // getRealPayloadSize alone can refuse it; compressDecode never learns the frame's size.
        if (c.impossible) {
            EXPECT_FALSE(decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), image.data(),
                                                static_cast<uint32_t>(image.size()), 0));
        }
        EXPECT_LE(g_largestAllocation.load(), limit);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << "refused, not decoded";
        EXPECT_EQ(image, std::vector<uint8_t>(image.size(), 0xEE));
    }

    // the largest frame the limit lets through, and one a column wider
    CGigECompress decoder(kConfigured, kConfigured);
    std::vector<uint8_t> payload = compressHeader(2 * kConfigured, kConfigured, 16);
    CompressHeader view(payload.data(), payload.size());
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 2 * kConfigured, kConfigured), 2u * kConfigured * kConfigured);
    // 128 x 64 = 8192 passed and 129 x 64 = 8256 does not, on the same decoder: the limit follows
    // the configured size, not the size the table has grown to. The payload is reassigned here, so
    // the earlier view must not be used any more.
    payload = compressHeader(2 * kConfigured + 1, kConfigured, 16);
    CompressHeader wider(payload.data(), payload.size());
    EXPECT_EQ(decoder.getRealPayloadSize(&wider, 2 * kConfigured + 1, kConfigured), 0u);
}

}  // namespace
