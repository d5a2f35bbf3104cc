// The compressed-payload decoder: fields bit by bit, images through a reference encoder written from
// the code's definition, the decoded size, and payloads that would lead a decoder outside its memory.
#include "GigEStack/Src/GigECompress.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Vorna::QXGenTL;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono10 = 0x01100003;

// Most significant bit first, each line padded to 32 bits.
class CBitWriter
{
public:
    void put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (m_bit == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) % 8;
            ++m_count;
        }
    }
    void align()
    {
        while (m_count % 32 != 0)
            put(0, 1);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bit = 0;
    uint64_t m_count = 0;
};

int32_t wrap8(int32_t v)
{
    v &= 0xFF;
    return v >= 128 ? v - 256 : v;
}

// k bits holding value: magnitude below the sign bit k - 1
uint32_t field(int32_t value, uint32_t k)
{
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return (value < 0 ? 1u << (k - 1) : 0u) | magnitude;
}

uint32_t bitsFor(int32_t largest)
{
    for (uint32_t k = 2; k <= 12; ++k)
        if (largest <= (k == 2 ? 1 : (1 << (k - 1)) - 1))
            return k;
    return 12;
}

// Codes one half (lines x width pixels of image) as the decoder reads it. The intermediate value of
// each pixel is chosen so that the running sum along its group lands on the target byte.
std::vector<uint8_t> encodeHalf(const uint8_t* image, uint32_t width, uint32_t lines, uint32_t group,
                                std::mt19937& random)
{
    CBitWriter out;
    std::vector<int32_t> t(size_t(width) * lines);
    for (uint32_t y = 0; y < lines; ++y) {
        int32_t previous = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const int32_t even = image[size_t(y) * width + x] & 0xFE;
            const int32_t step = (x % group == 0) ? even + 128 : even - previous;
            t[size_t(y) * width + x] = ((step & 0xFF) >> 1) + (random() % 2 ? 128 : 0);
            previous = even;
        }
        for (uint32_t x0 = 0; x0 < width; x0 += group) {
            const uint32_t end = std::min(width, x0 + group);
            if (y < 2) {
                const uint32_t k = 9 + random() % 4;  // B carries the value in its low 8 bits
                out.put(k, 4);
                out.put(random() & ((1u << k) - 1), k);  // A, not used on these lines
                for (uint32_t x = x0; x < end; ++x) {
                    out.put(image[size_t(y) * width + x] & 1, 1);
                    out.put(static_cast<uint32_t>(t[size_t(y) * width + x]), k);
                }
                continue;
            }
            const int32_t d0 = random() % 2 ? 0 : wrap8(static_cast<int32_t>(random()) % 64);
            std::vector<int32_t> s;
            int32_t largest = d0 < 0 ? -d0 : d0;
            for (uint32_t x = x0; x < end; ++x) {
                const int32_t diff = t[size_t(y) * width + x] - t[size_t(y - 2) * width + x];
                s.push_back(wrap8(diff + d0));
                largest = std::max(largest, s.back() < 0 ? -s.back() : s.back());
            }
            const uint32_t k = bitsFor(largest);
            out.put(k, 4);
            out.put(field(d0, k), k);
            for (uint32_t x = x0; x < end; ++x) {
                out.put(image[size_t(y) * width + x] & 1, 1);
                out.put(field(s[x - x0], k), k);
                // the decoder's intermediate value, for the line two below
                t[size_t(y) * width + x] = (t[size_t(y - 2) * width + x] - d0 + s[x - x0]) & 0xFF;
            }
        }
        out.align();
    }
    return out.bytes();
}

