// A reference encoder of the compressed 8-bit payload, written from the code's definition (the
// decoder's rules inverted): tests make payloads with it and check that they decode exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace Dadad::Test {

constexpr uint32_t kCompressHeaderBytes = 28;
constexpr uint32_t kCompressMono8 = 0x01080001;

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

inline int32_t wrap8(int32_t v)
{
    v &= 0xFF;
    return v >= 128 ? v - 256 : v;
}

// k bits holding value: magnitude below the sign bit k - 1
inline uint32_t field(int32_t value, uint32_t k)
{
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return (value < 0 ? 1u << (k - 1) : 0u) | magnitude;
}

inline uint32_t bitsFor(int32_t largest)
{
    for (uint32_t k = 2; k <= 12; ++k)
        if (largest <= (k == 2 ? 1 : (1 << (k - 1)) - 1))
            return k;
    return 12;
}

// Codes one half (lines x width pixels of image) as the decoder reads it. The intermediate value of
// each pixel is chosen so that the running sum along its group lands on the target byte.
inline std::vector<uint8_t> encodeHalf(const uint8_t* image, uint32_t width, uint32_t lines, uint32_t group,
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

inline void putLe32(std::vector<uint8_t>& payload, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        payload.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> compressHeader(uint32_t width, uint32_t height, uint32_t group,
                                           uint32_t pixelFormat = kCompressMono8)
{
    std::vector<uint8_t> payload(kCompressHeaderBytes, 0);
    putLe32(payload, 8, width);
    putLe32(payload, 12, height);
    putLe32(payload, 16, pixelFormat);
    putLe32(payload, 24, group);
    return payload;
}

// header, first half, second half, and the second half's offset (host order) as the last word
inline std::vector<uint8_t> compress(const std::vector<uint8_t>& image, uint32_t width, uint32_t height, uint32_t group,
                                     uint32_t& secondHalf, std::mt19937& random)
{
    std::vector<uint8_t> payload = compressHeader(width, height, group);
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

}  // namespace Dadad::Test
