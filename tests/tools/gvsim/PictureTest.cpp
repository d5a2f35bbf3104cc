// The simulator's picture: a pure function of block id and offset in every pixel format it serves, the
// same picture across formats (grey, colour, and Bayer as the colour picture sampled by its filter), and
// the block id drawn where a person reads it; the paced sender's frames carry it byte for byte.
#include "Picture.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Config.h"
#include "Gvsp.h"

namespace {

using namespace Dadad::Gvsim;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
// In these pixel format codes bits 16 to 23 hold the bits per pixel: 0x08 is 8 for Mono8 and 0x18
// is 24 for RGB8.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRgb8 = 0x02180014;

// Renders a whole image in one call from offset 0, as the reference the tests compare with. The
// buffer gets at least one byte per pixel, and the product is formed in size_t so that it does not
// wrap at 32 bits.
std::vector<uint8_t> picture(uint32_t pixelFormat, uint64_t blockId, uint32_t width = kWidth, uint32_t height = kHeight)
{
    std::vector<uint8_t> image(size_t(width) * height * std::max<uint32_t>(1, bitsPerPixel(pixelFormat) / 8));
    fillPicture({width, height, pixelFormat}, blockId, 0, image.data(), image.size());
    return image;
}

// The sender fills packets from arbitrary offsets, so a part rendered alone must equal the same
// part of the whole image, both through fillPicture and byte by byte through pictureByte.
TEST(CPictureTest, AnyRangeOfAnyFormatIsTheSameBytesAsTheWholeImage)
{
    const uint32_t formats[] = {kMono8,     0x01100003, 0x01100005, 0x01100007, 0x01080008,
                                0x01080009, 0x0108000A, 0x0108000B, kRgb8,      0x02180015};
    std::mt19937 random(7);
    for (const uint32_t format : formats) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> whole = picture(format, 65535);
        for (int i = 0; i < 50; ++i) {
            // Offsets are in bytes, not pixels, so a range may begin inside a pixel: offset 1 is
            // the second byte of a 16-bit pixel, or the green of an RGB one. The length is 1 to
            // 5000 bytes, cut at the image's end.
            const size_t from = random() % whole.size();
            const size_t bytes = std::min<size_t>(random() % 5000 + 1, whole.size() - from);
            std::vector<uint8_t> part(bytes);
            fillPicture({kWidth, kHeight, format}, 65535, from, part.data(), bytes);
            ASSERT_EQ(0, std::memcmp(part.data(), whole.data() + from, bytes)) << "from " << from;
            EXPECT_EQ(pictureByte({kWidth, kHeight, format}, 65535, from), whole[from]);
        }
        // Filled with ones first, so the zeros expected below can only come from fillPicture
        // writing them.
        uint8_t past[3] = {1, 1, 1};
        fillPicture({kWidth, kHeight, format}, 65535, whole.size(), past, sizeof(past));
        EXPECT_EQ(past[0] | past[1] | past[2], 0) << "bytes past the image are 0";
    }
}

// The RGB image of block 42 is the reference, and the other formats are derived from it by their
// own rule: swapped channels, a weighted grey, or one channel per pixel.
TEST(CPictureTest, ColourGreyAndBayerFormatsShowOnePicture)
{
    const std::vector<uint8_t> rgb = picture(kRgb8, 42);
    const std::vector<uint8_t> bgr = picture(0x02180015, 42);
    const std::vector<uint8_t> mono = picture(kMono8, 42);
    const std::vector<uint8_t> mono12 = picture(0x01100005, 42);
    struct SBayer
    {
        uint32_t format;
        int evenRow[2];  // channel (0 red, 1 green, 2 blue) at even and odd columns of even rows
        int oddRow[2];
    };
    const SBayer bayers[] = {{0x01080009, {0, 1}, {1, 2}},   // RG
                             {0x01080008, {1, 0}, {2, 1}},   // GR
                             {0x0108000A, {1, 2}, {0, 1}},   // GB
                             {0x0108000B, {2, 1}, {1, 0}}};  // BG
    // Steps of 7 and 5 are odd, so the samples fall on even and odd rows and columns without
    // visiting each pixel.
    for (uint32_t y = 0; y < kHeight; y += 7) {
        for (uint32_t x = 0; x < kWidth; x += 5) {
            const size_t p = size_t(y) * kWidth + x;
            ASSERT_EQ(bgr[3 * p], rgb[3 * p + 2]);
            ASSERT_EQ(bgr[3 * p + 2], rgb[3 * p]);
            // Grey is three parts red and one part green in integer division; blue does not count.
            // Red 200 and green 100 give 700 / 4 = 175.
            ASSERT_EQ(mono[p], (3 * rgb[3 * p] + rgb[3 * p + 1]) / 4);
            // The 8-bit grey is stretched to 12 bits so that 255 becomes 4095; 128 becomes 2055
            // after rounding down. The low byte comes first.
            ASSERT_EQ(mono12[2 * p] | (mono12[2 * p + 1] << 8), mono[p] * 4095 / 255) << "little-endian, scaled";
        }
    }
    for (const SBayer& b : bayers) {
        SCOPED_TRACE(b.format);
        const std::vector<uint8_t> raw = picture(b.format, 42);
        // An odd step of 3 reaches the four positions of the 2 by 2 filter.
        for (uint32_t y = 0; y < kHeight; y += 3)
            for (uint32_t x = 0; x < kWidth; x += 3) {
                const size_t p = size_t(y) * kWidth + x;
                // the row through a pointer: GCC 12 with the sanitizers indexes `(c ? a : b)[i]` of two
                // arrays wrongly
                const int* row = y % 2 == 0 ? b.evenRow : b.oddRow;
                // Column parity picks the channel in the row's pair. For RG, x = 3 and y = 0 give
                // evenRow[1], which is green, so the raw byte must equal rgb[3 * p + 1].
                const int channel = row[x % 2];
                ASSERT_EQ(raw[p], rgb[3 * p + channel]) << x << "," << y;
            }
    }
}