void putLe32(std::vector<uint8_t>& payload, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        payload.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> header(uint32_t width, uint32_t height, uint32_t group, uint32_t pixelFormat = kMono8)
{
    std::vector<uint8_t> payload(CompressHeader::kBytes, 0);
    putLe32(payload, 8, width);
    putLe32(payload, 12, height);
    putLe32(payload, 16, pixelFormat);
    putLe32(payload, 24, group);
    return payload;
}

// header, first half, second half, and the second half's offset (host order) as the last word
std::vector<uint8_t> compress(const std::vector<uint8_t>& image, uint32_t width, uint32_t height, uint32_t group,
                              uint32_t& secondHalf, std::mt19937& random)
{
    std::vector<uint8_t> payload = header(width, height, group);
    const size_t halfPixels = size_t(width) * height / 2;
    const std::vector<uint8_t> first = encodeHalf(image.data(), width, height / 2, group, random);
    const std::vector<uint8_t> second = encodeHalf(image.data() + halfPixels, width, height / 2, group, random);
    secondHalf = static_cast<uint32_t>(first.size());
    payload.insert(payload.end(), first.begin(), first.end());
    payload.insert(payload.end(), second.begin(), second.end());
    payload.resize(payload.size() + 4);
    std::memcpy(payload.data() + payload.size() - 4, &secondHalf, 4);
    return payload;
}

TEST(CGigECompressTest, GroupFieldsTakeTheirBitsAndLinesAlignTo32)
{
    // 4 x 4, one group per line, k = 4: 13 bits for the first pixel, 5 for each other
    CBitWriter line;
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

    std::vector<uint8_t> payload = header(4, 4, 4);
    for (int i = 0; i < 4; ++i)  // two lines in each half
        payload.insert(payload.end(), line.bytes().begin(), line.bytes().end());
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
    for (const SCase& c : {SCase{64, 16, 16}, SCase{64, 16, 64}, SCase{50, 12, 8}, SCase{33, 8, 1}, SCase{640, 480, 32},
                           SCase{8, 4, 128}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " group " << c.group);
        std::vector<uint8_t> image(size_t(c.width) * c.height);
        for (size_t i = 0; i < image.size(); ++i)  // smooth areas and noise
            image[i] = static_cast<uint8_t>(i % 97 < 50 ? (i / 3) : random());
        uint32_t secondHalf = 0;
        std::vector<uint8_t> payload = compress(image, c.width, c.height, c.group, secondHalf, random);
        CGigECompress decoder(c.height, c.width);
        CompressHeader view(payload.data(), payload.size());
        ASSERT_EQ(decoder.getRealPayloadSize(&view, c.width, c.height), c.width * c.height);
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
    std::vector<uint8_t> payload = header(64, 1024, 16);
    CompressHeader view(payload.data(), payload.size());
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1024), 64u * 1024);
    EXPECT_EQ(view.height(), 1024u);
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1100), 64u * 1100 + 76 * 64);
    EXPECT_EQ(view.height(), 1100u) << "the frame's height goes into the header";
    EXPECT_EQ(decoder.getRealPayloadSize(&view, 64, 1100), 64u * 1100) << "the table fits now";

    std::vector<uint8_t> mono10 = header(64, 1024, 16, kMono10);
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
    auto decode = [&](std::vector<uint8_t> payload, uint32_t outBytes, uint32_t offset) {
        return decoder.compressDecode(payload.data(), static_cast<uint32_t>(payload.size()), out.data(), outBytes,
                                      offset);
    };
    ASSERT_TRUE(decode(good, static_cast<uint32_t>(out.size()), secondHalf));

    std::vector<uint8_t> bad = good;
    putLe32(bad, 24, 0);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf)) << "group size 0";
    putLe32(bad, 24, 12);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf)) << "group size not a power of two";
    EXPECT_FALSE(decode(good, static_cast<uint32_t>(out.size()) - 1, secondHalf)) << "image beyond the destination";
    EXPECT_FALSE(decode(good, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(good.size()))) << "second half";
    bad = good;
    bad[CompressHeader::kBytes] = 0xD0;  // k = 13
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf));
    bad = std::vector<uint8_t>(good.begin(), good.begin() + CompressHeader::kBytes + secondHalf / 2);
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), 0)) << "code ends early";
    bad = good;
    putLe32(bad, 8, 64);  // wider than the table was made for: it regrows, the destination refuses
    EXPECT_FALSE(decode(bad, static_cast<uint32_t>(out.size()), secondHalf));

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

}  // namespace