// Compares blocks 1 and 7: first single points inside the box and the digits, then the whole
// image, to prove that nothing else depends on the block id.
TEST(CPictureTest, TheBlockIdIsDrawnTopLeftAndTheBarMovesWithIt)
{
    // 480 lines draw the digits at 8 image pixels per font pixel, from (16, 16), in a white box from (8, 8)
    const std::vector<uint8_t> one = picture(kMono8, 1);
    const std::vector<uint8_t> seven = picture(kMono8, 7);
    auto at = [](const std::vector<uint8_t>& image, uint32_t x, uint32_t y) { return image[size_t(y) * kWidth + x]; };
    EXPECT_EQ(at(one, 9, 9), 255) << "the box";
    // Adding 4 aims at the middle of an 8-pixel font pixel: x = 16 + 2 * 8 + 4 = 36 is in the
    // third font column, y = 20 in the first font row.
    EXPECT_EQ(at(one, 16 + 2 * 8 + 4, 16 + 4), 0) << "the 1's stem";
    EXPECT_EQ(at(one, 16 + 4, 16 + 4), 255) << "left of the 1's stem";
    EXPECT_EQ(at(seven, 16 + 4, 16 + 4), 0) << "the 7's bar";
    size_t differ = 0;
    size_t outsideTextAndBars = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (at(one, x, y) != at(seven, x, y)) {
                ++differ;
                // Differences may lie in the text area, up to x 63 and y 79, or in either bar
                // position: block 1 has its bar at x 10 to 29, block 7 at 70 to 89. Both count,
                // since each image differs from the other where only one has a bar.
                const bool text = x < 16 + 6 * 8 && y < 16 + 8 * 8;
                const bool bar = (x >= 10 && x < 30) || (x >= 70 && x < 90);  // 20 wide, at 10 per block
                outsideTextAndBars += text || bar ? 0 : 1;
            }
    EXPECT_GT(differ, 0u);
    EXPECT_EQ(outsideTextAndBars, 0u) << "only the digits and the bar depend on the block id";
    // Both points lie clear of the text area and of block 1's bar, so they compare the background
    // alone.
    EXPECT_LT(at(one, 100, 100), at(one, 600, 400)) << "the gradient rises to the bottom right";
}

TEST(CPictureTest, TinyAndOddGeometriesDrawWithoutGoingOutside)
{
    // The largest 64-bit block id has twenty digits, which cannot fit in an image 1 or 16 pixels
    // wide, so the drawing has to clip at the edges.
    const uint32_t sizes[][2] = {{1, 1}, {16, 16}, {3, 1000}, {1000, 3}, {4095, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        const std::vector<uint8_t> image = picture(kRgb8, 18446744073709551615ull, size[0], size[1]);
        EXPECT_EQ(image.size(), size_t(size[0]) * size[1] * 3);
    }
}

TEST(CPictureTest, BlocksOfThePacedSenderCarryThePictureUnlessThePatternIsAsked)
{
    // The image is 64 * 40 = 2560 bytes of Mono8, and imageBytes must agree with the geometry
    // because the packet count follows from it.
    SBlock block;
    block.blockId = 12;
    block.width = 64;
    block.height = 40;
    block.pixelFormat = kMono8;
    block.imageBytes = 64 * 40;
    block.picture = true;
    const std::vector<uint8_t> expected = picture(kMono8, 12, 64, 40);
    std::vector<uint8_t> packet(maxGvspPacketBytes(block));
    // Data packets are numbered from 1, since 0 is the leader, hence the id - 1 in the offset.
    for (uint32_t id = 1; id <= block.dataPackets(); ++id) {
        const size_t n = buildGvspPacket(block, id, 0, packet.data(), packet.size());
        const uint64_t offset = uint64_t(id - 1) * block.packetDataBytes;
        // The compared length comes from the packet's returned size, so a short last packet is
        // compared only as far as it reaches.
        ASSERT_EQ(0,
                  std::memcmp(packet.data() + block.headerBytes(), expected.data() + offset, n - block.headerBytes()));
        EXPECT_EQ(imageByte(block, offset), expected[offset]);
    }
    // With the flag off, the same block falls back to the byte pattern, so the flag alone picks
    // the image's source.
    block.picture = false;
    EXPECT_EQ(imageByte(block, 5), patternByte(12, 5));
    SConfig config;
    EXPECT_TRUE(config.picture) << "the picture by default";
    std::string error;
    EXPECT_TRUE(applyOption(config, "image", "pattern", error));
    EXPECT_FALSE(config.picture);
    // An unknown value is refused through the return value instead of falling back to a default.
    EXPECT_FALSE(applyOption(config, "image", "photo", error));
}

}  // namespace
